/*
 * Keeps the player's progress in one live object and moves it to and from a JSON document on the
 * disk and in the cloud. A change marks the state dirty; EndOfFrame copies it into a SaveFile, a
 * writer thread stores the document, and FinishSave uploads it once it is on the disk. Loading
 * goes the other way: a record is filled from the live state, the document is laid over it, and
 * Read puts the result back. Start has to look for the local file before SetCloudSave runs,
 * because the choice between the two copies depends on it. The session, the clock and the upload
 * are reached through hooks that can be replaced.
 */
#include "playerdata/persistent_game_data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/sha256_hasher.h"
#include "core/utilities.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "localization/localization_manager.h"
#include "online/playfab_manager.h"
#include "playerdata/cloud_save_uploader.h"

namespace {

using Json = nlohmann::ordered_json;

const std::string kPrefix = "[Persistent Game Data] - ";

// The upload hook holds the uploader by shared pointer, so all saves go through the same one until
// the hooks are replaced. Each call here makes a new uploader.
PersistentGameData::Hooks DefaultHooks() {
  PersistentGameData::Hooks h;
  h.serverTime = [] { return ToDateTime(Tessaro::PlayFab::PlayFabManager::ServerTime()); };
  h.playerId = [] { return Tessaro::PlayFab::PlayFabManager::CurrentUser().ID(); };
  auto uploader = std::make_shared<CloudSaveUploader>([](const std::string& aJson, CloudSaveUploader::Done aDone) {
    using Tessaro::PlayFab::PlayFabManager;
    PlayFabManager::SetUserData(
        PersistentGameData::PLAYFAB_SAVE_KEY, aJson, [aDone](const auto&) { aDone(true, ""); },
        [aDone](const Tessaro::PlayFab::PlayFabError& aError) { aDone(false, aError.GenerateErrorReport()); });
  });
  h.uploadSave = [uploader](const std::string& aJson) {
    // Without a session the back-end call would only log a refusal on every save.
    if (!Tessaro::PlayFab::PlayFabManager::IsLoggedIn()) return;
    uploader->Upload(aJson);
  };
  h.setCurrentLanguage = [](SystemLanguage aLanguage) {
    if (auto* localization = LocalizationManager::Instance()) localization->SetCurrentLanguage(aLanguage);
  };
  return h;
}

// Without a clock hook the device's UTC time stands in, so the daily logic then follows the device
// clock.
DateTime ServerNow() {
  auto& clock = PersistentGameData::hooks().serverTime;
  return clock ? clock() : UtcNow();
}

// For counts that make no sense below zero: a stored -3 becomes 0 with a warning, and the rest of
// the save is still used.
int NotNegative(int aValue, const char* aKey) {
  if (aValue >= 0) return aValue;
  engine::Log::Warning(kPrefix + "The save holds " + std::to_string(aValue) + " for " + aKey + "; 0 is used.");
  return 0;
}

// Readers of one key each: a key that is missing or holds another type leaves the field as it was.
void ReadString(const Json& aJson, const char* aKey, std::string& aField) {
  auto it = aJson.find(aKey);
  if (it != aJson.end() && it->is_string()) aField = it->get<std::string>();
}

void ReadBool(const Json& aJson, const char* aKey, bool& aField) {
  auto it = aJson.find(aKey);
  if (it != aJson.end() && it->is_boolean()) aField = it->get<bool>();
}

// Returns false and leaves aOut alone when the key is missing or is not a number. A number outside
// the limits is moved to the nearer one, so 3000000000 read as an int becomes 2147483647, and a
// fraction is cut, so 2.9 gives 2.
bool ReadInteger(const Json& aJson, const char* aKey, int64_t aMin, int64_t aMax, int64_t& aOut) {
  auto it = aJson.find(aKey);
  if (it == aJson.end() || !it->is_number()) return false;
  // Tested first because the library also counts unsigned numbers as integers, and reading one
  // above the int64 range as signed would turn it negative. Such a number cannot be below aMin as
  // long as callers pass an aMin of 0 or less, as they do here.
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    aOut = u > static_cast<uint64_t>(aMax) ? aMax : static_cast<int64_t>(u);
  } else if (it->is_number_integer()) {
    aOut = std::clamp(it->get<int64_t>(), aMin, aMax);
  } else {
    double d = it->get<double>();
    if (!std::isfinite(d)) return false;
    // Compared, not clamped and cast: the largest int64 is not a double, and casting the double
    // next to it (2^63) is undefined.
    if (d >= static_cast<double>(aMax)) {
      aOut = aMax;
    } else if (d <= static_cast<double>(aMin)) {
      aOut = aMin;
    } else {
      aOut = static_cast<int64_t>(d);
    }
  }
  return true;
}

