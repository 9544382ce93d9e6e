// The content the build makes: every shipped and downloadable bundle opens through the bundle store,
// every asset an inventory names loads, the catalogue holds together, and a contact sheet of every
// doll, prop and background is drawn through the engine (written to the build folder to look at).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "support/app_world.h"
#include "content/asset_bundle_hash_data.h"
#include "content/asset_bundle_manager.h"
#include "engine/application.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/particles/particle_system.h"
#include "engine/bundles/bundle_writer.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/downloadable_set.h"

namespace {

using json = nlohmann::json;

// Works on the bundles the build made, installed as after a finished update, with an
// AssetBundleManager created by hand in an empty scene. Tests go through Load first and fetch
// assets afterwards, since a bundle has to be loaded before its assets can be read.
class ShippedContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set = test_content::DownloadableSetFolder();
    ASSERT_FALSE(set.empty()) << "the content build did not run";
    engine::SceneManager::RegisterScene("Stage", [] {});
    world.LoadScene("Stage");
    manager = engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>();
    ASSERT_TRUE(manager->defaultAssetBundles) << "content_settings.json names the shipped bundles";
    // The downloadable set, saved as a completed update leaves it.
    AssetBundleHashData hashes;
    // A failed ASSERT inside the helper returns only from the helper. The wrapper makes SetUp stop
    // as well, so no test runs on a half-installed set.
    ASSERT_NO_FATAL_FAILURE(test_content::InstallDownloadableSet(world, *manager, set, &hashes));
    ASSERT_TRUE(hashes.GetDictionary(hashTable));
  }

  // Waits for the manager's callback and returns false both for a failed load and for no answer
  // within 120 frames. The optional keeps "no answer yet" apart from "answered false" while
  // waiting.
  bool Load(const std::string& aName) {
    std::optional<bool> answer;
    // The count comes first because at() throws for an unknown name. An unknown bundle is treated
    // as not shipped.
    bool isDefault = manager->trackingData.count(aName) && manager->trackingData.at(aName)->isDefault;
    manager->LoadAssetBundle(aName, [&](bool ok) { answer = ok; }, !isDefault);
    world.FramesUntil([&] { return answer.has_value(); }, 120);
    return answer.value_or(false);
  }

  // A missing asset gives a null value, and text that cannot be parsed gives a discarded one,
  // because parsing is told not to throw. contains() is false for both, and a key looked up in a
  // null value has size 0, so the checks in the tests fail where content is missing.
  json Text(const std::string& aBundle, const std::string& aAsset) {
    auto text = manager->LoadTextAsset(aBundle, aAsset);
    return text ? json::parse(text->text, nullptr, false) : json();
  }

  AppWorld world;
  AssetBundleManager* manager = nullptr;
  std::string set;
  std::map<std::string, StringLongtPair> hashTable;
};

TEST_F(ShippedContentTest, EveryBundleOpensAndEveryAssetLoadsByItsType) {
  std::vector<std::string> names;
  for (auto& [name, entry] : manager->trackingData)
    if (name != "Android") names.push_back(name);
  // The table also lists the platform bundle, which was left out of the names, hence the minus
  // one. The sum holds only while no bundle is both shipped and downloadable.
  EXPECT_EQ(names.size(), hashTable.size() - 1 + manager->DefaultAssetBundles().size());
  engine::ScopedLogCapture capture;
  for (auto& name : names) {
    ASSERT_TRUE(Load(name)) << name;
    auto bundle = manager->GetLoadedBundle(name);
    ASSERT_TRUE(bundle) << name;
    // Each asset is asked for with the type its own index gives, so an asset whose stored data
    // does not fit its type is found here.
    for (auto& info : bundle->index()) EXPECT_TRUE(bundle->LoadAsset(info.name, info.type)) << name << "/" << info.name;
  }
  manager->UnloadAllBundles();
  // The loop's local bundle handles are gone by now, so after the unload nothing should still hold
  // a bundle open.
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0);
  EXPECT_EQ(capture.Count(engine::LogType::Error), 0);
}

