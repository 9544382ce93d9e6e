// A movie being made survives the app being killed: its complete segments and journal are on disk,
// and the next start offers it back before the hub. A kill is taken as a copy of the data folder
// made between two frames (every write is whole, so that is what a kill leaves), opened by a new
// app world that never saw the first one end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/scene_names.h"
#include "core/system_language.h"
#include "engine/application.h"
#include "core/screen_kit.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "hub/title_controller.h"
#include "localization/localization_manager.h"
#include "moviemaker/playback.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_ui.h"
#include "recording/unfinished_movie.h"
#include "playerdata/daily_login_menu_controller.h"
#include "recording/frame_record.h"
#include "recording/record_keeper.h"
#include "recording/recording_storage.h"
#include "support/app_world.h"
#include "support/ui_driver.h"

namespace {
namespace fs = std::filesystem;
using engine::Files::Exists;
using engine::Files::Join;

// --- the journal and the repair, on files written by hand ---

// A segment whose index and pools are all there.
void WriteSegment(const std::string& aFolder, const std::string& aIndexName, const std::string& aId) {
  // The pools are named after aId and not after the index file. That lets an index be renamed
  // while it still points to its own pools, which the repair test relies on. The index is written
  // last, once the files it lists exist.
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes, 0);
  std::string error;
  const std::string data = RecordingStorage::DataFileName(aId, 0), audio = RecordingStorage::AudioFileName(aId, 0);
  ASSERT_TRUE(RecordingStorage::WritePoolFile(Join(aFolder, data), pool.data(), pool.size(), error)) << error;
  ASSERT_TRUE(RecordingStorage::WritePoolFile(Join(aFolder, audio), pool.data(), 4000, error)) << error;
  RecordingStorage::SegmentIndex index;
  index.background = "backgrounds_meadow/FlowerGarden";
  index.music = "music_meadow/MeadowMarch";
  index.resourceNames = {"characters_meadow/Rosa"};
  index.audioFiles = {{audio, 1000}};
  index.dataFiles = {{data, 30, {0}}};
  ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(Join(aFolder, aIndexName), index));
}

// First a full journal goes out and comes back unchanged, then the file is replaced by
// hand-written ones. Bad entries cost just themselves, while a file that cannot be parsed costs
// the whole journal.
TEST(UnfinishedMovieJournal, ReadsBackWhatWasWrittenAndDropsWhatCannotBeTrusted) {
  AppWorld world;
  const std::string folder = Join(RecordingStorage::RecordingsPath(), "SavedRecording_a");
  ASSERT_TRUE(engine::Files::CreateDirectories(folder));
  UnfinishedMovie::Journal journal;
  journal.completeSegments = {"Segment0.xml", "Segment1.xml"};
  journal.background = "backgrounds_meadow/FlowerGarden";
  journal.music = "music_meadow/MeadowMarch";
  // After the position come the angle, scaleX and scaleY. Rosa is turned by 30 and mirrored
  // through a scaleX of -1, and her coordinates are exact in binary, so they can be compared for
  // equality after the round trip through text.
  journal.cast = {{"characters_meadow/Rosa", {1.5f, -2.25f, 0}, 30, -1, 1}, {"props_meadow/Sunflower", {0, 0, 1}, 0, 1, 1}};
  ASSERT_TRUE(UnfinishedMovie::WriteJournal(folder, journal));
  auto back = UnfinishedMovie::ReadJournal(folder);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->completeSegments, journal.completeSegments);
  EXPECT_EQ(back->background, journal.background);
  EXPECT_EQ(back->music, journal.music);
  ASSERT_EQ(back->cast.size(), 2u);
  EXPECT_EQ(back->cast[0].resourceName, "characters_meadow/Rosa");
  EXPECT_EQ(back->cast[0].position, (engine::Vector3{1.5f, -2.25f, 0}));
  EXPECT_EQ(back->cast[0].zAngle, 30);
  EXPECT_EQ(back->cast[0].scaleX, -1) << "a mirrored piece stays mirrored";

  // Names that would reach outside the folder, repeats and numbers that are not numbers.
  engine::ScopedLogCapture log;
  // Four segments are listed and one survives: the second has a path in its name, the third
  // repeats the first, and the fourth has a letter where the number belongs. The piece is dropped
  // for its X, yet the journal still counts as read.
  ASSERT_TRUE(engine::Files::WriteAtomic(Join(folder, UnfinishedMovie::journalFileName),
                                         std::string("<Journal><Segment Name=\"Segment0.xml\"/><Segment Name=\"../Segment1.xml\"/>"
                                                     "<Segment Name=\"Segment0.xml\"/><Segment Name=\"Segmentx.xml\"/>"
                                                     "<Next Background=\"b/x\" Music=\"m/y\"><Piece ResourceName=\"c/Rosa\" X=\"nan\" "
                                                     "Y=\"0\" Z=\"0\" Angle=\"0\" ScaleX=\"1\" ScaleY=\"1\"/></Next></Journal>")));
  back = UnfinishedMovie::ReadJournal(folder);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->completeSegments, std::vector<std::string>{"Segment0.xml"});
  EXPECT_TRUE(back->cast.empty());
  // Cut off in the middle of a tag. No journal can be read from it, so the folder does not count
  // as holding a complete segment either.
  ASSERT_TRUE(engine::Files::WriteAtomic(Join(folder, UnfinishedMovie::journalFileName), std::string("<Journal><Segm")));
  EXPECT_FALSE(UnfinishedMovie::ReadJournal(folder).has_value());
  EXPECT_FALSE(UnfinishedMovie::HoldsCompleteSegment(folder));
}

