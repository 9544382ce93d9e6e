// The playback scene on a movie made by driving the recorder directly: timeline and events, playing
// from intro to outro, pause and scrubbing, the way out, damaged set-ups, the WAV files and the MP4.
#include "support/app_world.h"
#include "moviemaker/playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "core/animation_lengths.h"
#include "core/app_scenes.h"
#include "moviemaker/moviemaker_module.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/anim/animator.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/time.h"
#include "engine/ui/label.h"
#include "engine/ui/slider.h"
#include "localization/localization_manager.h"
#include "moviemaker/sav_wav.h"
#include "moviemaker/story_creator_ios_utilities.h"
#include "playerdata/persistent_game_data.h"
#include "recording/recording_fixture.h"
#include "recording/recording_storage.h"

namespace {

using recording_test::MakeEntity;
using recording_test::Script;

// Two segments of 60 and 45 frames at 30 fps; the scene's lengths 2, 1 and 3 s give gaps
// [60, 15, 15, 90]: 285 frames, segment ends at 120 and 195.
constexpr int kTotal = 285;

// Runs the playback scene inside a small app world. MakeMovie records a film and leaves its folder
// in PlayerPrefs, where the scene looks for it; Open then loads the scene, and OpenAndWaitForFilm
// also waits until the film is laid out. The playback pointer belongs to the loaded scene, so it
// has to be fetched again after every load.
struct PlaybackFixture : ::testing::Test {
  std::unique_ptr<AppWorld> world;
  Playback* playback = nullptr;

  void SetUp() override {
    AppWorld::Options options;
    // The frame numbers in the tests rest on this rate: at 30 fps the 2 s intro is 60 frames, and
    // the film advances one frame for each frame of the world.
    options.fps = 30;
    options.width = 320;
    options.height = 180;
    world = std::make_unique<AppWorld>(options);
  }

  // With aSparkle, Box's looping effect plays through the whole movie.
  void MakeMovie(const std::string& aName = "Film", bool aSparkle = false) {
    // The recorder takes sound along with motion, so a simulated microphone with a quiet signal
    // has to be there before the first take.
    engine::SimulatedMicrophone mic;
    mic.amplitude = 0.05f;
    engine::Microphone::UseSimulatedDevices({mic});
    auto* script = engine::GameObject::Create("Script")->AddComponent<Script>();
    auto* keeper = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
    auto* a = MakeEntity("Box", {.particles = aSparkle}, {0, 0, 0});
    auto* b = MakeEntity("Ball", {}, {1, 1, 0});
    if (aSparkle) a->PlayParticleSystem();
    ASSERT_TRUE(keeper->AddEntity(a, {"Box", "Resources", nullptr}));
    ASSERT_TRUE(keeper->AddEntity(b, {"Ball", "Resources", nullptr}));
    for (int s = 0; s < 2; ++s) {
      // True on the first take starts a new movie; false on the second adds a segment to the same
      // one, so both end up in one folder.
      ASSERT_TRUE(keeper->StartRecording(aName, s == 0));
      // The script's counter restarts, so Box's path along x begins at the same place in each
      // take.
      script->frame = 0;
      // Box comes half a unit nearer in the second segment.
      script->step = [&](int f) { a->transform().SetPosition({0.05f * f, static_cast<float>(s), -0.5f * s}); };
      world->Frames(s == 0 ? 60 : 45);
      // The step refers to the loop's own variable s, so it is dropped before the next turn.
      script->step = nullptr;
      ASSERT_TRUE(keeper->StopRecording(true));
      std::string xml;
      // Each take is saved after it stops and before the next one starts, with its own background
      // and music; the tests tell the segments apart by these.
      ASSERT_TRUE(keeper->Save(s == 0 ? "backgrounds_meadow/SunnyMeadow" : "backgrounds_meadow/FlowerGarden",
                               s == 0 ? "music_meadow/MeadowMarch" : "music_meadow/SunnySong", xml));
    }
    // Segment files are written in the background. Waiting here makes sure they are complete
    // before the recorder is destroyed and the scene reads them.
    keeper->WaitForFileWork();
    // Title, director and number of segments; the count has to match the two takes above.
    RecordingStorage::WriteMovieMeta(engine::Files::Join(keeper->saveLocation(), "Meta.xml"), {"Our film", "Ana", 2});
    engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, keeper->saveLocation());
    // The playback scene brings its own recorder and pieces, so those used for recording go first.
    // The frame afterwards lets the destruction happen before a scene is loaded.
    for (auto* o : {&script->gameObject(), &keeper->gameObject(), &a->gameObject(), &b->gameObject()}) engine::Destroy(o);
    world->Frames(1);
  }

  // A failed assertion ends only this method, so playback can still be null when it returns to the
  // test.
  void Open() {
    world->LoadScene(SceneNames::kPlayback);
    playback = engine::FindObjectOfType<Playback>();
    ASSERT_NE(playback, nullptr);
  }
  void OpenAndWaitForFilm() {
    Open();
    // The film is put together over several frames after the scene loads; timeline, events and
    // texts are only ready once this flag is set.
    ASSERT_TRUE(world->FramesUntil([&] { return playback->initializedFilm; }, 300));
  }
  engine::ui::Slider& Slider() { return *playback->progressBar.get(); }
  std::string StoryState() { return playback->storyAnimations.get()->GetCurrentAnimatorStateInfo().name; }
};

