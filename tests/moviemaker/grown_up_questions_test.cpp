// The steps a grown-up would want asked first: leaving the movie maker with scenes not yet saved
// (the home button and the back key), throwing a take away, deleting a saved movie, and quitting
// from the title. Each asks a yes/no question; "no" (or the back key) leaves everything as it was.
#include <gtest/gtest.h>

#include "collection/unlockable_content_container.h"
#include "core/app_scenes.h"
#include "core/screen_kit.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/app_world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "hub/title_controller.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_ui.h"
#include "moviemaker/saved_movie_viewer_controller.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "online/analytics_manager.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"
#include "services/analytics/firebase_analytics.h"

namespace {
using engine::Files::Join;

// Drives the app through its own screens: widgets are found by name and tapped at their centre,
// and frames are run by hand in between. Nothing moves on unless a helper or a test runs frames.
struct QuestionsFixture : ::testing::Test {
  AppWorld world;

  void SetUp() override {
    // Recording needs a microphone, and a simulated one lets these tests run on machines that have
    // none.
    engine::Microphone::UseSimulatedDevices({engine::SimulatedMicrophone{}});
  }
  void TearDown() override {
    // A quit request belongs to the application and not to the world, so the last test's "yes"
    // would otherwise still be pending in a later test.
    engine::Application::ResetQuit();
  }

  // Gives the first active object of that name with a RectTransform, or null. A disabled canvas
  // hides its widgets while their objects stay active, so the object and its parents are searched
  // for one, and a single disabled canvas rules the widget out.
  static engine::GameObject* Widget(const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) {
        bool onShownCanvas = true;
        for (auto* t = &o->transform; t; t = t->parent())
          if (auto* canvas = t->gameObject().GetComponent<engine::ui::Canvas>(); canvas && !canvas->enabled()) onShownCanvas = false;
        if (onShownCanvas) return o;
      }
    return nullptr;
  }
  // Waits up to 120 frames for the widget to appear. The touch begins and ends in different frames
  // so that it is seen as a press and a release. A failed ASSERT leaves only this helper, and the
  // calling test carries on.
  void Tap(const std::string& aName) {
    ASSERT_TRUE(world.FramesUntil([&] { return Widget(aName) != nullptr; }, 120)) << aName << " is not shown";
    engine::Vector2 at = Widget(aName)->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world.Frames(2);
  }
  void PressBack() {
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    world.Frames(3);
  }
  bool Asking() const { return ScreenKit::ConfirmDialog::Current() != nullptr; }
  std::string Scene() const { return engine::SceneManager::ActiveSceneName(); }
  // The scene's name alone is not enough, since loading may still be going on when it changes. The
  // result is false if both conditions are not met within 600 frames.
  bool SceneIs(const char* aName) {
    return world.FramesUntil([&] { return Scene() == aName && !LoadingController::Instance()->IsLoading; }, 600);
  }

  // May return null, so callers that use the controller check it first. EXPECT is used here
  // because ASSERT only works in functions that return nothing.
  RecordingController* OpenRecording() {
    world.LoadScene(SceneNames::kRecording);
    auto* controller = engine::FindObjectOfType<RecordingController>();
    EXPECT_NE(controller, nullptr);
    if (!controller) return nullptr;
    EXPECT_TRUE(world.FramesUntil([&] { return controller->initializeComplete; }, 300));
    world.Frames(60);
    return controller;
  }
  // Places a doll and records one short take; the preview is showing afterwards.
  void RecordATake(RecordingController* aController) {
    Tap("Dolls Button");
    Tap("Rosa");
    Tap("Close Panel");
    Tap("Record Button");
    // Recording does not start with the tap itself, so the wait comes first and the 60 frames
    // after it are the length of the take.
    ASSERT_TRUE(world.FramesUntil([&] { return aController->recorder->IsRecording(); }, 400));
    world.Frames(60);
    Tap("Stop Button");
    ASSERT_TRUE(aController->ui->playback.IsOpen());
  }
};

TEST_F(QuestionsFixture, LeavingAnEmptyMovieMakerDoesNotAsk) {
  OpenRecording();
  PressBack();
  EXPECT_FALSE(Asking()) << "nothing would be lost";
  EXPECT_TRUE(SceneIs(SceneNames::kTitleScreen));
}

TEST_F(QuestionsFixture, LeavingWithUnsavedScenesAsksByButtonAndByBackKey) {
  RecordingController* controller = OpenRecording();
  ASSERT_NE(controller, nullptr);
  // The first-time series hides the home button; a returning player has it.
  controller->exitButton->SetActive(true);
  RecordATake(controller);
  Tap("Right Button");  // keep the scene
  ASSERT_EQ(controller->Movie().SegmentCount(), 1);
  // The path is worked out now because the controller goes away with its scene, and the last check
  // needs the folder after that.
  std::string folder = Join(RecordingStorage::RecordingsPath(), controller->Movie().RecordingName());

  // The home button asks; "no" keeps the movie and the scene.
  Tap("Exit Button");
  ASSERT_TRUE(Asking());
  Tap("Confirm No");
  EXPECT_FALSE(Asking());
  // Thirty frames give a scene change started by mistake time to show before the checks.
  world.Frames(30);
  EXPECT_EQ(Scene(), SceneNames::kRecording);
  EXPECT_EQ(controller->Movie().SegmentCount(), 1);
  EXPECT_TRUE(engine::Files::Exists(Join(folder, "Segment0.xml")));

  // The back key asks too, and a second back key answers "no".
  PressBack();
  ASSERT_TRUE(Asking()) << "the back key asks before leaving";
  PressBack();
  EXPECT_FALSE(Asking()) << "the back key closes the question";
  world.Frames(30);
  EXPECT_EQ(Scene(), SceneNames::kRecording);

  // "Yes" leaves, and the unsaved movie goes with the scene.
  Tap("Exit Button");
  ASSERT_TRUE(Asking());
  Tap("Confirm Yes");
  EXPECT_TRUE(SceneIs(SceneNames::kTitleScreen));
  // Both traces have to be gone: the scene's file on disk and any count of saved movies. The count
  // reads 0 when it was never stored.
  EXPECT_FALSE(engine::Files::Exists(Join(folder, "Segment0.xml")));
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0), 0);
}

