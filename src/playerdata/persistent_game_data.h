// PersistentGameData: the one holder of the player's persistent state (coins, capsules, daily-reward
// progress, tutorial and first-run flags, unlocked content, language, consent, notification state and
// a few counters). A Singleton service that survives scene changes.
//
// Other code changes the public fields directly and calls MarkDirty(); at the end of that frame the
// whole state is written as one compact JSON document (the SaveFile record, keys in a fixed order) to
// "savefile.kvd" in the persistent data folder, and uploaded as the back-end user data "Save" unless
// the local and cloud copies belong to different devices (MergedAccounts). Any number of MarkDirty
// calls in a frame give one write. The local file is read on the service's first frame; the cloud
// copy arrives with the login (SetCloudSave) and is compared by device and by save time.
//
// The rules people trip over:
// - A record applied onto the live state (local or cloud) changes only the keys it carries; missing
//   keys leave the fields as they were.
// - The file is replaced atomically. A write that fails is logged, returns false, and nothing is
//   uploaded; a file that cannot be read is kept aside as "savefile.kvd.bad" and the app goes on from
//   the defaults (or the cloud copy).
// - Date-times are written in one culture-independent form (core/date_time.h); an unreadable one
//   reads as the earliest date-time, which makes the next hub visit run the resets.
// - The end-of-frame save is written by the engine's file-writer thread (Files::WriteAtomicInBackground):
//   the frame pays for copying its state into a SaveFile record only; the writer thread turns the
//   record into the document and replaces the file, and the upload of that document follows at the
//   start of a later frame once the file holds it. Save() and the save on leaving the foreground
//   write synchronously; every read of the file in the app waits for a write on its way.
// Main thread only; reads are synchronous.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/singleton.h"
#include "core/system_language.h"
#include "engine/events.h"
#include "playerdata/doruv_eded_data.h"
#include "playerdata/virtual_currency.h"

class PersistentGameData : public Singleton<PersistentGameData> {
 public:
  static constexpr const char* FILE_NAME = "savefile.kvd";
  static constexpr const char* PLAYFAB_SAVE_KEY = "Save";

  // The saved record; its fields, in this order, are the keys of the JSON document.
  class SaveFile {
   public:
    // Which device wrote the copy, as DeviceMark gives it; older files hold the identifier itself.
    std::string deviceId;
    std::string playerId;
    std::string versionId;
    std::string saveTime;
    // Wider than the currency so that a stored value out of its range is seen and refused.
    int64_t coins = 0;
    int capsulesCount = 0;
    std::string dailyResetTimestamp;
    std::string adsSessionResetTimestamp;
    int dailyAdsWatched = 0;
    int currentDailyReward = 0;
    bool dailyRewardClaimed = false;
    bool readyForPushNotifications = false;
    bool pushRegistered = false;
    bool saveHasCompletedRecordingTutorial = false;
    bool saveHasCompletedBoutiqueTutorial = false;
    bool saveHasCompletedFTUEEnteredRecording = false;
    bool saveHasCompletedFTUEEnteredCapsuleOpen = false;
    std::vector<std::string> unlockedContent;
    std::string selectedLanguageAbbreviation;
    std::string warningNotificationId;
    std::vector<std::string> viewedMarketingMessages;
    DoruvEDed::DoruvEDedData saveFile_DanceData;
    bool userConsented = false;
    bool hasOpenedArcadeBefore = false;
    int hubVisits = 0;
    std::vector<int> dailyGiftDays;

    // Fills the record from the live state; saveTime is lSaveTime, else the server time. Merges
    // defaultContent into the live unlockedContent first (the live list changes too).
    void Write(PersistentGameData& aData, std::optional<DateTime> lSaveTime = std::nullopt);
    // Applies the record to the live state. Counts and indices below zero are taken as zero.
    void Read(PersistentGameData& aData) const;

    // The compact JSON document (UTF-8; invalid bytes in texts are replaced).
    std::string ToJson() const;
    // Replaces the fields whose keys the JSON object carries; unknown keys and values of the wrong
    // type are skipped. False (record unchanged) when the text is not a JSON object.
    bool OverlayJson(const std::string& aJson);
    // A record of defaults overlaid with the document; none when it is not a JSON object.
    static std::optional<SaveFile> FromJson(const std::string& aJson);
  };

  // What the service asks of the outside: the clock, the player, the upload and the language
  // service. The defaults reach the back-end session manager; tests replace them and call
  // ResetHooks() afterwards.
  struct Hooks {
    std::function<DateTime()> serverTime;
    std::function<std::string()> playerId;
    // Sends the document as user data "Save"; the default sends one at a time (CloudSaveUploader).
    std::function<void(const std::string& aJson)> uploadSave;
    // Sets the language service's current language when that service exists.
    std::function<void(SystemLanguage)> setCurrentLanguage;
  };
  static Hooks& hooks();
  static void ResetHooks();
  // The server time as the save data takes it (hooks().serverTime; the device's UTC clock without one).
  static DateTime ServerTimeNow();