// Follows one damaged folder from being found, through its repair, to being saved as a movie. The
// three segments carry different ids, so the pool names inside an index tell which segment it was
// before the renumbering.
TEST(UnfinishedMovieJournal, RepairKeepsWholeSegmentsInOrderAndDropsTheTakeUnderWay) {
  AppWorld world;
  const std::string folder = Join(RecordingStorage::RecordingsPath(), "SavedRecording_b");
  ASSERT_TRUE(engine::Files::CreateDirectories(folder));
  // Segment0 lost a pool, Segment1 and Segment2 are whole; a take under way and an interrupted write.
  WriteSegment(folder, "Segment0.xml", "00000000-0000-4000-8000-000000000000");
  WriteSegment(folder, "Segment1.xml", "11111111-1111-4111-8111-111111111111");
  WriteSegment(folder, "Segment2.xml", "22222222-2222-4222-8222-222222222222");
  // The index of Segment0 stays and still names this pool, so its loss shows only when the files
  // are checked against the index.
  ASSERT_TRUE(engine::Files::DeleteFile(Join(folder, RecordingStorage::DataFileName("00000000-0000-4000-8000-000000000000", 0))));
  // A pool that no index names, as a take leaves behind when it has not been finished.
  const std::string underWay = RecordingStorage::DataFileName("33333333-3333-4333-8333-333333333333", 0);
  ASSERT_TRUE(engine::Files::WriteAtomic(Join(folder, underWay), std::string("partial")));
  ASSERT_TRUE(engine::Files::WriteAtomic(Join(folder, "Segment3.xml.tmp99_1"), std::string("<Da")));
  // Belongs to no segment but must survive: the repair removes the remains of takes, not whatever
  // it finds in the folder.
  ASSERT_TRUE(engine::Files::WriteAtomic(Join(folder, "Icon.png"), std::string("png")));
  UnfinishedMovie::Journal journal;
  journal.completeSegments = {"Segment0.xml", "Segment1.xml", "Segment2.xml"};
  ASSERT_TRUE(UnfinishedMovie::WriteJournal(folder, journal));

  engine::ScopedLogCapture log;
  auto movie = UnfinishedMovie::FindUnfinished();
  ASSERT_TRUE(movie.has_value());
  EXPECT_EQ(movie->name, "SavedRecording_b");
  ASSERT_TRUE(UnfinishedMovie::Repair(*movie));
  // Segment0 falls out and the others move up, Segment1 to Segment0 and Segment2 to Segment1, so
  // the numbers run from 0 without a gap and in the old order.
  EXPECT_EQ(movie->journal.completeSegments, (std::vector<std::string>{"Segment0.xml", "Segment1.xml"}));
  EXPECT_EQ(UnfinishedMovie::ReadJournal(folder)->completeSegments, movie->journal.completeSegments) << "the journal says so too";
  // Its content now lives under Segment1.xml. If the old name stayed behind, the same segment
  // would be on disk twice.
  EXPECT_FALSE(Exists(Join(folder, "Segment2.xml")));
  EXPECT_FALSE(Exists(Join(folder, underWay)));
  EXPECT_FALSE(Exists(Join(folder, "Segment3.xml.tmp99_1")));
  EXPECT_TRUE(Exists(Join(folder, "Icon.png")));
  // What was Segment1 is now Segment0 and still names its own pools.
  auto first = RecordingStorage::ReadSegmentIndex(Join(folder, "Segment0.xml"));
  ASSERT_TRUE(first.has_value());
  // The id with the ones proves that the index was moved and not made anew. The pools keep their
  // names.
  EXPECT_EQ(first->dataFiles.at(0).name, RecordingStorage::DataFileName("11111111-1111-4111-8111-111111111111", 0));
  EXPECT_TRUE(Exists(Join(folder, first->dataFiles.at(0).name)));
  EXPECT_FALSE(Exists(Join(folder, RecordingStorage::AudioFileName("00000000-0000-4000-8000-000000000000", 0))))
      << "the broken segment's pools go with it";

  // Saving it: Meta.xml, the list, and no journal left to offer it again.
  ASSERT_TRUE(UnfinishedMovie::SaveNow(*movie, "My movie"));
  // The movie now counts two segments, the ones left after the repair and not the three first
  // listed.
  auto meta = RecordingStorage::ReadMovieMeta(Join(folder, RecordingStorage::metaFileName));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->title, "My movie");
  EXPECT_EQ(meta->segments, 2);
  // The list of saved movies is a count and a name for each number below it, so a first movie
  // raises the count to 1 and takes number 0.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 1);
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(0)), "SavedRecording_b");
  EXPECT_FALSE(Exists(Join(folder, UnfinishedMovie::journalFileName)));
  // Follows from the journal being gone: a saved movie must not be offered as unfinished again.
  EXPECT_FALSE(UnfinishedMovie::FindUnfinished().has_value());
}

