// Designed dolls as data: the blueprint of one slot (CustomCharacterBlueprint), one hair style or
// outfit the boutique offers (CustomCharacterComponent), everything the boutique offers
// (CustomCharacterComponentInventory, the text asset "Inventory" of "custom_character_components"),
// and the slot files in the persistent data folder (CustomCharacterSlots).
//
// Blueprint JSON is written pretty-printed with the keys in field order and colours as r/g/b/a
// objects; readers take any layout, ignore other keys and leave absent ones at their defaults (colour
// 0,0,0,0; empty string). Blueprint files are the user's own work: one that cannot be read is reported
// and treated as an unreadable slot, and nothing here ever deletes it. Bundle and asset names read from
// a blueprint (it also travels inside recordings) must be plain names (AssetBundleManager's rule); any
// other name is dropped with a warning, so that part is left as the doll template has it.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/math.h"
#include "collection/doll_look.h"

namespace engine {
class Sprite;
}

class CustomCharacterBlueprint {
 public:
  engine::Color skinColor{0, 0, 0, 0};
  engine::Color eyeColor{0, 0, 0, 0};
  engine::Color eyeBrowColor{0, 0, 0, 0};
  engine::Color lipColor{0, 0, 0, 0};
  engine::Color makeupColor{0, 0, 0, 0};
  std::string hairContentId;
  std::string hairContentAssetBundle;
  std::string clothingContentId;
  std::string clothingContentAssetBundle;

  bool operator==(const CustomCharacterBlueprint&) const = default;

  // Pretty-printed JSON, one key per line, keys in field order.
  std::string ToJson() const;
  // None (with a warning naming aWhat) when the text is not a JSON object.
  static std::optional<CustomCharacterBlueprint> FromJson(const std::string& aText, const std::string& aWhat = "blueprint");

  // The look a recording keeps for the doll, and back.
  DollLook ToDollLook() const;
  static CustomCharacterBlueprint FromDollLook(const DollLook& aLook);
};

class CustomCharacterComponent {
 public:
  std::string contentName;
  std::string iconName;
  std::string assetBundleName;

  const std::string& ContentName() const { return contentName; }
  const std::string& IconName() const { return iconName; }
  const std::string& AssetBundleName() const { return assetBundleName; }
  bool operator==(const CustomCharacterComponent&) const = default;
};

class CustomCharacterComponentInventory {
 public:
  // In display order; the first entry of each list is the default of a new doll.
  std::vector<engine::Color> skinColors, eyeColors, eyeBrowColors, lipColors, makeupColors;
  std::vector<CustomCharacterComponent> hairTypes, clothingTypes;

  static std::optional<CustomCharacterComponentInventory> FromJson(const std::string& aText,
                                                                   const std::string& aWhat = "custom character inventory");

  // A new doll: the first entry of every list. The lists are authored data and may be empty: an empty
  // colour list gives white, an empty part list no part, never an out-of-range read.
  CustomCharacterBlueprint DefaultBlueprint() const;
  // The index of the part with that content name and bundle in aParts; -1 when none matches.
  static int FindPart(const std::vector<CustomCharacterComponent>& aParts, const std::string& aContentName,
                      const std::string& aAssetBundleName);
};

// The six slots of designed dolls: "CustomCharacters/customcharacter_<n>.json" and "icon_<n>.png" in
// the persistent data folder, n = 0 .. CustomCharacter::maxSlots - 1.
namespace CustomCharacterSlots {

inline constexpr const char* folderName = "CustomCharacters";
inline constexpr int slotCount = 6;

std::string FolderPath();
// Creates the folder when it is missing; false when it cannot be made.
bool EnsureFolder();
// "customcharacter_" + n: the slot's key, also the resource name of its doll on the stage.
std::string SlotKey(int aSlot);
std::string BlueprintPath(int aSlot);
std::string IconPath(int aSlot);
bool IsValidSlot(int aSlot);
// A slot is offered when both its files exist.
bool IsSlotFilled(int aSlot);
// The slot's blueprint; none when the slot is out of range, the file is missing, or it is not a
// blueprint (an error line names the file, which is left as it is).
std::optional<CustomCharacterBlueprint> ReadBlueprint(int aSlot);
// Writes the blueprint file whole (temporary file, then rename), creating the folder; false when it
// cannot be written (the previous file is then intact).
bool WriteBlueprint(int aSlot, const CustomCharacterBlueprint& aBlueprint);
// The icon as a sprite over the whole picture with its pivot at the centre; none when missing or not
// a picture.
std::shared_ptr<engine::Sprite> ReadIcon(int aSlot);

}  // namespace CustomCharacterSlots
