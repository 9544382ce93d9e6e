/*
 * Runs the save service inside a simulated app and checks what reaches the disk, what is uploaded
 * and what a restart brings back. The fixture swaps the service's hooks for a settable clock and
 * recorders, so uploads and language changes can be inspected. Tests typically start the service,
 * change its public fields, save or run a frame, then restart and start it again. A direct save is
 * finished when it returns. An end-of-frame save goes through the writer thread, so its report
 * must be collected before uploads are counted.
 */
#include "support/app_world.h"
#include "playerdata/persistent_game_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/app_scenes.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/main_thread.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "localization/localization_manager.h"
#include "localization/localization_resources.h"

using namespace std::chrono;

namespace {

// Leaving out the hour and minute gives midnight, so At(2026, 6, 2) is the first moment of 2 June.
// The time parts are simply added and not range-checked: an hour of 24 would land on the next day.
DateTime At(int aYear, unsigned aMonth, unsigned aDay, int aHour = 0, int aMinute = 0) {
  return DateTime{sys_days{year{aYear} / month{aMonth} / day{aDay}}} + hours{aHour} + minutes{aMinute};
}

// Compared as a whole vector with the keys found in the file, so order counts as well as presence.
// A key added, removed or moved in the written record needs the same change here.
const std::vector<std::string> kKeys{"deviceId",
                                     "playerId",
                                     "versionId",
                                     "saveTime",
                                     "coins",
                                     "capsulesCount",
                                     "dailyResetTimestamp",
                                     "adsSessionResetTimestamp",
                                     "dailyAdsWatched",
                                     "currentDailyReward",
                                     "dailyRewardClaimed",
                                     "readyForPushNotifications",
                                     "pushRegistered",
                                     "saveHasCompletedRecordingTutorial",
                                     "saveHasCompletedBoutiqueTutorial",
                                     "saveHasCompletedFTUEEnteredRecording",
                                     "saveHasCompletedFTUEEnteredCapsuleOpen",
                                     "unlockedContent",
                                     "selectedLanguageAbbreviation",
                                     "warningNotificationId",
                                     "viewedMarketingMessages",
                                     "saveFile_DanceData",
                                     "userConsented",
                                     "hasOpenedArcadeBefore",
                                     "hubVisits",
                                     "dailyGiftDays"};

// Marks the save data dirty a number of times in its Update.
struct Marker : engine::Component {
  // Counts down to zero while marking, so the marks fall in a single frame and later frames add
  // none until it is set again.
  int times = 0;
  void Update() override {
    for (; times > 0; --times) PersistentGameData::Instance()->MarkDirty();
  }
};

// Holds the simulated world and the fakes. The hook lambdas capture the fixture, so they must not
// stay installed after it is gone; TearDown sees to that.
class SaveDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks go in before a test creates a service, so the service meets the fakes from its
    // first frame.
    world = std::make_unique<AppWorld>();
    InstallHooks();
  }
  void TearDown() override {
    // The write limit and the hooks are shared by the whole process and would leak into the next
    // test. The world is destroyed while the fakes are still installed, so nothing done during its
    // teardown reaches the real hooks.
    engine::Files::SetWriteFailureAfterBytes(-1);
    world.reset();
    PersistentGameData::ResetHooks();
  }
  void InstallHooks() {
    auto& h = PersistentGameData::hooks();
    // Reads the fixture's clock at the time of the call, so a test moves time by assigning to now,
    // without installing the hooks again.
    h.serverTime = [this] { return now; };
    h.playerId = [] { return std::string("PLAYER-1"); };
    h.uploadSave = [this](const std::string& aJson) { uploads.push_back(aJson); };
    h.setCurrentLanguage = [this](SystemLanguage aLanguage) { languageSet = aLanguage; };
  }
  // The service as a scene would carry it, started (its first frame run).
  PersistentGameData* StartService(std::vector<std::string> aDefaultContent = {}) {
    // The balance and default content are set after the component is added but before its first
    // frame, which is when the file is loaded. A saved balance therefore replaces the 100, and the
    // 100 remains when the file has no usable coins.
    auto* data = engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
    data->coins.value = 100;
    data->defaultContent = std::move(aDefaultContent);
    world->Frames(1);
    return data;
  }
  // Behaves like closing and reopening the app: the save file stays, the old service does not, so
  // callers must fetch a new pointer from StartService. The fixture's own now, uploads and
  // languageSet carry over, which is why tests clear uploads before counting.
  void Restart() {
    world->Restart();
    InstallHooks();
  }
  // A missing file reads as empty text here, the same as an empty one. Tests that care about the
  // difference ask Files::Exists.
  std::string FileText() { return engine::Files::ReadText(PersistentGameData::SaveFilePath()).value_or(""); }
  // Writes exactly the given bytes by length, so content with zero bytes in it arrives whole.
  void WriteFile(const std::string& aText) { engine::Files::WriteBytes(PersistentGameData::SaveFilePath(), aText.data(), aText.size()); }
  // The ordered JSON type keeps keys in document order, where the plain one would sort them.
  // Parsing throws on empty or broken text, so a missing file fails the test at this point.
  nlohmann::ordered_json FileJson() { return nlohmann::ordered_json::parse(FileText()); }
  // The end-of-frame save is written on the file-writer thread and reported at the start of a later
  // frame: this waits for the write and takes its report (the upload) without running a frame.
  void SaveReportsArrive() {
    // The order matters: the flush makes sure the write has ended and its report is queued, then
    // the drain runs that report. Draining first could miss it and leave the upload uncounted.
    engine::Files::FlushBackgroundWrites();
    engine::MainThread::Drain();
  }

  std::unique_ptr<AppWorld> world;
  // Stays at noon unless a test moves it, so saves made meanwhile carry the saveTime
  // 2026-06-01T12:00:00.000Z.
  DateTime now = At(2026, 6, 1, 12, 0);
  // One entry per upload, oldest first, holding the JSON text that was handed over.
  std::vector<std::string> uploads;
  // Empty until the service reports a language, so a call that never came differs from a call with
  // an unknown language.
  std::optional<SystemLanguage> languageSet;
};