  // The service's scene object with its designer values (starting balance and range, the advert
  // threshold), for the list of service objects every scene creates.
  static PersistentGameData* CreateServiceObject();
  // The GUIDs of the stock items every player owns, as the content build lists them in the shipped
  // "content_settings.json" ("defaultContent"); none, with a warning, when the file does not say.
  static std::vector<std::string> ShippedDefaultContent();
  // The device's identifier as a save document carries it: "sha256:" and the hex SHA-256 of the salted
  // identifier. The identifier is what the device login uses, so it is never stored or uploaded as it
  // is. A text that is already a mark is returned unchanged, so marks and the plain identifiers of
  // older files compare alike; empty stays empty.
  static std::string DeviceMark(const std::string& aDeviceId);
  static constexpr int kStartingCoins = 500;
  static constexpr int kMaxCoins = 999999999;

  // --- live state -------------------------------------------------------------------------------
  VirtualCurrency coins;
  int capsulesCount = 0;
  int dailyAdsWatched = 0;
  int moviesWatched = 0;
  int moviesWatchesBeforeAd = 3;
  int currentDailyReward = 0;
  bool dailyRewardClaimed = false;
  DateTime dailyResetTimestamp = EarliestDateTime();
  DateTime adsSessionResetTimestamp = EarliestDateTime();
  bool readyForPushNotifications = false;
  bool registeredPush = false;
  bool hasCompletedRecordingTutorial = false;
  bool hasCompletedBoutiqueTutorial = false;
  bool hasCompletedFTUEEnterRecording = false;
  bool hasCompletedFTUEEnterCapsuleOpen = false;
  // Always unlocked; set on the service's object.
  std::vector<std::string> defaultContent;
  // Content identifiers the player owns, in the order unlocked.
  std::vector<std::string> unlockedContent;
  SystemLanguage selectedLanguage = SystemLanguage::Unknown;
  // The hub's last building (HubMenuSlot; 0 is none). Not saved.
  int prevHubSlot = 0;
  // Where the hub's view was left when a building was entered (town units; negative: none). Not saved.
  float hubCameraX = -1;
  std::string warningNotificationId;
  std::vector<std::string> viewedMarketingMessages;
  bool hasOpenedArcadeBefore = false;
  bool hasOpenedHubThisSession = false;
  bool userConsented = false;
  DoruvEDed::DoruvEDedData doruvEDedSaveData;
  int hubVisits = 0;
  // The UTC days (counted from 1970-01-01) whose daily reset has run, oldest first, the latest
  // kMaxDailyGiftDays kept. A day pays its gift once even when the device clock is moved back and
  // forward again.
  std::vector<int> dailyGiftDays;
  static constexpr size_t kMaxDailyGiftDays = 400;
  // Coins changed, or the daily reset granted capsules.
  engine::Event<> OnDataChanged;
  // MergedAccounts became true.
  engine::Event<> OnAccountMerged;

  VirtualCurrency& Coins() { return coins; }
  bool MergedAccounts() const { return mergedAccounts; }
  // Setting it true fires OnAccountMerged (when it was false).
  void SetMergedAccounts(bool aMerged);
  const std::optional<SaveFile>& LocalFile() const { return localFile; }
  const std::optional<SaveFile>& CloudFile() const { return cloudFile; }
  bool IsLoaded() const { return isLoaded; }
  DateTime SaveFileTime() const { return saveFileTime; }
  bool IsDirty() const { return isDirty; }
  // The save file's full path.
  static std::string SaveFilePath();

  // --- operations -------------------------------------------------------------------------------
  // Requests a save at the end of the current frame.
  void MarkDirty() { isDirty = true; }
  // Writes the file now and, unless MergedAccounts, uploads the same text. False when the file could
  // not be written (then nothing is uploaded).
  bool Save(std::optional<DateTime> lSaveTime = std::nullopt);
  // Applies localFile when there is one and marks the data loaded.
  void LoadLocalSave();
  // Applies the cloud copy onto the live state (missing keys stay as they are) and marks it loaded.
  void LoadCloudSave();
  // Re-reads the save file into localFile without applying it (none when there is no readable file).
  void SetLocalSave();
  // The login's cloud copy, parsed: decides by device and save time whether to apply it.
  void SetCloudSave(const SaveFile& aFile);
  // The same from the stored text; a text that is not a save document is logged and ignored.
  void SetCloudSave(const std::string& aJson);
  // The daily reset at the server time: the next reset time, the missed-day rule, the daily capsules.
  // A day whose reset ran before (the clock was moved back) only moves the next reset time.
  void DailyReset();
  // The day number DailyReset records for an instant (days since 1970-01-01, UTC).
  static int DayNumber(DateTime aTime);
  // Starts a new advert session.
  void AdsReset();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnApplicationPause(bool aPaused) override;
  void OnApplicationQuit() override;

 private:
  void EndOfFrame();
  void ApplyCloud();
  void Upload(const std::string& aJson);
  // The result of save number aSerial: uploads what was written, or marks the save as failed.
  void FinishSave(uint64_t aSerial, bool aWritten, const std::string& aJson);

  bool isDirty = false;
  bool mergedAccounts = false;
  std::optional<SaveFile> localFile;
  std::optional<SaveFile> cloudFile;
  // The cloud document as received, overlaid onto the live state when it is applied.
  std::string cloudJson;
  bool isLoaded = false;
  DateTime saveFileTime = EarliestDateTime();
  bool lastSaveFailed = false;
  // Saves numbered as made; results of saves older than the last finished one are dropped.
  uint64_t queuedSave = 0, finishedSave = 0;
  int endOfFrameSystem = 0;
};
