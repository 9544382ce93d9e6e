// The app's world with the sample content installed as after a completed download (the shipped
// bundles and the downloadable set, master inventory included), the save data loaded, and helpers
// to open the store and the capsule scene as a child reaches them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/scene.h"
#include "online/analytics_manager.h"
#include "playerdata/persistent_game_data.h"
#include "support/app_world.h"
#include "support/downloadable_set.h"
#include "support/ui_driver.h"

namespace collection_test {

class CollectionWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAppScene("CollectionServices", [] {});
    world.LoadScene("CollectionServices");
    ASSERT_TRUE(world.FramesUntil([] { return PersistentGameData::Instance() != nullptr; }));
    world.Frames(2);  // the save file is read on the service's first frame
    data = PersistentGameData::Instance();
    // A grown-up has agreed on the consent screen, so the advert network runs.
    data->userConsented = true;
    Tessaro::Analytics::AnalyticsManager::OnEventLogged().AddListener(
        [this](const Tessaro::Analytics::AnalyticsEvent& aEvent) { events.push_back(aEvent); });
  }

  void InstallContent() {
    const std::string set = test_content::DownloadableSetFolder();
    ASSERT_FALSE(set.empty()) << "the content build did not run";
    ASSERT_NE(AssetBundleManager::Instance(), nullptr);
    ASSERT_NO_FATAL_FAILURE(test_content::InstallDownloadableSet(world, *AssetBundleManager::Instance(), set));
  }

  // Loads a scene (unless aLoad is false: it is loaded already) and waits for it to lift the loading overlay.
  void Open(const std::string& aScene, bool aLoad = true) {
    if (aLoad) world.LoadScene(aScene);
    ASSERT_TRUE(world.FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 600)) << aScene << " never finished loading";
    // The overlay takes every tap until it has faded out.
    ASSERT_TRUE(world.FramesUntil([] { return LoadingController::Instance()->loadingAnimator->alpha() <= 0; }, 120));
  }

  bool SceneIs(const std::string& aScene) {
    return world.FramesUntil([&] { return engine::SceneManager::ActiveSceneName() == aScene; }, 300);
  }

  int EventCount(const std::string& aName) const {
    int n = 0;
    for (const auto& e : events) n += e.eventName == aName ? 1 : 0;
    return n;
  }

  AppWorld world;
  UiDriver ui{world};
  PersistentGameData* data = nullptr;
  std::vector<Tessaro::Analytics::AnalyticsEvent> events;
};

}  // namespace collection_test