TEST_F(QuestionsFixture, TryAgainAsksBeforeTheTakeIsThrownAway) {
  RecordingController* controller = OpenRecording();
  ASSERT_NE(controller, nullptr);
  RecordATake(controller);
  auto dataFiles = [&] {
    int n = 0;
    // rfind with position 0 matches only at the start of the name, and the comparison adds 1 or 0.
    // "Record_1" would count, while "Segment0.xml" would not.
    for (auto& f : engine::Files::List(controller->recorder->saveLocation())) n += f.rfind("Record_", 0) == 0;
    return n;
  };
  ASSERT_EQ(dataFiles(), 1);

  Tap("Cut Button");
  ASSERT_TRUE(Asking());
  Tap("Confirm No");
  // After "no", three things must hold: no new countdown, the preview still open and the take's
  // file still on disk.
  EXPECT_FALSE(controller->IsCountingDown());
  EXPECT_TRUE(controller->ui->playback.IsOpen()) << "the take is still there to watch";
  EXPECT_EQ(dataFiles(), 1);

  Tap("Cut Button");
  ASSERT_TRUE(Asking());
  Tap("Confirm Yes");
  EXPECT_TRUE(controller->IsCountingDown()) << "yes: the scene is recorded again";
  EXPECT_EQ(dataFiles(), 0) << "the old take's files are gone";
}

TEST_F(QuestionsFixture, DeletingASavedMovieAsksFirst) {
  RecordingController* controller = OpenRecording();
  ASSERT_NE(controller, nullptr);
  RecordATake(controller);
  std::string folder = Join(RecordingStorage::RecordingsPath(), controller->Movie().RecordingName());
  Tap("Save Button");
  Tap("Confirm Save Button");
  ASSERT_TRUE(SceneIs(SceneNames::kPlayback));
  // Goes straight to the list of saved movies through the loader; the way there through the menus
  // is not what is tested.
  LoadingController::Instance()->StartLoadToScene(SceneNames::kSavedMovieViewer);
  ASSERT_TRUE(SceneIs(SceneNames::kSavedMovieViewer));
  world.Frames(30);

  Tap("DeleteMode");
  Tap("Delete");
  ASSERT_TRUE(Asking());
  Tap("Confirm No");
  // A saved movie consists of its folder and its place in the stored count, so both are checked
  // after "no" and again after "yes".
  EXPECT_TRUE(engine::Files::IsDirectory(folder)) << "no: the movie stays";
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0), 1);

  // DeleteMode is not tapped again: the delete button has to be still on show after a "no".
  Tap("Delete");
  ASSERT_TRUE(Asking());
  Tap("Confirm Yes");
  EXPECT_FALSE(engine::Files::IsDirectory(folder));
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0), 0);
  world.Frames(2);
  EXPECT_NE(Widget("Empty Picture"), nullptr) << "the empty list shows its picture";
  EXPECT_NE(Widget("Make A Movie"), nullptr) << "and the way to make the first movie";
}

TEST_F(QuestionsFixture, AMovieOpenedFromMyMoviesGoesBackThere) {
  RecordingController* controller = OpenRecording();
  ASSERT_NE(controller, nullptr);
  RecordATake(controller);
  Tap("Save Button");
  Tap("Confirm Save Button");
  ASSERT_TRUE(SceneIs(SceneNames::kPlayback));
  LoadingController::Instance()->StartLoadToScene(SceneNames::kSavedMovieViewer);
  ASSERT_TRUE(SceneIs(SceneNames::kSavedMovieViewer));
  world.Frames(30);
  // The first visit to playback came from saving. Opening the movie from the list is what should
  // make the back key return to the list, so it is opened a second time here.
  Tap("Open");
  ASSERT_TRUE(SceneIs(SceneNames::kPlayback));
  world.Frames(30);
  PressBack();
  EXPECT_TRUE(SceneIs(SceneNames::kSavedMovieViewer));
}

TEST_F(QuestionsFixture, TheBackKeyOnTheTitleAsksBeforeQuitting) {
  world.LoadScene(SceneNames::kTitleScreen);
  ASSERT_TRUE(SceneIs(SceneNames::kTitleScreen));
  // The back key first closes what the hub opened on entry (the daily gift); then it asks.
  for (int i = 0; i < 6 && !Asking(); ++i) {
    // One press may only close a panel, so up to six are tried, with 40 frames for each panel to
    // go away. The loop stops as soon as the question is up, because a further press would answer
    // it with "no".
    PressBack();
    world.Frames(40);
    EXPECT_FALSE(engine::Application::IsQuitRequested()) << "never quits without asking";
  }
  ASSERT_TRUE(Asking());
  EXPECT_FALSE(engine::Application::IsQuitRequested());
  Tap("Confirm No");
  EXPECT_FALSE(Asking());
  EXPECT_FALSE(engine::Application::IsQuitRequested()) << "staying keeps the app open";
  // A single press is enough this time, since whatever was open on entry has already been closed.
  PressBack();
  ASSERT_TRUE(Asking());
  Tap("Confirm Yes");
  EXPECT_TRUE(engine::Application::IsQuitRequested());
}

}  // namespace
