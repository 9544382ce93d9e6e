/*
 * Turns a doll's blueprint into JSON and back, copies it to and from the look that recordings
 * keep, reads the boutique's inventory, and maps slot numbers to files. Reading is tolerant: text
 * that is not a JSON object fails as a whole, while a missing or malformed colour falls back to a
 * default. The slot functions build on this: ReadBlueprint and WriteBlueprint go through FromJson
 * and ToJson, and check the slot number before they touch the disk. Nothing is cached between
 * calls.
 */
#include "collection/custom_character_blueprint.h"

#include <nlohmann/json.hpp>

#include "collection/json_fields.h"
#include "content/asset_bundle_manager.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/texture.h"

namespace {

using collection_json::json;
using collection_json::ParseObject;
using collection_json::ReadString;
using collection_json::ShortestFloat;

// The channel letters must stay the ones ReadColor looks up, or a saved colour reads back as
// 0,0,0,0.
json ColorJson(const engine::Color& aColor) {
  return {{"r", ShortestFloat(aColor.r)}, {"g", ShortestFloat(aColor.g)}, {"b", ShortestFloat(aColor.b)}, {"a", ShortestFloat(aColor.a)}};
}

// Absent channels stay 0, as a plain record reader leaves them.
engine::Color ReadColor(const json& aValue) {
  engine::Color c{0, 0, 0, 0};
  // A value that is not an object, such as a number or null, counts as a colour with no channels
  // and gives 0,0,0,0 instead of failing the whole text.
  if (!aValue.is_object()) return c;
  for (auto [key, channel] : {std::pair{"r", &c.r}, {"g", &c.g}, {"b", &c.b}, {"a", &c.a}}) {
    auto it = aValue.find(key);
    // A channel of the wrong type is skipped like an absent one: {"r": 0.5, "g": "x"} gives
    // 0.5,0,0,0. Values are not clamped to 0..1.
    if (it != aValue.end() && it->is_number()) *channel = it->get<float>();
  }
  return c;
}

// An absent key leaves aOut untouched, while a key with a malformed value overwrites it with what
// ReadColor gives, which is 0,0,0,0 for a non-object.
void ReadColorKey(const json& aObject, const char* aKey, engine::Color& aOut) {
  auto it = aObject.find(aKey);
  if (it != aObject.end()) aOut = ReadColor(*it);
}

// Names from a blueprint end up as bundle and asset look-ups and inside the "/"-separated resource
// names of recordings, so only plain names pass.
void KeepPlainName(std::string& aName, const char* aKey, const std::string& aWhat) {
  // An empty name means "no part" and passes without a warning. A refused name becomes empty too,
  // so later code has one case to handle.
  if (aName.empty() || AssetBundleManager::IsSafeBundleName(aName)) return;
  engine::Log::Warning(aWhat + ": \"" + aKey + "\" is not a valid content name and is ignored.");
  aName.clear();
}

// A missing key or a value that is not an array gives an empty list. A malformed entry still takes
// its place as 0,0,0,0, so the entries after it keep their index.
std::vector<engine::Color> ReadColors(const json& aObject, const char* aKey) {
  std::vector<engine::Color> out;
  auto it = aObject.find(aKey);
  if (it != aObject.end() && it->is_array())
    for (const json& c : *it) out.push_back(ReadColor(c));
  return out;
}

// Like ReadColors, this keeps one result per array entry: an entry that is not an object becomes a
// part with three empty names, and the display order does not shift.
std::vector<CustomCharacterComponent> ReadParts(const json& aObject, const char* aKey) {
  std::vector<CustomCharacterComponent> out;
  auto it = aObject.find(aKey);
  if (it == aObject.end() || !it->is_array()) return out;
  for (const json& p : *it) {
    CustomCharacterComponent part;
    if (p.is_object()) {
      ReadString(p, "contentName", part.contentName);
      ReadString(p, "iconName", part.iconName);
      ReadString(p, "assetBundleName", part.assetBundleName);
    }
    out.push_back(part);
  }
  return out;
}

}  // namespace

std::string CustomCharacterBlueprint::ToJson() const {
  json j = {{"skinColor", ColorJson(skinColor)},
            {"eyeColor", ColorJson(eyeColor)},
            {"eyeBrowColor", ColorJson(eyeBrowColor)},
            {"lipColor", ColorJson(lipColor)},
            {"makeupColor", ColorJson(makeupColor)},
            {"hairContentId", hairContentId},
            {"hairContentAssetBundle", hairContentAssetBundle},
            {"clothingContentId", clothingContentId},
            {"clothingContentAssetBundle", clothingContentAssetBundle}};
  // Texts written by the user's device never hold invalid UTF-8, but a replaced character is better
  // than an exception if one ever does.
  return j.dump(4, ' ', false, json::error_handler_t::replace);
}