// Each folder gets the same whole Segment0 on disk, so what decides is the journal alone: a folder
// is kept when its journal names a segment that is really there.
TEST(UnfinishedMovieJournal, TheSweepKeepsMoviesWithACompleteSegmentOnly) {
  AppWorld world;
  const std::string root = RecordingStorage::RecordingsPath();
  struct Case {
    std::string folder;
    std::vector<std::string> journalSegments;  // empty: no journal written
    bool writeJournal;
    bool kept;
  } cases[] = {
      {"SavedRecording_complete", {"Segment0.xml"}, true, true},
      // Killed during the first take: the journal names nothing complete.
      {"SavedRecording_firstTake", {}, true, false},
      // Thrown away (or left on purpose) half-way: the journal went first.
      {"SavedRecording_thrown", {}, false, false},
      // The journal names a segment whose index never arrived.
      {"SavedRecording_missing", {"Segment1.xml"}, true, false},
  };
  for (const Case& c : cases) {
    const std::string folder = Join(root, c.folder);
    ASSERT_TRUE(engine::Files::CreateDirectories(folder));
    // In the last case this segment is whole, but the journal names Segment1, and an unlisted
    // segment does not save the folder.
    WriteSegment(folder, "Segment0.xml", "44444444-4444-4444-8444-444444444444");
    if (c.writeJournal) {
      UnfinishedMovie::Journal journal;
      journal.completeSegments = c.journalSegments;
      ASSERT_TRUE(UnfinishedMovie::WriteJournal(folder, journal));
    }
  }
  // The sweep returns how many folders it removed, three of the four here.
  EXPECT_EQ(RecordingStorage::SweepUnsavedRecordings(), 3);
  for (const Case& c : cases) EXPECT_EQ(Exists(Join(root, c.folder)), c.kept) << c.folder;
}

