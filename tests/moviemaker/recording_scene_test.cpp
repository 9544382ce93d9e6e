// The recording scene driven as a child would: taps and drags injected on the real screens, a
// generated tone as the microphone, the shipped sample content.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "support/app_world.h"
#include "core/app_scenes.h"
#include "online/analytics_services.h"
#include "core/loading_controller.h"
#include "playerdata/persistent_game_data.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "engine/application.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/button.h"
#include "collection/custom_character_blueprint.h"
#include "content/asset_bundle_manager.h"
#include "collection/unlockable_content_container.h"
#include "moviemaker/draggable.h"
#include "moviemaker/playback.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_ui.h"
#include "online/analytics_manager.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"
#include "services/analytics/firebase_analytics.h"
#include "support/downloadable_set.h"

namespace {
using engine::Files::Exists;
using engine::Files::Join;

// Each test owns one AppWorld, and the helpers below act on it by injecting touches and then
// running frames, so calling one moves simulated time on. Open() must come first: it fills
// controller, which recorder(), ui(), Piece() and MovieFolder() dereference unchecked. After a
// change of scene the pointer belongs to the old scene, so a test that goes back calls Open()
// again and reads folder names before it leaves.
struct RecordingSceneFixture : ::testing::Test {
  AppWorld world;
  RecordingController* controller = nullptr;

  // The simulated device is installed before a scene is loaded, so the recorder finds it when it
  // initialises and the takes get voice files without real hardware.
  void SetUp() override {
    engine::SimulatedMicrophone tone;
    tone.toneFrequency = 440;
    engine::Microphone::UseSimulatedDevices({tone});
  }
  // The write failure is a static setting of engine::Files and outlives the world. A failed ASSERT
  // between switching it on and off would leave it on for the next test, so it is switched off
  // here whatever happened; -1 means no failure.
  void TearDown() override {
    engine::Files::SetWriteFailureAfterBytes(-1);
  }

  void Open() {
    world.LoadScene(SceneNames::kRecording);
    controller = engine::FindObjectOfType<RecordingController>();
    ASSERT_NE(controller, nullptr);
    // Two conditions, because the controller and its recorder each report readiness through a flag
    // of their own. Tapping the record button before both are set would test the loading and not
    // the recording.
    ASSERT_TRUE(world.FramesUntil([&] { return controller->initializeComplete && recorder()->initialized; }, 300));
    world.Frames(60);  // the loading veil fades
  }
  RecordKeeper* recorder() const { return controller->recorder.get(); }
  static bool WriteFailedToastShown() {
    auto* toast = engine::FindObjectOfType<ScreenKit::Toast>();
    return toast && toast->Text() == RecordingUI::kWriteFailedText;
  }
  RecordingUI* ui() const { return controller->ui.get(); }

  // Stage pieces and their panel buttons share the content's name: pieces are found through the
  // stage list, widgets among the shown UI objects.
  engine::GameObject* Piece(const std::string& aName) const {
    // The list holds references whose object may be gone, so a null is skipped. The list runs from
    // front to back, so of two pieces with the same name the front one would be returned.
    for (auto& ref : controller->Placement().InstancedAssetGameObjects())
      if (auto* o = ref.get(); o && o->name == aName) return o;
    return nullptr;
  }
  static engine::GameObject* Widget(const std::string& aName) {
    // The RectTransform requirement keeps out a stage piece that has the same name as its button,
    // and ActiveInHierarchy keeps out a button on a closed panel. With either left out, Tap could
    // press at a place where the child sees nothing.
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) return o;
    return nullptr;
  }
  std::optional<engine::Vector2> Centre(const std::string& aName) {
    if (auto* w = Widget(aName)) return w->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    return std::nullopt;
  }
  // Gives the spot where Drag takes hold, in screen pixels: 0.9 world units above the piece's
  // position, put through the main camera. A piece that is not on the stage gives nullopt, which
  // callers must check before dereferencing.
  std::optional<engine::Vector2> PieceCentre(const std::string& aName) {
    engine::GameObject* o = Piece(aName);
    if (!o) return std::nullopt;
    engine::Vector3 p = o->transform.position();
    engine::Vector3 s = engine::Camera::main()->WorldToScreenPoint({p.x, p.y + 0.9f, p.z});
    return engine::Vector2{s.x, s.y};
  }
  // Waits up to 120 frames for the widget, so a test can tap straight after a change of screen.
  // Press and release fall in separate frames so that the input code sees both phases, and two
  // more frames let the result show. It does not check that the button accepted the tap; several
  // tests tap refused or locked items on purpose.
  void Tap(const std::string& aName) {
    ASSERT_TRUE(world.FramesUntil([&] { return Centre(aName).has_value(); }, 120)) << aName << " is not shown";
    engine::Vector2 at = *Centre(aName);
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world.Frames(2);
  }
  // Holds a piece and moves it by aBy screen pixels over aFrames frames.
  void Drag(const std::string& aName, engine::Vector2 aBy, int aFrames) {
    auto start = PieceCentre(aName);
    ASSERT_TRUE(start.has_value()) << aName;
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, *start);
    world.Frames(1);
    engine::Vector2 at = *start;
    // Positions are worked out from the start and not added up, so the last step lands exactly on
    // start + aBy. With {300, 0} over 120 frames the finger moves 2.5 pixels a frame. The whole
    // gesture costs aFrames + 2 frames: one for the press, one for the release.
    for (int i = 1; i <= aFrames; ++i) {
      at = {start->x + aBy.x * i / aFrames, start->y + aBy.y * i / aFrames};
      engine::Input::InjectTouch(0, engine::TouchPhase::Moved, at);
      world.Frames(1);
    }
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world.Frames(1);
  }
  // The panel stays open afterwards, so a second item of the same type needs just a Tap with its
  // name.
  void Place(const char* aTypeButton, const char* aContent) {
    Tap(aTypeButton);
    Tap(aContent);
  }
  // A countdown runs between the tap and the take, so aFrames is counted from the moment the
  // recorder really starts. There must be a piece on the stage, or recording does not begin and
  // the wait fails.
  void RecordFor(int aFrames) {
    Tap("Record Button");
    ASSERT_TRUE(world.FramesUntil([&] { return recorder()->IsRecording(); }, 400));
    world.Frames(aFrames);
  }
  std::string MovieFolder() const { return Join(RecordingStorage::RecordingsPath(), controller->Movie().RecordingName()); }
  // A folder that does not exist gives an empty list, so the checks that nothing was written need
  // no special case.
  std::vector<std::string> Files(const std::string& aFolder) const {
    return engine::Files::IsDirectory(aFolder) ? engine::Files::List(aFolder) : std::vector<std::string>{};
  }
  static int Count(const std::vector<std::string>& aNames, const std::string& aPrefix) {
    int n = 0;
    // rfind with position 0 can match at the start of the name and nowhere else, and the bool adds
    // 0 or 1. Files are counted by prefix because the rest of a data file's name is an id the test
    // cannot foretell.
    for (auto& name : aNames) n += name.rfind(aPrefix, 0) == 0;
    return n;
  }
};

// Runs a movie as far as the save screen with no consent source set. The check on UserHasConsented
// guards the test itself: with consent given, the two expectations at the end would prove nothing.
TEST_F(RecordingSceneFixture, BeforeConsentAMovieIsMadeAndNothingIsCollected) {
  Open();
  ASSERT_FALSE(UserHasConsented());
  Place("Dolls Button", "Rosa");
  RecordFor(90);
  Tap("Stop Button");
  Tap("Save Button");
  ASSERT_TRUE(ui()->save.IsOpen());
  // Some extra frames, so that an event held back by the taps above would have had time to reach
  // the file.
  world.Frames(30);
  EXPECT_FALSE(Tessaro::Analytics::AnalyticsManager::IsInitialized());
  EXPECT_FALSE(engine::Files::Exists(Join(world.dataPath(), "analytics_events.jsonl")))
      << "analytics were written before a grown-up agreed";
}