// Checks the laid-out timeline first and then lets the film run over it, so a wrong frame number
// shows up before the behavior that depends on it.
TEST_F(PlaybackFixture, PlaysFromIntroThroughFadeToOutroAndCountsTheMovie) {
  MakeMovie();
  OpenAndWaitForFilm();
  RecordKeeper& keeper = *playback->recordKeeper.get();
  EXPECT_EQ(keeper.totalFrames, kTotal);
  EXPECT_EQ(Slider().maxValue, kTotal);
  ASSERT_EQ(playback->animationEvents.size(), 3u);
  // Packs an event into a tuple, so that one failed comparison prints name, start and length
  // together.
  auto event = [&](size_t i) {
    const auto& e = playback->animationEvents[i];
    return std::tuple(e.stateName, e.startFrame, e.numberOfFrames);
  };
  EXPECT_EQ(event(0), std::tuple(std::string("Intro"), 0, 60));
  // The fade starts where the first segment ends, at 60 + 60 = 120, and fills both 15-frame
  // halves. The second segment runs from 150 to 195, where the outro takes over.
  EXPECT_EQ(event(1), std::tuple(std::string("FadeToBlack"), 120, 30));
  EXPECT_EQ(event(2), std::tuple(std::string("Outro"), 195, 90));
  ASSERT_EQ(playback->backgroundEvents.size(), 2u);
  EXPECT_EQ(playback->backgroundEvents[0].startFrame, 0);
  // Backgrounds change in the middle of the fade, at 120 + 15 = 135. The second one also covers
  // the outro, 285 - 135 = 150 frames, so the two events fill the film with no frame left over.
  EXPECT_EQ(playback->backgroundEvents[0].numberOfFrames, 135);
  EXPECT_EQ(playback->backgroundEvents[1].startFrame, 135);
  EXPECT_EQ(playback->backgroundEvents[1].numberOfFrames, 150);
  EXPECT_EQ(playback->titleText.get()->text, "Our film");
  EXPECT_EQ(playback->directorText.get()->text, "Ana");
  // Watching counts, and the first movie completes the first-time flow.
  auto* data = PersistentGameData::Instance();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->moviesWatched, 1);
  EXPECT_TRUE(data->hasCompletedFTUEEnterRecording);
  EXPECT_TRUE(playback->loadDownloader);

  // A second later the film plays, one frame per frame, with the intro on.
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->stopped; }, 40));
  world->Frames(10);
  EXPECT_EQ(StoryState(), "Intro");
  // The exact frame reached by now depends on when the start delay ended, so the steps below are
  // counted from this one.
  const int before = playback->CurrentFrame();
  world->Frames(5);
  EXPECT_EQ(playback->CurrentFrame(), before + 5);
  // Pause holds the frame; resume goes on.
  playback->TogglePausePlay();
  world->Frames(5);
  EXPECT_EQ(playback->CurrentFrame(), before + 5);
  EXPECT_FALSE(keeper.IsPlaying());
  playback->TogglePausePlay();
  world->Frames(3);
  EXPECT_EQ(playback->CurrentFrame(), before + 8);
  // The second segment's background shows from the middle of the fade.
  ASSERT_TRUE(world->FramesUntil([&] { return playback->CurrentFrame() == 136; }, 200));
  // Frame 136 is the first one past the change at 135, so the second background and its music have
  // only just begun.
  auto* bg1 = playback->backgroundEvents[1].background.get();
  auto* bg0 = playback->backgroundEvents[0].background.get();
  // Both are used through their pointers next, so the test has to stop here if the content did not
  // load.
  ASSERT_TRUE(bg0 && bg1) << "the sample content's backgrounds";
  EXPECT_TRUE(bg1->ActiveSelf());
  EXPECT_FALSE(bg0->ActiveSelf());
  // Both segments' music was loaded; the second plays from its start.
  ASSERT_TRUE(playback->backgroundEvents[1].music);
  EXPECT_EQ(playback->musicAudioSource->clip(), playback->backgroundEvents[1].music);
  // One frame after the change is about 0.03 s of music; a track carried on from the first segment
  // would be far beyond 0.1 s.
  EXPECT_LT(playback->musicAudioSource->time(), 0.1f);
  // To the end: the outro plays and the film stops on its last frame.
  ASSERT_TRUE(world->FramesUntil([&] { return playback->stopped; }, 400));
  // The film comes to rest on frame 285, the total itself, not on 284.
  EXPECT_EQ(playback->CurrentFrame(), kTotal);
  EXPECT_EQ(StoryState(), "Outro");
  // 285 frames at 30 fps are 9.5 s, and the label drops the half second.
  EXPECT_EQ(playback->timeText.get()->text, "00:09");
  // Play at the end starts again from the beginning.
  playback->TogglePausePlay();
  world->Frames(2);
  // Two frames have run since the restart; the limit leaves one more for the start itself.
  EXPECT_LE(playback->CurrentFrame(), 3);
  EXPECT_FALSE(playback->stopped);
}

// The fade is split into two equal whole halves, so an odd length loses a frame. What counts is
// that the fade's event uses the halved sum and not the original length.
TEST_F(PlaybackFixture, AFadeOfOddLengthEndsWhereTheNextSegmentBegins) {
  MakeMovie();
  struct Case {
    float seconds;
    int gap;  // frames on each side of the cut
  } cases[] = {{0.5f, 7}, {0.25f, 3}};  // fades of 15 and 7 frames
  for (const Case& c : cases) {
    // The scene as built, with the fade's length changed before the film is laid out.
    engine::SceneManager::RegisterScene(SceneNames::kPlayback, [seconds = c.seconds] {
      // The service objects and the scene have to exist before the table can be found, so the
      // length is changed last. That is still before the film is laid out, which takes place in
      // the frames after loading.
      CreateServiceObjects();
      BuildPlaybackScene();
      auto& table = engine::FindObjectOfType<AnimationLengths>()->MyTimeTable();
      // The entry is removed first so that the table holds a single length for the fade.
      table.Remove("FadeToBlack");
      table.Add("FadeToBlack", seconds);
    });
    OpenAndWaitForFilm();
    RecordKeeper& keeper = *playback->recordKeeper.get();
    // The second segment's 45 frames come after both gaps; the outro's 90 after them.
    const int32_t secondStart = 120 + 2 * c.gap;
    // For 0.5 s the 15 frames give halves of 7: the second segment starts at 134 and ends at 179,
    // and the film has 269 frames. For 0.25 s the 7.5 frames become 7 and the halves 3: 126, 171
    // and 261.
    ASSERT_EQ(keeper.AmalgamAnimationFrames, (std::vector<int32_t>{120, secondStart + 45})) << c.seconds;
    EXPECT_EQ(keeper.totalFrames, secondStart + 45 + 90) << c.seconds;
    ASSERT_EQ(playback->animationEvents.size(), 3u);
    const auto& fade = playback->animationEvents[1];
    EXPECT_EQ(fade.stateName, "FadeToBlack");
    EXPECT_EQ(fade.startFrame, 120) << c.seconds;
    // With the unhalved 15 frames the fade would end at 135, one frame inside a segment that
    // starts at 134.
    EXPECT_EQ(fade.startFrame + fade.numberOfFrames, secondStart) << c.seconds << " s: the fade reaches into the next segment";
    EXPECT_EQ(playback->backgroundEvents.at(1).startFrame, 120 + c.gap) << c.seconds;
  }
}