// Each value should differ from what a freshly started service holds, otherwise a field that was
// never saved would still look restored. A field added to the record needs an entry here, in kKeys
// and in the round trip's table of checks.
void FillEveryField(PersistentGameData& d) {
  d.coins.SetValue(4321);
  d.capsulesCount = 7;
  d.dailyAdsWatched = 2;
  d.currentDailyReward = 3;
  d.dailyRewardClaimed = true;
  d.dailyResetTimestamp = At(2026, 6, 2);
  d.adsSessionResetTimestamp = At(2026, 6, 1, 18, 30);
  d.readyForPushNotifications = true;
  d.registeredPush = true;
  d.hasCompletedRecordingTutorial = true;
  d.hasCompletedBoutiqueTutorial = true;
  d.hasCompletedFTUEEnterRecording = true;
  d.hasCompletedFTUEEnterCapsuleOpen = true;
  d.unlockedContent = {"rosa", "sunset_bg", "disco"};
  d.selectedLanguage = SystemLanguage::Basque;
  d.warningNotificationId = "notif-9";
  d.viewedMarketingMessages = {"summer", "winter"};
  d.doruvEDedSaveData = {990, 12, true};
  d.userConsented = true;
  d.hasOpenedArcadeBefore = true;
  d.hubVisits = 41;
  d.dailyGiftDays = {20605, 20606};
}

}  // namespace

// Round trip of the full record: fill, save, inspect the raw file, then restart and compare field
// by field. Checking the file as well as the restored values catches a key renamed in both writer
// and reader, which would still round-trip but lose existing saves.
TEST_F(SaveDataTest, SavedRecordRestoresEveryFieldWithKeysInOrder) {
  auto* data = StartService();
  EXPECT_FALSE(data->IsLoaded()) << "first start runs on defaults";
  FillEveryField(*data);
  ASSERT_TRUE(data->Save());
  std::string text = FileText();
  // This finds a space anywhere in the text, including inside values, so it holds only while no
  // value set by FillEveryField contains one.
  EXPECT_EQ(text.find(' '), std::string::npos) << "compact";
  auto json = FileJson();
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, kKeys);
  std::vector<std::string> danceKeys;
  for (auto it = json["saveFile_DanceData"].begin(); it != json["saveFile_DanceData"].end(); ++it)
    danceKeys.push_back(it.key());
  EXPECT_EQ(danceKeys, (std::vector<std::string>{"highScore", "highestRound", "hasFirstLoggedIn"}));
  // The identifier the device logs in with is not stored as it is, only its salted hash.
  const std::string device = engine::Application::DeviceUniqueIdentifier();
  EXPECT_EQ(json["deviceId"], PersistentGameData::DeviceMark(device));
  EXPECT_EQ(text.find(device), std::string::npos);
  EXPECT_EQ(json["playerId"], "PLAYER-1");
  EXPECT_EQ(json["saveTime"], "2026-06-01T12:00:00.000Z");
  EXPECT_EQ(json["selectedLanguageAbbreviation"], "er");
  // No flush or drain comes before this: a direct Save has already uploaded when it returns,
  // unlike the save at the end of a frame.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0], text) << "the upload is the file's text";

  Restart();
  // StartService puts the balance at 100 before the load, so finding 4321 afterwards shows that
  // the file's value was applied.
  data = StartService();
  EXPECT_TRUE(data->IsLoaded());
  ASSERT_TRUE(data->LocalFile());
  struct Check {
    const char* key;
    bool restored;
  };
  std::vector<Check> checks{
      {"coins", data->coins.Value() == 4321},
      {"capsulesCount", data->capsulesCount == 7},
      {"dailyResetTimestamp", data->dailyResetTimestamp == At(2026, 6, 2)},
      {"adsSessionResetTimestamp", data->adsSessionResetTimestamp == At(2026, 6, 1, 18, 30)},
      {"dailyAdsWatched", data->dailyAdsWatched == 2},
      {"currentDailyReward", data->currentDailyReward == 3},
      {"dailyRewardClaimed", data->dailyRewardClaimed},
      {"readyForPushNotifications", data->readyForPushNotifications},
      {"pushRegistered", data->registeredPush},
      {"saveHasCompletedRecordingTutorial", data->hasCompletedRecordingTutorial},
      {"saveHasCompletedBoutiqueTutorial", data->hasCompletedBoutiqueTutorial},
      {"saveHasCompletedFTUEEnteredRecording", data->hasCompletedFTUEEnterRecording},
      {"saveHasCompletedFTUEEnteredCapsuleOpen", data->hasCompletedFTUEEnterCapsuleOpen},
      {"unlockedContent", data->unlockedContent == std::vector<std::string>{"rosa", "sunset_bg", "disco"}},
      {"selectedLanguageAbbreviation", data->selectedLanguage == SystemLanguage::Basque},
      {"warningNotificationId", data->warningNotificationId == "notif-9"},
      {"viewedMarketingMessages", data->viewedMarketingMessages == std::vector<std::string>{"summer", "winter"}},
      {"saveFile_DanceData", data->doruvEDedSaveData == DoruvEDed::DoruvEDedData{990, 12, true}},
      {"userConsented", data->userConsented},
      {"hasOpenedArcadeBefore", data->hasOpenedArcadeBefore},
      {"hubVisits", data->hubVisits == 41},
      {"dailyGiftDays", data->dailyGiftDays == std::vector<int>{20605, 20606}},
      {"saveTime", data->SaveFileTime() == At(2026, 6, 1, 12, 0)},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names all the keys
  // that were not restored.
  for (const auto& c : checks) EXPECT_TRUE(c.restored) << c.key;
  EXPECT_EQ(languageSet, SystemLanguage::Basque) << "the language service hears the saved language";
}