TEST_F(ShippedContentTest, EveryInventoryItemHasItsAssetIconAndNames) {
  ASSERT_TRUE(Load("series_list"));
  json series = Text("series_list", "SeriesList")["series"];
  ASSERT_GE(series.size(), 3u);
  // Kept across all bundles, so a GUID must be unique in the whole catalogue and not just within
  // one inventory.
  std::set<std::string> guids;
  std::map<std::string, json> items;
  int dolls = 0, props = 0, backgrounds = 0, music = 0;
  std::set<std::string> seen;  // the stock series is listed twice: for the first movie and for later ones
  for (auto& s : series) {
    // The whole entry as text is the key, so only an exact repetition is skipped. Going through it
    // again would report each of its GUIDs as a duplicate.
    if (!seen.insert(s.dump()).second) continue;
    for (const char* key : {"charactersAssetBundle", "backgroundsAssetBundle", "propsAssetBundle", "musicAssetBundle"}) {
      std::string bundle = s[key];
      ASSERT_TRUE(Load(bundle)) << bundle;
      json inventory = Text(bundle, "Inventory");
      ASSERT_TRUE(inventory.contains("content")) << bundle;
      std::string translation = manager->LoadTextAsset(bundle, "Translation")->text;
      for (auto& item : inventory["content"]) {
        std::string guid = item["myGuid"], content = item["contentName"];
        EXPECT_TRUE(guids.insert(guid).second) << "GUID " << guid << " twice";
        // Remembered for the comparison with the master inventory at the end of the test.
        items[guid] = item;
        EXPECT_EQ(item["assetBundleName"], bundle);
        EXPECT_TRUE(manager->LoadAsset<engine::Sprite>(bundle, item["iconName"])) << item["iconName"];
        std::string id = item["translationBase"].get<std::string>() + "_displayname";
        size_t at = translation.find("<Id>" + id + "</Id>");
        ASSERT_NE(at, std::string::npos) << id;
        for (const char* lang : {"<en>", "<es>", "<pt>"}) EXPECT_NE(translation.find(lang, at), std::string::npos) << id << lang;
        if (std::string(key) == "musicAssetBundle") {
          auto clip = manager->LoadAsset<engine::AudioClip>(bundle, content);
          ASSERT_TRUE(clip) << content;
          EXPECT_GT(clip->length(), 5.0f) << content;
          ++music;
          // Music has a clip and no object template, so the checks below do not apply. This is
          // also why the last else branch further down can only mean a background.
          continue;
        }
        auto tmpl = manager->LoadAsset<engine::ObjectTemplate>(bundle, content);
        ASSERT_TRUE(tmpl) << content;
        // The container in the template names the same catalogue entry.
        for (auto& c : tmpl->json()["components"]) {
          // Not every template has to have this component. Where it is present, it must carry the
          // GUID of the inventory item that led here.
          if (c["type"] == "UnlockableContentContainer") {
            EXPECT_EQ(c["contentData"]["myGuid"], guid) << content;
          }
        }
        std::string k = key;
        if (k == "charactersAssetBundle") {
          ++dolls;
          std::set<std::string> types;
          for (auto& c : tmpl->json()["components"]) types.insert(c["type"]);
          for (const char* t : {"RecordKeeperEntity", "Draggable", "PolygonCollider2D", "UnlockableContentContainer", "Animator", "AudioSource"})
            EXPECT_TRUE(types.count(t)) << content << " lacks " << t;
          for (auto& c : tmpl->json()["components"]) {
            if (c["type"] == "RecordKeeperEntity") {
              EXPECT_EQ(c["possibleAnimStates"], (std::vector<std::string>{"Idle", "Wave", "Jump", "Dance"})) << content;
            }
          }
          // Searches the text of the whole template, because the component list above covers only
          // the root object and the effect may sit on a child.
          EXPECT_NE(tmpl->ToJson().find("ParticleSystem"), std::string::npos) << content;
        } else if (k == "propsAssetBundle") {
          ++props;
        } else {
          ++backgrounds;
        }
      }
      if (std::string(key) == "backgroundsAssetBundle") {
        // Asked of every backgrounds bundle by its fixed name, whether or not the inventory lists
        // it. The same goes for "NoBGM" in the music bundles.
        EXPECT_TRUE(manager->LoadAsset<engine::ObjectTemplate>(bundle, "emptySunset_prefab")) << bundle;
      }
      if (std::string(key) == "musicAssetBundle") {
        EXPECT_TRUE(manager->LoadAsset<engine::AudioClip>(bundle, "NoBGM")) << bundle;
      }
    }
  }
  // Lower limits and not exact counts, so content can be added without changing the test.
  EXPECT_GE(dolls, 6);
  EXPECT_GE(props, 8);
  EXPECT_GE(backgrounds, 6);
  EXPECT_GE(music, 4);

  ASSERT_TRUE(Load("master_inventory"));
  json master = Text("master_inventory", "MasterInventory")["content"];
  int positive = 0;
  for (auto& item : master) {
    // Must come before the lookup below, since operator[] on a map would add an empty entry for an
    // unknown GUID.
    ASSERT_TRUE(items.count(item["myGuid"])) << "master item " << item["contentName"] << " is in its bundle's inventory";
    // Compares the complete entry, so a change made to an item in only one of the two inventories
    // fails here.
    EXPECT_EQ(items[item["myGuid"]], item);
    EXPECT_GE(item["myRarity"].get<float>(), 0);
    // The comparison adds 1 for each item with a rarity above zero. Zero itself is allowed, but at
    // least three items must be above it.
    positive += item["myRarity"].get<float>() > 0;
  }
  EXPECT_GE(positive, 3);
  manager->UnloadAllBundles();
}