void ReadInt(const Json& aJson, const char* aKey, int& aField) {
  int64_t value;
  if (ReadInteger(aJson, aKey, INT_MIN, INT_MAX, value)) aField = static_cast<int>(value);
}

// A key that is there replaces the whole list, so an empty array empties it; entries that are not
// strings are dropped one by one.
void ReadStrings(const Json& aJson, const char* aKey, std::vector<std::string>& aField) {
  auto it = aJson.find(aKey);
  if (it == aJson.end() || !it->is_array()) return;
  aField.clear();
  for (const auto& item : *it)
    if (item.is_string()) aField.push_back(item.get<std::string>());
}

// Keeps an unreadable save file next to the real one instead of deleting it.
void KeepAside(const std::string& aPath) {
  // Tries ".bad", then ".bad2", ".bad3" and so on up to ".bad99", so that earlier files set aside
  // keep their names.
  std::string aside = aPath + ".bad";
  for (int n = 2; engine::Files::Exists(aside) && n < 100; ++n) aside = aPath + ".bad" + std::to_string(n);
  if (engine::Files::Rename(aPath, aside))
    engine::Log::Error(kPrefix + "The save file could not be read; it was kept as " + aside +
                       " and the game goes on without it.");
  else
    engine::Log::Error(kPrefix + "The save file could not be read and could not be moved aside: " + aPath);
}

}  // namespace

// --- SaveFile -----------------------------------------------------------------------------------

void PersistentGameData::SaveFile::Write(PersistentGameData& aData, std::optional<DateTime> lSaveTime) {
  // The mark is a hash, and the identifier does not change while the app runs: it is worked out once.
  static std::string markedId, mark;
  // An empty identifier leaves the mark empty, and it is then worked out again at each call, which
  // costs little because DeviceMark returns at once. These statics are shared by all records, so
  // Write belongs on the main thread; the writer thread calls only ToJson.
  if (mark.empty() || markedId != engine::Application::DeviceUniqueIdentifier()) {
    markedId = engine::Application::DeviceUniqueIdentifier();
    mark = DeviceMark(markedId);
  }
  deviceId = mark;
  // "NO_ID" is written only when no hook is set; with a hook, its result is stored as it comes.
  playerId = hooks().playerId ? hooks().playerId() : "NO_ID";
  versionId = engine::Application::Version();
  saveTime = FormatDateTime(lSaveTime ? *lSaveTime : ServerNow());

  coins = aData.coins.Value();
  capsulesCount = aData.capsulesCount;
  dailyResetTimestamp = FormatDateTime(aData.dailyResetTimestamp);
  adsSessionResetTimestamp = FormatDateTime(aData.adsSessionResetTimestamp);
  dailyAdsWatched = aData.dailyAdsWatched;
  currentDailyReward = aData.currentDailyReward;
  dailyRewardClaimed = aData.dailyRewardClaimed;
  readyForPushNotifications = aData.readyForPushNotifications;
  pushRegistered = aData.registeredPush;
  saveHasCompletedRecordingTutorial = aData.hasCompletedRecordingTutorial;
  saveHasCompletedBoutiqueTutorial = aData.hasCompletedBoutiqueTutorial;
  saveHasCompletedFTUEEnteredRecording = aData.hasCompletedFTUEEnterRecording;
  saveHasCompletedFTUEEnteredCapsuleOpen = aData.hasCompletedFTUEEnterCapsuleOpen;
  saveFile_DanceData = aData.doruvEDedSaveData;
  warningNotificationId = aData.warningNotificationId;
  userConsented = aData.userConsented;
  hasOpenedArcadeBefore = aData.hasOpenedArcadeBefore;
  hubVisits = aData.hubVisits;
  dailyGiftDays = aData.dailyGiftDays;

  // This changes the live state as well as the record: default items the player lacks are added to
  // aData, so the document and the running game list the same content.
  for (const auto& id : aData.defaultContent)
    if (std::find(aData.unlockedContent.begin(), aData.unlockedContent.end(), id) == aData.unlockedContent.end())
      aData.unlockedContent.push_back(id);
  unlockedContent = aData.unlockedContent;
  viewedMarketingMessages = aData.viewedMarketingMessages;
  selectedLanguageAbbreviation = Utilities::GetAbbreviationFromLanguage(aData.selectedLanguage);
}