TEST_F(SaveDataTest, ManyMarksInOneFrameWriteOnceAtItsEnd) {
  auto* data = StartService();
  uploads.clear();
  auto* marker = engine::GameObject::Create("marker")->AddComponent<Marker>();
  // Three marks within one Update must lead to one write and one upload, because marking only sets
  // a flag that is acted on at the end of the frame.
  marker->times = 3;
  world->Frames(1);
  SaveReportsArrive();
  EXPECT_EQ(uploads.size(), 1u);
  EXPECT_FALSE(data->IsDirty());
  EXPECT_TRUE(engine::Files::Exists(PersistentGameData::SaveFilePath()));
  // The marker's count is back at zero, so these two frames must pass without a save.
  world->Frames(2);
  EXPECT_EQ(uploads.size(), 1u) << "no mark, no save";

  // A coin change alone saves in the same frame, through the currency's change event.
  int dataChanged = 0;
  data->OnDataChanged.AddListener([&] { ++dataChanged; });
  // No explicit mark is made here. The balance goes from 100 to 125, and the change event alone
  // has to make the service dirty.
  data->coins.AddValue(25);
  EXPECT_TRUE(data->IsDirty());
  world->Frames(1);
  SaveReportsArrive();
  EXPECT_EQ(uploads.size(), 2u);
  EXPECT_EQ(dataChanged, 1);
  EXPECT_EQ(FileJson()["coins"], 125);
}

// Default content is added on both paths. Saving appends the missing entries behind the bought
// ones, in the file and in the live list; loading does the same for a file that lacks them.
TEST_F(SaveDataTest, DefaultContentIsAlwaysUnlocked) {
  auto* data = StartService({"starter_doll", "starter_bg"});
  data->unlockedContent = {"bought"};
  ASSERT_TRUE(data->Save());
  EXPECT_EQ(FileJson()["unlockedContent"], nlohmann::ordered_json({"bought", "starter_doll", "starter_bg"}));
  EXPECT_EQ(data->unlockedContent, (std::vector<std::string>{"bought", "starter_doll", "starter_bg"}));

  Restart();
  // One default is already in the file, so the load may add only starter_bg. A second starter_doll
  // would show that duplicates are not filtered.
  WriteFile(R"({"unlockedContent":["bought","starter_doll"]})");
  data = StartService({"starter_doll", "starter_bg"});
  EXPECT_EQ(data->unlockedContent, (std::vector<std::string>{"bought", "starter_doll", "starter_bg"}));
}