TEST_F(ShippedContentTest, TheDesignedDollHasItsLayersAnchorsAndChoices) {
  ASSERT_TRUE(Load("custom_character_components"));
  json inventory = Text("custom_character_components", "Inventory");
  for (const char* list : {"skinColors", "eyeColors", "eyeBrowColors", "lipColors", "makeupColors"}) {
    ASSERT_FALSE(inventory[list].empty()) << list;
    for (const char* k : {"r", "g", "b", "a"}) EXPECT_TRUE(inventory[list][0].contains(k)) << list;
  }
  // Six is also what the contact sheet of designed dolls needs: it takes hair and outfit by the
  // index 0 to 5 without wrapping round.
  ASSERT_GE(inventory["hairTypes"].size(), 6u);
  ASSERT_GE(inventory["clothingTypes"].size(), 6u);
  for (const char* list : {"hairTypes", "clothingTypes"})
    for (auto& part : inventory[list]) {
      // Each part names the bundle it lives in, which need not be the one with the inventory, so
      // that bundle is loaded first.
      ASSERT_TRUE(Load(part["assetBundleName"])) << part;
      EXPECT_TRUE(manager->LoadAsset<engine::ObjectTemplate>(part["assetBundleName"], part["contentName"])) << part;
      EXPECT_TRUE(manager->LoadAsset<engine::Sprite>(part["assetBundleName"], part["iconName"])) << part;
    }
  auto doll = manager->LoadAsset<engine::ObjectTemplate>("custom_character_components", "CustomCharacter");
  ASSERT_TRUE(doll);
  engine::ScopedLogCapture capture;  // the app's own components are not registered in this test
  auto* instance = engine::Instantiate(doll);
  ASSERT_NE(instance, nullptr);
  // These paths are a contract between the content and the code that tints and dresses the doll. A
  // renamed layer would only show up there as a null transform.
  for (const char* path : {"Rig/Head/HairAnchor", "Rig/ClothingAnchor", "Rig/Head/Eyes", "Rig/Head/EyeBrows", "Rig/Head/Lips", "Rig/Head/Makeup", "Rig/ArmL"})
    EXPECT_NE(instance->transform.Find(path), nullptr) << path;
  manager->UnloadAllBundles();
}

