// The catalogue of unlockable content: one item (UnlockableContent), a list of items
// (UnlockableContentInventory), a series of four content bundles (ContentSeries) and the series in
// display order (SeriesList). All four are plain records that arrive as JSON text assets in content
// bundles ("Inventory", "MasterInventory", "SeriesList"); their field names are the JSON keys.
//
// Whether an item is unlocked is not part of the item: PersistentGameData.unlockedContent holds the
// GUIDs the player owns (IsUnlocked / Unlock below). The JSON comes from downloaded bundles, so the
// readers never throw: a text that is not JSON, or not an object, gives none with a warning; absent or
// mistyped keys keep the field's default; other keys are ignored. Main thread only (Unlock touches the
// save data).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class UnlockableContent {
 public:
  std::string myGuid;
  std::string contentName;
  std::string iconName;
  std::string assetBundleName;
  float myRarity = 0;
  int32_t myRefundValue = 0;
  std::string translationBase;

  const std::string& MyGuid() const { return myGuid; }
  const std::string& ContentName() const { return contentName; }
  const std::string& IconName() const { return iconName; }
  const std::string& AssetBundleName() const { return assetBundleName; }
  float MyRarity() const { return myRarity; }
  int32_t MyRefundValue() const { return myRefundValue; }
  const std::string& TranslationBase() const { return translationBase; }
  // The key of the item's display name in its bundle's "Translation": translationBase + "_displayname".
  std::string DisplayNameTranslationId() const { return translationBase + "_displayname"; }

  bool operator==(const UnlockableContent&) const = default;
};

class UnlockableContentInventory {
 public:
  std::vector<UnlockableContent> content;
  // False when the JSON had no "content" array (then GetDictionary leaves a dictionary alone).
  bool hasContent = false;

  // When content is present: clears aDictionary and fills it GUID -> item in array order (a repeated
  // GUID keeps the later item, as a plain assignment would).
  void GetDictionary(std::map<std::string, UnlockableContent>& aDictionary) const;
  // Sum of every item's draw weight.
  float TotalWeight() const;

  static std::optional<UnlockableContentInventory> FromJson(const std::string& aText, const std::string& aWhat = "Inventory");
  std::string ToJson() const;
};

class ContentSeries {
 public:
  std::string charactersAssetBundle;
  std::string backgroundsAssetBundle;
  std::string propsAssetBundle;
  std::string musicAssetBundle;

  const std::string& CharactersAssetBundle() const { return charactersAssetBundle; }
  const std::string& BackgroundsAssetBundle() const { return backgroundsAssetBundle; }
  const std::string& PropsAssetBundle() const { return propsAssetBundle; }
  const std::string& MusicAssetBundle() const { return musicAssetBundle; }

  bool operator==(const ContentSeries&) const = default;
};

class SeriesList {
 public:
  // Index 0 is the starter series; the series offered for browsing are 1 .. count - 1.
  std::vector<ContentSeries> series;

  // How many series can be browsed (never negative, also for a list of 0 or 1 entries).
  int BrowsableCount() const { return series.size() > 1 ? static_cast<int>(series.size()) - 1 : 0; }

  static std::optional<SeriesList> FromJson(const std::string& aText, const std::string& aWhat = "SeriesList");
  std::string ToJson() const;
};

// The player owns the item: PersistentGameData.unlockedContent or its always-owned defaultContent holds
// its GUID (exact comparison). False when there is no save-data service.
bool IsUnlocked(const std::string& aGuid);
inline bool IsUnlocked(const UnlockableContent& aContent) { return IsUnlocked(aContent.myGuid); }
// Adds the GUID to the player's unlocked list (once) and marks the save data dirty; false when there
// is no save-data service or the GUID is empty.
bool Unlock(const std::string& aGuid);