// The whole path in one go: fill the stage, record, keep, change the background, record again,
// name and save. Then the result is checked in three places: the movie folder, the saved list in
// the preferences and the analytics file.
TEST_F(RecordingSceneFixture, MakesATwoSegmentMovieThroughTheScreens) {
  SetConsentSource([] { return true; });  // a grown-up agreed on an earlier run
  Open();
  ASSERT_TRUE(ui()->setup.IsOpen());
  Place("Dolls Button", "Rosa");
  Tap("Milo");
  Place("Props Button", "Sunflower");
  Place("Backgrounds Button", "FlowerGarden");
  Place("Music Button", "MeadowMarch");
  Tap("Close Panel");
  // Rosa, Milo and the Sunflower make three. The background and the music are held apart and count
  // neither as pieces nor as recorded entities.
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 3);
  ASSERT_EQ(recorder()->allEntities.size(), 3u);
  EXPECT_EQ(controller->currentBackgroundInstance->name, "FlowerGarden");
  EXPECT_EQ(controller->currentMusicName, "MeadowMarch");

  // Segment 1: five seconds, walking Rosa across the stage.
  Tap("Record Button");
  // Checked before the wait for the recorder, which is why this take does not use RecordFor: the
  // screen has to change while the countdown is still running.
  EXPECT_TRUE(ui()->recording.IsOpen()) << "the countdown shows on the recording screen";
  ASSERT_TRUE(world.FramesUntil([&] { return recorder()->IsRecording(); }, 400));
  engine::GameObject* rosa = Piece("Rosa");
  ASSERT_NE(rosa, nullptr);
  float rosaX = rosa->transform.position().x;
  Drag("Rosa", {300, 0}, 120);
  EXPECT_GT(rosa->transform.position().x, rosaX + 2) << "the drag moved Rosa while recording";
  // The drag took 1 + 120 + 1 = 122 frames of the take, so this fills it up to 300 frames, five
  // seconds at 60 frames a second. The sample count checked further down depends on that length.
  world.Frames(300 - 122);
  Tap("Stop Button");
  EXPECT_FALSE(recorder()->IsRecording());
  EXPECT_TRUE(ui()->playback.IsOpen());
  EXPECT_TRUE(recorder()->IsPlaying()) << "the take is previewed";

  // Keep it, change the background, record a second segment.
  Tap("Right Button");
  EXPECT_TRUE(ui()->setup.IsOpen());
  Place("Backgrounds Button", "SunnyMeadow");
  Tap("Close Panel");
  RecordFor(90);
  Tap("Stop Button");
  Tap("Save Button");
  ASSERT_TRUE(ui()->save.IsOpen());
  Tap("Title Input");
  // The markup is there on purpose: the title has to come back from Meta.xml with its tags,
  // neither stripped nor escaped twice.
  engine::Input::InjectText("Picnic <b>day</b>");
  world.Frames(2);
  Tap("Director Input");
  // More than the field takes: it stops at its limit, where the child sees it.
  const std::string longName = "Ana" + std::string(50, 'x');
  // 53 characters, "Ana" and fifty x. kMaxTextLength has to stay below that, or the cut checked
  // here and again in Meta.xml would not show.
  engine::Input::InjectText(longName);
  world.Frames(2);
  EXPECT_EQ(ui()->GetDirectorText(), longName.substr(0, RecordingController::kMaxTextLength));
  // Folder and name are read while the recording scene is still active. A successful save moves on
  // to the playback scene, and controller must not be used after that.
  std::string folder = MovieFolder();
  std::string name = controller->Movie().RecordingName();
  Tap("Confirm Save Button");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));

  auto files = Files(folder);
  EXPECT_TRUE(Exists(Join(folder, "Segment0.xml")));
  EXPECT_TRUE(Exists(Join(folder, "Segment1.xml")));
  EXPECT_FALSE(Exists(Join(folder, "Segment2.xml")));
  EXPECT_EQ(Count(files, "Record_"), 2) << "one data file per segment";
  EXPECT_EQ(Count(files, "Audio_"), 2) << "one voice file per segment";
  EXPECT_TRUE(Exists(Join(folder, "Icon.png")));
  auto meta = RecordingStorage::ReadMovieMeta(Join(folder, "Meta.xml"));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->segments, 2);
  EXPECT_EQ(meta->title, "Picnic <b>day</b>") << "the title is kept as typed";
  EXPECT_EQ(meta->author, longName.substr(0, RecordingController::kMaxTextLength)) << "the name as the field showed it";
  auto first = RecordingStorage::ReadSegmentIndex(Join(folder, "Segment0.xml"));
  auto second = RecordingStorage::ReadSegmentIndex(Join(folder, "Segment1.xml"));
  ASSERT_TRUE(first && second);
  // An asset is stored as bundle name, slash, content name, so the playback can find it without
  // the catalogue. Each segment has a background of its own, which is why the change between the
  // takes shows up in the second index alone.
  EXPECT_EQ(first->background, "backgrounds_meadow/FlowerGarden");
  EXPECT_EQ(second->background, "backgrounds_meadow/SunnyMeadow");
  EXPECT_EQ(first->music, "music_meadow/MeadowMarch");
  EXPECT_EQ(first->resourceNames.size(), 3u);
  ASSERT_FALSE(first->audioFiles.empty());
  // Five seconds at 44100 samples a second are 220500 samples; the bound of 176400 leaves one
  // second of slack for the start and stop of the microphone.
  EXPECT_GT(first->audioFiles[0].sampleCount, 44100 * 4) << "about five seconds of voice";

  // The saved list is a count plus one name for each index below it, so the first movie sits at
  // index 0 with a count of 1. The playback path is a key of its own and tells the next scene
  // which folder to show.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 1);
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(0)), name);
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::playbackRecordingPathKey), folder);

  auto lines = engine::Files::ReadText(Join(world.dataPath(), "analytics_events.jsonl"));
  ASSERT_TRUE(lines.has_value());
  auto count = [&](const std::string& aText) {
    int n = 0;
    // The search goes on one character after the last hit, so repeated events on one line or on
    // several are counted alike. npos ends the loop, also when the text does not occur at all.
    for (size_t at = lines->find(aText); at != std::string::npos; at = lines->find(aText, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\"name\":\"movie_recorded\""), 2);
  EXPECT_EQ(count("{\"background\":\"FlowerGarden\",\"music\":\"MeadowMarch\"}"), 1);
  // The music was not chosen again after the first take, so this event shows that it carries over
  // to the second segment.
  EXPECT_EQ(count("{\"background\":\"SunnyMeadow\",\"music\":\"MeadowMarch\"}"), 1);
  // Two dolls in two takes make four events. The one prop gives two, under its own "props"
  // parameter, and the save is reported once for the whole movie.
  EXPECT_EQ(count("\"name\":\"movie_used_character\""), 4);
  EXPECT_EQ(count("{\"props\":\"Sunflower\"}"), 2);
  EXPECT_EQ(count("\"name\":\"movie_saved\""), 1);
}

TEST_F(RecordingSceneFixture, OnlyCatalogueContentIsCountedAsUsedInAMovie) {
  SetConsentSource([] { return true; });  // a grown-up agreed on an earlier run
  Open();
  Place("Dolls Button", "Rosa");
  Tap("Milo");
  Place("Props Button", "Sunflower");
  Tap("Close Panel");
  // Milo stands in for a piece that is not catalogue content: it has no content container.
  engine::GameObject* milo = Piece("Milo");
  ASSERT_NE(milo, nullptr);
  auto* container = milo->GetComponent<UnlockableContentContainer>();
  ASSERT_NE(container, nullptr);
  // Destruction takes effect with the next frame, hence the frame that follows and the check that
  // the component is really gone. Without that check the test could pass with Milo still in the
  // catalogue.
  engine::Destroy(container);
  world.Frames(1);
  ASSERT_EQ(milo->GetComponent<UnlockableContentContainer>(), nullptr);
  RecordFor(30);
  Tap("Stop Button");
  // The movie has not been saved at this point: the use of content is reported when a take is
  // stopped.
  auto lines = engine::Files::ReadText(Join(world.dataPath(), "analytics_events.jsonl"));
  ASSERT_TRUE(lines.has_value());
  EXPECT_NE(lines->find("{\"character\":\"Rosa\"}"), std::string::npos);
  EXPECT_NE(lines->find("{\"props\":\"Sunflower\"}"), std::string::npos);
  EXPECT_EQ(lines->find("Milo"), std::string::npos) << "a piece without a content container is not reported";
}

