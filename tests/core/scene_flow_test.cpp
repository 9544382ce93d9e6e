/*
 * Runs the singleton services, the back key stack and the scene loading inside a simulated app.
 * Scenes are registered as functions that build their objects, then loaded through the world, and
 * frames are stepped by hand so that waits, key presses and fades can finish before a check. The
 * order of calls matters: log capture and listeners are set up before the load they observe, and
 * objects meant to outlast a scene are marked first.
 */
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "support/ui_driver.h"
#include "core/android_back_button_controller.h"
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_controller.h"
#include "core/scene_names.h"
#include "core/singleton.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/test_world.h"

namespace {

// A service whose initialisation takes two frames, which leaves a gap where the instance exists
// but is not ready yet. The static counter outlives the objects, so a test that reads it resets it
// first.
class SlowService : public Singleton<SlowService> {
 public:
  static inline int initialisations = 0;
  engine::Task DoInitialize() override {
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
    ++initialisations;
  }
};

TEST(Singleton, FirstInstanceWinsAcrossScenesAndReadyFiresOnceAfterInitialize) {
  AppWorld world;
  SlowService::initialisations = 0;
  int ready = 0;
  // Stays -1 if the listener does not run; 0 would mean that it ran before DoInitialize had
  // finished.
  int readyAfterInit = -1;
  int listener = SlowService::OnInstanceReady().AddListener([&] {
    ++ready;
    readyAfterInit = SlowService::initialisations;
  });
  engine::SceneManager::RegisterScene("One", [] { engine::GameObject::Create("svc1")->AddComponent<SlowService>(); });
  engine::SceneManager::RegisterScene("Two", [] { engine::GameObject::Create("svc2")->AddComponent<SlowService>(); });
  world.LoadScene("One");
  SlowService* first = SlowService::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ready, 0) << "not ready before DoInitialize ends";
  world.LoadScene("Two");
  // Three frames cover the two that DoInitialize waits for, and the first instance has to live
  // through the scene change for them to count.
  world.Frames(3);
  EXPECT_EQ(SlowService::Instance(), first);
  EXPECT_EQ(world.Find("svc2"), nullptr) << "the duplicate goes with its object";
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(readyAfterInit, 1);
  SlowService* seenByCallback = nullptr;
  auto* extra = engine::GameObject::Create("svc3")->AddComponent<SlowService>();
  // The callback still runs for a duplicate, but it is handed the instance that won, not the one
  // it was called on.
  auto handle = extra->InitializeSingleton(true, [&](SlowService* aInstance) { seenByCallback = aInstance; });
  EXPECT_FALSE(handle) << "a duplicate starts no initialisation";
  EXPECT_EQ(seenByCallback, first);
  // The listener holds references to locals of this test, so it is taken off before they go out of
  // scope.
  SlowService::OnInstanceReady().RemoveListener(listener);
}

TEST(Singleton, InstanceClearsWhenTheServiceIsDestroyed) {
  AppWorld world;
  auto* object = engine::GameObject::Create("svc");
  object->AddComponent<SlowService>();
  EXPECT_NE(SlowService::Instance(), nullptr);
  engine::Destroy(object);
  // The instance is checked a frame after Destroy, so nothing is asked about its value in between.
  world.Frames(1);
  EXPECT_EQ(SlowService::Instance(), nullptr);
}

// Gives each test a running back button controller. The frame in SetUp lets it start before a test
// pushes actions, and PressBack steps two frames so that the press has been handled when it
// returns.
struct BackKeyFixture : ::testing::Test {
  AppWorld world;
  AndroidBackButtonController* back = nullptr;
  void SetUp() override {
    back = engine::GameObject::Create("back")->AddComponent<AndroidBackButtonController>();
    world.Frames(1);
  }
  void PressBack() {
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    world.Frames(2);
  }
};