// EndSession() leaves the marker of a clean exit, and BeginSession() takes it up and uses it. A
// BeginSession() with no EndSession() before it is therefore how a kill looks to the next start.
TEST(UnfinishedMovieSession, OnlyARunThatDidNotEndCleanlyIsACrash) {
  AppWorld world;
  // A first start has no marker: nothing says the last run ended well.
  EXPECT_TRUE(UnfinishedMovie::LastRunEndedBadly());
  UnfinishedMovie::EndSession();
  UnfinishedMovie::BeginSession();
  EXPECT_FALSE(UnfinishedMovie::LastRunEndedBadly()) << "after a clean exit";
  // No EndSession() since the last start, so this one finds no marker.
  UnfinishedMovie::BeginSession();
  EXPECT_TRUE(UnfinishedMovie::LastRunEndedBadly()) << "the marker is used once: a run that is then killed is a crash";
  // A clean exit with the offer unanswered says nothing, so the next start asks again.
  UnfinishedMovie::SetOfferPending(true);
  // With the offer still pending, this exit does not count as a clean one for the next start.
  UnfinishedMovie::EndSession();
  UnfinishedMovie::BeginSession();
  EXPECT_TRUE(UnfinishedMovie::LastRunEndedBadly());
}

// --- killed in the recording scene, offered back by the hub ---

struct Snapshot {
  // Names the moment of the kill in the trace of a failing case.
  std::string what;
  std::string dataPath;
  // How many segments were complete at that moment, and so how many a saved movie must have.
  int completeSegments = 0;
};