// Copies the record into the live state and repairs it on the way. The device, player and version
// fields are not copied; they only describe where the document came from.
void PersistentGameData::SaveFile::Read(PersistentGameData& aData) const {
  // The range is tested before the cast because the record holds coins as 64 bits: 4294967297 cast
  // to int would usually come out as 1 and pass for a valid balance.
  if (coins < INT_MIN || coins > INT_MAX || !aData.coins.SetValue(static_cast<int>(coins)))
    engine::Log::Warning(kPrefix + "The save's coin value " + std::to_string(coins) +
                         " is outside the allowed range; the balance stays at " + std::to_string(aData.coins.Value()) +
                         ".");
  aData.capsulesCount = NotNegative(capsulesCount, "capsulesCount");
  aData.readyForPushNotifications = readyForPushNotifications;
  aData.registeredPush = pushRegistered;
  aData.currentDailyReward = NotNegative(currentDailyReward, "currentDailyReward");
  aData.dailyRewardClaimed = dailyRewardClaimed;
  aData.hasCompletedRecordingTutorial = saveHasCompletedRecordingTutorial;
  aData.hasCompletedBoutiqueTutorial = saveHasCompletedBoutiqueTutorial;
  aData.hasCompletedFTUEEnterRecording = saveHasCompletedFTUEEnteredRecording;
  aData.hasCompletedFTUEEnterCapsuleOpen = saveHasCompletedFTUEEnteredCapsuleOpen;
  aData.warningNotificationId = warningNotificationId;
  aData.doruvEDedSaveData = saveFile_DanceData;
  aData.userConsented = userConsented;
  aData.hasOpenedArcadeBefore = hasOpenedArcadeBefore;
  aData.hubVisits = NotNegative(hubVisits, "hubVisits");
  aData.dailyGiftDays = dailyGiftDays;
  // DailyReset searches this list by halves, so it must be sorted. Duplicates go before the trim
  // so that they take no room, and the trim keeps the latest days.
  std::sort(aData.dailyGiftDays.begin(), aData.dailyGiftDays.end());
  aData.dailyGiftDays.erase(std::unique(aData.dailyGiftDays.begin(), aData.dailyGiftDays.end()), aData.dailyGiftDays.end());
  if (aData.dailyGiftDays.size() > kMaxDailyGiftDays)
    aData.dailyGiftDays.erase(aData.dailyGiftDays.begin(), aData.dailyGiftDays.end() - kMaxDailyGiftDays);

  aData.unlockedContent = unlockedContent;
  // Done again on loading, because a save from before an item became default content does not list
  // it.
  for (const auto& id : aData.defaultContent)
    if (std::find(aData.unlockedContent.begin(), aData.unlockedContent.end(), id) == aData.unlockedContent.end())
      aData.unlockedContent.push_back(id);
  aData.viewedMarketingMessages = viewedMarketingMessages;

  aData.selectedLanguage = Utilities::GetLanguageFromAbbreviation(selectedLanguageAbbreviation);
  if (hooks().setCurrentLanguage) hooks().setCurrentLanguage(aData.selectedLanguage);

  // A time that cannot be read becomes the earliest one, so it counts as long past and does not
  // stop the load.
  aData.dailyResetTimestamp = ParseDateTimeOrEarliest(dailyResetTimestamp);
  aData.adsSessionResetTimestamp = ParseDateTimeOrEarliest(adsSessionResetTimestamp);
  aData.saveFileTime = ParseDateTimeOrEarliest(saveTime);
  aData.dailyAdsWatched = NotNegative(dailyAdsWatched, "dailyAdsWatched");

  const DateTime now = UtcNow();
  const DateTime server = ServerNow();
  engine::Log::Info("Now UTC: " + ShortDate(now) + "::" + ShortTime(now));
  engine::Log::Info("PF Server time: " + ShortDate(server) + "::" + ShortTime(server));
  engine::Log::Info("last daily: " + ShortDate(aData.dailyResetTimestamp) + "::" + ShortTime(aData.dailyResetTimestamp));
}