// Covers the two ends of the stage's capacity. The controller is called directly where a tap could
// not produce the case, such as content that does not exist.
TEST_F(RecordingSceneFixture, AnEmptyStageDoesNotRecordAndAFullStageTakesNoMore) {
  Open();
  EXPECT_EQ(controller->maxCharacters, 50);
  Tap("Record Button");
  world.Frames(240);
  EXPECT_FALSE(recorder()->IsRecording());
  EXPECT_TRUE(ui()->setup.IsOpen());
  EXPECT_TRUE(Files(RecordingStorage::RecordingsPath()).empty()) << "no movie folder for a movie never started";

  Tap("Dolls Button");
  RecordingContentButton* rosa = ui()->currentContentButtons["Rosa"].get();
  ASSERT_NE(rosa, nullptr);
  // The bundle is already open, so the piece is on the stage when the call returns and can be
  // counted without running a frame.
  controller->SpawnCharacter(rosa);
  ASSERT_EQ(controller->Placement().CurrentCharacterCount(), 1);
  engine::GameObject* first = controller->Placement().InstancedAssetGameObjects().front().get();
  {
    // Content that cannot be built places nothing, and the piece placed before is left alone.
    auto* broken = engine::GameObject::Create("Broken")->AddComponent<RecordingContentButton>();
    broken->bundleName = "characters_meadow";
    broken->contentName = "NoSuchDoll";
    engine::ScopedLogCapture log;
    // The scale of 2 is a marker. A placement that failed but still set up the front piece of the
    // list would put Rosa back to the starting size, and the check below would see it.
    first->transform.localScale = {2, 2, 2};
    controller->SpawnCharacter(broken);
    EXPECT_TRUE(log.Contains(engine::LogType::Warning, "NoSuchDoll"));
    EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 1);
    EXPECT_EQ(controller->Placement().InstancedAssetGameObjects().size(), 1u);
    EXPECT_EQ(first->transform.localScale.x, 2);
  }
  // The limit: a stage of maxCharacters pieces takes no more until one goes in the bin.
  controller->maxCharacters = 3;
  Tap("Milo");
  Place("Props Button", "Sunflower");
  ASSERT_EQ(controller->Placement().CurrentCharacterCount(), 3);
  Tap("Kite");
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 3);
  // The recorder's entities must match the stage list one for one. A refused piece that had been
  // registered anyway would turn up in the take's data.
  EXPECT_EQ(recorder()->allEntities.size(), 3u);
  EXPECT_TRUE(ui()->currentContentButtons["Kite"]->button->interactable) << "the refused item stays pickable";
  Tap("Close Panel");
  auto bin = Centre("Trash Can");
  auto milo = PieceCentre("Milo");
  ASSERT_TRUE(bin && milo);
  // Drag starts at the point PieceCentre gives, so the difference of the two centres brings the
  // finger exactly to the middle of the bin.
  Drag("Milo", {bin->x - milo->x, bin->y - milo->y}, 20);
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 2);
  Place("Props Button", "Kite");
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 3);
  // Depth follows the stage list: the newest piece in front at 0, the rest behind it in order.
  ASSERT_EQ(controller->Placement().InstancedAssetGameObjects().size(), 3u);
  EXPECT_EQ(controller->Placement().InstancedAssetGameObjects().front()->name, "Kite");
  // Depth equals the index in the list: Kite at 0, then 1 and 2 for the two left over. Removing
  // Milo must close the gap, or a depth would be skipped here.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(controller->Placement().InstancedAssetGameObjects()[i]->transform.position().z, static_cast<float>(i));
}

// Two takes, the first kept and the second hit by a full disk as it is stopped. What was kept must
// stay whole on disk and in the movie's count, and the movie must still be good for more
// recording.
TEST_F(RecordingSceneFixture, AFailedWriteWhileRecordingLosesOnlyThatTake) {
  Open();
  Place("Dolls Button", "Rosa");
  Tap("Close Panel");
  RecordFor(60);
  Tap("Stop Button");
  Tap("Right Button");
  std::string folder = MovieFolder();
  ASSERT_TRUE(Exists(Join(folder, "Segment0.xml")));
  RecordFor(30);
  {
    engine::ScopedLogCapture log;
    // With 0 the very first byte written fails. The failure covers the stop and the few frames
    // after it, and is lifted before the files are looked at, so the retry further down can write
    // normally.
    engine::Files::SetWriteFailureAfterBytes(0);
    Tap("Stop Button");
    world.Frames(5);
    engine::Files::SetWriteFailureAfterBytes(-1);
    EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Out of memory detected!"));
  }
  EXPECT_TRUE(ui()->setup.IsOpen()) << "back on the setup screen";
  EXPECT_TRUE(WriteFailedToastShown()) << "the child is told";
  EXPECT_FALSE(recorder()->IsPlaying());
  EXPECT_EQ(controller->Movie().SegmentCount(), 1) << "the kept scene is still part of the movie";
  auto files = Files(folder);
  EXPECT_TRUE(Exists(Join(folder, "Segment0.xml")));
  EXPECT_EQ(Count(files, "Record_"), 1) << "the kept scene's data stays, the failed take's is gone";
  EXPECT_EQ(Count(files, "Audio_"), 1);
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 0);
  // The stage stays as it was: the child records again and saves both scenes.
  RecordFor(30);
  EXPECT_TRUE(recorder()->IsRecording());
  Tap("Stop Button");
  Tap("Save Button");
  Tap("Confirm Save Button");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));
  auto meta = RecordingStorage::ReadMovieMeta(Join(folder, "Meta.xml"));
  ASSERT_TRUE(meta.has_value());
  // The kept scene and the retry. The retry takes index 1, the number the failed take would have
  // had, so the segments stay numbered without a gap, and the check on Segment2.xml shows that no
  // number was used up.
  EXPECT_EQ(meta->segments, 2);
  EXPECT_TRUE(Exists(Join(folder, "Segment1.xml")));
  EXPECT_FALSE(Exists(Join(folder, "Segment2.xml")));
}