TEST_F(SaveDataTest, RecordValuesAreCheckedOnRead) {
  StartService();
  Restart();
  // Each value is broken in its own way. Negative counters become 0, while a negative balance is
  // refused with a warning and leaves the starting 100 in place. Unreadable dates and languages
  // fall back to the earliest time and Unknown.
  WriteFile(R"({"coins":-5,"capsulesCount":-3,"dailyAdsWatched":-1,"currentDailyReward":-7,"hubVisits":-2,
               "selectedLanguageAbbreviation":"xx","dailyResetTimestamp":"not a date",
               "adsSessionResetTimestamp":"6/1/2026 3:00:00 PM","userConsented":"yes","unknownKey":1})");
  PersistentGameData* data;
  {
    // The capture has to be open before the service starts, because the warning is logged during
    // the load in its first frame.
    engine::ScopedLogCapture capture;
    data = StartService();
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "coin value -5"));
  }
  EXPECT_TRUE(data->IsLoaded());
  EXPECT_EQ(data->coins.Value(), 100) << "out of range: the balance stays";
  EXPECT_EQ(data->capsulesCount, 0);
  EXPECT_EQ(data->dailyAdsWatched, 0);
  EXPECT_EQ(data->currentDailyReward, 0);
  EXPECT_EQ(data->hubVisits, 0);
  EXPECT_EQ(data->selectedLanguage, SystemLanguage::Unknown);
  EXPECT_EQ(data->dailyResetTimestamp, EarliestDateTime());
  // The older form is read month first with a 12-hour clock: 6/1/2026 3:00:00 PM is 1 June at
  // 15:00.
  EXPECT_EQ(data->adsSessionResetTimestamp, At(2026, 6, 1, 15, 0)) << "older general form";
  EXPECT_FALSE(data->userConsented) << "wrong type: the field stays";
  // Parsing alone applies no balance limits. It keeps 99999999999, which does not fit in 32 bits,
  // and below even INT64_MIN; the range check happens when the record is applied to the service.
  EXPECT_EQ(PersistentGameData::SaveFile::FromJson(R"({"coins":99999999999})")->coins, 99999999999LL);
  // Floating-point values past the integer range are held at its ends (casting them is undefined).
  EXPECT_EQ(PersistentGameData::SaveFile::FromJson(R"({"coins":9.3e18})")->coins, INT64_MAX);
  EXPECT_EQ(PersistentGameData::SaveFile::FromJson(R"({"coins":1e300})")->coins, INT64_MAX);
  EXPECT_EQ(PersistentGameData::SaveFile::FromJson(R"({"coins":-1e300})")->coins, INT64_MIN);
  // A fractional balance is cut to its whole part, so 12.75 gives 12.
  EXPECT_EQ(PersistentGameData::SaveFile::FromJson(R"({"coins":12.75})")->coins, 12);
}