TEST_F(PlaybackFixture, TheEndCardAndTheSaveButtonSpeakTheChosenLanguage) {
  MakeMovie();
  OpenAndWaitForFilm();
  auto* localization = LocalizationManager::Instance();
  ASSERT_NE(localization, nullptr);
  // A missing object or label yields a marker text, so the comparison fails with a readable
  // message instead of a null access.
  auto textOf = [](const char* aObject) {
    auto* object = engine::GameObject::Find(aObject);
    auto* label = object ? object->GetComponent<engine::ui::Label>() : nullptr;
    return label ? label->text : std::string("<no label>");
  };
  // The label is read right after the call with no frame in between, so the change of language has
  // to reach labels already on the screen at once.
  localization->SetCurrentLanguage(SystemLanguage::Spanish);
  EXPECT_EQ(textOf("TheEnd"), "Fin");
  localization->SetCurrentLanguage(SystemLanguage::Portuguese);
  EXPECT_EQ(textOf("TheEnd"), "Fim");
  auto* save = engine::GameObject::Find("SaveVideo");
  ASSERT_NE(save, nullptr);
  // The button object itself carries no text; it is in the child called Label.
  auto* saveLabel = save->transform.Find("Label");
  ASSERT_NE(saveLabel, nullptr);
  EXPECT_EQ(saveLabel->gameObject().GetComponent<engine::ui::Label>()->text, "Salvar vídeo");
  localization->SetCurrentLanguage(SystemLanguage::English);
}

// Setting the slider while scrubbing moves the film inside the call, so positions can be read
// straight away. One frame is run where the animator or the backgrounds are looked at.
TEST_F(PlaybackFixture, ScrubbingSeeksTheStoryTheBackgroundAndThePieces) {
  MakeMovie();
  OpenAndWaitForFilm();
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->stopped; }, 40));
  playback->StartScrubbing();
  Slider().SetValue(127);  // seven frames into the fade
  world->Frames(1);
  auto info = playback->storyAnimations.get()->GetCurrentAnimatorStateInfo();
  EXPECT_EQ(info.name, "FadeToBlack");
  // Frame 127 is 7 frames after the fade's start at 120, out of its 30.
  EXPECT_NEAR(info.normalizedTime, 7.0f / 30.0f, 1e-3);
  auto* bg0 = playback->backgroundEvents[0].background.get();
  auto* bg1 = playback->backgroundEvents[1].background.get();
  ASSERT_TRUE(bg0 && bg1) << "the sample content's backgrounds";
  // The fade has begun, but 127 is still before the change at 135, so the first background stays.
  EXPECT_TRUE(bg0->ActiveSelf());
  EXPECT_FALSE(bg1->ActiveSelf());
  // The seek puts the pieces where stepping would: Box moves 0.05 per frame from the intro's end.
  RecordKeeper& keeper = *playback->recordKeeper.get();
  Slider().SetValue(80);
  auto* box = keeper.allEntities[keeper.FindEntityByResourceName("Box")].get();
  const float x80 = box->transform().position().x;
  Slider().SetValue(90);
  // Ten frames at 0.05 each make 0.5. Comparing two seeks leaves out the exact offset between
  // recorded and film frames.
  EXPECT_NEAR(box->transform().position().x - x80, 0.5f, 1e-4);
  // Depth order survives the seek: entity k sits k in front of its recorded depth.
  auto* ball = keeper.allEntities[keeper.FindEntityByResourceName("Ball")].get();
  // Ball was recorded at depth 0, so all that remains is the offset of minus its index.
  EXPECT_FLOAT_EQ(ball->transform().position().z, -static_cast<float>(keeper.FindEntityByResourceName("Ball")));
  // And the depth is the sought frame's, whatever frame was shown before.
  const float boxOffset = -static_cast<float>(keeper.FindEntityByResourceName("Box"));
  Slider().SetValue(170);
  // Frame 170 lies in the second segment, from 150 to 195, where Box was recorded half a unit
  // nearer. Going back to 90 must return to the first segment's depth and keep nothing of the
  // -0.5.
  EXPECT_FLOAT_EQ(box->transform().position().z, -0.5f + boxOffset);
  Slider().SetValue(90);
  EXPECT_FLOAT_EQ(box->transform().position().z, boxOffset);
  Slider().SetValue(140);
  world->Frames(1);
  EXPECT_TRUE(bg1->ActiveSelf());
  EXPECT_FALSE(bg0->ActiveSelf());
  // Releasing resumes from the scrubbed frame, and the played frames keep the depth order.
  playback->StopScrubbing();
  world->Frames(4);
  // Four frames after being released at 140.
  EXPECT_EQ(playback->CurrentFrame(), 144);
  EXPECT_TRUE(keeper.IsPlaying());
  const int32_t ballIndex = keeper.FindEntityByResourceName("Ball");
  // With index 0 the offset would be zero too, and the depth check below would pass even if no
  // offset were applied.
  ASSERT_GT(ballIndex, 0);
  EXPECT_FLOAT_EQ(ball->transform().position().z, -static_cast<float>(ballIndex));
  // Released while paused, the film stays paused.
  playback->TogglePausePlay();
  playback->StartScrubbing();
  Slider().SetValue(30);
  playback->StopScrubbing();
  world->Frames(3);
  // The film has not moved in three frames, so releasing did not start it; frame 30 is inside the
  // intro.
  EXPECT_EQ(playback->CurrentFrame(), 30);
  EXPECT_EQ(StoryState(), "Intro");
}