// Data files, index and Meta.xml are separate writes, and here the later ones fail while the data
// is already on disk. Each failure must leave the child on the same screen with the take intact,
// so that the same button works once there is room.
TEST_F(RecordingSceneFixture, AnIndexOrMetaFileThatCannotBeWrittenKeepsTheMovieOnItsScreen) {
  Open();
  Place("Dolls Button", "Rosa");
  Tap("Close Panel");
  RecordFor(40);
  Tap("Stop Button");
  std::string folder = MovieFolder();
  // A stopped take has its index at once (so a kill during the preview loses nothing); here the
  // disk was full for it, as if that write had failed, and keeping the take writes it.
  auto indexFailedAtStop = [&](const std::string& aName) {
    // Undoes both traces of the index, the file on disk and the name the movie holds for the take
    // in preview, so that the next keep or save has to write it. The first check makes sure that
    // stopping really had written it, under the expected number.
    ASSERT_EQ(controller->Movie().PreviewSegmentName(), aName);
    ASSERT_TRUE(engine::Files::DeleteFile(Join(folder, aName)));
    controller->Movie().HoldInPreview("");
  };
  indexFailedAtStop("Segment0.xml");
  {
    // Keeping the take: its index cannot be written. The preview stays, nothing is deleted.
    engine::ScopedLogCapture log;
    engine::Files::SetWriteFailureAfterBytes(0);
    Tap("Right Button");
    engine::Files::SetWriteFailureAfterBytes(-1);
  }
  EXPECT_TRUE(ui()->playback.IsOpen()) << "still in the preview";
  EXPECT_TRUE(WriteFailedToastShown());
  // The take in preview already counts as a segment, although it has no index file yet.
  EXPECT_EQ(controller->Movie().SegmentCount(), 1);
  EXPECT_EQ(Count(Files(folder), "Record_"), 1) << "the take is still on disk";
  EXPECT_FALSE(Exists(Join(folder, "Segment0.xml")));
  // Once there is room again the same tap keeps it.
  Tap("Right Button");
  EXPECT_TRUE(ui()->setup.IsOpen());
  EXPECT_TRUE(Exists(Join(folder, "Segment0.xml")));

  RecordFor(40);
  Tap("Stop Button");
  indexFailedAtStop("Segment1.xml");
  Tap("Save Button");
  {
    // Saving: neither the index nor Meta.xml can be written, then Meta.xml alone.
    engine::ScopedLogCapture log;
    engine::Files::SetWriteFailureAfterBytes(0);
    Tap("Confirm Save Button");
    engine::Files::SetWriteFailureAfterBytes(-1);
    EXPECT_TRUE(ui()->save.IsOpen()) << "still on the save screen";
    EXPECT_FALSE(Exists(Join(folder, "Segment1.xml")));
    // Both data files are still there: a failed save is no reason to throw a take away, since
    // writing its index later is enough to complete it.
    EXPECT_EQ(Count(Files(folder), "Record_"), 2);
  }
  ASSERT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kRecording);
  {
    // The index goes through, Meta.xml cannot: something stands where it must go.
    engine::ScopedLogCapture log;
    const std::string metaPath = Join(folder, "Meta.xml");
    // A folder that is not empty stands at the path of Meta.xml, so no file can be put there,
    // while the movie folder itself stays writable. That separates this case from the one before,
    // where both writes failed.
    ASSERT_TRUE(engine::Files::CreateDirectories(Join(metaPath, "blocker")));
    Tap("Confirm Save Button");
    EXPECT_TRUE(ui()->save.IsOpen()) << "still on the save screen";
    EXPECT_TRUE(Exists(Join(folder, "Segment1.xml")));
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0), 0) << "not listed while it has no Meta.xml";
    // The inner folder goes first so that the outer one is empty when it is removed. With both
    // gone, the next tap finds the path free.
    ASSERT_TRUE(engine::Files::DeleteDirectory(Join(metaPath, "blocker")));
    ASSERT_TRUE(engine::Files::DeleteDirectory(metaPath));
  }
  ASSERT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kRecording);
  Tap("Confirm Save Button");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));
  auto meta = RecordingStorage::ReadMovieMeta(Join(folder, "Meta.xml"));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->segments, 2);
  EXPECT_TRUE(Exists(Join(folder, "Segment1.xml")));
  EXPECT_FALSE(Exists(Join(folder, "Segment2.xml"))) << "the take is written once, however often saving was tried";
}

TEST_F(RecordingSceneFixture, ARerecordThatCannotStartKeepsTheScenesKeptBeforeIt) {
  Open();
  Place("Dolls Button", "Rosa");
  Tap("Close Panel");
  RecordFor(40);
  Tap("Stop Button");
  Tap("Right Button");
  std::string folder = MovieFolder();
  RecordFor(40);
  Tap("Stop Button");
  // Re-record the second take; the recorder refuses to start (as when the folder cannot be used).
  Tap("Cut Button");
  Tap("Confirm Yes");  // "Try again" asks before the take is thrown away
  ASSERT_TRUE(controller->IsCountingDown());
  // Makes the recorder refuse its next start, since it takes itself to be running already. It is
  // set during the countdown, after the old take was thrown away and before the recorder is asked
  // to start, and put back below so that later code sees the true state.
  recorder()->recordingInitialized = true;
  {
    engine::ScopedLogCapture log;
    ASSERT_TRUE(world.FramesUntil([&] { return !controller->IsCountingDown(); }, 400));
    EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Recording has already been initialized"));
  }
  recorder()->recordingInitialized = false;
  EXPECT_FALSE(recorder()->IsRecording());
  EXPECT_TRUE(ui()->setup.IsOpen());
  EXPECT_TRUE(WriteFailedToastShown());
  // Agreeing to try again had already deleted the second take, so the failed start has nothing to
  // go back to. The count falls to the one scene kept earlier, and its data and the movie's icon
  // must survive the clean-up.
  EXPECT_EQ(controller->Movie().SegmentCount(), 1) << "the redone take is gone, the kept scene is not";
  EXPECT_TRUE(Exists(Join(folder, "Segment0.xml")));
  EXPECT_EQ(Count(Files(folder), "Record_"), 1);
  EXPECT_TRUE(Exists(Join(folder, "Icon.png")));
}

// Opening the scene runs the sweep, so the two folders and the saved list have to exist before
// Open(). The one difference that matters is that the saved movie has a Meta.xml and an entry in
// the list, while the orphan has just a segment.
TEST_F(RecordingSceneFixture, QuittingOrLeavingMidMovieDiscardsItAndOrphansAreSwept) {
  // A movie the app was killed in the middle of, and a saved one.
  std::string orphan = Join(RecordingStorage::RecordingsPath(), "SavedRecording_old");
  std::string saved = Join(RecordingStorage::RecordingsPath(), "SavedRecording_kept");
  engine::Files::CreateDirectories(orphan);
  engine::Files::CreateDirectories(saved);
  engine::Files::WriteAtomic(Join(orphan, "Segment0.xml"), std::string("<Data/>"));
  engine::Files::WriteAtomic(Join(saved, "Meta.xml"), std::string("<Data/>"));
  engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(0), "SavedRecording_kept");
  engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, 1);
  Open();
  EXPECT_FALSE(Exists(orphan));
  EXPECT_TRUE(Exists(Join(saved, "Meta.xml")));

  Place("Dolls Button", "Milo");
  Tap("Close Panel");
  RecordFor(40);
  Tap("Stop Button");
  Tap("Right Button");
  std::string folder = MovieFolder();
  RecordFor(40);
  ASSERT_TRUE(recorder()->IsRecording());
  // Called directly, so the world lives on and the result can be inspected. The count of 1 checked
  // below is the movie saved beforehand; the discarded one must neither add to it nor take from
  // it.
  controller->OnApplicationQuit();
  EXPECT_FALSE(recorder()->IsRecording());
  EXPECT_FALSE(Exists(folder)) << "quitting mid-recording discards the whole movie, kept segments too";
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 1);

  // Leaving for the hub mid-recording does the same.
  ui()->ShowSetup();
  // The scene was not reloaded after the simulated quit, so the setup screen has been brought back
  // by hand and gets some frames to settle before it is tapped.
  world.Frames(20);
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  RecordFor(40);
  // Read again, because the folder noted earlier belonged to the movie that was discarded. The
  // existence check that follows gives the last expectation its meaning.
  folder = MovieFolder();
  ASSERT_TRUE(Exists(folder));
  controller->GoToTitleScreen();
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(Exists(saved));
}