// Fails only when ParseObject does; a missing key is no error and leaves its field at the default.
// A field added to the blueprint needs a line here and one in ToJson, or it is lost on saving.
std::optional<CustomCharacterBlueprint> CustomCharacterBlueprint::FromJson(const std::string& aText, const std::string& aWhat) {
  auto j = ParseObject(aText, aWhat);
  if (!j) return std::nullopt;
  CustomCharacterBlueprint b;
  ReadColorKey(*j, "skinColor", b.skinColor);
  ReadColorKey(*j, "eyeColor", b.eyeColor);
  ReadColorKey(*j, "eyeBrowColor", b.eyeBrowColor);
  ReadColorKey(*j, "lipColor", b.lipColor);
  ReadColorKey(*j, "makeupColor", b.makeupColor);
  ReadString(*j, "hairContentId", b.hairContentId);
  ReadString(*j, "hairContentAssetBundle", b.hairContentAssetBundle);
  ReadString(*j, "clothingContentId", b.clothingContentId);
  ReadString(*j, "clothingContentAssetBundle", b.clothingContentAssetBundle);
  // The names are checked one by one after reading, so a refused bundle name leaves its content id
  // in place. CustomCharacter::LoadComponent needs both names and then answers false, which leaves
  // that part as it was.
  KeepPlainName(b.hairContentId, "hairContentId", aWhat);
  KeepPlainName(b.hairContentAssetBundle, "hairContentAssetBundle", aWhat);
  KeepPlainName(b.clothingContentId, "clothingContentId", aWhat);
  KeepPlainName(b.clothingContentAssetBundle, "clothingContentAssetBundle", aWhat);
  return b;
}

// Copies field by field, as FromDollLook does in the other direction. A new blueprint field must
// be added to both, or a doll dressed from a recording loses it.
DollLook CustomCharacterBlueprint::ToDollLook() const {
  DollLook look;
  look.skinColor = skinColor;
  look.eyeColor = eyeColor;
  look.eyeBrowColor = eyeBrowColor;
  look.lipColor = lipColor;
  look.makeupColor = makeupColor;
  look.hairContentAssetBundle = hairContentAssetBundle;
  look.hairContentId = hairContentId;
  look.clothingContentAssetBundle = clothingContentAssetBundle;
  look.clothingContentId = clothingContentId;
  return look;
}

CustomCharacterBlueprint CustomCharacterBlueprint::FromDollLook(const DollLook& aLook) {
  CustomCharacterBlueprint b;
  b.skinColor = aLook.skinColor;
  b.eyeColor = aLook.eyeColor;
  b.eyeBrowColor = aLook.eyeBrowColor;
  b.lipColor = aLook.lipColor;
  b.makeupColor = aLook.makeupColor;
  b.hairContentAssetBundle = aLook.hairContentAssetBundle;
  b.hairContentId = aLook.hairContentId;
  b.clothingContentAssetBundle = aLook.clothingContentAssetBundle;
  b.clothingContentId = aLook.clothingContentId;
  return b;
}

// Lists that are absent come back empty rather than failing the read, and DefaultBlueprint is
// written to cope with that.
std::optional<CustomCharacterComponentInventory> CustomCharacterComponentInventory::FromJson(const std::string& aText,
                                                                                             const std::string& aWhat) {
  auto j = ParseObject(aText, aWhat);
  if (!j) return std::nullopt;
  CustomCharacterComponentInventory inventory;
  inventory.skinColors = ReadColors(*j, "skinColors");
  inventory.eyeColors = ReadColors(*j, "eyeColors");
  inventory.eyeBrowColors = ReadColors(*j, "eyeBrowColors");
  inventory.lipColors = ReadColors(*j, "lipColors");
  inventory.makeupColors = ReadColors(*j, "makeupColors");
  inventory.hairTypes = ReadParts(*j, "hairTypes");
  inventory.clothingTypes = ReadParts(*j, "clothingTypes");
  return inventory;
}

