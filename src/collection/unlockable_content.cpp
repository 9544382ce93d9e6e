/*
 * Converts the catalogue of unlockable items and the list of series between JSON and structs, and
 * records what the player owns. Reading starts from default values and takes only usable fields,
 * so one damaged entry does not reject the rest; only text that is not a JSON object fails.
 * Ownership is kept as guids in the shared game data, which IsUnlocked searches and Unlock
 * extends.
 */
#include "collection/unlockable_content.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "collection/json_fields.h"
#include "engine/log.h"
#include "playerdata/persistent_game_data.h"

namespace {

using collection_json::json;
using collection_json::ParseObject;
using collection_json::ReadString;
using collection_json::ShortestFloat;

void ReadFloat(const json& aObject, const char* aKey, float& aOut) {
  auto it = aObject.find(aKey);
  if (it != aObject.end() && it->is_number()) aOut = it->get<float>();
}

void ReadInt(const json& aObject, const char* aKey, int32_t& aOut) {
  auto it = aObject.find(aKey);
  if (it == aObject.end() || !it->is_number()) return;
  // A number outside the int range (or a fraction) from a downloaded file is clamped, never UB.
  double value = it->get<double>();
  // Clamping would let NaN through and converting it to an integer is undefined, so the default
  // stays. Otherwise 1e12 becomes 2147483647 and 2.9 becomes 2.
  if (std::isnan(value)) return;
  value = std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                     static_cast<double>(std::numeric_limits<int32_t>::max()));
  aOut = static_cast<int32_t>(value);
}

UnlockableContent ReadContent(const json& aObject) {
  UnlockableContent c;
  // An entry that is not an object still yields an item, with default values.
  if (!aObject.is_object()) return c;
  ReadString(aObject, "myGuid", c.myGuid);
  ReadString(aObject, "contentName", c.contentName);
  ReadString(aObject, "iconName", c.iconName);
  ReadString(aObject, "assetBundleName", c.assetBundleName);
  ReadFloat(aObject, "myRarity", c.myRarity);
  ReadInt(aObject, "myRefundValue", c.myRefundValue);
  ReadString(aObject, "translationBase", c.translationBase);
  return c;
}

}  // namespace

void UnlockableContentInventory::GetDictionary(std::map<std::string, UnlockableContent>& aDictionary) const {
  // Without a content array the caller's map is left untouched, whereas an empty array clears it.
  if (!hasContent) return;
  aDictionary.clear();
  // When two items share a guid, the later one wins.
  for (const UnlockableContent& c : content) aDictionary[c.myGuid] = c;
}

float UnlockableContentInventory::TotalWeight() const {
  float total = 0;
  // The sum is 0 for an empty inventory, so check it before dividing by it.
  for (const UnlockableContent& c : content) total += c.myRarity;
  return total;
}

std::optional<UnlockableContentInventory> UnlockableContentInventory::FromJson(const std::string& aText, const std::string& aWhat) {
  auto j = ParseObject(aText, aWhat);
  if (!j) return std::nullopt;
  UnlockableContentInventory inventory;
  auto it = j->find("content");
  if (it != j->end() && it->is_array()) {
    inventory.hasContent = true;
    for (const json& item : *it) inventory.content.push_back(ReadContent(item));
  }
  return inventory;
}

// These keys must match the ones ReadContent looks up. An inventory without content is written
// with an empty array, so hasContent is true when it is read back.
std::string UnlockableContentInventory::ToJson() const {
  json items = json::array();
  for (const UnlockableContent& c : content)
    items.push_back({{"myGuid", c.myGuid},
                     {"contentName", c.contentName},
                     {"iconName", c.iconName},
                     {"assetBundleName", c.assetBundleName},
                     {"myRarity", ShortestFloat(c.myRarity)},
                     {"myRefundValue", c.myRefundValue},
                     {"translationBase", c.translationBase}});
  return json{{"content", items}}.dump();
}

std::optional<SeriesList> SeriesList::FromJson(const std::string& aText, const std::string& aWhat) {
  auto j = ParseObject(aText, aWhat);
  if (!j) return std::nullopt;
  SeriesList list;
  auto it = j->find("series");
  if (it != j->end() && it->is_array())
    for (const json& entry : *it) {
      ContentSeries s;
      if (entry.is_object()) {
        ReadString(entry, "charactersAssetBundle", s.charactersAssetBundle);
        ReadString(entry, "backgroundsAssetBundle", s.backgroundsAssetBundle);
        ReadString(entry, "propsAssetBundle", s.propsAssetBundle);
        ReadString(entry, "musicAssetBundle", s.musicAssetBundle);
      }
      // A damaged entry is added with its defaults too, so the others keep their positions in the
      // list.
      list.series.push_back(s);
    }
  return list;
}

// The keys here must match those in FromJson, or the names are lost on reading back.
std::string SeriesList::ToJson() const {
  json entries = json::array();
  for (const ContentSeries& s : series)
    entries.push_back({{"charactersAssetBundle", s.charactersAssetBundle},
                       {"backgroundsAssetBundle", s.backgroundsAssetBundle},
                       {"propsAssetBundle", s.propsAssetBundle},
                       {"musicAssetBundle", s.musicAssetBundle}});
  return json{{"series", entries}}.dump();
}

bool IsUnlocked(const std::string& aGuid) {
  auto* data = PersistentGameData::Instance();
  if (!data) return false;
  // The default content is always owned, also before any save has merged it into the unlocked list
  // (a first session has no save file to read).
  auto owns = [&aGuid](const std::vector<std::string>& aList) {
    return std::find(aList.begin(), aList.end(), aGuid) != aList.end();
  };
  return owns(data->unlockedContent) || owns(data->defaultContent);
}

bool Unlock(const std::string& aGuid) {
  auto* data = PersistentGameData::Instance();
  if (!data || aGuid.empty()) return false;
  // Into the list itself, default content too: the list is what the save keeps.
  auto& list = data->unlockedContent;
  // The search keeps a repeated unlock from adding a second copy. The result is true in that case
  // too: it means the guid is owned, not that it is new.
  if (std::find(list.begin(), list.end(), aGuid) == list.end()) list.push_back(aGuid);
  data->MarkDirty();
  return true;
}