// A seek has already run the effect up to its frame, so going on to play must continue it.
// Starting it again would empty the screen of particles and set its time back to zero.
TEST_F(PlaybackFixture, PlayingOnFromASeekKeepsTheEffectTheSeekRan) {
  MakeMovie("Film", true);
  // Only loads the scene, because the source of the pieces has to be replaced before the film
  // creates them during the wait below.
  Open();
  // The film's pieces come with a looping effect (the built-in stand-ins have none).
  playback->recordKeeper.get()->amalgamEntitySource = [](RecordKeeper& aKeeper, const AmalgamEntityRequest& aRequest) {
    // Keeps the requested names, so that the recorded tracks find their piece, but gives each
    // piece a looping effect.
    aKeeper.AddEntity(MakeEntity(aRequest.resourceName, {.particles = true}), {aRequest.resourceName, aRequest.bundleName, nullptr});
  };
  ASSERT_TRUE(world->FramesUntil([&] { return playback->initializedFilm; }, 300));
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->stopped; }, 40));
  RecordKeeper& keeper = *playback->recordKeeper.get();
  auto* box = keeper.allEntities.at(keeper.FindEntityByResourceName("Box")).get();
  auto* particles = box->myParticleSystem.get();
  ASSERT_NE(particles, nullptr);
  struct Case {
    const char* what;
    bool playingBefore;
    int32_t frame;
  } cases[] = {
      {"slider released while playing", true, 80},
      {"play pressed after a seek while paused", false, 95},
  };
  for (const Case& c : cases) {
    // Brings the film into the state the case starts from: when stopped equals playingBefore, the
    // film is doing the opposite of what is wanted. The first case leaves it playing, so the
    // second one pauses it here.
    if (playback->stopped == c.playingBefore) playback->TogglePausePlay();
    playback->StartScrubbing();
    Slider().SetValue(static_cast<float>(c.frame));
    // The seek ran the effect up to that frame: its particles are out.
    const int seeded = particles->ParticleCount();
    const float time = particles->time();
    // Without any particles the equal counts below would prove nothing.
    ASSERT_GT(seeded, 0) << c.what;
    playback->StopScrubbing();
    // After a seek while paused, releasing the slider leaves the film paused, and this press is
    // what starts it.
    if (!c.playingBefore) playback->TogglePausePlay();
    EXPECT_FALSE(playback->stopped) << c.what;
    EXPECT_TRUE(particles->IsPlaying()) << c.what;
    // No frame has run since the seek, so count and time must be unchanged; an effect that was
    // restarted would show no particles and a time near zero.
    EXPECT_EQ(particles->ParticleCount(), seeded) << c.what;
    EXPECT_NEAR(particles->time(), time, 1e-4) << c.what;
  }
}

// The same movie is opened twice in one world, so the count of watched movies carries over from
// the first visit and alone decides where the way out leads.
TEST_F(PlaybackFixture, TheFirstMovieLeadsToTheDownloadScreenLaterOnesToTheHub) {
  MakeMovie();
  OpenAndWaitForFilm();
  EXPECT_TRUE(playback->loadDownloader);
  world->LoadScene(SceneNames::kPlayback);
  playback = engine::FindObjectOfType<Playback>();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->initializedFilm; }, 300));
  // The count rises on every visit, even for a film already seen. From the second one on,
  // loadDownloader stays false and leaving goes to the title screen.
  EXPECT_EQ(PersistentGameData::Instance()->moviesWatched, 2);
  EXPECT_FALSE(playback->loadDownloader);
  playback->GoToMainMenu();
  ASSERT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
}

// The cases build on one another and keep their order: the third creates the empty folder, and the
// fourth adds metadata with a count of 0 to that same folder.
TEST_F(PlaybackFixture, AMovieThatCannotBeReadStopsWithItsErrorAndLeavesTheWayOut) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* error;
  };
  const std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), "Broken");
  std::vector<Case> cases = {
      {"no preference", [] { engine::PlayerPrefs::DeleteKey(RecordingStorage::playbackRecordingPathKey); }, "Playback.Awake: PlayerPrefs not set."},
      {"no folder", [] { engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, "/nowhere/Gone"); },
       "Playback.Awake: Recording path does not exist."},
      {"no metadata",
       [&] {
         engine::Files::CreateDirectories(folder);
         engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, folder);
       },
       "Playback.Awake: Meta file missing."},
      {"no segments", [&] { RecordingStorage::WriteMovieMeta(engine::Files::Join(folder, "Meta.xml"), {"t", "a", 0}); },
       "Playback.Awake: Segment count is 0"},
  };
  for (const Case& c : cases) {
    c.prepare();
    // Capturing begins before the scene loads, since the error is reported while it starts up.
    engine::ScopedLogCapture quiet;
    Open();
    world->Frames(5);
    EXPECT_TRUE(quiet.Contains(engine::LogType::Error, c.error)) << c.what;
    // A film that failed must not count as ready, and the loading screen must be gone so that the
    // buttons can be reached.
    EXPECT_FALSE(playback->initializedFilm) << c.what;
    auto* loading = LoadingController::Instance();
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->IsLoading) << c.what << ": the child is not left behind the loading screen";
  }
}