TEST_F(ShippedContentTest, TheDownloadableSetFollowsTheHashFileRules) {
  auto names = engine::Files::List(set);
  std::vector<std::string> bundles;
  for (auto& n : names)
    if (n.find('.') == std::string::npos && n != "Android") bundles.push_back(n);
  auto data = *AssetBundleHashData::FromJson(*engine::Files::ReadText(set + "/hashes.json"));
  ASSERT_FALSE(data.names.empty());
  EXPECT_EQ(data.names[0], "Android");
  // Compares order as well as contents: after the platform entry the names must follow the order
  // of the folder listing.
  EXPECT_EQ(std::vector<std::string>(data.names.begin() + 1, data.names.end()), bundles);
  auto platform = engine::AssetBundle::LoadFromFile(set + "/Android");
  auto manifest = platform->LoadManifest();
  ASSERT_TRUE(manifest);
  // Starts at 1 because entry 0 is the platform bundle, whose hash is not one the manifest holds
  // for a bundle.
  for (size_t i = 1; i < data.names.size(); ++i) {
    EXPECT_EQ(data.hashes[i], manifest->GetAssetBundleHash(data.names[i]).ToString());
    EXPECT_EQ(data.fileSizes[i], engine::Files::FileSize(set + "/" + data.names[i]));
  }
  // Shipped bundles never depend on anything: they are listed without dependencies.
  for (auto& name : manager->DefaultAssetBundles()) EXPECT_TRUE(manifest->GetDirectDependencies(name).empty()) << name;
}