// An unreadable file must not stop the app or be lost: the service starts on defaults, logs an
// error and moves the bytes to a ".bad" file. The normal path is then free, and the next save must
// produce a readable record.
TEST_F(SaveDataTest, DamagedOrMissingFilesStartCleanAndAreKeptAside) {
  // A valid document cut in half, garbage, an empty file, JSON that is not an object.
  std::string valid;
  {
    auto* data = StartService();
    FillEveryField(*data);
    data->Save();
    valid = FileText();
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The garbage entry gives its length because it contains zero bytes, and a string built from the
  // bare literal would end at the first of them. The 18 covers its 17 characters and the literal's
  // closing zero.
  std::vector<Case> cases{{"truncated", valid.substr(0, valid.size() / 2)},
                          {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0garbage", 18)},
                          {"empty", ""},
                          {"not an object", "[1,2,3]"}};
  for (const auto& c : cases) {
    Restart();
    // Clears the previous case's copy, so this one lands under ".bad" again and not under a
    // numbered name.
    engine::Files::DeleteFile(PersistentGameData::SaveFilePath() + ".bad");
    WriteFile(c.bytes);
    PersistentGameData* data;
    {
      engine::ScopedLogCapture capture;
      data = StartService();
      EXPECT_TRUE(capture.Contains(engine::LogType::Error, "could not be read")) << c.what;
    }
    EXPECT_FALSE(data->IsLoaded()) << c.what;
    EXPECT_FALSE(data->LocalFile()) << c.what;
    EXPECT_EQ(data->coins.Value(), 100) << c.what;
    EXPECT_EQ(data->capsulesCount, 0) << c.what;
    auto aside = engine::Files::ReadBytes(PersistentGameData::SaveFilePath() + ".bad");
    ASSERT_TRUE(aside) << c.what;
    // Compares the kept file byte for byte, so it must be the original content and not a repaired
    // or rewritten form.
    EXPECT_EQ(std::string(aside->begin(), aside->end()), c.bytes) << c.what;
    // The damaged file is moved, not copied. Left in place, it would be reported again at the next
    // start.
    EXPECT_FALSE(engine::Files::Exists(PersistentGameData::SaveFilePath())) << c.what;
    ASSERT_TRUE(data->Save()) << c.what;
    EXPECT_TRUE(PersistentGameData::SaveFile::FromJson(FileText())) << c.what;
  }

  // A second damaged file does not replace the first one kept aside.
  Restart();
  // The last case left its ".bad" file behind on purpose, so this damaged file has to take the
  // next free name.
  WriteFile("{{{");
  {
    engine::ScopedLogCapture capture;
    StartService();
  }
  EXPECT_TRUE(engine::Files::Exists(PersistentGameData::SaveFilePath() + ".bad"));
  EXPECT_TRUE(engine::Files::Exists(PersistentGameData::SaveFilePath() + ".bad2"));

  Restart();
  engine::Files::DeleteFile(PersistentGameData::SaveFilePath());
  engine::ScopedLogCapture capture;
  auto* fresh = StartService();
  EXPECT_FALSE(fresh->IsLoaded());
  EXPECT_EQ(capture.Count(engine::LogType::Error), 0) << "a missing file is a first start, not an error";
}

// A failed direct save must leave the old file whole, return false and upload nothing.
TEST_F(SaveDataTest, AWriteThatFailsHalfwayLeavesThePreviousSave) {
  auto* data = StartService();
  data->coins.SetValue(500);
  data->unlockedContent = {"a", "b"};
  ASSERT_TRUE(data->Save());
  const std::string previous = FileText();
  uploads.clear();

  data->coins.SetValue(900);
  data->unlockedContent.push_back("c");
  // The limit is half the size of the previous record. The new one is longer by an item, so the
  // write is sure to break off partway.
  engine::Files::SetWriteFailureAfterBytes(static_cast<int64_t>(previous.size() / 2));
  {
    engine::ScopedLogCapture capture;
    EXPECT_FALSE(data->Save());
    EXPECT_TRUE(capture.Contains(engine::LogType::Error, "could not be written"));
  }
  engine::Files::SetWriteFailureAfterBytes(-1);
  EXPECT_TRUE(uploads.empty()) << "a state that was never stored is not uploaded";
  EXPECT_EQ(FileText(), previous);

  // Once the disk takes writes again, leaving the foreground writes the state that was not stored.
  engine::Engine::SimulatePause(true);
  world->Frames(1);
  EXPECT_EQ(FileJson()["coins"], 900);
  EXPECT_EQ(uploads.size(), 1u);
  engine::Engine::SimulatePause(false);

  // The previous save is what a restart finds when the process ended mid-write.
  engine::Files::WriteBytes(PersistentGameData::SaveFilePath(), previous.data(), previous.size());
  Restart();
  data = StartService();
  EXPECT_TRUE(data->IsLoaded());
  EXPECT_EQ(data->coins.Value(), 500);
  EXPECT_EQ(data->unlockedContent, (std::vector<std::string>{"a", "b"}));
}

// The same disk failure, but on the writer thread: no caller gets a return value, so the failure
// shows only in the log and in what a later save does.
TEST_F(SaveDataTest, AnEndOfFrameSaveOnAFullDiskKeepsThePreviousFileAndIsWrittenAgainLater) {
  auto* data = StartService();
  data->unlockedContent = {"a", "b"};
  ASSERT_TRUE(data->Save());
  const std::string previous = FileText();
  uploads.clear();

  data->unlockedContent.push_back("c");
  data->coins.SetValue(700);
  {
    engine::ScopedLogCapture capture;
    // The limit has to stay until the report has arrived. Lifting it straight after the frame
    // could let the writer thread finish the file before the failure took effect.
    engine::Files::SetWriteFailureAfterBytes(static_cast<int64_t>(previous.size() / 2));
    world->Frames(1);
    SaveReportsArrive();
    engine::Files::SetWriteFailureAfterBytes(-1);
    EXPECT_TRUE(capture.Contains(engine::LogType::Error, "could not be written"));
  }
  EXPECT_EQ(FileText(), previous) << "the writer thread's failed write left the old file whole";
  EXPECT_TRUE(uploads.empty()) << "a state that was never stored is not uploaded";
  // The dirty flag is already clear although nothing was stored, so it cannot be what triggers the
  // second attempt. The unsaved state is remembered separately and written at the pause.
  EXPECT_FALSE(data->IsDirty());

  // Leaving the foreground writes what the disk refused.
  engine::Engine::SimulatePause(true);
  EXPECT_EQ(FileJson()["coins"], 700);
  EXPECT_EQ(FileJson()["unlockedContent"], (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(uploads.size(), 1u);
  engine::Engine::SimulatePause(false);
}

TEST_F(SaveDataTest, ABurstOfSavesThenAnImmediateStopLeavesTheNewestDocument) {
  // Every frame changes the state, so saves queue up behind the one being written (each waits for
  // the disk); the engine then stops at once, with and without the quit that lets the app save.
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit" : "stopped without a quit");
    auto* data = StartService();
    for (int frame = 0; frame < 40; ++frame) {
      // The balance numbers the documents, from 1000 in the first frame to 1039 in the last, so an
      // outdated file would reveal which save it came from.
      data->coins.SetValue(1000 + frame);
      data->unlockedContent.push_back("item_" + std::to_string(frame));
      world->Frames(1);
    }
    // The expected text is built with the service's own writer and must be taken before the
    // shutdown, while the service still exists. The clock does not move during the test, so
    // saveTime matches no matter when the last write ran.
    PersistentGameData::SaveFile newest;
    newest.Write(*data);
    const std::string expected = newest.ToJson();
    // Without the quit, the app gets no chance to save, and the queued writes have to reach the
    // disk through the shutdown alone.
    if (quit) engine::Application::Quit();
    engine::Engine::Shutdown();

    // Read past the engine's file helpers, which would wait for a write still on its way: the file
    // is as the disk holds it once the engine has stopped.
    std::ifstream file(PersistentGameData::SaveFilePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), expected);
    // A temporary file still in the folder would mean that an atomic write was cut off before it
    // finished.
    for (const auto& name : engine::Files::List(world->dataPath()))
      EXPECT_FALSE(engine::Files::IsAtomicWriteTemp(name)) << name << " left behind";
    Restart();
    data = StartService();
    EXPECT_EQ(data->coins.Value(), 1039);
    EXPECT_EQ(data->unlockedContent.size(), 40u);
    // Without this the second pass would load the 40 items, add 40 more and end with 80.
    engine::Files::DeleteFile(PersistentGameData::SaveFilePath());
    Restart();
  }
}

// With no readable local file the cloud copy is applied, whatever its device or age. With one, a
// copy from the same device is applied only if strictly newer, and a copy from another device is
// not applied but marks the accounts as merged, even when it is newer.
TEST_F(SaveDataTest, CloudCopyIsChosenByDeviceAndTime) {
  const std::string device = engine::Application::DeviceUniqueIdentifier();
  // Takes the device exactly as given, so a row can pass either the plain identifier, as older
  // copies stored it, or its mark. Both must count as the same device.
  auto cloudDoc = [&](const std::string& aDevice, const std::string& aSaveTime, int aCoins) {
    nlohmann::ordered_json j;
    j["deviceId"] = aDevice;
    j["playerId"] = "PLAYER-CLOUD";
    j["saveTime"] = aSaveTime;
    j["coins"] = aCoins;
    j["unlockedContent"] = {"cloud_item"};
    return j.dump();
  };
  struct Case {
    const char* what;
    bool localFile;
    std::string cloud;
    // True when the cloud values replace the live ones. It is never true together with merged in
    // the rows below.
    bool applied;
    bool merged;
    // Set when a local file exists but cannot be read. Such a file must be treated like a missing
    // one, so even an old cloud copy is applied.
    bool damagedLocalFile = false;
  };
  // The local copy is saved at 12:00.
  std::vector<Case> cases{
      {"no local file", false, cloudDoc("other-device", "2026-01-01T00:00:00Z", 777), true, false},
      {"damaged local file kept aside", false, cloudDoc(device, "2026-01-01T00:00:00Z", 777), true, false, true},
      {"same device, cloud newer", true, cloudDoc(PersistentGameData::DeviceMark(device), "2026-06-01T12:00:01Z", 777), true, false},
      {"same device named plainly by an older copy, cloud newer", true, cloudDoc(device, "2026-06-01T12:00:01Z", 777), true, false},
      {"same device, cloud newer by a millisecond", true, cloudDoc(device, "2026-06-01T12:00:00.001Z", 777), true, false},
      {"same device, same time", true, cloudDoc(device, "2026-06-01T12:00:00.000Z", 777), false, false},
      {"same device, cloud older", true, cloudDoc(device, "2026-05-01T12:00:00Z", 777), false, false},
      {"same device, older general form", true, cloudDoc(device, "6/1/2026 11:59:00 AM", 777), false, false},
      {"other device", true, cloudDoc("other-device", "2027-01-01T00:00:00Z", 777), false, true},
      {"other device's mark", true, cloudDoc(PersistentGameData::DeviceMark("other-device"), "2027-01-01T00:00:00Z", 777), false, true},
  };
  for (const auto& c : cases) {
    Restart();
    engine::Files::DeleteFile(PersistentGameData::SaveFilePath());
    if (c.localFile) {
      auto* first = StartService();
      first->unlockedContent = {"local_item"};
      // Stamps the local copy with the fixture's clock, 12:00:00.000, the time that the rows are
      // measured against: 12:00:00.001 is newer, 12:00:00.000 is not.
      first->Save();
      Restart();
    }
    if (c.damagedLocalFile) WriteFile("{\"coins\": 12");
    PersistentGameData* data;
    {
      engine::ScopedLogCapture capture;
      data = StartService();
      // Compares against the flag instead of expecting true, so rows with an intact or absent
      // local file also prove that no read error was logged.
      EXPECT_EQ(capture.Contains(engine::LogType::Error, "could not be read"), c.damagedLocalFile) << c.what;
    }
    int mergedEvents = 0;
    // Added before the cloud save is set, since the merge event fires during that call.
    data->OnAccountMerged.AddListener([&] { ++mergedEvents; });
    uploads.clear();
    {
      engine::ScopedLogCapture capture;
      data->SetCloudSave(c.cloud);
      EXPECT_TRUE(capture.Contains("[Persistent Game Data] - Setting cloud save...")) << c.what;
      EXPECT_EQ(capture.Contains("[Peristent Game Data] - Device IDs inside the local and cloud save files do not match."),
                c.merged)
          << c.what;
    }
    ASSERT_TRUE(data->CloudFile()) << c.what;
    // Comparing two truth values checks both directions: applied rows must show 777, and the
    // others must not.
    EXPECT_EQ(data->coins.Value() == 777, c.applied) << c.what;
    EXPECT_EQ(data->unlockedContent == std::vector<std::string>{"cloud_item"}, c.applied) << c.what;
    EXPECT_EQ(data->MergedAccounts(), c.merged) << c.what;
    EXPECT_EQ(mergedEvents, c.merged ? 1 : 0) << c.what;
    if (c.applied) {
      EXPECT_TRUE(data->IsLoaded()) << c.what;
    }

    // The next save: uploaded in the normal state, local only while merged.
    data->capsulesCount = 5;
    data->MarkDirty();
    world->Frames(1);
    SaveReportsArrive();
    EXPECT_EQ(FileJson()["capsulesCount"], 5) << c.what;
    EXPECT_EQ(uploads.size(), c.merged ? 0u : 1u) << c.what;
  }
}

// Keys that a cloud copy lacks must leave the live values as they are, including keys inside the
// nested dance record.
TEST_F(SaveDataTest, PartialCloudCopyLeavesMissingFieldsAlone) {
  auto* data = StartService();
  data->coins.SetValue(640);
  data->unlockedContent = {"rosa"};
  data->userConsented = true;
  data->doruvEDedSaveData = {300, 4, true};
  data->hubVisits = 9;
  data->Save();
  Restart();
  engine::Files::DeleteFile(PersistentGameData::SaveFilePath());
  data = StartService();
  // The new service started without a file, so the values are set again by hand. They stand for
  // live state that the partial copy must not reset.
  data->coins.SetValue(640);
  data->unlockedContent = {"rosa"};
  data->userConsented = true;
  data->doruvEDedSaveData = {300, 4, true};
  // No local file: the cloud copy is applied, but it only carries two keys.
  data->SetCloudSave(std::string(R"({"capsulesCount":3,"saveFile_DanceData":{"highScore":450}})"));
  EXPECT_TRUE(data->IsLoaded());
  EXPECT_EQ(data->capsulesCount, 3);
  EXPECT_EQ(data->coins.Value(), 640);
  EXPECT_EQ(data->unlockedContent, std::vector<std::string>{"rosa"});
  EXPECT_TRUE(data->userConsented);
  // The nested record is updated key by key: highScore goes from 300 to 450, while the round 4 and
  // the login flag stay.
  EXPECT_EQ(data->doruvEDedSaveData, (DoruvEDed::DoruvEDedData{450, 4, true}));

  engine::ScopedLogCapture capture;
  data->SetCloudSave(std::string("not json"));
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "not a save document"));
  EXPECT_EQ(data->capsulesCount, 3);
}