TEST_F(RecordingSceneFixture, DroppingAPieceOnTheTrashCanRemovesItAndKeepsOtherTints) {
  Open();
  Place("Dolls Button", "Rosa");
  Tap("Milo");
  Tap("Close Panel");
  engine::GameObject* milo = Piece("Milo");
  ASSERT_NE(milo, nullptr);
  // An authored tint on one of Milo's sprites survives being dragged around.
  auto sprites = milo->GetComponentsInChildren<engine::SpriteRenderer>(true);
  ASSERT_FALSE(sprites.empty());
  engine::Color tint{0.9f, 0.6f, 0.6f, 1};
  sprites[0]->color = tint;
  // So does a tint on a sprite of the piece's own root object.
  auto* rootSprite = milo->AddComponent<engine::SpriteRenderer>();
  // This renderer was added after the list above was gathered, so the root's sprite and sprites[0]
  // are two separate cases. The two tints also differ from each other, so mixing them up would
  // show.
  engine::Color rootTint{0.5f, 0.8f, 1, 1};
  rootSprite->color = rootTint;
  Drag("Milo", {0, -120}, 20);
  EXPECT_EQ(sprites[0]->color, tint);
  EXPECT_EQ(rootSprite->color, rootTint);
  EXPECT_EQ(controller->Placement().InstancedAssetGameObjects().front().get(), milo) << "the piece touched last is in front";
  EXPECT_EQ(milo->transform.position().z, 0);

  // Onto the bin: the bin's rectangle is in canvas units, the drop point in world units.
  auto bin = Centre("Trash Can");
  ASSERT_TRUE(bin.has_value());
  auto rosa = PieceCentre("Rosa");
  ASSERT_TRUE(rosa.has_value());
  Drag("Rosa", {bin->x - rosa->x, bin->y - rosa->y}, 30);
  EXPECT_EQ(Piece("Rosa"), nullptr);
  {
    // The bin says so: its sound plays on the "ui" channel.
    AudioManager* audio = AudioManager::Instance();
    ASSERT_NE(audio, nullptr);
    auto trash = engine::Resources::Load<engine::AudioClip>(AppSounds::kTrashClip);
    ASSERT_TRUE(trash) << "the app's trash sound";
    const auto* channel = audio->FindChannel(AudioManager::kUiChannel);
    ASSERT_NE(channel, nullptr);
    // A channel has several sources and the sound may be on whichever was free, so one match is
    // enough. Clips are compared by name, and a source may be null or have no clip. The check
    // follows the drop closely because it needs the sound still playing.
    EXPECT_TRUE(std::any_of(channel->sources.begin(), channel->sources.end(), [&](const AudioManagerSourceData& aSource) {
      const engine::AudioSource* source = aSource.source.get();
      return source && source->IsPlaying() && source->clip() && source->clip()->name() == trash->name();
    })) << "the trash sound is playing";
  }
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 1);
  EXPECT_EQ(recorder()->allEntities.size(), 1u);
  Tap("Dolls Button");
  RecordingContentButton* rosaButton = ui()->currentContentButtons["Rosa"].get();
  RecordingContentButton* miloButton = ui()->currentContentButtons["Milo"].get();
  ASSERT_TRUE(rosaButton && miloButton);
  // Binning must undo what placing did to the button. Milo is still on the stage, so his button
  // shows that the change touched just the piece that was removed.
  EXPECT_TRUE(rosaButton->button->interactable) << "a binned piece can be placed again";
  EXPECT_FALSE(miloButton->button->interactable) << "a piece on the stage cannot be placed twice";
  Tap("Rosa");
  EXPECT_NE(Piece("Rosa"), nullptr);
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 2);
}

TEST_F(RecordingSceneFixture, DiscardingWhileATakeIsPreviewedRemovesWhatWasNotKept) {
  // The take just stopped is playing as its preview when it is thrown away: by a full disk (the
  // take alone goes) or by leaving the scene (the unsaved movie goes).
  struct Case {
    const char* how;
    std::function<void(RecordingSceneFixture&)> discard;
    // True when just the take in preview is lost and the folder with the kept scene remains; false
    // when the whole unsaved movie goes and its folder with it.
    bool keptSceneStays;
  };
  const Case cases[] = {
      {"the disk fills up", [](RecordingSceneFixture& f) { f.recorder()->onOutOfMemory.Invoke(); }, true},
      {"the child leaves for the hub",
       [](RecordingSceneFixture& f) {
         f.controller->GoToTitleScreen();
         ASSERT_TRUE(f.world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
       },
       false},
  };
  // Both cases run in the same world, one after the other, so each must end outside the recording
  // scene for Open() to give the next a new controller and an empty stage.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Open();
    Place("Dolls Button", "Rosa");
    Tap("Close Panel");
    RecordFor(40);
    Tap("Stop Button");
    Tap("Right Button");
    RecordFor(40);
    Tap("Stop Button");
    std::string folder = MovieFolder();
    // These three checks fix the starting point: one kept scene, a second set of take data and a
    // running preview. Without them a discard that had nothing to delete would pass.
    ASSERT_TRUE(Exists(Join(folder, "Segment0.xml"))) << "a kept segment";
    ASSERT_EQ(Count(Files(folder), "Record_"), 2) << "and the take being previewed";
    ASSERT_TRUE(recorder()->IsPlaying());
    c.discard(*this);
    if (c.keptSceneStays) {
      EXPECT_FALSE(recorder()->IsPlaying());
      EXPECT_TRUE(Exists(Join(folder, "Segment0.xml")));
      EXPECT_EQ(Count(Files(folder), "Record_"), 1) << "only the previewed take is deleted";
      // The next case starts from a fresh scene.
      controller->GoToTitleScreen();
      ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
    } else {
      EXPECT_FALSE(Exists(folder));
    }
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0), 0);
  }
}

TEST_F(RecordingSceneFixture, TwoAdditionsInFlightEachPlaceOnlyTheirOwnPiece) {
  Open();
  Place("Dolls Button", "Milo");
  Tap("Close Panel");
  engine::GameObject* milo = Piece("Milo");
  ASSERT_NE(milo, nullptr);
  // Marks the piece that was there first. New pieces get contentStartingSize, so an addition that
  // finishes late and sets up the wrong piece would overwrite this 2.
  milo->transform.localScale = {2, 2, 2};
  // A designed doll and an item its bundle does not hold; both wait for bundles the first series
  // has not opened.
  CustomCharacterBlueprint look;
  look.hairContentId = "hair_pigtails";
  look.hairContentAssetBundle = "custom_hair";
  look.clothingContentId = "outfit_overalls";
  look.clothingContentAssetBundle = "custom_outfits";
  // These buttons are made by hand and are not in a panel; they carry the data that the spawn
  // calls read. The key becomes the name of the placed piece, which is how it is found below.
  auto* doll = engine::GameObject::Create("Doll Button")->AddComponent<RecordingCustomCharacterButton>();
  doll->blueprint = RecordingDollBlueprint{look.ToJson()};
  doll->key = "customcharacter_0";
  auto* missing = engine::GameObject::Create("Missing Button")->AddComponent<RecordingContentButton>();
  missing->bundleName = "custom_hair";
  missing->contentName = "NoSuchDoll";
  engine::ScopedLogCapture log;
  // No frame runs between the two calls, so the second starts while the first is still waiting.
  // isLoadingAssetBundle is a counter and not a flag: the wait below ends when both have finished,
  // the failed one included.
  controller->SpawnCustomCharacter(doll);
  controller->SpawnCharacter(missing);
  ASSERT_GT(recorder()->isLoadingAssetBundle, 0) << "both additions are still loading";
  EXPECT_EQ(controller->Placement().InstancedAssetGameObjects().size(), 1u);
  ASSERT_TRUE(world.FramesUntil([&] { return recorder()->isLoadingAssetBundle == 0; }, 240));
  world.Frames(1);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "NoSuchDoll"));
  // Milo and the doll. The missing item must add nothing, and its failure must not stop the doll,
  // which was loading at the same time.
  ASSERT_EQ(controller->Placement().InstancedAssetGameObjects().size(), 2u);
  EXPECT_NE(Piece("customcharacter_0"), nullptr);
  EXPECT_EQ(Piece("Milo"), milo);
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 2);
  EXPECT_EQ(recorder()->allEntities.size(), 2u);
  EXPECT_EQ(milo->transform.localScale.x, 2) << "the piece placed before is left alone";
  EXPECT_EQ(Piece("customcharacter_0")->transform.localScale.x, controller->contentStartingSize);
}

