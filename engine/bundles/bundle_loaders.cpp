// Loaders of the media asset types: sprites (PNG with pivot and pixels per unit from the index),
// audio clips (WAV or Ogg Vorbis) and object templates.
#include <nlohmann/json.hpp>

#include "engine/audio/audio_clip.h"
#include "engine/bundles/asset_bundle.h"
#include "engine/bundles/bundles_internal.h"
#include "engine/log.h"
#include "engine/render/texture.h"

namespace engine::bundles_internal {
namespace {

std::shared_ptr<void> LoadSprite(const AssetLoadContext& aContext) {
  auto texture = Texture::FromImageBytes(aContext.bytes.data(), aContext.bytes.size(), aContext.info.name);
  if (!texture) return nullptr;
  // Parsing without exceptions turns malformed settings into a discarded value. That is not an
  // object, so the sprite still loads with the defaults: pivot 0.5, 0.5 and 100 pixels per unit.
  auto settings = nlohmann::json::parse(aContext.info.settings, nullptr, false);
  Vector2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100;
  if (settings.is_object()) {
    // The pivot is taken whole or not at all: [0.25, 1] replaces the default, while [0.25] or
    // ["left", 1] leaves it at the centre.
    if (settings.contains("pivot") && settings["pivot"].is_array() && settings["pivot"].size() == 2 &&
        settings["pivot"][0].is_number() && settings["pivot"][1].is_number())
      pivot = {settings["pivot"][0].get<float>(), settings["pivot"][1].get<float>()};
    if (settings.contains("pixelsPerUnit") && settings["pixelsPerUnit"].is_number())
      pixelsPerUnit = settings["pixelsPerUnit"].get<float>();
  }
  Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
  return Sprite::Create(texture, whole, pivot, pixelsPerUnit, aContext.info.name);
}

std::shared_ptr<void> LoadClip(const AssetLoadContext& aContext) {
  return AudioClip::LoadFromMemory(aContext.bytes.data(), aContext.bytes.size(), aContext.info.name);
}

// Walks the whole tree depth first and appends each string stored under aKey, at whatever depth. A
// non-string value under that key is searched like other values, so {"clip": {"clip": "a"}} yields
// "a". Repeated names are appended again.
void CollectNames(const nlohmann::ordered_json& aNode, const char* aKey, std::vector<std::string>& aOut) {
  if (aNode.is_object()) {
    for (auto& [key, value] : aNode.items()) {
      if (key == aKey && value.is_string()) aOut.push_back(value.get<std::string>());
      else CollectNames(value, aKey, aOut);
    }
  } else if (aNode.is_array()) {
    for (auto& v : aNode) CollectNames(v, aKey, aOut);
  }
}

// A template keeps the sprites and clips it names, taken when it is loaded, so instances made after
// its bundle was closed (callers close bundles without unloading what they took) still look right.
std::shared_ptr<void> LoadTemplate(const AssetLoadContext& aContext) {
  std::string text(aContext.bytes.begin(), aContext.bytes.end());
  auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    Log::Error("AssetBundle: template " + aContext.info.name + " in bundle " + aContext.bundle.name() + " is not valid JSON");
    return nullptr;
  }
  // The parsed tree serves only to find names; ObjectTemplate::FromJson gets the original text.
  // The table must be filled before that call, since it is what the template is given to look
  // assets up in.
  auto table = std::make_shared<AssetTable>();
  std::vector<std::string> sprites, clips;
  CollectNames(json, "sprite", sprites);
  CollectNames(json, "clip", clips);
  // FindAsset is quiet, so a name found neither here nor in the dependencies is skipped and the
  // template still loads.
  for (auto& name : sprites)
    if (auto sprite = aContext.bundle.FindAsset(std::type_index(typeid(Sprite)), name)) table->AddAsset(std::type_index(typeid(Sprite)), name, sprite);
  for (auto& name : clips)
    if (auto clip = aContext.bundle.FindAsset(std::type_index(typeid(AudioClip)), name)) table->AddAsset(std::type_index(typeid(AudioClip)), name, clip);
  // The bundle's own resolver stands behind the table for names the two loops did not put there.
  table->AddFallback(aContext.bundle.resolver());
  return ObjectTemplate::FromJson(text, aContext.info.name, table);
}

}  // namespace

void RegisterMediaLoaders() {
  // The releaser drops only this sprite's reference to its texture. Clips and templates are
  // registered without a releaser and get the empty default.
  RegisterAssetLoader(AssetTypes::kSprite, std::type_index(typeid(Sprite)), LoadSprite,
                      [](void* aObject) { static_cast<Sprite*>(aObject)->texture.reset(); });
  RegisterAssetLoader(AssetTypes::kAudioClip, std::type_index(typeid(AudioClip)), LoadClip);
  RegisterAssetLoader(AssetTypes::kObjectTemplate, std::type_index(typeid(ObjectTemplate)), LoadTemplate);
}

}  // namespace engine::bundles_internal
