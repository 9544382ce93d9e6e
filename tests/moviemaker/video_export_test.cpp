// Saving a movie as a video from the playback scene: a card shows the progress with a cancel button
// (on the screen, never in the video), cancelling writes nothing, and a finished save names the
// folder the video went into and can show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/audio/microphone.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/app_world.h"
#include "engine/ui/label.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/playback.h"
#include "moviemaker/story_creator_ios_utilities.h"
#include "recording/recording_fixture.h"
#include "recording/recording_storage.h"

namespace {
using recording_test::MakeEntity;
using recording_test::Script;

struct ExportFixture : ::testing::Test {
  std::unique_ptr<AppWorld> world;
  Playback* playback = nullptr;
  std::string videos;

  void SetUp() override {
    AppWorld::Options options;
    options.fps = 30;
    options.width = 640;
    options.height = 360;
    world = std::make_unique<AppWorld>(options);
    videos = engine::Files::Join(world->dataPath(), "Videos");
    StoryCreatorIosUtilities::SetOutputFolder(videos);
  }
  void TearDown() override { StoryCreatorIosUtilities::SetOutputFolder(""); }

  // A one-segment movie of 45 frames.
  void MakeMovie() {
    engine::SimulatedMicrophone mic;
    mic.amplitude = 0.05f;
    engine::Microphone::UseSimulatedDevices({mic});
    auto* keeper = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
    auto* box = MakeEntity("Box", {}, {0, 0, 0});
    ASSERT_TRUE(keeper->AddEntity(box, {"Box", "Resources", nullptr}));
    ASSERT_TRUE(keeper->StartRecording("Film", true));
    world->Frames(45);
    ASSERT_TRUE(keeper->StopRecording(true));
    std::string xml;
    ASSERT_TRUE(keeper->Save("backgrounds_meadow/SunnyMeadow", "music_meadow/MeadowMarch", xml));
    keeper->WaitForFileWork();
    RecordingStorage::WriteMovieMeta(engine::Files::Join(keeper->saveLocation(), "Meta.xml"), {"Our film", "Ana", 1});
    engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, keeper->saveLocation());
    engine::Destroy(&keeper->gameObject());
    engine::Destroy(&box->gameObject());
    world->Frames(1);
    world->LoadScene(SceneNames::kPlayback);
    playback = engine::FindObjectOfType<Playback>();
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(world->FramesUntil([&] { return playback->initializedFilm; }, 300));
  }
  bool Shown(const engine::Ref<engine::GameObject>& aObject) { return aObject && aObject->ActiveInHierarchy(); }
  std::string CardText() { return playback->exportText ? playback->exportText->text : std::string(); }
  int FilmsWritten() { return engine::Files::IsDirectory(videos) ? static_cast<int>(engine::Files::List(videos).size()) : 0; }
};

TEST_F(ExportFixture, TheCardShowsProgressOnScreenButNotInTheVideoAndCancelWritesNothing) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  engine::ScopedLogCapture quiet;
  MakeMovie();

  // What a capture sees (after the film frame is taken, before overlays) and what the screen shows.
  std::vector<uint8_t> captured, shown;
  int w = 0, h = 0;
  int captureStep = engine::Engine::AddSystem(engine::FramePhase::PostRender, [&] { engine::Display::ReadPixels(captured, w, h); }, 50);
  int screenStep = engine::Engine::AddSystem(engine::FramePhase::EndOfFrame, [&] { engine::Display::ReadPixels(shown, w, h); });

  playback->StartSave();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
  world->Frames(10);
  EXPECT_TRUE(playback->IsSaveCardOpen());
  EXPECT_TRUE(Shown(playback->exportCancelButton));
  EXPECT_TRUE(Shown(playback->exportProgress ? engine::Ref<engine::GameObject>(&playback->exportProgress->gameObject()) : nullptr));
  EXPECT_NE(CardText().find("Saving"), std::string::npos);
  ASSERT_FALSE(captured.empty());
  ASSERT_EQ(captured.size(), shown.size());
  // The card's middle: on the screen it is the card, in the film it is the stage.
  engine::Rect card = engine::ui::RectOf(playback->exportCard.get())->ScreenRect();
  float scale = w / engine::Display::LogicalSize().x;
  int x = static_cast<int>((card.x + 20) * scale), y = static_cast<int>((card.y + card.height / 2) * scale);
  size_t at = (static_cast<size_t>(y) * w + x) * 4;
  bool differs = false;
  for (int c = 0; c < 3; ++c) differs |= captured[at + c] != shown[at + c];
  EXPECT_TRUE(differs) << "the card is drawn over the screen after the film's frame was taken";

  // Cancel: the save stops, nothing is written, the card says so and the film can be watched on.
  playback->CancelSave();
  EXPECT_FALSE(playback->isSaving);
  world->Frames(5);
  EXPECT_EQ(FilmsWritten(), 0);
  EXPECT_TRUE(playback->IsSaveCardOpen());
  EXPECT_FALSE(Shown(playback->exportCancelButton));
  EXPECT_TRUE(Shown(playback->exportDoneButton));
  EXPECT_FALSE(Shown(playback->exportOpenFolderButton)) << "nothing was saved to show";
  playback->CloseSaveCard();
  EXPECT_FALSE(playback->IsSaveCardOpen());
  EXPECT_TRUE(playback->recordingCanvas->ActiveSelf()) << "the controls are back";

  engine::Engine::RemoveSystem(captureStep);
  engine::Engine::RemoveSystem(screenStep);
}

TEST_F(ExportFixture, AFinishedSaveNamesItsFolderAndCanShowIt) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  engine::ScopedLogCapture quiet;
  MakeMovie();
  playback->StartSave();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->isSaving; }, 400));
  const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
  ASSERT_FALSE(film.empty());
  EXPECT_EQ(FilmsWritten(), 1);
  EXPECT_TRUE(playback->IsSaveCardOpen());
  EXPECT_NE(CardText().find(videos), std::string::npos) << "the card names the folder: " << CardText();
  EXPECT_FALSE(Shown(playback->exportCancelButton));
  EXPECT_TRUE(Shown(playback->exportDoneButton));
  EXPECT_EQ(Shown(playback->exportOpenFolderButton), StoryCreatorIosUtilities::CanShowFolder());
  playback->ShowSavedFolder();
  ASSERT_FALSE(engine::Application::OpenedUrls().empty());
  EXPECT_EQ(engine::Application::OpenedUrls().back().rfind("file://", 0), 0u);
  EXPECT_NE(engine::Application::OpenedUrls().back().find("Videos"), std::string::npos);
}

}  // namespace