// The count in the metadata is only a claim; the segments played are the ones whose index files
// are there. The whole film comes first in the list, as the second case deletes a file for good.
TEST_F(PlaybackFixture, AMovieMissingSegmentIndexesPlaysTheSegmentsThatAreThere) {
  MakeMovie();
  const std::string folder = engine::PlayerPrefs::GetString(RecordingStorage::playbackRecordingPathKey);
  struct Case {
    const char* what;
    int namedSegments;
    const char* removedIndex;
    int32_t total;
    std::vector<std::string> backgrounds;
  } cases[] = {
      {"a count no folder can hold", std::numeric_limits<int>::max(), nullptr, kTotal,
       {"backgrounds_meadow/SunnyMeadow", "backgrounds_meadow/FlowerGarden"}},
      // The second segment alone, between the intro and the outro.
      {"the first segment's index is gone", 2, "Segment0.xml", 60 + 45 + 90, {"backgrounds_meadow/FlowerGarden"}},
  };
  for (const Case& c : cases) {
    RecordingStorage::WriteMovieMeta(engine::Files::Join(folder, "Meta.xml"), {"Our film", "Ana", c.namedSegments});
    if (c.removedIndex) {
      ASSERT_TRUE(engine::Files::DeleteFile(engine::Files::Join(folder, c.removedIndex)));
    }
    engine::ScopedLogCapture quiet;
    Open();
    ASSERT_TRUE(world->FramesUntil([&] { return playback->initializedFilm; }, 300)) << c.what;
    RecordKeeper& keeper = *playback->recordKeeper.get();
    // With one segment there is no cut and so no fade: 60 + 45 + 90 = 195 frames.
    EXPECT_EQ(keeper.totalFrames, c.total) << c.what;
    EXPECT_EQ(keeper.AmalgamBackgroundResources, c.backgrounds) << c.what;
    EXPECT_EQ(playback->backgroundEvents.size(), c.backgrounds.size()) << c.what;
    EXPECT_EQ(playback->animationEvents.back().stateName, "Outro") << c.what;
    // The outro's 90 frames always close the film, so it starts at 285 - 90 = 195 in the first
    // case and at 195 - 90 = 105 in the second.
    EXPECT_EQ(playback->animationEvents.back().startFrame, c.total - 90) << c.what;
  }
}

// Works on a Playback that belongs to no scene; the two calculations need only the frame rate, set
// by hand here, and the event passed in.
TEST_F(PlaybackFixture, TimeLabelAndMusicSeekRules) {
  Playback p;
  p.cachedFrameRate = 30;
  // 2250 frames at 30 fps are 75 s. Part seconds are dropped, so 29 frames still read zero, and
  // minutes run past 59 because the label has no hours.
  EXPECT_EQ(p.TimeLabel(75 * 30), "01:15");
  EXPECT_EQ(p.TimeLabel(29), "00:00");
  EXPECT_EQ(p.TimeLabel(61 * 60 * 30), "61:00");
  Playback::BackgroundEvent event;
  event.startFrame = 100;
  event.numberOfFrames = 300;  // 10 s
  event.music = engine::AudioClip::Create("loop", 88200, 1, 44100);  // 2 s: wraps
  EXPECT_FLOAT_EQ(p.MusicTimeAt(event, 100), 0);
  // 75 frames after the event's start are 2.5 s, which is 0.5 s into the second round of a 2 s
  // clip.
  EXPECT_FLOAT_EQ(p.MusicTimeAt(event, 175), 0.5f);
  // 60 frames are exactly 2.0 s; a time equal to the clip's length stays at the end and does not
  // wrap to 0.
  EXPECT_FLOAT_EQ(p.MusicTimeAt(event, 160), 2.0f);
  event.music = engine::AudioClip::Create("long", 44100 * 20, 1, 44100);  // longer than the event: no wrap
  EXPECT_FLOAT_EQ(p.MusicTimeAt(event, 175), 2.5f);
  // 100 samples at 44100 Hz last about 2 ms against a frame of 33 ms, so there is no sensible
  // place to seek to and the time stays 0.
  event.music = engine::AudioClip::Create("blip", 100, 1, 44100);  // shorter than a frame
  EXPECT_FLOAT_EQ(p.MusicTimeAt(event, 175), 0);
}