TEST_F(RecordingSceneFixture, TheTrashCanReachesOneBinWidthAtAnyCanvasScale) {
  Open();
  Place("Dolls Button", "Rosa");
  Tap("Close Panel");
  RecordingContentButton* rosaButton = ui()->currentContentButtons["Rosa"].get();
  ASSERT_NE(rosaButton, nullptr);
  engine::ui::RectTransform* bin = controller->trashCanTransform.get();
  ASSERT_NE(bin, nullptr);
  engine::Transform* canvas = bin->gameObject().transform.parent();
  ASSERT_NE(canvas, nullptr);
  struct Case {
    // Measured in bin widths so that one number fits each canvas scale. If the bin were 100 pixels
    // wide with its centre at 50, a reach of 0.8 would drop at 130 and be binned, and 1.2 would
    // drop at 170 and miss. At canvas scale 2 the distances double with the bin.
    float canvasScale, reach;  // reach: the drop's distance from the bin's centre, in bin widths
    bool binned;
  } cases[] = {{0.5f, 0.8f, true}, {0.5f, 1.2f, false}, {1, 0.8f, true}, {1, 1.2f, false}, {2, 0.8f, true}, {2, 1.2f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "canvas scale " << c.canvasScale << ", reach " << c.reach);
    // A case that ended in the bin leaves no Rosa for the next one, and one that missed leaves her
    // on the stage, so she is placed again just when needed.
    if (!Piece("Rosa")) {
      controller->SpawnCharacter(rosaButton);
      world.Frames(1);
    }
    engine::GameObject* rosa = Piece("Rosa");
    ASSERT_NE(rosa, nullptr);
    canvas->localScale = {c.canvasScale, c.canvasScale, 1};
    // Read after the canvas has been scaled, so the drop point follows the bin's real size on
    // screen. The point is then turned into world units on the plane z = 0, as CheckForDelete
    // takes a world position.
    engine::Rect screen = bin->ScreenRect();
    engine::Vector2 drop{screen.x + screen.width / 2 + c.reach * screen.width, screen.y + screen.height / 2};
    controller->CheckForDelete(rosa->GetComponent<Draggable>(), engine::Camera::main()->ScreenToWorldPointOnPlane(drop, 0));
    EXPECT_EQ(Piece("Rosa") == nullptr, c.binned);
    // Put back before the next frame runs, so the scale is in force for this one check and the
    // next case starts from 1 again.
    canvas->localScale = {1, 1, 1};
    world.Frames(1);
  }
}

TEST_F(RecordingSceneFixture, ANameListedTwiceInAPanelKeepsItsFirstButton) {
  // Inventories and designed-doll slots are read from files; a name in them twice is refused, not fatal.
  Open();
  Tap("Dolls Button");
  auto* panel = ui()->contentButtonsParent.get();
  ASSERT_NE(panel, nullptr);
  const RecordingDollBlueprint doll{CustomCharacterBlueprint{}.ToJson()};
  struct Case {
    std::string name;
    std::function<void()> add;
  } cases[] = {
      {"Rosa", [&] { ui()->AddContentButton({"guid", "Rosa", "Sunflower", "props_meadow"}, false, {}); }},
      {"customcharacter_0", [&] { ui()->AddCustomCharacterButton(doll, "customcharacter_0", "", {}); }},
  };
  // Counts the panel's real children and not the map, because a map holds one entry for a name
  // even if two buttons had been made.
  auto buttonsNamed = [&](const std::string& aName) {
    int n = 0;
    for (auto* child : panel->transform.children()) n += child->gameObject().name == aName;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::ScopedLogCapture log;
    // Rosa is already in the panel, so both calls are refused. For the designed doll the second
    // call is refused at the latest. Either way one button must be left, and the warning must give
    // the name.
    c.add();
    c.add();
    EXPECT_TRUE(log.Contains(engine::LogType::Warning, c.name + " is listed twice"));
    EXPECT_EQ(buttonsNamed(c.name), 1);
  }
  // The repeated entry named another item from another bundle on purpose, so the bundle name tells
  // which of the two entries won.
  EXPECT_EQ(ui()->currentContentButtons["Rosa"]->bundleName, "characters_meadow") << "the first entry's button is kept";
  // The button shown is the one placing the piece disables.
  Tap("Rosa");
  ASSERT_NE(Piece("Rosa"), nullptr);
  // Goes through the visible children, because the map could point to a button that is not the one
  // on screen. A child tapping that one could then place the same doll twice.
  for (auto* child : panel->transform.children()) {
    if (child->gameObject().name == "Rosa") {
      EXPECT_FALSE(child->gameObject().GetComponent<RecordingContentButton>()->button->interactable);
    }
  }
}

TEST_F(RecordingSceneFixture, AReturningPlayerWithOnlyTheShippedContentGetsTheStockSeries) {
  // The series list ships with the app and names the stock series again as series 1, so a returning
  // player opens on the content the app ships, whatever has been downloaded.
  PersistentGameData* data = PersistentGameData::CreateServiceObject();
  world.Frames(2);
  data->hasCompletedFTUEEnterRecording = true;
  data->defaultContent.clear();  // as if the stock items were collectibles
  data->unlockedContent = {"83086609-8905-739b-60fc-79148534d015"};  // Milo only
  // Flag and lists are saved before the scene opens, and the flag is checked again after Open() to
  // show that loading did not replace this state with that of a first run.
  ASSERT_TRUE(data->Save());
  engine::ScopedLogCapture log;
  Open();
  ASSERT_NE(PersistentGameData::Instance(), nullptr);
  EXPECT_TRUE(PersistentGameData::Instance()->hasCompletedFTUEEnterRecording);
  EXPECT_FALSE(log.Contains(engine::LogType::Warning, "has not been downloaded"));
  EXPECT_EQ(controller->seriesIndex, 1);
  EXPECT_FALSE(LoadingController::Instance()->IsLoading);
  EXPECT_TRUE(Widget("Exit Button")) << "a way home";
  EXPECT_TRUE(Widget("Custom Characters Button")) << "the designed dolls of a returning player";
  EXPECT_EQ(ui()->seriesButtons.size(), 3u) << "the series buttons from the shipped list";
  Tap("Dolls Button");
  // Unlocked content comes first; locked content follows and cannot be placed.
  auto* content = ui()->contentButtonsParent.get();
  // Milo, then the three locked dolls. The order is checked for the first two, which is enough to
  // see that unlocked comes before locked.
  ASSERT_EQ(content->transform.children().size(), 4u);
  EXPECT_EQ(content->transform.children()[0]->gameObject().name, "Milo");
  EXPECT_EQ(content->transform.children()[1]->gameObject().name, "Rosa");
  for (const char* locked : {"Rosa", "Daisy", "Leo"}) EXPECT_TRUE(ui()->currentContentButtons[locked]->IsLocked()) << locked;
  // The tap reaches a locked button and must have no effect. The same tap on Milo right after
  // shows that the panel was taking input.
  Tap("Rosa");
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 0);
  Tap("Milo");
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 1);
}

TEST_F(RecordingSceneFixture, EveryPlayerSeesAWayHomeAndAReturningOneTheSeries) {
  // A first run: the first-time series, no series buttons, no designed dolls, but the home button.
  Open();
  EXPECT_EQ(controller->seriesIndex, 0);
  EXPECT_TRUE(ui()->seriesButtons.empty());
  EXPECT_FALSE(Widget("Custom Characters Button"));
  ASSERT_TRUE(Widget("Exit Button")) << "the first run has a way home";
  Tap("Exit Button");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));

  // A returning player whose content has been downloaded: series 1, the series buttons, "My dolls".
  const std::string set = test_content::DownloadableSetFolder();
  // An empty path means there is no content to install. That stops the test here with a clear
  // message, where it would otherwise fail later for want of a series.
  ASSERT_FALSE(set.empty()) << "the content build did not run";
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) bundles = engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>();
  // A fatal failure inside a called function ends just that function. The wrapper passes it on, so
  // the test does not go on with half the content installed.
  ASSERT_NO_FATAL_FAILURE(test_content::InstallDownloadableSet(world, *bundles, set));
  PersistentGameData* data = PersistentGameData::Instance() ? PersistentGameData::Instance() : PersistentGameData::CreateServiceObject();
  world.Frames(2);
  data->hasCompletedFTUEEnterRecording = true;
  Open();
  EXPECT_EQ(controller->seriesIndex, 1);
  EXPECT_EQ(ui()->seriesButtons.size(), 3u) << "series 1 to 3";
  EXPECT_TRUE(Widget("Custom Characters Button"));
  EXPECT_TRUE(Widget("Exit Button"));
  Tap("Dolls Button");
  // Series 1 is the stock series again: the dolls the child made the first movie with stay theirs.
  ASSERT_TRUE(ui()->currentContentButtons.count("Rosa"));
  EXPECT_FALSE(ui()->currentContentButtons["Rosa"]->IsLocked());
  controller->LoadSeries(2, false);
  // The index and the loading counter are both needed: the index tells which series was asked for,
  // and the counter falls to 0 when its loads are done. With one alone the panel could be read too
  // early.
  ASSERT_TRUE(world.FramesUntil([&] { return controller->seriesIndex == 2 && controller->initializeLoadingCounter == 0; }, 600));
  Tap("Dolls Button");
  EXPECT_FALSE(ui()->currentContentButtons.empty()) << "series 2's dolls are in the panel";
  EXPECT_FALSE(ui()->currentContentButtons.count("Rosa")) << "not the stock series'";
}