TEST_F(SaveDataTest, ACloudValueThatIsNotASaveDocumentCountsAsNoCloudSave) {
  // What the back-end may hold under the save key besides a document: garbage, cut-off text, nothing,
  // or JSON of another kind.
  const char* values[] = {"not json", "{\"coins\": 12", "", "null", "[{\"coins\": 12}]", "\"text\"", "42"};
  for (bool localFile : {false, true}) {
    for (const char* value : values) {
      SCOPED_TRACE(std::string(localFile ? "local file, " : "no local file, ") + "cloud value '" + value + "'");
      Restart();
      engine::Files::DeleteFile(PersistentGameData::SaveFilePath());
      if (localFile) {
        auto* first = StartService();
        first->capsulesCount = 2;
        first->Save();
        Restart();
      }
      auto* data = StartService();
      // Taken before the call because the two passes differ: with a local file the service is
      // already loaded, without one it is not. The bad value must change neither.
      const bool loaded = data->IsLoaded();
      const int64_t coins = data->coins.Value();
      {
        engine::ScopedLogCapture capture;
        data->SetCloudSave(std::string(value));
        EXPECT_TRUE(capture.Contains(engine::LogType::Error, "not a save document"));
      }
      EXPECT_FALSE(data->CloudFile());
      EXPECT_FALSE(data->MergedAccounts());
      EXPECT_EQ(data->IsLoaded(), loaded);
      EXPECT_EQ(data->capsulesCount, localFile ? 2 : 0);
      EXPECT_EQ(data->coins.Value(), coins);
      // Saving goes on as before: the copy is still uploaded.
      uploads.clear();
      data->MarkDirty();
      world->Frames(1);
      SaveReportsArrive();
      // An upload shows that the rejected value did not put the service into the merged state,
      // where saves stay on the device.
      EXPECT_EQ(uploads.size(), 1u);
    }
  }
}