// Draws every doll, prop and background through the engine onto the screen and keeps the frames as
// PNG files in the build folder: contact_sheet_stage.png and contact_sheet_catalogue.png.
TEST_F(ShippedContentTest, ContactSheetOfEveryDollPropAndBackground) {
  engine::ScopedLogCapture capture;
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->transform.localPosition = {0, 0, -10};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->orthographicSize = 3.6f;
  // opaqueShare below relies on this colour: times 255 it is about 237, 242 and 250, the values it
  // compares with. Change both together.
  camera->backgroundColor = {0.93f, 0.95f, 0.98f, 1};

  ASSERT_TRUE(Load("series_list"));
  json series = Text("series_list", "SeriesList")["series"];
  std::vector<std::pair<std::string, std::string>> dolls, props, backgrounds;
  std::set<std::string> seen;
  for (auto& s : series) {
    // A series listed twice would put its dolls and props on the sheet twice and push the rows
    // past the edge.
    if (!seen.insert(s.dump()).second) continue;
    for (auto [key, out] : {std::pair{"charactersAssetBundle", &dolls}, {"propsAssetBundle", &props}, {"backgroundsAssetBundle", &backgrounds}}) {
      std::string bundle = s[key];
      ASSERT_TRUE(Load(bundle));
      json inventory = Text(bundle, "Inventory");
      for (auto& item : inventory["content"]) out->push_back({bundle, item["contentName"]});
    }
  }
  // A missing template is recorded as a failure and gives null, so the test can go on to the
  // remaining items.
  auto place = [&](const std::string& aBundle, const std::string& aName, engine::Vector3 aAt, float aScale) {
    auto tmpl = manager->LoadAsset<engine::ObjectTemplate>(aBundle, aName);
    EXPECT_TRUE(tmpl) << aName;
    auto* o = tmpl ? engine::Instantiate(tmpl) : nullptr;
    if (o) {
      o->transform.localPosition = aAt;
      o->transform.localScale = {aScale, aScale, 1};
    }
    return o;
  };
  // Returns how much of a rectangle, given in logical units, is covered by something other than
  // the camera's background colour. It reads every second pixel in both directions, and a pixel
  // counts when its three channels together differ by more than 30. A rectangle with no samples
  // gives 0 and avoids a division by zero.
  auto opaqueShare = [](engine::Rect aLogical) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    engine::Display::ReadPixels(rgba, w, h);
    float s = engine::Display::Scale();
    int changed = 0, total = 0;
    for (int y = static_cast<int>(aLogical.y * s); y < static_cast<int>((aLogical.y + aLogical.height) * s); y += 2)
      for (int x = static_cast<int>(aLogical.x * s); x < static_cast<int>((aLogical.x + aLogical.width) * s); x += 2) {
        // Rows lie one after another with four bytes for each pixel. The cast to size_t comes
        // before the multiplication, so the offset is worked out in the wider type.
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        ++total;
        changed += std::abs(p[0] - 237) + std::abs(p[1] - 242) + std::abs(p[2] - 250) > 30;
      }
    return total ? changed / static_cast<float>(total) : 0.0f;
  };

  // Stage: the empty sunset with every stock doll standing on it; each doll must change the picture
  // along its middle.
  std::vector<engine::GameObject*> placed;
  // The background goes in first, so index 0 of the list is the background and doll i is at i + 1.
  // Its z of 5 puts it behind the dolls at 0, seen from the camera at -10.
  placed.push_back(place("backgrounds_meadow", "emptySunset_prefab", {0, 0, 5}, 1));
  world.Frames(2);
  std::vector<uint8_t> before, after;
  int w = 0, h = 0;
  // Has to be read before the dolls are placed, since the test looks for the difference each of
  // them makes to this picture.
  ASSERT_TRUE(engine::Display::ReadPixels(before, w, h));
  for (size_t i = 0; i < dolls.size(); ++i)
    placed.push_back(place(dolls[i].first, dolls[i].second, {-5.3f + 2.12f * i, -2.9f, 0}, 0.95f));
  for (size_t i = 1; i < placed.size(); ++i) {
    // The doll's own sound and its effect's sprite resolve, the effect's from a dependency for most.
    auto* source = placed[i]->GetComponent<engine::AudioSource>();
    ASSERT_NE(source, nullptr) << placed[i]->name;
    EXPECT_TRUE(source->clip()) << placed[i]->name;
    auto* effect = placed[i]->GetComponentInChildren<engine::ParticleSystemRenderer>();
    ASSERT_NE(effect, nullptr) << placed[i]->name;
    EXPECT_TRUE(effect->sprite) << placed[i]->name;
  }
  world.Frames(2);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/contact_sheet_stage.png"));
  ASSERT_TRUE(engine::Display::ReadPixels(after, w, h));
  float scale = engine::Display::Scale();
  for (size_t i = 0; i < dolls.size(); ++i) {
    // The same x as in the placing above: the first doll stands at -5.3 and the sixth at -5.3 +
    // 2.12 * 5 = 5.3. Only the column through the doll's middle is compared, from a little above y
    // = 0 down to near its feet.
    engine::Vector3 top = camera->WorldToScreenPoint({-5.3f + 2.12f * i, 0.2f, 0});
    engine::Vector3 bottom = camera->WorldToScreenPoint({-5.3f + 2.12f * i, -2.6f, 0});
    int x = static_cast<int>(top.x * scale), changed = 0, samples = 0;
    // Screen y grows downwards, so the loop runs from the top point to the bottom one, taking
    // every third row.
    for (int y = static_cast<int>(top.y * scale); y < static_cast<int>(bottom.y * scale); y += 3, ++samples) {
      size_t at = (static_cast<size_t>(y) * w + x) * 4;
      changed += std::abs(before[at] - after[at]) + std::abs(before[at + 1] - after[at + 1]) + std::abs(before[at + 2] - after[at + 2]) > 24;
    }
    // More than three quarters of the samples must have changed: of 80, at least 61. With no
    // samples this is 0 > 0 and fails, so a column that falls off the picture cannot pass.
    EXPECT_GT(changed, samples * 3 / 4) << dolls[i].second;
  }
  for (auto* o : placed) engine::Destroy(o);
  placed.clear();
  // One frame between destroying and placing anew, so that the stage is gone before the catalogue
  // is drawn.
  world.Frames(1);

  // Catalogue: backgrounds in a 3 x 2 grid at a fifth of their size, props in a row below.
  for (size_t i = 0; i < backgrounds.size(); ++i)
    placed.push_back(place(backgrounds[i].first, backgrounds[i].second, {-4.3f + 4.3f * (i % 3), 2.35f - 2.45f * (i / 3), 5}, 0.32f));
  // Props follow the backgrounds in the list, which the index further down depends on. Eight of
  // them run from -5.6 to -5.6 + 1.6 * 7 = 5.6.
  for (size_t i = 0; i < props.size(); ++i)
    placed.push_back(place(props[i].first, props[i].second, {-5.6f + 1.6f * i, -3.3f, 0}, 0.62f));
  world.Frames(2);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/contact_sheet_catalogue.png"));
  for (size_t i = 0; i < backgrounds.size(); ++i) {
    // The same grid as in the placing: i = 4 is column 1, row 1, so x = 0 and y = -0.1. The z of 0
    // in place of 5 makes no difference, because an orthographic camera does not shift a point
    // with its depth.
    engine::Vector3 c = camera->WorldToScreenPoint({-4.3f + 4.3f * (i % 3), 2.35f - 2.45f * (i / 3), 0});
    EXPECT_GT(opaqueShare({c.x - 60, c.y - 30, 120, 60}), 0.9f) << backgrounds[i].second;
  }
  for (size_t i = 0; i < props.size(); ++i) {
    auto* renderer = placed[backgrounds.size() + i]->GetComponentInChildren<engine::SpriteRenderer>();
    ASSERT_NE(renderer, nullptr) << props[i].second;
    // Takes the middle of the drawn sprite and not the object's position, as the two need not
    // coincide.
    engine::Vector3 c = camera->WorldToScreenPoint(renderer->bounds().center);
    // A lower limit than for backgrounds, because a prop does not fill a rectangle and some of the
    // background shows around it.
    EXPECT_GT(opaqueShare({c.x - 20, c.y - 20, 40, 40}), 0.3f) << props[i].second;
  }
  manager->UnloadAllBundles();
}

