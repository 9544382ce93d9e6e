// A headless world with the sample content the build makes: the shipped bundles from the shipped
// data folder and the downloadable set from the build's content server folder, saved as a completed
// update leaves them, and the bundle store initialised over both. The app's content components are
// registered. Shared by the collection and the stage-loading tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/app_world.h"
#include "collection/unlockable_content_container.h"
#include "content/asset_bundle_hash_data.h"
#include "content/asset_bundle_manager.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "recording/record_keeper_entity.h"
#include "support/downloadable_set.h"

namespace stage_test {

using test_content::DownloadableSetFolder;

class StageContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string set = DownloadableSetFolder();
    ASSERT_FALSE(set.empty()) << "the content build did not run";
    engine::SceneManager::RegisterScene("Stage", [] {});
    world.LoadScene("Stage");
    manager = engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>();
    ASSERT_TRUE(manager->defaultAssetBundles) << "content_settings.json names the shipped bundles";
    ASSERT_NO_FATAL_FAILURE(test_content::InstallDownloadableSet(world, *manager, set));
  }

  void TearDown() override {
    if (manager && AssetBundleManager::Instance() == manager) manager->UnloadAllBundles();
  }

  // Opens a bundle and waits for the answer.
  bool Load(const std::string& aName) {
    std::optional<bool> answer;
    manager->LoadAssetBundle(aName, [&](bool aOk) { answer = aOk; }, true);
    world.FramesUntil([&] { return answer.has_value(); }, 120);
    return answer.value_or(false);
  }

  std::string Text(const std::string& aBundle, const std::string& aAsset) {
    auto text = manager->LoadTextAsset(aBundle, aAsset);
    return text ? text->text : std::string();
  }

  // Live children of an object (destroyed ones leave at the end of the frame).
  static int LiveChildren(engine::GameObject* aObject) {
    int n = 0;
    for (auto* child : aObject->transform.children()) n += child->gameObject().IsDestroyed() ? 0 : 1;
    return n;
  }

  AppWorld world;
  AssetBundleManager* manager = nullptr;
};

}  // namespace stage_test