// The movie is made once for the whole suite, since recording it takes many frames, and is copied
// at four moments with 0, 1, 1 and 2 complete segments. Each case opens a new AppWorld on a copy
// of one of those, so what one test answers or deletes cannot reach the next. The order of the
// snapshots matters, as the tests pick them by index.
class KilledMidMovie : public ::testing::Test {
 protected:
  static void UseTone() {
    engine::SimulatedMicrophone tone;
    tone.toneFrequency = 440;
    engine::Microphone::UseSimulatedDevices({tone});
  }
  // The simulated devices are set through a static call, so they are set again for each test and
  // not just for the recording of the snapshots.
  void SetUp() override { UseTone(); }
  static void SetUpTestSuite() {
    UseTone();
    snapshots = new std::vector<Snapshot>();
    // The process id keeps two runs at the same time out of each other's folders. Anything left
    // under the same name is removed first.
    root = (fs::temp_directory_path() / ("pomzee_killed_" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
    fs::create_directories(root);
    // One movie made as a child would, copied at four moments.
    AppWorld world;
    // This world closes in the ordinary way when the function ends. By then the copies have been
    // taken, so what it writes on closing is not in them.
    UiDriver ui(world);
    world.LoadScene(SceneNames::kRecording);
    auto* c = engine::FindObjectOfType<RecordingController>();
    ASSERT_TRUE(world.FramesUntil([&] { return c->initializeComplete && c->recorder->initialized; }, 300));
    world.Frames(60);
    ASSERT_TRUE(ui.Tap("Dolls Button"));
    ASSERT_TRUE(ui.Tap("Rosa"));
    ASSERT_TRUE(ui.Tap("Backgrounds Button"));
    ASSERT_TRUE(ui.Tap("FlowerGarden"));
    ASSERT_TRUE(ui.Tap("Close Panel"));
    ASSERT_TRUE(ui.Tap("Record Button"));
    ASSERT_TRUE(world.FramesUntil([&] { return c->recorder->IsRecording(); }, 400));
    world.Frames(40);
    // The take has frames but has not been stopped, so no segment is complete.
    Take(c, "recording the first take", 0);
    ASSERT_TRUE(ui.Tap("Stop Button"));
    // Stopping is what completes a segment: the movie already holds it during the preview, before
    // the child has chosen what to do next.
    Take(c, "previewing the first take", 1);
    ASSERT_TRUE(ui.Tap("Right Button"));
    // The second scene: Rosa moved and turned, on another background.
    for (auto& ref : c->Placement().InstancedAssetGameObjects())
      if (auto* o = ref.get(); o && o->name == "Rosa") {
        // A place and an angle that differ from where a doll first lands, so that the keep-going
        // test can tell a restored stage from a freshly placed doll.
        o->transform.SetPosition({2.5f, -1.5f, 0});
        o->transform.SetEulerAngles({0, 0, 20});
      }
    ASSERT_TRUE(ui.Tap("Backgrounds Button"));
    ASSERT_TRUE(ui.Tap("SunnyMeadow"));
    ASSERT_TRUE(ui.Tap("Close Panel"));
    ASSERT_TRUE(ui.Tap("Record Button"));
    ASSERT_TRUE(world.FramesUntil([&] { return c->recorder->IsRecording(); }, 400));
    world.Frames(30);
    // The second take is running, so the count is still 1, but the stage is already the second
    // one. This is what sets this snapshot apart from the one before it.
    Take(c, "recording the second take", 1);
    ASSERT_TRUE(ui.Tap("Stop Button"));
    Take(c, "previewing the second take", 2);
  }
  static void TearDownTestSuite() {
    fs::remove_all(root);
    delete snapshots;
    snapshots = nullptr;
  }
  static void Take(RecordingController* aController, const std::string& aWhat, int aComplete) {
    // The recorder's file work has to finish first, so that the copy holds what the moment calls
    // for and does not depend on timing.
    aController->recorder->WaitForFileWork();
    // The folder is named after the snapshot's index, so the four lie side by side under root as 0
    // to 3.
    Snapshot s{aWhat, Join(root, std::to_string(snapshots->size())), aComplete};
    fs::copy(engine::Application::PersistentDataPath(), s.dataPath, fs::copy_options::recursive);
    snapshots->push_back(s);
  }
  // A fresh copy of a snapshot, so every case starts from the moment of the kill.
  static std::string Restart(const Snapshot& aSnapshot, const std::string& aAnswer) {
    // For example, snapshot 2 answered with save is opened in the folder 2_save. The snapshot
    // itself is never opened, so other tests can copy it again.
    std::string path = aSnapshot.dataPath + "_" + aAnswer;
    // The copy below does not overwrite, so a folder left from an earlier round would make it
    // throw.
    fs::remove_all(path);
    fs::copy(aSnapshot.dataPath, path, fs::copy_options::recursive);
    return path;
  }
  // Goes by Meta.xml alone, not by the journal. It therefore also sees folders that would not be
  // offered, which is what shows that the sweep or a discard has really removed the files.
  static std::vector<std::string> Unfinished() {
    std::vector<std::string> out;
    const std::string recordings = RecordingStorage::RecordingsPath();
    if (!engine::Files::IsDirectory(recordings)) return out;
    for (const std::string& name : engine::Files::List(recordings))
      if (!Exists(Join(Join(recordings, name), RecordingStorage::metaFileName))) out.push_back(name);
    return out;
  }
  // The saved movie plays from its intro, through every segment, to the end of its outro.
  static void ExpectPlaysIntroToOutro(AppWorld& aWorld, const std::string& aFolder, int aSegments) {
    // The playback scene learns from this preference which movie to open, so it has to be set
    // before the scene loads.
    engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, aFolder);
    aWorld.LoadScene(SceneNames::kPlayback);
    auto* p = engine::FindObjectOfType<Playback>();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(aWorld.FramesUntil([&] { return p->initializedFilm; }, 600));
    ASSERT_GE(p->animationEvents.size(), 2u);
    EXPECT_EQ(p->animationEvents.front().stateName, "Intro");
    EXPECT_EQ(p->animationEvents.back().stateName, "Outro");
    // One background for each segment, so a segment that was lost or joined twice shows up here.
    EXPECT_EQ(static_cast<int>(p->backgroundEvents.size()), aSegments);
    // The film also counts as stopped before it begins. Without first waiting for the start, the
    // next wait would be over at once.
    ASSERT_TRUE(aWorld.FramesUntil([&] { return !p->stopped; }, 120));
    // The limit grows with the film: one world frame for each film frame, and 120 to spare.
    ASSERT_TRUE(aWorld.FramesUntil([&] { return p->stopped; }, p->MaxFrame() + 120));
    EXPECT_EQ(p->CurrentFrame(), p->MaxFrame()) << "it stopped at the end, not before";
  }
  // Loads the hub as well as asking, so after a true result the test can tap an answer straight
  // away. The offer counts as shown when its three buttons are all there.
  static bool OfferShown(AppWorld& aWorld) {
    aWorld.LoadScene(SceneNames::kTitleScreen);
    aWorld.Frames(30);
    return UiDriver::IsShown("Keep Going") && UiDriver::IsShown("Save Now") && UiDriver::IsShown("Throw Away");
  }

  static std::vector<Snapshot>* snapshots;
  static std::string root;
};
std::vector<Snapshot>* KilledMidMovie::snapshots = nullptr;
std::string KilledMidMovie::root;

// The one snapshot taken before any segment was complete. The hub stays silent about it, and the
// recording scene clears it away when it starts.
TEST_F(KilledMidMovie, NothingCompleteIsNotOfferedAndIsSwept) {
  ASSERT_EQ(snapshots->size(), 4u);
  const Snapshot& s = snapshots->at(0);
  ASSERT_EQ(s.completeSegments, 0);
  AppWorld world(AppWorld::Options{.dataPath = Restart(s, "none")});
  // The last run did end badly, so the hub's silence below comes from there being nothing
  // complete, not from a clean exit.
  ASSERT_TRUE(UnfinishedMovie::LastRunEndedBadly());
  EXPECT_FALSE(OfferShown(world));
  ASSERT_EQ(Unfinished().size(), 1u) << "the first take's files are still there until the sweep";
  // The sweep belongs to the start of the recording scene; the hub has left the folder alone.
  world.LoadScene(SceneNames::kRecording);
  ASSERT_TRUE(world.FramesUntil([] { return engine::FindObjectOfType<RecordingController>()->initializeComplete; }, 300));
  EXPECT_TRUE(Unfinished().empty());
}

TEST_F(KilledMidMovie, SaveItNowGivesAMovieThatPlaysWithADefaultTitleInThePlayersLanguage) {
  ASSERT_EQ(snapshots->size(), 4u);
  // Starts at 1 because the first snapshot has nothing to offer.
  for (size_t i = 1; i < snapshots->size(); ++i) {
    const Snapshot& s = snapshots->at(i);
    SCOPED_TRACE(s.what);
    AppWorld world(AppWorld::Options{.dataPath = Restart(s, "save")});
    ASSERT_TRUE(OfferShown(world));
    // A player who plays in Spanish gets a Spanish title.
    const bool spanish = i == 2;
    // The language changes while the offer is already on the screen, so the title has to be chosen
    // when the movie is saved and not when it is offered.
    if (spanish) {
      auto* languages = LocalizationManager::Instance();
      ASSERT_NE(languages, nullptr);
      languages->SetCurrentLanguage(SystemLanguage::Spanish);
      world.Frames(2);
    }
    auto* hub = engine::FindObjectOfType<TitleController>();
    ASSERT_TRUE(hub->OfferedMovie().has_value());
    // A copy of the path, taken before the tap, because the answer uses up the offer.
    const std::string folder = hub->OfferedMovie()->folder;
    UiDriver ui(world);
    ASSERT_TRUE(ui.Tap("Save Now"));
    world.Frames(5);
    EXPECT_FALSE(UiDriver::IsShown("Keep Going")) << "answered";
    auto* toast = engine::FindObjectOfType<ScreenKit::Toast>();
    ASSERT_NE(toast, nullptr);
    auto meta = RecordingStorage::ReadMovieMeta(Join(folder, RecordingStorage::metaFileName));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->title, spanish ? "Mi película" : "My movie");
    // For the snapshot killed during the second take this is 1: the take under way does not become
    // part of the movie.
    EXPECT_EQ(meta->segments, s.completeSegments);
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 1);
    EXPECT_TRUE(Exists(Join(folder, RecordingStorage::iconFileName))) << "it shows in My movies";
    // Only the complete segments' pools are left: a take being recorded is gone.
    int pools = 0;
    // rfind with position 0 matches at the start of the name alone, so this counts the files that
    // begin with Record_. The takes are short, and each complete segment has one such file.
    for (const std::string& f : engine::Files::List(folder)) pools += f.rfind("Record_", 0) == 0;
    EXPECT_EQ(pools, s.completeSegments);
    // The files may look right and still not play, so the movie is run to its end. The offer is
    // asked for once more after that.
    ExpectPlaysIntroToOutro(world, folder, s.completeSegments);
    // Saved, it is never offered again.
    EXPECT_FALSE(OfferShown(world));
  }
}