// Six designed dolls, tinted and dressed by hand as the doll component does, to check that the white
// layers take their colours and that hair and outfits sit on their anchors: contact_sheet_custom.png.
TEST_F(ShippedContentTest, ContactSheetOfDesignedDolls) {
  engine::ScopedLogCapture capture;
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->transform.localPosition = {0, 0, -10};
  cameraObject->AddComponent<engine::Camera>()->orthographicSize = 3.6f;
  for (const char* b : {"custom_character_components", "custom_hair", "custom_outfits", "backgrounds_meadow"}) ASSERT_TRUE(Load(b));
  json inventory = Text("custom_character_components", "Inventory");
  auto color = [](const json& c) { return engine::Color(c["r"], c["g"], c["b"], c["a"]); };
  auto* back = engine::Instantiate(manager->LoadAsset<engine::ObjectTemplate>("backgrounds_meadow", "SunnyMeadow"));
  back->transform.localPosition = {0, 0, 5};
  auto doll = manager->LoadAsset<engine::ObjectTemplate>("custom_character_components", "CustomCharacter");
  for (int i = 0; i < 6; ++i) {
    auto* o = engine::Instantiate(doll);
    o->transform.localPosition = {-5.3f + 2.12f * i, -3.2f, 0};
    o->transform.localScale = {0.95f, 0.95f, 1};
    // The colour lists may be shorter than six, so the index wraps round: with four skin colours,
    // the fifth doll gets the first one again.
    engine::Color skin = color(inventory["skinColors"][i % inventory["skinColors"].size()]);
    for (const char* part : {"Rig/LegL", "Rig/LegR", "Rig/ArmL", "Rig/ArmR", "Rig/Head"})
      o->transform.Find(part)->gameObject().GetComponent<engine::SpriteRenderer>()->color = skin;
    const std::pair<const char*, const char*> tints[] = {{"Rig/Head/Eyes", "eyeColors"}, {"Rig/Head/EyeBrows", "eyeBrowColors"},
                                                         {"Rig/Head/Lips", "lipColors"}, {"Rig/Head/Makeup", "makeupColors"}};
    for (auto [path, list] : tints)
      o->transform.Find(path)->gameObject().GetComponent<engine::SpriteRenderer>()->color = color(inventory[list][i % inventory[list].size()]);
    for (auto [anchor, list] : {std::pair{"Rig/Head/HairAnchor", "hairTypes"}, {"Rig/ClothingAnchor", "clothingTypes"}}) {
      // Not wrapped, unlike the colours, so there must be at least six hair types and six outfits.
      auto& part = inventory[list][i];
      auto* piece = engine::Instantiate(manager->LoadAsset<engine::ObjectTemplate>(part["assetBundleName"], part["contentName"]));
      ASSERT_NE(piece, nullptr);
      // With false the piece keeps its local values and does not hold its place in the world.
      // Setting the local position to zero then puts it exactly on the anchor, and it takes on the
      // doll's scale.
      piece->transform.SetParent(o->transform.Find(anchor), false);
      piece->transform.localPosition = {};
    }
  }
  world.Frames(2);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/contact_sheet_custom.png"));
  manager->UnloadAllBundles();
}