// Each case starts at reward index 1. The reset drops it to 0 only when the reward was claimed and
// a whole day was then missed. Entering on the following day, or never having claimed, keeps the
// index.
TEST_F(SaveDataTest, DailyResetFollowsTheServerDay) {
  auto* data = StartService();
  struct Case {
    const char* what;
    DateTime claimedResetDue;  // dailyResetTimestamp when the reward was claimed
    bool claimed;
    DateTime enter;
    int expectedIndex;
  };
  // Claimed on day 1 (the next reset due at midnight of day 2).
  std::vector<Case> cases{
      {"claim day 1, enter day 2 00:30", At(2026, 6, 2), true, At(2026, 6, 2, 0, 30), 1},
      {"claim day 1, skip day 2, enter day 3", At(2026, 6, 2), true, At(2026, 6, 3, 9, 0), 0},
      {"visit day 1 unclaimed, enter day 3", At(2026, 6, 2), false, At(2026, 6, 3, 9, 0), 1},
  };
  for (const auto& c : cases) {
    data->currentDailyReward = 1;
    data->dailyRewardClaimed = c.claimed;
    data->dailyResetTimestamp = c.claimedResetDue;
    data->capsulesCount = 0;
    data->dailyGiftDays.clear();  // each case is a player of its own
    // Moves the server clock to the moment of entry, which the reset reads through the hook.
    now = c.enter;
    int changed = 0;
    int id = data->OnDataChanged.AddListener([&] { ++changed; });
    {
      engine::ScopedLogCapture capture;
      data->DailyReset();
      EXPECT_TRUE(capture.Contains("[Persistent Game Data] - Performing daily reset")) << c.what;
    }
    // The listener refers to this pass's own counter, so it has to go before the next pass;
    // otherwise it would write to a variable that no longer exists.
    data->OnDataChanged.RemoveListener(id);
    EXPECT_EQ(data->currentDailyReward, c.expectedIndex) << c.what;
    // The next reset is counted from the day of entry, not from the missed one: entering on 3 June
    // at 09:00 makes it due on 4 June at 00:00.
    EXPECT_EQ(data->dailyResetTimestamp, DateOf(c.enter) + days{1}) << c.what;
    EXPECT_FALSE(data->dailyRewardClaimed) << c.what;
    EXPECT_EQ(data->capsulesCount, 2) << c.what;
    EXPECT_EQ(changed, 1) << c.what;
    // No frame has run since the reset, so the mark is still waiting for its end-of-frame save.
    EXPECT_TRUE(data->IsDirty()) << c.what;
  }
  data->dailyAdsWatched = 4;
  data->AdsReset();
  EXPECT_EQ(data->dailyAdsWatched, 0);
}