CustomCharacterBlueprint CustomCharacterComponentInventory::DefaultBlueprint() const {
  // White is chosen because the blueprint's own default, 0,0,0,0, is fully transparent and would
  // hide the layer it tints.
  auto first = [](const std::vector<engine::Color>& aList) { return aList.empty() ? engine::Color::White() : aList.front(); };
  CustomCharacterBlueprint b;
  b.skinColor = first(skinColors);
  b.eyeColor = first(eyeColors);
  b.eyeBrowColor = first(eyeBrowColors);
  b.lipColor = first(lipColors);
  b.makeupColor = first(makeupColors);
  // Name and bundle come from the same entry, so FindPart on the same list gives 0 for the part of
  // a new doll.
  if (!hairTypes.empty()) {
    b.hairContentId = hairTypes.front().contentName;
    b.hairContentAssetBundle = hairTypes.front().assetBundleName;
  }
  if (!clothingTypes.empty()) {
    b.clothingContentId = clothingTypes.front().contentName;
    b.clothingContentAssetBundle = clothingTypes.front().assetBundleName;
  }
  return b;
}

// Both names must match, since two bundles may hold parts with the same content name. With
// duplicate entries the lowest index wins.
int CustomCharacterComponentInventory::FindPart(const std::vector<CustomCharacterComponent>& aParts, const std::string& aContentName,
                                                const std::string& aAssetBundleName) {
  for (size_t i = 0; i < aParts.size(); ++i)
    if (aParts[i].contentName == aContentName && aParts[i].assetBundleName == aAssetBundleName) return static_cast<int>(i);
  return -1;
}

namespace CustomCharacterSlots {

std::string FolderPath() { return engine::Files::Join(engine::Application::PersistentDataPath(), folderName); }

bool EnsureFolder() {
  std::string folder = FolderPath();
  // Checked first so that the usual case, a folder that is already there, creates nothing and logs
  // nothing.
  if (engine::Files::IsDirectory(folder)) return true;
  if (engine::Files::CreateDirectories(folder)) return true;
  engine::Log::Error("CustomCharacterSlots: cannot create " + folder);
  return false;
}

bool IsValidSlot(int aSlot) { return aSlot >= 0 && aSlot < slotCount; }

std::string SlotKey(int aSlot) { return "customcharacter_" + std::to_string(aSlot); }

// Slot 2 gives "customcharacter_2.json" in the slot folder. The number is not checked here;
// callers that touch files test IsValidSlot first.
std::string BlueprintPath(int aSlot) { return engine::Files::Join(FolderPath(), SlotKey(aSlot) + ".json"); }

std::string IconPath(int aSlot) { return engine::Files::Join(FolderPath(), "icon_" + std::to_string(aSlot) + ".png"); }

// WriteBlueprint stores only the JSON file, so a slot stays unfilled until its icon has been
// written as well.
bool IsSlotFilled(int aSlot) {
  return IsValidSlot(aSlot) && engine::Files::Exists(BlueprintPath(aSlot)) && engine::Files::Exists(IconPath(aSlot));
}

std::optional<CustomCharacterBlueprint> ReadBlueprint(int aSlot) {
  if (!IsValidSlot(aSlot)) {
    engine::Log::Warning("CustomCharacterSlots.ReadBlueprint: there is no slot " + std::to_string(aSlot) + ".");
    return std::nullopt;
  }
  std::string path = BlueprintPath(aSlot);
  auto text = engine::Files::ReadText(path);
  // No text is the normal state of an empty slot, so it is not logged here, unlike a file that is
  // there but cannot be parsed.
  if (!text) return std::nullopt;
  // FromJson's warning names the file; the error line says what it means for the user's doll.
  auto blueprint = CustomCharacterBlueprint::FromJson(*text, path);
  if (!blueprint)
    engine::Log::Error("CustomCharacterSlots.ReadBlueprint: slot " + std::to_string(aSlot) +
                       " cannot be read; its files are kept as they are.");
  return blueprint;
}

bool WriteBlueprint(int aSlot, const CustomCharacterBlueprint& aBlueprint) {
  // The range test comes first, so a wrong slot number neither creates the folder nor writes a
  // stray file.
  if (!IsValidSlot(aSlot) || !EnsureFolder()) return false;
  if (engine::Files::WriteAtomic(BlueprintPath(aSlot), aBlueprint.ToJson())) return true;
  engine::Log::Error("CustomCharacterSlots.WriteBlueprint: cannot write " + BlueprintPath(aSlot));
  return false;
}

// Gives none for a slot out of range, a file that cannot be read and bytes that do not decode as a
// picture; none of these is logged here, so callers must handle a null sprite.
std::shared_ptr<engine::Sprite> ReadIcon(int aSlot) {
  if (!IsValidSlot(aSlot)) return nullptr;
  auto bytes = engine::Files::ReadBytes(IconPath(aSlot));
  if (!bytes) return nullptr;
  auto texture = engine::Texture::FromImageBytes(bytes->data(), bytes->size(), "icon_" + std::to_string(aSlot));
  if (!texture) return nullptr;
  return engine::Sprite::FromTexture(texture, 100, texture->name);
}

}  // namespace CustomCharacterSlots