std::string PersistentGameData::SaveFile::ToJson() const {
  Json j;
  j["deviceId"] = deviceId;
  j["playerId"] = playerId;
  j["versionId"] = versionId;
  j["saveTime"] = saveTime;
  j["coins"] = coins;
  j["capsulesCount"] = capsulesCount;
  j["dailyResetTimestamp"] = dailyResetTimestamp;
  j["adsSessionResetTimestamp"] = adsSessionResetTimestamp;
  j["dailyAdsWatched"] = dailyAdsWatched;
  j["currentDailyReward"] = currentDailyReward;
  j["dailyRewardClaimed"] = dailyRewardClaimed;
  j["readyForPushNotifications"] = readyForPushNotifications;
  j["pushRegistered"] = pushRegistered;
  j["saveHasCompletedRecordingTutorial"] = saveHasCompletedRecordingTutorial;
  j["saveHasCompletedBoutiqueTutorial"] = saveHasCompletedBoutiqueTutorial;
  j["saveHasCompletedFTUEEnteredRecording"] = saveHasCompletedFTUEEnteredRecording;
  j["saveHasCompletedFTUEEnteredCapsuleOpen"] = saveHasCompletedFTUEEnteredCapsuleOpen;
  j["unlockedContent"] = unlockedContent;
  j["selectedLanguageAbbreviation"] = selectedLanguageAbbreviation;
  j["warningNotificationId"] = warningNotificationId;
  j["viewedMarketingMessages"] = viewedMarketingMessages;
  Json dance;
  dance["highScore"] = saveFile_DanceData.highScore;
  dance["highestRound"] = saveFile_DanceData.highestRound;
  dance["hasFirstLoggedIn"] = saveFile_DanceData.hasFirstLoggedIn;
  j["saveFile_DanceData"] = std::move(dance);
  j["userConsented"] = userConsented;
  j["hasOpenedArcadeBefore"] = hasOpenedArcadeBefore;
  j["hubVisits"] = hubVisits;
  j["dailyGiftDays"] = dailyGiftDays;
  // Written on one line. Text that is not valid UTF-8 gets replacement characters; the library's
  // default would throw, and here that could happen on the writer thread.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Changes only the fields whose keys are present with a fitting type; the others keep what the
// caller put there, be it defaults or the live state. On false nothing has been changed, because
// the document is parsed and tested before the first field is read.
bool PersistentGameData::SaveFile::OverlayJson(const std::string& aJson) {
  Json j = Json::parse(aJson, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  ReadString(j, "deviceId", deviceId);
  ReadString(j, "playerId", playerId);
  ReadString(j, "versionId", versionId);
  ReadString(j, "saveTime", saveTime);
  // The result is not needed: on failure the coins keep the value they had. Limits are left to
  // Read, which knows the allowed balance.
  ReadInteger(j, "coins", INT64_MIN, INT64_MAX, coins);
  ReadInt(j, "capsulesCount", capsulesCount);
  ReadString(j, "dailyResetTimestamp", dailyResetTimestamp);
  ReadString(j, "adsSessionResetTimestamp", adsSessionResetTimestamp);
  ReadInt(j, "dailyAdsWatched", dailyAdsWatched);
  ReadInt(j, "currentDailyReward", currentDailyReward);
  ReadBool(j, "dailyRewardClaimed", dailyRewardClaimed);
  ReadBool(j, "readyForPushNotifications", readyForPushNotifications);
  ReadBool(j, "pushRegistered", pushRegistered);
  ReadBool(j, "saveHasCompletedRecordingTutorial", saveHasCompletedRecordingTutorial);
  ReadBool(j, "saveHasCompletedBoutiqueTutorial", saveHasCompletedBoutiqueTutorial);
  ReadBool(j, "saveHasCompletedFTUEEnteredRecording", saveHasCompletedFTUEEnteredRecording);
  ReadBool(j, "saveHasCompletedFTUEEnteredCapsuleOpen", saveHasCompletedFTUEEnteredCapsuleOpen);
  ReadStrings(j, "unlockedContent", unlockedContent);
  ReadString(j, "selectedLanguageAbbreviation", selectedLanguageAbbreviation);
  ReadString(j, "warningNotificationId", warningNotificationId);
  ReadStrings(j, "viewedMarketingMessages", viewedMarketingMessages);
  auto dance = j.find("saveFile_DanceData");
  if (dance != j.end() && dance->is_object()) {
    ReadInt(*dance, "highScore", saveFile_DanceData.highScore);
    ReadInt(*dance, "highestRound", saveFile_DanceData.highestRound);
    ReadBool(*dance, "hasFirstLoggedIn", saveFile_DanceData.hasFirstLoggedIn);
  }
  ReadBool(j, "userConsented", userConsented);
  ReadBool(j, "hasOpenedArcadeBefore", hasOpenedArcadeBefore);
  ReadInt(j, "hubVisits", hubVisits);
  auto giftDays = j.find("dailyGiftDays");
  if (giftDays != j.end() && giftDays->is_array()) {
    // Collecting stops at four times kMaxDailyGiftDays, which bounds the work for an overlong
    // list. Order and duplicates do not matter yet, as Read sorts and trims.
    dailyGiftDays.clear();
    for (const auto& day : *giftDays)
      if (day.is_number_integer() && dailyGiftDays.size() < 4 * kMaxDailyGiftDays) {
        int64_t value = day.get<int64_t>();
        if (value >= INT_MIN && value <= INT_MAX) dailyGiftDays.push_back(static_cast<int>(value));
      }
  }
  return true;
}

// Starts from the record's own defaults, unlike SetLocalSave and SetCloudSave, which fill the gaps
// from the live state.
std::optional<PersistentGameData::SaveFile> PersistentGameData::SaveFile::FromJson(const std::string& aJson) {
  SaveFile record;
  if (!record.OverlayJson(aJson)) return std::nullopt;
  return record;
}

// --- the service ----------------------------------------------------------------------------------

PersistentGameData::Hooks& PersistentGameData::hooks() {
  static Hooks current = DefaultHooks();
  return current;
}

void PersistentGameData::ResetHooks() { hooks() = DefaultHooks(); }

DateTime PersistentGameData::ServerTimeNow() { return ServerNow(); }

PersistentGameData* PersistentGameData::CreateServiceObject() {
  engine::ConstructionScope scope;
  auto* data = engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
  // The coin limits and the default content must be set before a save is read: Read checks the
  // balance against the limits and adds default items that the save lacks.
  data->coins.value = kStartingCoins;
  data->coins.minValue = 0;
  data->coins.maxValue = kMaxCoins;
  data->moviesWatchesBeforeAd = 3;
  data->defaultContent = ShippedDefaultContent();
  return data;
}

std::vector<std::string> PersistentGameData::ShippedDefaultContent() {
  const std::string path = engine::Files::Join(engine::Application::ShippedDataPath(), "content_settings.json");
  auto text = engine::Files::ReadText(path);
  // A file that is not there gives a null value and a broken one a discarded value. Neither is an
  // object, so the one test below covers both.
  auto j = text ? Json::parse(*text, nullptr, false) : Json();
  std::vector<std::string> guids;
  if (!j.is_object() || !j.contains("defaultContent") || !j["defaultContent"].is_array()) {
    engine::Log::Warning(kPrefix + "The content settings " + path + " name no default content; only unlocked items are offered.");
    return guids;
  }
  for (const auto& guid : j["defaultContent"])
    if (guid.is_string() && !guid.get<std::string>().empty()) guids.push_back(guid.get<std::string>());
  return guids;
}

// Turns a device identifier into "sha256:" and 64 hex digits. An empty text or one that already
// has the prefix comes back as it is, so marking twice changes nothing and a save that still holds
// a plain identifier can be compared with a marked one.
std::string PersistentGameData::DeviceMark(const std::string& aDeviceId) {
  static const std::string kMarkPrefix = "sha256:";
  if (aDeviceId.empty() || aDeviceId.rfind(kMarkPrefix, 0) == 0) return aDeviceId;
  // This text is part of every stored mark. Changing it would make existing saves look as if they
  // came from another device.
  const std::string salted = "pomzee-save-device:" + aDeviceId;
  const Sha256Hasher::Digest digest = Sha256Hasher().Hash(salted.data(), salted.size());
  static const char kHex[] = "0123456789abcdef";
  std::string mark = kMarkPrefix;
  for (uint8_t byte : digest) {
    // High half first: the byte 0x2f adds "2" and then "f".
    mark += kHex[byte >> 4];
    mark += kHex[byte & 15];
  }
  return mark;
}

std::string PersistentGameData::SaveFilePath() { return engine::Application::PersistentDataPath() + "/" + FILE_NAME; }

void PersistentGameData::SetMergedAccounts(bool aMerged) {
  // The event is raised only on the step from false to true, and after the field is set, so
  // listeners already see the new value. Repeating true raises nothing.
  bool becameMerged = aMerged && !mergedAccounts;
  mergedAccounts = aMerged;
  if (becameMerged) OnAccountMerged.Invoke();
}

void PersistentGameData::Awake() {
  Singleton<PersistentGameData>::Awake();
  // A duplicate object must not save, and a second Awake must not add a second end-of-frame step.
  if (Instance() != this || endOfFrameSystem != 0) return;
  // After every other per-frame step of the frame, so every change made in it is in the one write.
  endOfFrameSystem = engine::Engine::AddSystem(engine::FramePhase::EndOfFrame, [this] { EndOfFrame(); });
}

void PersistentGameData::Start() {
  // Added before the load below, so a change event raised while the save is read reaches it too.
  coins.OnValueChanged.AddListener(engine::OwnerToken(this), [this] {
    OnDataChanged.Invoke();
    MarkDirty();
  });
  SetLocalSave();
  // Without a local file isLoaded is left alone here; a cloud save that arrives later sets it
  // through SetCloudSave.
  if (localFile) {
    localFile->Read(*this);
    isLoaded = true;
  }
}

void PersistentGameData::OnDestroy() {
  // The registered step holds a bare pointer to this object, so it has to go before the object
  // does.
  if (endOfFrameSystem != 0) {
    engine::Engine::RemoveSystem(endOfFrameSystem);
    endOfFrameSystem = 0;
  }
  Singleton<PersistentGameData>::OnDestroy();
}

void PersistentGameData::OnApplicationPause(bool aPaused) {
  if (!aPaused) return;
  // The app may be ended in the background: the save on its way to the disk lands first; a save
  // that failed (a full disk), changes not yet handed over, or a save whose result has not come
  // back yet are then written again at once.
  engine::Files::FlushBackgroundWrites();
  if (isDirty || lastSaveFailed || queuedSave > finishedSave) {
    // Cleared before the save so that EndOfFrame does not write the same state once more.
    isDirty = false;
    Save();
  }
}

void PersistentGameData::OnApplicationQuit() { OnApplicationPause(true); }

void PersistentGameData::EndOfFrame() {
  if (!isDirty) return;
  // Cleared before the copy is made, so a change marked after this point gets a save of its own in
  // the next frame.
  isDirty = false;
  // The document is made here, from this frame's state; the file-writer thread replaces the file
  // (temporary file, flush, rename), and the upload follows once the file holds it.
  SaveFile record;
  record.Write(*this);
  // Read back from the record's text, so it holds the time that loading this document would give.
  saveFileTime = ParseDateTimeOrEarliest(record.saveTime);
  // The result may come after this object is gone; the reference is then empty and the result is
  // dropped.
  engine::Ref<PersistentGameData> self(this);
  uint64_t serial = ++queuedSave;
  // The record is this frame's copy of the state, so the writer thread can turn it into the document;
  // a save replaced by a newer one before the writer reached it is never serialised.
  engine::Files::WriteAtomicInBackground(
      SaveFilePath(), [record = std::move(record)] { return record.ToJson(); },
      [self, serial](bool aWritten, const std::string& aJson) {
        if (auto* data = self.get()) data->FinishSave(serial, aWritten, aJson);
      });
}

// Both kinds of save end here, ordered by serial number. If save 5 is still on its way when a
// pause writes save 6, finishedSave becomes 6 and the late result of 5 is ignored, so it neither
// uploads older state nor changes lastSaveFailed.
void PersistentGameData::FinishSave(uint64_t aSerial, bool aWritten, const std::string& aJson) {
  // A later save that already finished (a synchronous one) holds newer state: this result is old.
  if (aSerial <= finishedSave) return;
  finishedSave = aSerial;
  if (!aWritten) {
    // The previous file is still whole (the write goes to a temporary file first); uploading a state
    // that is not stored here could make the cloud copy win over it later.
    engine::Log::Error(kPrefix + "The save file could not be written; the previous save is kept and nothing was uploaded.");
    // Read at the next pause, which then writes the state again even when nothing has changed
    // since.
    lastSaveFailed = true;
    return;
  }
  lastSaveFailed = false;
  // While accounts are merged the file is still written but the cloud copy is left alone, so
  // neither copy is overwritten in the cloud by a save from this device.
  if (!mergedAccounts) Upload(aJson);
}

// Writes on the calling thread and returns whether the file was stored, unlike EndOfFrame, which
// hands the work to the writer. A given lSaveTime replaces the server's time in the document.
bool PersistentGameData::Save(std::optional<DateTime> lSaveTime) {
  SaveFile record;
  record.Write(*this, lSaveTime);
  saveFileTime = ParseDateTimeOrEarliest(record.saveTime);
  const std::string json = record.ToJson();
  bool written = engine::Files::WriteAtomic(SaveFilePath(), json);
  // Taking a new serial makes any background save still waiting for its result count as old.
  FinishSave(++queuedSave, written, json);
  return written;
}

void PersistentGameData::Upload(const std::string& aJson) {
  if (hooks().uploadSave) hooks().uploadSave(aJson);
}

// Goes back to the document found by SetLocalSave; without one nothing changes, and isLoaded does
// not either.
void PersistentGameData::LoadLocalSave() {
  if (!localFile) return;
  localFile->Read(*this);
  isLoaded = true;
}

void PersistentGameData::LoadCloudSave() {
  if (!cloudFile) return;
  ApplyCloud();
  isLoaded = true;
}

void PersistentGameData::ApplyCloud() {
  // Overlaid onto the live state as it is now, so keys the cloud copy lacks keep their values.
  SaveFile record;
  record.Write(*this);
  // SetCloudSave has already parsed this text once; should it fail here, the record made at that
  // time is used.
  if (!record.OverlayJson(cloudJson)) record = *cloudFile;
  record.Read(*this);
}

void PersistentGameData::SetLocalSave() {
  localFile.reset();
  const std::string path = SaveFilePath();
  if (!engine::Files::Exists(path)) return;
  SaveFile record;
  // Gives values to keys the file lacks. A file without a device identifier therefore counts as
  // this device's, and one without a save time as saved now; SetCloudSave treats the cloud copy
  // the opposite way.
  record.Write(*this);
  auto text = engine::Files::ReadText(path);
  if (!text || !record.OverlayJson(*text)) {
    KeepAside(path);
    return;
  }
  localFile = std::move(record);
}

void PersistentGameData::SetCloudSave(const std::string& aJson) {
  // Missing keys are filled from the live state, except the device and the save time: a copy that
  // does not say where and when it was made is taken as neither this device's nor newer.
  engine::Log::Info(kPrefix + "Setting cloud save...");
  SaveFile record;
  record.Write(*this);
  record.deviceId.clear();
  record.saveTime.clear();
  if (!record.OverlayJson(aJson)) {
    engine::Log::Error(kPrefix + "The cloud save is not a save document; the local state stays.");
    return;
  }
  cloudJson = aJson;
  // Stored before any decision, so LoadCloudSave can still apply it later when the local state is
  // kept for now.
  cloudFile = std::move(record);
  if (!localFile) {
    engine::Log::Info(kPrefix + "Loading cloud save.");
    LoadCloudSave();
    return;
  }
  engine::Log::Info(kPrefix + "Local file found.");
  // Both sides are marked, so a plain identifier in one file matches its hashed form in the other.
  // On a mismatch neither copy is loaded: OnAccountMerged is raised, and both stay ready for
  // LoadLocalSave or LoadCloudSave.
  if (DeviceMark(localFile->deviceId) != DeviceMark(cloudFile->deviceId)) {
    engine::Log::Warning("[Peristent Game Data] - Device IDs inside the local and cloud save files do not match.");
    SetMergedAccounts(true);
    return;
  }
  const DateTime cloudTime = ParseDateTimeOrEarliest(cloudFile->saveTime);
  const DateTime localTime = ParseDateTimeOrEarliest(localFile->saveTime);
  engine::Log::Info(kPrefix + "Cloud Save Time - " + FormatDateTime(cloudTime));
  engine::Log::Info(kPrefix + "Local Save Time - " + FormatDateTime(localTime));
  // Only a strictly newer cloud copy wins. With equal times the local state stays, and a cloud
  // copy without a save time has the earliest time and so cannot win.
  if (cloudTime > localTime) {
    engine::Log::Info(kPrefix + "Loading cloud save.");
    LoadCloudSave();
  }
}

// Goes through the text so that both forms follow the same path. ToJson writes every key, so
// nothing is filled in from the live state.
void PersistentGameData::SetCloudSave(const SaveFile& aFile) { SetCloudSave(aFile.ToJson()); }

// Whole days since 1 January 1970, rounded down, so every time within one UTC day gives the same
// number: any hour of 1 January 2024 gives 19723.
int PersistentGameData::DayNumber(DateTime aTime) {
  return static_cast<int>(std::chrono::floor<std::chrono::days>(aTime).time_since_epoch().count());
}

// Does not test whether a reset is due; that is up to the caller. What it does ensure is that a
// day listed in dailyGiftDays gives its capsules once.
void PersistentGameData::DailyReset() {
  using std::chrono::days;
  const DateTime now = ServerNow();
  engine::Log::Info(kPrefix + "Performing daily reset");
  engine::Log::Info(kPrefix + "Daily Reward Time Comparison | Max Time = '" + ShortDate(DateOf(saveFileTime) + days{2}) +
                    " (Claimed Reward Previously: " + (dailyRewardClaimed ? "True" : "False") + ")' | Current Time = '" +
                    FormatDateTime(now) + "'");
  const int today = DayNumber(now);
  if (std::binary_search(dailyGiftDays.begin(), dailyGiftDays.end(), today)) {
    // Only a clock moved back and forward again comes here (the server's or, offline, the
    // device's): the day was paid, so only the next reset time moves.
    engine::Log::Warning(kPrefix + "The daily reset of " + ShortDate(now) +
                         " has run before; the clock was moved. No second gift is given.");
    dailyResetTimestamp = DateOf(now) + days{1};
    MarkDirty();
    return;
  }
  // The stored time is the midnight after the last reset. For a reset on the 10th that is the 11th
  // at 00:00, and one day more is the 12th: a login on the 11th keeps currentDailyReward, one at
  // 09:00 on the 12th sets it to 0. An unclaimed gift leaves it as it is.
  if (DateOf(dailyResetTimestamp + days{1}) < now && dailyRewardClaimed) {
    engine::Log::Info(kPrefix + "User has missed a daily reward login. Resetting...");
    currentDailyReward = 0;
  }
  dailyResetTimestamp = DateOf(now) + days{1};
  dailyRewardClaimed = false;
  // Inserted in its place, not at the end, because a clock set back can bring an earlier day and
  // the search above needs the list sorted.
  dailyGiftDays.insert(std::upper_bound(dailyGiftDays.begin(), dailyGiftDays.end(), today), today);
  if (dailyGiftDays.size() > kMaxDailyGiftDays)
    dailyGiftDays.erase(dailyGiftDays.begin(), dailyGiftDays.end() - kMaxDailyGiftDays);
  // Stops at INT_MAX: adding 2 to a count of INT_MAX - 1 would overflow, which is undefined for
  // int.
  capsulesCount = capsulesCount > INT_MAX - 2 ? INT_MAX : capsulesCount + 2;
  OnDataChanged.Invoke();
  MarkDirty();
}

// Resets only the counter; adsSessionResetTimestamp is not moved and OnDataChanged is not raised.
void PersistentGameData::AdsReset() {
  dailyAdsWatched = 0;
  MarkDirty();
}