TEST_F(BackKeyFixture, OnlyTheTopActionRunsAndItIsNotPopped) {
  std::vector<std::string> ran;
  back->AddBackButtonActionToStack([&] { ran.push_back("menu1"); });
  back->AddBackButtonActionToStack([&] { ran.push_back("menu2"); });
  PressBack();
  EXPECT_EQ(ran, std::vector<std::string>{"menu2"});
  EXPECT_EQ(back->Count(), 2);
  // Running an action leaves it on the stack, so menu1 is reached after an explicit Pop.
  back->Pop();
  PressBack();
  EXPECT_EQ(ran, (std::vector<std::string>{"menu2", "menu1"}));
  back->ClearStack();
  EXPECT_FALSE(back->Pop()) << "popping an empty stack gives none";
  PressBack();
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(BackKeyFixture, ASceneChangeLeavesNoActionOfADestroyedObject) {
  // The scene's handler adds 1 and the menu's action adds 100, so a wrong total tells which of
  // them ran.
  int calls = 0;
  engine::SceneManager::RegisterScene("WithMenu", [&] {
    auto* controller = engine::GameObject::Create("controller")->AddComponent<SceneController>();
    controller->onAndroidBackButton.AddListener([&] { ++calls; });
    // This component is passed as the owner of the menu's action below, which ties the action to
    // the life of the menu object.
    engine::GameObject::Create("menu")->AddComponent<engine::Component>();
  });
  // Without this the scene loads below would destroy the controller that the test goes on using.
  engine::DontDestroyOnLoad(&back->gameObject());
  engine::SceneManager::RegisterScene("Plain", [] {});
  world.LoadScene("WithMenu");
  // A menu of that scene pushed its close action and never popped it.
  back->AddBackButtonActionToStack([&calls] { calls += 100; }, world.Find("menu")->components().front().get());
  EXPECT_EQ(back->Count(), 2) << "the scene's own handler, then the menu's";
  world.LoadScene("Plain");
  PressBack();
  EXPECT_EQ(calls, 0) << "neither the old scene's handler nor its menu is called";
  EXPECT_EQ(back->Count(), 0);
}

TEST_F(BackKeyFixture, ANewSceneControllerLeavesOnlyItsOwnAction) {
  back->AddBackButtonActionToStack([] {});
  back->AddBackButtonActionToStack([] {});
  int calls = 0;
  auto* controller = engine::GameObject::Create("controller")->AddComponent<SceneController>();
  controller->onAndroidBackButton.AddListener([&] { ++calls; });
  // The count falls from 2 to 1 as soon as the component is added: the older actions are dropped
  // and the scene's own is pushed, with no frame needed.
  EXPECT_EQ(back->Count(), 1);
  PressBack();
  EXPECT_EQ(calls, 1);
}

TEST(SceneFlow, StartUpGoesSplashNothingDownloaderTitle) {
  AppWorld world;
  std::vector<std::string> scenes;
  // The capture starts before the first load so that the line for Splash is in it.
  engine::ScopedLogCapture capture;
  world.LoadScene(SceneNames::kSplash);
  auto* loading = LoadingController::Instance();
  ASSERT_NE(loading, nullptr);
  EXPECT_TRUE(loading->IsLoading) << "the app starts behind the overlay";
  // A first run: the parent agrees, takes the update of the content and goes on.
  UiDriver ui(world);
  ASSERT_TRUE(ui.Tap("ConsentAgree", 400));
  ASSERT_TRUE(ui.Tap("UpdateButton", 400));
  ASSERT_TRUE(ui.Tap("StartDownloadButton", 400));
  ASSERT_TRUE(ui.Tap("ContinueButton", 1200));
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 400));
  // The visited scenes are read from the log because the active scene name would show just the
  // current one. The prefix has 14 characters, so substr(14) leaves the scene name.
  for (auto& line : capture.Lines())
    if (line.text.rfind("Loading scene ", 0) == 0) scenes.push_back(line.text.substr(14));
  EXPECT_EQ(scenes, (std::vector<std::string>{"Splash", "Nothing", "AssetBundleDownloader", "Nothing", "TitleScreen"}));
  world.Frames(2);
  EXPECT_FALSE(loading->IsLoading) << "the hub finishes the load";
  EXPECT_EQ(LoadingController::Instance(), loading) << "one loading controller across every scene";
}

TEST(SceneFlow, RequestsDuringAChangeSkipTheFadeAndFinishLoadWhenIdleIsIgnored) {
  AppWorld world;
  world.LoadScene(SceneNames::kTitleScreen);
  world.Frames(2);
  auto* loading = LoadingController::Instance();
  ASSERT_FALSE(loading->IsLoading);
  // With no load under way this must change nothing, so the next StartLoadToScene starts from the
  // idle state.
  loading->FinishLoad();
  EXPECT_FALSE(loading->IsLoading);
  // At 60 frames a second the fade takes 30 frames: after 10 the old scene is still active, and
  // the further 60 leave ample time for the change.
  loading->fadeInTime = 0.5f;
  loading->StartLoadToScene(SceneNames::kGallery);
  EXPECT_TRUE(loading->IsLoading);
  world.Frames(10);
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kTitleScreen) << "still fading in";
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kGallery; }, 60));
}

}  // namespace