TEST_F(SaveDataTest, LaterCopiesOfTheServiceStandDown) {
  auto* first = StartService();
  auto* second = engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
  // One frame is enough for the second copy to remove itself, so its pointer must not be used
  // after this.
  world->Frames(1);
  EXPECT_EQ(PersistentGameData::Instance(), first);
  EXPECT_EQ(engine::FindObjectsOfType<PersistentGameData>().size(), 1u);
  (void)second;
  uploads.clear();
  first->MarkDirty();
  world->Frames(1);
  SaveReportsArrive();
  EXPECT_EQ(uploads.size(), 1u) << "one end-of-frame save, from the registered service only";
}

TEST_F(SaveDataTest, ServiceObjectCarriesItsDesignerValues) {
  // Skips StartService, which would overwrite the balance with 100, so the service's own constants
  // show through.
  auto* data = PersistentGameData::CreateServiceObject();
  world->Frames(1);
  EXPECT_EQ(PersistentGameData::Instance(), data);
  EXPECT_EQ(data->coins.Value(), PersistentGameData::kStartingCoins);
  EXPECT_EQ(data->coins.Max(), PersistentGameData::kMaxCoins);
  EXPECT_TRUE(engine::IsKeptOnLoad(&data->gameObject()));
}

TEST_F(SaveDataTest, TheSavedLanguageReachesTheLanguageService) {
  const std::string root = engine::MakeTempDirectory("pomzee-save-l10n");
  engine::Files::CreateDirectories(root + "/Localization");
  // The file read below selects Spanish, so the list has to allow that language for the manager to
  // switch to it.
  engine::Files::WriteAtomic(root + "/Localization/LocalizationConfig.json", std::string(R"({"allowedLanguages":[10,34,28]})"));
  LocalizationResources::SetRootForTests(root);
  // The real language hook; only the clock and the upload stay faked.
  PersistentGameData::ResetHooks();
  PersistentGameData::hooks().serverTime = [this] { return now; };
  PersistentGameData::hooks().uploadSave = [](const std::string&) {};

  WriteFile(R"({"selectedLanguageAbbreviation":"es"})");
  // Created ahead of the service so that a manager exists when the load passes the saved language
  // on.
  auto* localization = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  auto* data = StartService();
  EXPECT_EQ(data->selectedLanguage, SystemLanguage::Spanish);
  EXPECT_EQ(localization->CurrentLanguage(), SystemLanguage::Spanish);
  EXPECT_EQ(SavedLanguage(), SystemLanguage::Spanish);
  // The root is shared beyond this test, so it is changed back before the folder is deleted. The
  // checks above use EXPECT, so this cleanup runs even if one of them fails.
  LocalizationResources::SetRootForTests("");
  engine::Files::DeleteDirectory(root);
}

TEST_F(SaveDataTest, EveryAppSceneCarriesTheServiceAndTheFirstCopyStays) {
  CreateServiceObjects();
  world->Frames(1);
  auto* first = PersistentGameData::Instance();
  ASSERT_NE(first, nullptr);
  // Makes the first copy recognisable: a later copy that took over would hold the plain starting
  // balance, without the extra 5.
  first->coins.AddValue(5);
  CreateServiceObjects();  // the next scene's copies
  world->Frames(2);
  EXPECT_EQ(PersistentGameData::Instance(), first);
  EXPECT_EQ(engine::FindObjectsOfType<PersistentGameData>().size(), 1u);
  EXPECT_EQ(first->coins.Value(), PersistentGameData::kStartingCoins + 5);
}

// Uses TEST without the fixture, because the mark is computed from its argument alone and needs
// neither world nor hooks.
TEST(SaveDataDevice, TheMarkHidesTheIdentifierAndIsStable) {
  const std::string mark = PersistentGameData::DeviceMark("device-1");
  // The prefix "sha256:" takes 7 characters, and a 32-byte hash written as hex takes 64.
  ASSERT_EQ(mark.size(), 7u + 64u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(mark.rfind("sha256:", 0), 0u);
  EXPECT_EQ(mark.find_first_not_of("0123456789abcdef", 7), std::string::npos);
  EXPECT_EQ(mark.find("device-1"), std::string::npos);
  EXPECT_EQ(PersistentGameData::DeviceMark("device-1"), mark) << "the same every time";
  // Marking twice changes nothing, so a stored device value can be marked before comparing,
  // whether it is a plain identifier or already a mark.
  EXPECT_EQ(PersistentGameData::DeviceMark(mark), mark) << "a mark is not marked again";
  EXPECT_NE(PersistentGameData::DeviceMark("device-2"), mark);
  EXPECT_EQ(PersistentGameData::DeviceMark(""), "") << "a copy that names no device stays unnamed";
}