// The counterpart of the test that clears defaultContent: here the list stays filled and
// unlockedContent is empty, so the dolls can be placed on the strength of the default list alone.
TEST_F(RecordingSceneFixture, AReturningPlayerWithNothingUnlockedStillHasTheStockItems) {
  PersistentGameData* data = PersistentGameData::CreateServiceObject();
  world.Frames(2);
  ASSERT_FALSE(data->defaultContent.empty()) << "the content build lists the stock items";
  data->hasCompletedFTUEEnterRecording = true;
  data->unlockedContent.clear();
  ASSERT_TRUE(data->Save());
  Open();
  Tap("Dolls Button");
  for (const char* doll : {"Rosa", "Milo"}) {
    ASSERT_TRUE(ui()->currentContentButtons.count(doll)) << doll;
    EXPECT_FALSE(ui()->currentContentButtons[doll]->IsLocked()) << doll;
  }
  Tap("Rosa");
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 1);
}

TEST(RecordingControllerText, MovieTextsAreKeptAsTypedAndSafeToStore) {
  // What was typed is stored as typed (the field limits the length, the labels show plain text);
  // only what no file can hold is left out.
  struct Case {
    // Newline and tab stay, while the control byte 07 goes, since XML cannot hold it. The cut-off
    // emoji (F0 9F) and the encoded surrogate (ED A0 80) are not valid UTF-8; those bytes are
    // dropped and the text around them stays, giving "surrogate !". Sixty letters pass uncut,
    // because the length is limited by the input field and not here.
    std::string typed, stored;
  } cases[] = {
      {"Our picnic", "Our picnic"},
      {"  spaces  ", "  spaces  "},
      {"line\nbreak\ttab", "line\nbreak\ttab"},
      {std::string("bell\x07") + "x", "bellx"},
      {"<size=200>big</size>", "<size=200>big</size>"},
      {"a & b \"quoted\" ]]> 'x'", "a & b \"quoted\" ]]> 'x'"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", "caf\u00E9 \U0001F3AC"},
      {"half emoji \xF0\x9F", "half emoji "},
      {"surrogate \xED\xA0\x80!", "surrogate !"},
      {std::string(60, 'a'), std::string(60, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordingStorage::CleanMovieText(c.typed), c.stored) << c.typed;
  // Whatever was typed, Meta.xml is written and read back.
  AppWorld world;
  std::string path = Join(world.dataPath(), "Meta.xml");
  for (const Case& c : cases) {
    // The same path is written again for each text, so this also replaces an existing file. The
    // comparison is exact: leading blanks, line breaks and "]]>" must survive the trip through
    // XML.
    ASSERT_TRUE(RecordingStorage::WriteMovieMeta(path, {RecordingStorage::CleanMovieText(c.typed), "x", 1}));
    auto meta = RecordingStorage::ReadMovieMeta(path);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->title, c.stored);
  }
}

TEST(RecordingControllerSweep, OnlyUnlistedFoldersOfMovieFilesAreRemoved) {
  AppWorld world;
  const std::string root = RecordingStorage::RecordingsPath();
  const std::string dataFile = "Record_0f8e6a52-3c1d-4b7a-9e2f-5a6b7c8d9e0f_0.dat";
  struct Case {
    std::string folder;
    std::vector<std::string> files;
    // The expected fate of the folder. Where it is false, the files inside are checked one by one
    // as well, so a sweep that emptied a folder but left it standing would fail.
    bool removed;
  } cases[] = {
      {"SavedRecording_killed", {"Segment0.xml", dataFile, "Icon.png"}, true},
      {"SavedRecording_nothing", {}, true},
      // Killed between writing a file and renaming it.
      {"SavedRecording_interrupted", {"Segment0.xml", "Segment0.xml.tmp999999999_4", dataFile + ".tmp999999999_5"}, true},
      {"SavedRecording_foreign", {"Segment0.xml", "notes.txt"}, false},
      {"SavedRecording_listed", {"Meta.xml", "Segment0.xml"}, false},
      // A finished movie the list lost (its Meta.xml is readable) and one whose Meta.xml is damaged.
      {"SavedRecording_lost", {"Meta.xml", "Segment0.xml", dataFile, "Icon.png"}, false},
      {"SavedRecording_damaged", {"Meta.xml", "Segment0.xml"}, false},
      {"SavedRecording_shown", {"Segment0.xml"}, false},
      {"Other_folder", {"Segment0.xml"}, false},
  };
  for (const Case& c : cases) {
    engine::Files::CreateDirectories(Join(root, c.folder));
    // The content is a bare "x", so a Meta.xml written here exists but cannot be read. That makes
    // the damaged movie damaged, and it shows that being listed protects a folder whatever its
    // Meta.xml holds.
    for (const std::string& file : c.files) ASSERT_TRUE(engine::Files::WriteAtomic(Join(Join(root, c.folder), file), std::string("x")));
  }
  // Replaces the "x" with a readable file for this one folder, which sets it apart from the
  // damaged one: readable and unlisted means it can be put back in the list.
  ASSERT_TRUE(RecordingStorage::WriteMovieMeta(Join(Join(root, "SavedRecording_lost"), "Meta.xml"), {"Lost film", "Ana", 1}));
  engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(0), "SavedRecording_listed");
  engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, 1);
  engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, Join(root, "SavedRecording_shown"));
  engine::ScopedLogCapture log;
  // The killed, the empty and the interrupted folder. The others are spared for different reasons:
  // a foreign file, a Meta.xml, the playback path or a name without the SavedRecording_ prefix.
  EXPECT_EQ(RecordingStorage::SweepUnsavedRecordings(), 3);
  for (const Case& c : cases) {
    EXPECT_EQ(Exists(Join(root, c.folder)), !c.removed) << c.folder;
    if (c.removed) continue;
    for (const std::string& file : c.files) EXPECT_TRUE(Exists(Join(Join(root, c.folder), file))) << c.folder << "/" << file;
  }
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "SavedRecording_foreign holds other files"));
  // The lost movie is listed again after the ones already listed; the damaged one is only kept.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 2);
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(0)), "SavedRecording_listed");
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(1)), "SavedRecording_lost");
  // A preference store that lost everything deletes no saved movie either.
  engine::PlayerPrefs::DeleteAll();
  // With the playback path gone, nothing protects SavedRecording_shown any more, and it has no
  // Meta.xml. The listed movie has lost its entry too, but its unreadable Meta.xml is still enough
  // to keep the folder, though not to list it again, so the count below is 1.
  EXPECT_EQ(RecordingStorage::SweepUnsavedRecordings(), 1) << "only the unfinished one that was being shown";
  EXPECT_TRUE(Exists(Join(Join(root, "SavedRecording_lost"), "Meta.xml")));
  EXPECT_TRUE(Exists(Join(Join(root, "SavedRecording_listed"), "Meta.xml")));
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 1) << "the readable one is listed";
}

TEST(RecordingControllerText, ANewMovieNeverTakesAnExistingMoviesFolder) {
  AppWorld world;
  // One fixed time for the three calls, as if three movies were begun in the same second, so the
  // names must clash unless the existing folders are looked at.
  std::time_t now = 1798000000;
  std::string root = Join(world.dataPath(), "Recordings");
  std::string first = RecordingStorage::MakeRecordingName(root, now);
  EXPECT_EQ(first.rfind("SavedRecording_", 0), 0u);
  EXPECT_EQ(first.find_first_of("/\\: "), std::string::npos);
  // A name is taken once its folder exists; making a name reserves nothing. Without this folder
  // the second call would give the first name again.
  engine::Files::CreateDirectories(Join(root, first));
  std::string second = RecordingStorage::MakeRecordingName(root, now);
  EXPECT_EQ(second, first + "_2");
  engine::Files::CreateDirectories(Join(root, second));
  EXPECT_EQ(RecordingStorage::MakeRecordingName(root, now), first + "_3");
}

}  // namespace