// Reads the file back byte by byte at fixed offsets. The relative path is resolved against the
// world's data folder, which is why a world is needed, and the missing extension is added.
TEST(SavWav, WritesTheHeaderAndClampedSamples) {
  AppWorld world;
  auto clip = engine::AudioClip::Create("tone", 4, 1, 22050);
  const float samples[4] = {0.5f, -1.5f, 2.0f, -0.25f};
  clip->SetData(samples, 4, 0);
  ASSERT_TRUE(SavWav::Save("Temp/tone", *clip));
  auto bytes = engine::Files::ReadBytes(engine::Files::Join(world.dataPath(), "Temp/tone.wav"));
  ASSERT_TRUE(bytes);
  // Four mono samples of two bytes each make 8 bytes of sound after the header.
  ASSERT_EQ(bytes->size(), static_cast<size_t>(SavWav::HEADER_SIZE + 8));
  // Puts the values together from the lowest byte up, as WAV stores them, so the check does not
  // depend on the machine's own byte order.
  auto u32 = [&](size_t at) { return (*bytes)[at] | (*bytes)[at + 1] << 8 | (*bytes)[at + 2] << 16 | (*bytes)[at + 3] << 24; };
  auto u16 = [&](size_t at) { return static_cast<int16_t>((*bytes)[at] | (*bytes)[at + 1] << 8); };
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file, so 52 bytes give 44.
  EXPECT_EQ(u32(4), 44u + 8 - 8);
  EXPECT_EQ(std::string(bytes->begin() + 8, bytes->begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 22050u);
  // Bytes per second: 22050 samples of one channel and two bytes. The next value is the size of
  // one sample across all channels.
  EXPECT_EQ(u32(28), 44100u);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(std::string(bytes->begin() + 36, bytes->begin() + 40), "data");
  EXPECT_EQ(u32(40), 8u);
  // Samples are limited to -1 to 1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5
  // and so 16383, -1.5 gives -32767, 2.0 gives 32767 and -0.25 gives -8191.
  EXPECT_EQ(u16(44), 16383);
  EXPECT_EQ(u16(46), -32767);
  EXPECT_EQ(u16(48), 32767);
  EXPECT_EQ(u16(50), -8191);
  // A name that already ends in ".WAV" is kept as it is.
  ASSERT_TRUE(SavWav::Save("Temp/Other.WAV", *clip));
  EXPECT_TRUE(engine::Files::Exists(engine::Files::Join(world.dataPath(), "Temp/Other.WAV")));
}

// ffprobe's answer for one entry of the film, or "" when it cannot run.
std::string Probe(const std::string& aArgs) {
  std::string command = "ffprobe -v error " + aArgs + " 2>/dev/null";
  // Holding the pipe with pclose as its deleter closes it and collects the process on every way
  // out of the function.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // The line end printed by the tool has been cut off, so answers can be compared with plain text
  // such as h264.
  return out;
}

// The film's sound as mono 16-bit samples at aRate, decoded by ffmpeg.
std::vector<int16_t> DecodeSound(const std::string& aFilm, int aRate) {
  // The samples come as raw 16-bit values with no header and are read straight into int16_t. A
  // tool that cannot run or a film without sound gives an empty vector, which callers have to
  // check for.
  std::string command = "ffmpeg -v error -i \"" + aFilm + "\" -map 0:a:0 -ac 1 -ar " + std::to_string(aRate) + " -f s16le - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<int16_t> samples;
  if (!pipe) return samples;
  int16_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, sizeof(int16_t), 4096, pipe.get())) > 0) samples.insert(samples.end(), buffer, buffer + n);
  return samples;
}

// Root mean square on the 16-bit scale, so full-scale noise is in the tens of thousands and
// silence is 0. The sum is a double because the squares of a few loud samples already exceed an
// int. No samples count as silence.
double Rms(const std::vector<int16_t>& aSamples) {
  double sum = 0;
  for (int16_t v : aSamples) sum += static_cast<double>(v) * v;
  return aSamples.empty() ? 0 : std::sqrt(sum / aSamples.size());
}

// Saves twice from one open playback scene, so whatever the first export uses up or clears away
// would be missing from the second.
TEST_F(PlaybackFixture, EverySaveOfTheSameMovieCarriesTheSameSound) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  MakeMovie();
  // The output folder is a static setting and outlives this world, so it is cleared again once the
  // films are written.
  StoryCreatorIosUtilities::SetOutputFolder(engine::Files::Join(world->dataPath(), "Videos"));
  OpenAndWaitForFilm();
  std::vector<std::string> films;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    playback->StartSave();
    // Saving begins a few frames after the request. Without this first wait the next one would
    // find isSaving still false and end at once.
    ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
    ASSERT_TRUE(world->FramesUntil([&] { return !playback->isSaving; }, kTotal + 60));
    films.push_back(StoryCreatorIosUtilities::LastSavedMovie());
    ASSERT_FALSE(films.back().empty());
    // Each segment's music is on disk for the writer, the second time too.
    for (const char* music : {"Temp/MeadowMarch.wav", "Temp/SunnySong.wav"})
      EXPECT_TRUE(engine::Files::Exists(engine::Files::Join(world->dataPath(), music))) << music;
  }
  StoryCreatorIosUtilities::SetOutputFolder("");
  // Two different files are needed, or the film would be compared with itself.
  ASSERT_NE(films[0], films[1]);
  std::vector<int16_t> first = DecodeSound(films[0], 8000), second = DecodeSound(films[1], 8000);
  ASSERT_FALSE(first.empty());
  // Allows 400 samples at 8000 Hz, a twentieth of a second, of difference in length.
  EXPECT_NEAR(static_cast<double>(second.size()), static_cast<double>(first.size()), 8000 * 0.05);
  // The tolerance of the next check is a share of this loudness, so two silent films would
  // otherwise agree.
  EXPECT_GT(Rms(first), 0);
  EXPECT_NEAR(Rms(second), Rms(first), Rms(first) * 0.02) << "the second film has the same music and voice as the first";
}