// Goes on from each snapshot that holds a complete segment, checks that the stage is as the child
// left it, then films one more scene and saves the movie in the ordinary way.
TEST_F(KilledMidMovie, KeepGoingSetsTheStageAgainAndTheMovieGrowsFromItsLastCompleteSegment) {
  ASSERT_EQ(snapshots->size(), 4u);
  for (size_t i = 1; i < snapshots->size(); ++i) {
    const Snapshot& s = snapshots->at(i);
    SCOPED_TRACE(s.what);
    AppWorld world(AppWorld::Options{.dataPath = Restart(s, "keep")});
    ASSERT_TRUE(OfferShown(world));
    const std::string folder = engine::FindObjectOfType<TitleController>()->OfferedMovie()->folder;
    UiDriver ui(world);
    ASSERT_TRUE(ui.Tap("Keep Going"));
    ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kRecording; }, 300));
    auto* c = engine::FindObjectOfType<RecordingController>();
    // Resuming goes on after the controller is initialized, so it is awaited as well. Looking
    // earlier could find a stage that is not yet set.
    ASSERT_TRUE(world.FramesUntil([&] { return c->initializeComplete && c->recorder->initialized && !c->IsResuming(); }, 600));
    world.Frames(60);
    EXPECT_EQ(c->Movie().SegmentCount(), s.completeSegments);
    // The same folder as the one offered: the movie is continued in place and not started again
    // under another name.
    EXPECT_EQ(Join(RecordingStorage::RecordingsPath(), c->Movie().RecordingName()), folder);
    // The stage the next segment had: the second take's background, Rosa where she was moved to.
    const bool secondStage = i >= 2;
    ASSERT_NE(c->currentBackgroundInstance.get(), nullptr);
    EXPECT_EQ(c->currentBackgroundInstance->name, secondStage ? "SunnyMeadow" : "FlowerGarden");
    // One piece and no more, so Rosa has not been placed both by the scene and by the resumed
    // movie.
    ASSERT_EQ(c->Placement().InstancedAssetGameObjects().size(), 1u);
    engine::GameObject* rosa = c->Placement().InstancedAssetGameObjects()[0].get();
    ASSERT_NE(rosa, nullptr);
    EXPECT_EQ(rosa->name, "Rosa");
    if (secondStage) {
      // Compared with a small tolerance, since the position and the angle were stored and read
      // back.
      EXPECT_NEAR(rosa->transform.position().x, 2.5f, 1e-3);
      EXPECT_NEAR(rosa->transform.EulerAngles().z, 20, 1e-3);
    }
    // The restored doll has to be counted too, not just shown.
    EXPECT_EQ(c->Placement().CurrentCharacterCount(), 1);
    // One more scene, then saved as usual.
    ASSERT_TRUE(ui.Tap("Record Button"));
    ASSERT_TRUE(world.FramesUntil([&] { return c->recorder->IsRecording(); }, 400));
    world.Frames(30);
    ASSERT_TRUE(ui.Tap("Stop Button"));
    ASSERT_TRUE(ui.Tap("Save Button"));
    ASSERT_TRUE(ui.Tap("Confirm Save Button"));
    ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));
    auto meta = RecordingStorage::ReadMovieMeta(Join(folder, RecordingStorage::metaFileName));
    ASSERT_TRUE(meta.has_value());
    // One more than at the kill, so 2, 2 and 3 for the three snapshots. The take that was cut
    // short is not counted.
    EXPECT_EQ(meta->segments, s.completeSegments + 1);
    // Saving in the recording scene removes the journal just as saving from the hub does, so the
    // finished movie is not offered again.
    EXPECT_FALSE(Exists(Join(folder, UnfinishedMovie::journalFileName)));
    ExpectPlaysIntroToOutro(world, folder, s.completeSegments + 1);
  }
}