TEST(RecordingStage, TheBackgroundAndTheButtonRowFitAnyScreen) {
  struct Case {
    int width, height;
    // 1560x720 is about 2.17 and 2400x1080 about 2.22, both above 16:9 (about 1.78), so the
    // painting has to grow to reach the sides. 1280x720 is exactly 16:9 and 1024x768 is narrower,
    // so there it stays at scale 1.
    bool scaled;  // wider than the 16:9 painting
  } cases[] = {{1280, 720, false}, {1560, 720, true}, {2400, 1080, true}, {1024, 768, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    AppWorld::Options options;
    options.width = c.width;
    options.height = c.height;
    // The screen size is given when the world is built, so each case needs a world of its own.
    AppWorld world(options);
    world.LoadScene(SceneNames::kRecording);
    auto* controller = engine::FindObjectOfType<RecordingController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world.FramesUntil([&] { return controller->initializeComplete; }, 300));
    engine::GameObject* background = controller->currentBackgroundInstance.get();
    ASSERT_NE(background, nullptr);
    std::optional<engine::Bounds> art;
    for (auto* sprite : background->GetComponentsInChildren<engine::SpriteRenderer>(true)) {
      // The first sprite starts the box and the others widen it. Starting from an empty box at the
      // origin would pull the origin into the result.
      if (!art) art = sprite->bounds();
      else art->Encapsulate(sprite->bounds());
    }
    ASSERT_TRUE(art);
    engine::Camera* camera = engine::Camera::main();
    ASSERT_NE(camera, nullptr);
    // For an orthographic camera the visible half width is orthographicSize times the aspect
    // ratio. The art must reach both edges, with a thousandth of a unit allowed for rounding.
    const float viewLeft = camera->transform().position().x - camera->orthographicSize * camera->Aspect();
    const float viewRight = camera->transform().position().x + camera->orthographicSize * camera->Aspect();
    EXPECT_LE(art->min().x, viewLeft + 1e-3f);
    EXPECT_GE(art->max().x, viewRight - 1e-3f);
    const engine::Vector3 scale = background->transform.localScale;
    // Compared exactly: on a screen that needs no scaling the factor must be left at 1, not come
    // out close to it.
    EXPECT_EQ(scale.x != 1, c.scaled) << scale.x;
    EXPECT_FLOAT_EQ(scale.x, scale.y) << "scaled evenly";
    // The row of content buttons keeps clear of the record button on every screen.
    auto rectOf = [](const char* aName) {
      engine::GameObject* object = engine::GameObject::Find(aName);
      auto* rect = object ? object->GetComponent<engine::ui::RectTransform>() : nullptr;
      return rect ? std::optional<engine::Rect>(rect->ScreenRect()) : std::nullopt;
    };
    auto record = rectOf("Record Button");
    ASSERT_TRUE(record);
    for (const char* button : {"Dolls Button", "Props Button", "Backgrounds Button", "Music Button"}) {
      auto rect = rectOf(button);
      ASSERT_TRUE(rect) << button;
      // The button's right edge may touch the left edge of the record button but not pass it. The
      // width check stops a layout that makes room by shrinking the buttons too far.
      EXPECT_LE(rect->x + rect->width, record->x) << button;
      EXPECT_GT(rect->width, 100) << button << " is still a comfortable target";
    }
  }
}

namespace {
// A piece's on-screen box: its sprites' world bounds through the scene's main camera.
std::optional<engine::Rect> ScreenBox(engine::GameObject* aPiece) {
  std::optional<engine::Bounds> world;
  for (auto* sprite : aPiece->GetComponentsInChildren<engine::SpriteRenderer>(true)) {
    // A renderer with no sprite draws nothing, so its bounds must not widen the box.
    if (!sprite->sprite) continue;
    if (!world) world = sprite->bounds();
    else world->Encapsulate(sprite->bounds());
  }
  engine::Camera* camera = engine::Camera::main();
  if (!world || !camera) return std::nullopt;
  engine::Vector3 a = camera->WorldToScreenPoint(world->min()), b = camera->WorldToScreenPoint(world->max());
  // The two projected corners are sorted by min and abs, so the width and height come out positive
  // whichever way the corners fall on screen.
  return engine::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}
}  // namespace

// Compares Rosa's box on screen in the preview with her box in the finished film, for three screen
// shapes. The controller is called directly and not through taps, as just the framing is of
// interest here.
TEST(RecordingStage, TheFilmFramesTheStageAsTheRecordingSceneDid) {
  struct Case {
    int width, height;
  } cases[] = {{1280, 720}, {1024, 768}, {1560, 720}};  // 16:9, 4:3, 19.5:9
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    AppWorld::Options options;
    options.width = c.width;
    options.height = c.height;
    AppWorld world(options);
    engine::SimulatedMicrophone tone;
    engine::Microphone::UseSimulatedDevices({tone});
    world.LoadScene(SceneNames::kRecording);
    auto* controller = engine::FindObjectOfType<RecordingController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world.FramesUntil([&] { return controller->initializeComplete && controller->recorder->initialized; }, 300));
    world.Frames(60);
    RecordingUI* ui = controller->ui.get();
    // Fills currentContentButtons without opening the panel by touch; the button is needed as the
    // argument for SpawnCharacter.
    controller->PopulateCharacterPanel();
    ASSERT_TRUE(ui->currentContentButtons.count("Rosa"));
    controller->SpawnCharacter(ui->currentContentButtons["Rosa"].get());
    world.Frames(2);
    ASSERT_EQ(controller->Placement().InstancedAssetGameObjects().size(), 1u);
    engine::GameObject* rosa = controller->Placement().InstancedAssetGameObjects().front().get();
    // Off the centre and turned, so a view of another size or centre shows at once.
    rosa->transform.SetPosition({2.5f, -0.8f, 0});
    // The turn changes the shape of her bounding box, so a film that lost the rotation would
    // differ in width and height as well as a film with another zoom.
    rosa->transform.SetEulerAngles({0, 0, 20});
    controller->StartCountdown(false);
    ASSERT_TRUE(world.FramesUntil([&] { return controller->recorder->IsRecording(); }, 400));
    world.Frames(30);
    controller->StopRecording();
    // Ten frames into the preview, matched by the + 10 in the film below. Rosa is not moved during
    // the take, so a frame more or less would not change her box.
    world.Frames(10);
    ASSERT_TRUE(controller->recorder->IsPlaying()) << "the preview";
    // Kept as plain numbers, because rosa belongs to the recording scene and must not be touched
    // once the playback scene has taken over.
    auto preview = ScreenBox(rosa);
    ASSERT_TRUE(preview);

    controller->ShowSaveScreen();
    controller->SaveRecording();
    ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));
    Playback* playback = nullptr;
    ASSERT_TRUE(world.FramesUntil(
        [&] {
          // Looked up again in each frame, since the object may not be there yet when the scene
          // becomes active. The film's own flag is then needed too, because its entities are
          // loaded after that.
          playback = engine::FindObjectOfType<Playback>();
          return playback && playback->initializedFilm;
        },
        600));
    // The same moment of the take, inside the film.
    playback->ManualSetFrame(playback->animationEvents.front().numberOfFrames + 10);
    RecordKeeper* keeper = playback->recordKeeper.get();
    // The film builds its own Rosa from the stored data, so she is found by resource name. A
    // negative index means she was not recorded or not loaded, and it must be ruled out before it
    // is used on allEntities.
    const int32_t index = keeper->FindEntityByResourceName("Rosa");
    ASSERT_GE(index, 0);
    auto film = ScreenBox(&keeper->allEntities[index]->gameObject());
    ASSERT_TRUE(film);
    // Two pixels of tolerance for rounding. Position and size are checked apart, so a failure
    // tells a shifted view from one with another zoom.
    EXPECT_NEAR(film->x, preview->x, 2);
    EXPECT_NEAR(film->y, preview->y, 2);
    EXPECT_NEAR(film->width, preview->width, 2);
    EXPECT_NEAR(film->height, preview->height, 2);
  }
}