// One doll in each of its four states, frozen at a telling moment: contact_sheet_poses.png.
TEST_F(ShippedContentTest, ContactSheetOfTheDollStates) {
  engine::ScopedLogCapture capture;
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->transform.localPosition = {0, 0, -10};
  cameraObject->AddComponent<engine::Camera>()->orthographicSize = 3.6f;
  ASSERT_TRUE(Load("characters_meadow"));
  ASSERT_TRUE(Load("backgrounds_meadow"));
  engine::Instantiate(manager->LoadAsset<engine::ObjectTemplate>("backgrounds_meadow", "FlowerGarden"))->transform.localPosition = {0, 0, 5};
  auto rosa = manager->LoadAsset<engine::ObjectTemplate>("characters_meadow", "Rosa");
  // The number is where in the state the pose is taken, handed to Play as its last argument. The
  // order matters, since the checks at the end use index 1 for the wave and index 2 for the jump.
  const std::pair<const char*, float> poses[] = {{"Idle", 0.25f}, {"Wave", 0.17f}, {"Jump", 0.5f}, {"Dance", 0.25f}};
  std::vector<engine::Animator*> animators;
  for (size_t i = 0; i < 4; ++i) {
    auto* o = engine::Instantiate(rosa);
    o->transform.localPosition = {-4.8f + 3.2f * i, -3.3f, 0};
    auto* animator = o->GetComponent<engine::Animator>();
    ASSERT_NE(animator, nullptr);
    // With a speed of 0 the pose set by Play stays put while the two frames below are drawn.
    animator->speed = 0;
    EXPECT_TRUE(animator->Play(poses[i].first, -1, poses[i].second)) << poses[i].first;
    animators.push_back(animator);
  }
  world.Frames(2);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/contact_sheet_poses.png"));
  // The wave lifts the right arm above the shoulder; the jump lifts the whole doll.
  auto* waving = animators[1]->gameObject().transform.Find("Rig/ArmR");
  EXPECT_GT(waving->localEulerAngles.z, 90);
  // Looks at the "Rig" child and not at the doll itself: the jump moves the rig within the doll,
  // and the root keeps the position given above.
  EXPECT_GT(animators[2]->gameObject().transform.Find("Rig")->localPosition.y, 0.3f);
  manager->UnloadAllBundles();
}

}  // namespace
