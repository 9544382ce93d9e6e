// The title hub: its two ways into the app, and the update-required panel that stops everything when
// the back-end no longer supports this version.
#include "support/app_world.h"
#include "hub/title_controller.h"

#include <gtest/gtest.h>

#include "core/app_scenes.h"
#include "core/app_settings.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/input.h"
#include "engine/scene.h"
#include "engine/ui/rect_transform.h"
#include "online/online_fixture.h"

namespace {

using online_test::PlayFabManager;

class TitleScreenTest : public online_test::OnlineTest {
 protected:
  void OpenTitleScreen() {
    world->LoadScene(SceneNames::kTitleScreen);
    controller = engine::FindObjectOfType<TitleController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  }
  // Taps the middle of a shown widget, as a finger would.
  void Tap(const std::string& aName) {
    engine::GameObject* widget = nullptr;
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->activeInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) widget = o;
    ASSERT_NE(widget, nullptr) << aName << " is not shown";
    engine::Vector2 at = widget->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world->Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world->Frames(2);
  }
  void RequireVersion(const std::string& aMinimum) {
    ASSERT_TRUE(LoginDevice());
    Backend().store().SetTitleData(PlayFabManager::MIN_VERSION_KEY, aMinimum);
    bool done = false;
    PlayFabManager::GetTitleData([&](const auto&) { done = true; }, [&](const auto&) { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    ASSERT_EQ(PlayFabManager::MinSupportedVersion(), aMinimum);
  }

  TitleController* controller = nullptr;
};

TEST_F(TitleScreenTest, MakeAMovieLeadsToTheMovieMakerWhenTheVersionIsSupported) {
  OpenTitleScreen();
  ASSERT_NE(controller->updateRequiredPanel.get(), nullptr);
  EXPECT_FALSE(controller->updateRequiredPanel.get()->activeSelf());
  Tap("MakeAMovie");
  EXPECT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kRecording; }, 300));
}

TEST_F(TitleScreenTest, AnUnsupportedVersionStopsAtTheUpdatePanelWhoseButtonOpensTheStorePage) {
  RequireVersion("999.0.0");
  OpenTitleScreen();
  EXPECT_EQ(PlayFabManager::MinSupportedVersion(), "999.0.0");
  ASSERT_NE(controller->updateRequiredPanel.get(), nullptr);
  EXPECT_TRUE(controller->updateRequiredPanel.get()->activeSelf());

  world->Frames(60);
  const size_t opened = engine::Application::openedUrls().size();
  Tap("Update");
  ASSERT_EQ(engine::Application::openedUrls().size(), opened + 1);
  EXPECT_EQ(engine::Application::openedUrls().back(), AppSettings::Get().StorePageUrl());

  // The hub's own buttons lie under the panel: a tap there goes nowhere.
  Tap("MakeAMovie");
  controller->GoToSavedMovies();
  world->Frames(30);
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kTitleScreen);
}

}  // namespace