// Records a jump and a burst of sound at the same moment, exports the film with a loop at half the
// recording rate, and measures when each of them happens in the result. If motion followed the
// loop's rate and sound the clock, the two would drift apart.
TEST_F(PlaybackFixture, AFilmRecordedAtAnotherRateKeepsMotionAndVoiceTogether) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  // The microphone hears a second of silence, then a burst; the piece jumps in the same frame.
  auto tone = engine::AudioClip::Create("burst", 44100 * 4, 1, 44100);
  // Fills only the second from sample 44100 to 88200; 0.06 radians a sample is a tone of about 420
  // Hz at half of full scale.
  for (int i = 44100; i < 2 * 44100; ++i) tone->data()[i] = 0.5f * static_cast<float>(std::sin(i * 0.06));
  const std::string wav = engine::Files::Join(world->dataPath(), "burst.wav");
  ASSERT_TRUE(SavWav::Save(wav, *tone));
  engine::SimulatedMicrophone mic;
  mic.signal = engine::SimulatedMicrophone::Signal::WavFile;
  mic.wavPath = wav;
  engine::Microphone::UseSimulatedDevices({mic});
  // Recorded at 60 frames per second, exported by a loop that runs at 30.
  engine::Time::SetFixedFrameTime(1.0f / 60);
  auto* script = engine::GameObject::Create("Script")->AddComponent<Script>();
  auto* keeper = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
  auto* piece = MakeEntity("Box", {}, {0, 0, 0});
  ASSERT_TRUE(keeper->AddEntity(piece, {"Box", "Resources", nullptr}));
  ASSERT_TRUE(keeper->StartRecording("Burst", true));
  // Frame 60 at 60 fps is one second in, the same moment as sample 44100 of the burst.
  script->step = [&](int f) {
    if (f == 60) piece->transform().SetPosition({2, 0, 0});
  };
  // 120 frames at 60 fps cover the silent second and the burst.
  world->Frames(120);
  script->step = nullptr;
  ASSERT_TRUE(keeper->StopRecording(true));
  std::string xml;
  // The music is silent, so the burst is the first loud sound in the film.
  ASSERT_TRUE(keeper->Save("backgrounds_meadow/SunnyMeadow", "music_meadow/NoBGM", xml));
  keeper->WaitForFileWork();
  RecordingStorage::WriteMovieMeta(engine::Files::Join(keeper->saveLocation(), "Meta.xml"), {"Burst", "Ana", 1});
  engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, keeper->saveLocation());
  for (auto* o : {&script->gameObject(), &keeper->gameObject(), &piece->gameObject()}) engine::Destroy(o);
  // Changed only after the recording is saved, so the film keeps its own rate while the scene that
  // plays it runs at 30.
  engine::Time::SetFixedFrameTime(1.0f / 30);
  world->Frames(1);

  StoryCreatorIosUtilities::SetOutputFolder(engine::Files::Join(world->dataPath(), "Videos"));
  OpenAndWaitForFilm();
  playback->StartSave();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->isSaving; }, 2000));
  const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
  StoryCreatorIosUtilities::SetOutputFolder("");
  ASSERT_FALSE(film.empty());

  // Video frame k of the film is film frame k: find the frame in which the piece has jumped.
  RecordKeeper* player = playback->recordKeeper.get();
  const int32_t box = player->FindEntityByResourceName("Box");
  ASSERT_GE(box, 0);
  int jump = -1;
  // Steps through the film by hand until Box is past 1, halfway between its two places at 0 and 2.
  for (int f = 0; f <= playback->MaxFrame() && jump < 0; ++f) {
    playback->ManualSetFrame(f);
    if (player->allEntities[box]->transform().position().x > 1) jump = f;
  }
  // Frame 0 would mean that the piece stood at its second place from the start and no jump was
  // seen.
  ASSERT_GT(jump, 0);
  const std::string rate = Probe("-select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 \"" + film + "\"");
  int num = 0, den = 1;
  // The rate comes as a fraction such as 60/1, so both numbers have to be read before dividing.
  ASSERT_EQ(std::sscanf(rate.c_str(), "%d/%d", &num, &den), 2) << rate;
  const double videoFps = static_cast<double>(num) / den;
  EXPECT_NEAR(videoFps, 60, 0.01) << "the film is written at the rate it was recorded at";
  // With the 2 s intro in front, the jump is expected about 3 s in, near frame 180 at 60 fps. The
  // check below allows about 0.019 s, so slipping by two frames fails.
  const double jumpSeconds = jump / videoFps;

  const int soundRate = 48000;
  std::vector<int16_t> sound = DecodeSound(film, soundRate);
  // Finds the first sample beyond 3000 either way. The burst was made with a peak near 16383, so
  // it gets there within its first wave, while faint coding noise before it stays below.
  size_t onset = 0;
  while (onset < sound.size() && std::abs(sound[onset]) < 3000) ++onset;
  ASSERT_LT(onset, sound.size()) << "the burst is in the film";
  const double burstSeconds = static_cast<double>(onset) / soundRate;
  // Within one frame, and a couple of milliseconds for where the encoded sound's edge is found.
  EXPECT_NEAR(jumpSeconds, burstSeconds, 1.0 / videoFps + 0.002) << "the jump at " << jumpSeconds << " s, the burst at " << burstSeconds << " s";
}

// Checks the finished file from outside, with tools that know nothing of the app. The checks that
// need no tool come first, so they run even where ffprobe is absent.
TEST_F(PlaybackFixture, TheExportWritesTheFilmAsAnMp4WithItsSound) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  MakeMovie();
  const std::string videos = engine::Files::Join(world->dataPath(), "Videos");
  StoryCreatorIosUtilities::SetOutputFolder(videos);
  OpenAndWaitForFilm();
  playback->StartSave();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
  // The export takes about one frame of the world for each frame of the film; 60 more are left for
  // starting and closing the file.
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->isSaving; }, kTotal + 60));
  EXPECT_TRUE(playback->endedSession);
  const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
  ASSERT_FALSE(film.empty());
  EXPECT_TRUE(engine::Files::Exists(film));
  EXPECT_EQ(std::filesystem::path(film).parent_path().string(), videos);
  // The soundtrack files were written and are listed for deletion on the way out.
  const std::string voice = engine::Files::Join(world->dataPath(), "Temp/CameraRoll.wav");
  EXPECT_TRUE(engine::Files::Exists(voice));
  // Every soundtrack file has to be in this list, because the list is what the scene works from
  // when it deletes them on leaving.
  EXPECT_NE(std::find(playback->cameraRollAudioPaths.begin(), playback->cameraRollAudioPaths.end(), voice),
            playback->cameraRollAudioPaths.end());
  StoryCreatorIosUtilities::SetOutputFolder("");

  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  const std::string file = "\"" + film + "\"";
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " + file), "h264");
  // The frames are counted by decoding them, not taken from the header, and there must be exactly
  // one for each film frame.
  EXPECT_EQ(Probe("-select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + file), std::to_string(kTotal));
  // 285 frames at 30 fps are 9.5 s, with 0.05 s allowed for how the container rounds.
  EXPECT_NEAR(std::atof(Probe("-select_streams v:0 -show_entries stream=duration -of csv=p=0 " + file).c_str()), kTotal / 30.0, 0.05);
  EXPECT_EQ(Probe("-select_streams a:0 -show_entries stream=codec_name -of csv=p=0 " + file), "aac");
  // The voice is in the sound: its loudest sample is well above silence.
  std::string command = "ffmpeg -v info -i " + file + " -af volumedetect -f null - 2>&1 | grep max_volume";
  // The volume filter reports on the error stream, so unlike in Probe that stream is joined to the
  // output and searched for its one line.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  char line[256] = {};
  ASSERT_TRUE(fgets(line, sizeof line, pipe.get()));
  const char* at = std::strstr(line, "max_volume:");
  ASSERT_NE(at, nullptr);
  // Skips the 11 characters of "max_volume:"; atof then reads the number and stops at the unit.
  // Decibels are negative below full scale, so a value above -30 means louder.
  EXPECT_GT(std::atof(at + 11), -30.0) << line;
}

}  // namespace