// Two ways to lose the movie on purpose, both from the snapshot with two complete segments. Each
// block has its own copy and its own world, and the first world is closed before the second opens.
TEST_F(KilledMidMovie, ThrowAwayAsksFirstAndLeavingAGoneOnMovieStillDiscardsIt) {
  ASSERT_EQ(snapshots->size(), 4u);
  const Snapshot& s = snapshots->at(3);
  {
    AppWorld world(AppWorld::Options{.dataPath = Restart(s, "throw")});
    ASSERT_TRUE(OfferShown(world));
    auto* waitingGift = engine::FindObjectOfType<DailyLoginMenuController>();
    // The menu may not exist yet or may exist closed; either is fine, as long as it does not cover
    // the offer.
    EXPECT_TRUE(waitingGift == nullptr || !waitingGift->IsOpen()) << "nothing else opens over the question";
    UiDriver ui(world);
    // "No" at the confirm keeps the offer up and the movie on disk.
    ASSERT_TRUE(ui.Tap("Throw Away"));
    ASSERT_TRUE(ui.Tap("Confirm No"));
    world.Frames(5);
    EXPECT_TRUE(UiDriver::IsShown("Keep Going"));
    // Still on disk after the refusal, so nothing is deleted before the confirmation.
    EXPECT_EQ(Unfinished().size(), 1u);
    ASSERT_TRUE(ui.Tap("Throw Away"));
    ASSERT_TRUE(ui.Tap("Confirm Yes"));
    world.Frames(5);
    EXPECT_FALSE(UiDriver::IsShown("Keep Going"));
    EXPECT_TRUE(Unfinished().empty());
    // Throwing away must not enter the movie in the saved list; a key that was not written reads
    // as 0 here.
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0), 0);
    // The day's gift waited for the answer, and comes now.
    auto* gift = engine::FindObjectOfType<DailyLoginMenuController>();
    ASSERT_NE(gift, nullptr);
    // Two seconds at most: the answer alone has to release the gift, without another visit to the
    // hub.
    EXPECT_TRUE(world.FramesUntil([&] { return gift->IsOpen(); }, 120));
  }
  {
    AppWorld world(AppWorld::Options{.dataPath = Restart(s, "leave")});
    ASSERT_TRUE(OfferShown(world));
    UiDriver ui(world);
    ASSERT_TRUE(ui.Tap("Keep Going"));
    ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kRecording; }, 300));
    auto* c = engine::FindObjectOfType<RecordingController>();
    // Leaving is tried after the resume has finished, so it is a movie taken up again that is
    // discarded and not one half loaded.
    ASSERT_TRUE(world.FramesUntil([&] { return c->initializeComplete && !c->IsResuming(); }, 600));
    world.Frames(60);
    // Called directly and not through a button, so the test is about what leaving does to the
    // files.
    c->GoToTitleScreen();
    ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
    world.Frames(30);
    EXPECT_TRUE(Unfinished().empty()) << "leaving on purpose discards the unsaved movie, as ever";
    EXPECT_FALSE(UiDriver::IsShown("Keep Going"));
  }
}

}  // namespace