namespace {

// The frequency of the loudest tone in aSamples between aFrom and aTo seconds, from its rising
// crossings (with a little hysteresis, so coding noise around zero does not count).
double ToneHz(const std::vector<int16_t>& aSamples, int aRate, double aFrom, double aTo) {
  // The end is held to the sound's length, so a window that lies wholly past it has no crossings
  // and gives 0.
  const size_t from = static_cast<size_t>(aFrom * aRate), to = std::min(aSamples.size(), static_cast<size_t>(aTo * aRate));
  bool low = false;
  size_t first = 0, last = 0;
  int rises = 0;
  for (size_t i = from; i < to; ++i) {
    // A rise counts only after the signal has been below -300 and then goes above 300. Small
    // wobbles between the two neither count nor split a wave in two.
    if (aSamples[i] < -300) low = true;
    if (low && aSamples[i] > 300) {
      low = false;
      if (rises == 0) first = i;
      last = i;
      ++rises;
    }
  }
  // There is one whole wave fewer than there are rises. Eleven rises with 1067 samples between
  // first and last at 48000 Hz give 10 * 48000 / 1067, about 450 Hz. Fewer than two rises give 0,
  // which also avoids dividing by zero.
  return rises > 1 ? (rises - 1) * static_cast<double>(aRate) / static_cast<double>(last - first) : 0;
}

// Records a steady tone with a voice effect, then measures its pitch in the soundtrack written for
// the export and again in the finished film. Checking both shows whether a wrong pitch comes from
// the effect or from the encoding.
TEST_F(PlaybackFixture, ATakesVoiceIsInItsSoundtrackAndItsFilm) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  // Three seconds of a 300 Hz voice given the high voice, with silent music.
  engine::SimulatedMicrophone mic;
  mic.amplitude = 0.05f;
  mic.toneFrequency = 300;
  engine::Microphone::UseSimulatedDevices({mic});
  auto* keeper = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
  auto* box = MakeEntity("Box", {}, {0, 0, 0});
  ASSERT_TRUE(keeper->AddEntity(box, {"Box", "Resources", nullptr}));
  // Set before the recording starts, so that it applies to this take.
  keeper->voice = Voice::High;
  ASSERT_TRUE(keeper->StartRecording("Voiced", true));
  // 90 frames at 30 fps, the three seconds of the take.
  world->Frames(90);
  ASSERT_TRUE(keeper->StopRecording(true));
  std::string xml;
  ASSERT_TRUE(keeper->Save("backgrounds_meadow/SunnyMeadow", "music_meadow/NoBGM", xml));
  keeper->WaitForFileWork();
  RecordingStorage::WriteMovieMeta(engine::Files::Join(keeper->saveLocation(), "Meta.xml"), {"High", "Ana", 1});
  engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, keeper->saveLocation());
  for (auto* o : {&keeper->gameObject(), &box->gameObject()}) engine::Destroy(o);
  world->Frames(1);

  StoryCreatorIosUtilities::SetOutputFolder(engine::Files::Join(world->dataPath(), "Videos"));
  OpenAndWaitForFilm();
  playback->StartSave();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->isSaving; }, 2000));
  const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
  StoryCreatorIosUtilities::SetOutputFolder("");
  ASSERT_FALSE(film.empty());
  const std::string soundtrack = engine::Files::Join(world->dataPath(), "Temp/CameraRoll.wav");

  // The take follows the two-second intro; the voice is half as high again wherever it is heard.
  const double expected = 300 * VoiceEffect::PitchRatio(Voice::High);
  // A 300 Hz tone raised by half is expected near 450 Hz, and 2% allows about 9 Hz either way.
  for (const std::string& file : {soundtrack, film}) {
    SCOPED_TRACE(file);
    const int rate = 48000;
    std::vector<int16_t> sound = DecodeSound(file, rate);
    // Intro and take together last 5 s, so this also makes sure that the windows below lie within
    // the sound.
    ASSERT_GT(sound.size(), static_cast<size_t>(5 * rate));
    // The take runs from 2 s to 5 s; the window stays 0.4 s clear of both ends, where the tone
    // fades in or out of the measure.
    EXPECT_NEAR(ToneHz(sound, rate, 2.4, 4.6), expected, expected * 0.02);
    // Measures from 0.2 s to 1.8 s, clear of the take that begins at 2 s. A voice placed too early
    // would raise the loudness far above 50 of 32767.
    EXPECT_LT(Rms({sound.begin() + rate / 5, sound.begin() + rate * 18 / 10}), 50) << "the intro stays silent";
  }
}

}  // namespace
