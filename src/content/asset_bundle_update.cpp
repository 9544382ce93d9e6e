// The bundle store's server side: which folder the server names, whether the saved set matches it,
// the hash file, and the update that downloads what changed.
//
// Everything a server sends is data: folder and bundle names must be plain names before they build a
// path, a key or an address; every download is streamed to a temporary file beside its final place,
// capped at the size the hash file lists, and kept only when its size and SHA-256 match that file.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "content/asset_bundle_manager.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/task.h"
#include "engine/web/web_request.h"
#include "localization/menu_translator.h"
#include "online/playfab_manager.h"

using Tessaro::PlayFab::PlayFabManager;

namespace {

constexpr const char* kPartSuffix = ".part";
// A second try after a download that failed its check: a transfer spoiled once is fetched again.
constexpr int kDownloadAttempts = 2;
// Room kept free beyond the download itself, for the save file and the movies.
constexpr std::int64_t kSpareDiskBytes = 16LL * 1024 * 1024;

// Cuts whitespace from both ends, so a folder name that arrives as "v12\r\n" becomes "v12". The
// second loop stops at begin, so text that is all whitespace gives an empty string. The casts
// matter: isspace is undefined for negative char values, which bytes above 127 can be.
std::string Trim(const std::string& aText) {
  size_t begin = 0, end = aText.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(aText[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(aText[end - 1]))) --end;
  return aText.substr(begin, end - begin);
}

// Writes two lowercase digits per byte, high half first: 0xA7 gives 10 and 7, so "a7". The update
// compares this text exactly with the listed digest, so the case of the letters counts.
std::string ToHex(const std::vector<std::uint8_t>& aBytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : aBytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

bool EndsWith(const std::string& aText, const std::string& aEnd) {
  // The size test has to come first: with a shorter aText the unsigned subtraction would wrap
  // round to a huge position and compare would throw.
  return aText.size() >= aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

// The saved set is kept as a numbered list in the preferences: index 0 gives
// "saved_assetbundle_name_Android_0", and CountKey says how many such entries to read. Changing
// either format makes installed sets unreadable, and Initialize would then ask for an update.
std::string NameKey(int aIndex) {
  return "saved_assetbundle_name_" + AssetBundleManager::GetPlatformString() + "_" + std::to_string(aIndex);
}
std::string CountKey() { return "saved_assetbundle_count_" + AssetBundleManager::GetPlatformString(); }
std::string TerminatorKey() { return "saved_directory_terminator_" + AssetBundleManager::GetPlatformString(); }

}  // namespace

bool AssetBundleManager::UsesDebugDirectory() const {
#ifdef NDEBUG
  // With NDEBUG defined the designer setting alone decides; any other build uses the debug folders
  // whatever the setting says.
  return forceDebugDirectory;
#else
  return true;
#endif
}

// Joins base, build folder, platform and unique part: base "B" and unique part "U" in a release
// build give "B/Release/Android/U". Every connection type except Playfab takes the misc server
// settings. For Playfab the result serves as a content key, which ResolveAddress turns into an
// address.
std::string AssetBundleManager::GetParentUri(ConnectionType aConnection) const {
  bool playfab = aConnection == ConnectionType::Playfab;
  return (playfab ? playfabDownloadDirectoryBase : miscServerDownloadDirectoryBase) +
         (UsesDebugDirectory() ? "/Debug/" : "/Release/") + GetPlatformString() + "/" +
         (playfab ? playfabDownloadDirectoryUnique : miscServerDownloadDirectoryUnique);
}

std::string AssetBundleManager::GetTitleDataDirectoryKey() const {
  std::string key = std::string(UsesDebugDirectory() ? "debug_" : "release_") + GetPlatformString() + "_" +
                    playfabDownloadDirectoryUnique;
  // Only the part built so far is lowered; the suffix is added afterwards and keeps its capital D.
  // A unique part "Main" in a debug build gives "debug_android_main_currentDirectory". The title
  // data is searched for exactly this text.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key + "_currentDirectory";
}

std::string AssetBundleManager::Translate(const std::string& aKey) const {
  auto* t = translator.get();
  return t ? t->GetAltText(aKey) : std::string();
}

// Compares the hash listed by the server with the one stored under "<name>_server". Whatever
// prevents the comparison counts as out of date: an unsafe name, no local file, no listed entry or
// no stored hash. The file's content is not looked at here; NeedsDownload adds that check.
bool AssetBundleManager::AssetBundleServerHashOutOfDate(const std::string& aBundleFileName,
                                                        const std::map<std::string, StringLongtPair>& aHashData) {
  if (!IsSafeBundleName(aBundleFileName)) return true;
  auto it = aHashData.find(aBundleFileName);
  if (!engine::Files::Exists(GetSavedAssetBundlePath(aBundleFileName)) || it == aHashData.end()) return true;
  std::string key = aBundleFileName + "_server";
  if (!engine::PlayerPrefs::HasKey(key)) return true;
  std::string stored = engine::PlayerPrefs::GetString(key);
  if (stored == it->second.first) return false;
  engine::Log::Info(aBundleFileName + " is out of date.\nDictionary hash: " + it->second.first + "\nFile hash: " + stored);
  return true;
}

bool AssetBundleManager::NeedsDownload(const std::string& aBundleName) {
  // Shipped bundles are never fetched, even when the hash file lists them.
  if (std::count(DefaultAssetBundles().begin(), DefaultAssetBundles().end(), aBundleName)) return false;
  // The stored server hash is compared first; the check of the local file runs only when that one
  // finds nothing out of date.
  return AssetBundleServerHashOutOfDate(aBundleName, hashDataDictionary) || AssetBundleActualHashOutOfDate(aBundleName);
}

// Adds up the listed sizes of the bundles NeedsDownload picks. With empty hash data the sum is 0,
// which then says nothing about whether an update is due. Each call repeats the checks for every
// listed bundle, so it is not a cheap getter.
std::int64_t AssetBundleManager::GetDownloadBytes() {
  std::int64_t total = 0;
  for (auto& [name, entry] : hashDataDictionary)
    if (NeedsDownload(name)) total += entry.second;
  return total;
}

// Removes the file together with both of its saved hashes. Without the "_server" key the bundle
// counts as out of date, so it is fetched again should a later hash file list it. The name check
// comes first because the name becomes part of a path that is deleted.
void AssetBundleManager::ForgetSavedBundle(const std::string& aBundleName) {
  if (!IsSafeBundleName(aBundleName)) return;
  std::string path = GetSavedAssetBundlePath(aBundleName);
  if (engine::Files::Exists(path)) engine::Files::DeleteFile(path);
  engine::PlayerPrefs::DeleteKey(aBundleName + "_actual");
  engine::PlayerPrefs::DeleteKey(aBundleName + "_server");
}

// --- initialisation ----------------------------------------------------------------------------

engine::TaskHandle AssetBundleManager::Initialize(InitializeResponse aCallback, ConnectionType aConnection) {
  // The callback is moved into the coroutine's own parameter, so it lives as long as the task and
  // not just as long as the caller's variable.
  return StartTask(InitializeTask(std::move(aCallback), aConnection));
}

// The common end of every successful start. The callback hears Finishing before the table is built
// and then whatever initialized holds afterwards, so the second call can also carry a failure.
engine::Task AssetBundleManager::FinishAndReport(InitializeResponse aCallback) {
  initialized = InitializeResults::Finishing;
  if (aCallback) aCallback(InitializeResults::Finishing);
  co_await FinishInitializationTask(nullptr);
  if (aCallback) aCallback(initialized);
}

// The results are written through pointers to the caller's local variables, so the caller has to
// stay suspended in co_await until this task ends. Callers take an empty *aUrl as failure.
engine::Task AssetBundleManager::ResolveAddress(std::string aPath, std::string* aUrl, std::string* aErrorName,
                                                std::string* aErrorMessage) {
  if (currentConnectionType != ConnectionType::Playfab) {
    *aUrl = aPath;
    co_return;
  }
  bool answered = false;
  PlayFabManager::GetContentDownloadUrl(
      aPath,
      [&answered, aUrl](const Tessaro::PlayFab::GetContentDownloadUrlResult& aResult) {
        *aUrl = aResult.url;
        answered = true;
      },
      [&answered, aErrorName, aErrorMessage](const Tessaro::PlayFab::PlayFabError& aError) {
        *aErrorName = aError.errorName;
        *aErrorMessage = aError.errorMessage;
        answered = true;
      });
  // Either reply only fills in its strings and sets the flag; the coroutine goes on once this
  // condition sees it. The condition therefore holds for a reply that comes before the wait as
  // well as for one that comes during it.
  engine::WaitUntil answer([&answered] { return answered; });
  co_await answer;
  // A reply that holds neither an address nor an error still gets a message, so the caller has
  // something to report along with its empty address.
  if (aUrl->empty() && aErrorName->empty() && aErrorMessage->empty()) *aErrorMessage = "The back-end gave no address.";
}

// Settles the server's folder name first, then compares it and the saved set with what the last
// update recorded. When the server cannot be asked or gives an unusable name, LocalAssetsCheck
// decides whether the saved set will do. Each path ends in fail or FinishAndReport.
// GetHashFileTask and UpdateAssetBundlesTask build their paths from the connection type and folder
// name set here, so this has to run before them.
engine::Task AssetBundleManager::InitializeTask(InitializeResponse aCallback, ConnectionType aConnection) {
  // Bundles still open are closed, not forgotten: their files may be replaced next.
  UnloadAllBundles();
  initialized = InitializeResults::None;
  assetBundleNames.clear();
  redownloadRequired = false;
  serverDirectoryTerminator.clear();
  currentConnectionType = aConnection;
  engine::Files::CreateDirectories(engine::Files::Join(engine::Application::PersistentDataPath(), assetBundleLocalStorage));
  // The state is stored before the callback runs, so a callback that looks at initialized, or
  // starts an update at once, finds the new result.
  auto fail = [&](InitializeResults aResult) {
    initialized = aResult;
    if (aCallback) aCallback(aResult);
  };

  std::string folder;
  if (aConnection == ConnectionType::OnlyCheckLocal) {
    if (LocalAssetsCheck()) co_await FinishAndReport(aCallback);
    else fail(InitializeResults::FailedNetworkError);
    co_return;
  }
  if (aConnection == ConnectionType::MiscServer) {
    auto request = engine::WebRequest::Get(GetParentUri(aConnection) + "/Terminator.txt", timeoutSeconds);
    // The body should be one folder name, so a small cap keeps a wrong or endless answer from
    // filling memory.
    request->SetMaxBodyBytes(4096);
    request->Send();
    engine::WaitUntil done([request] { return request->isDone(); });
    co_await done;
    std::string problem;
    // A network failure is the default; an HTTP error or an unsafe folder name changes it below.
    // This value is reported only if the local check fails too.
    InitializeResults failure = InitializeResults::FailedNetworkError;
    if (request->result() == engine::WebRequest::Result::ProtocolError) {
      engine::Log::Error("AssetBundleManager.Initialize: HTTP Error: " + request->error());
      failure = InitializeResults::FailedHttpError;
      problem = request->error();
    } else if (request->result() != engine::WebRequest::Result::Success) {
      engine::Log::Error("AssetBundleManager.Initialize: Network Error: " + request->error());
      problem = request->error();
    } else {
      folder = Trim(request->text());
      if (!IsSafeBundleName(folder)) {
        // At most 64 characters of the server's text go into the log, as a wrong answer can be up
        // to 4096 bytes long.
        engine::Log::Error("AssetBundleManager.Initialize: the server names its folder \"" + folder.substr(0, 64) +
                           "\", which is not a plain folder name.");
        failure = InitializeResults::FailedHttpError;
        problem = "unsafe folder name";
      }
    }
    if (!problem.empty()) {
      // A server that answers with an error is no better than one that cannot be reached: an intact
      // saved set is still usable.
      if (LocalAssetsCheck()) co_await FinishAndReport(aCallback);
      else fail(failure);
      co_return;
    }
  } else if (aConnection == ConnectionType::Playfab) {
    // Three outcomes are kept apart: refused by the back-end, answered without the key, and
    // answered with a folder name. A refusal falls back on the local check, while a reply that
    // lacks the key fails at once.
    bool answered = false, found = false, refused = false;
    std::string errorText;
    const std::string key = GetTitleDataDirectoryKey();
    PlayFabManager::GetTitleData(
        [&](const Tessaro::PlayFab::GetTitleDataResult& aResult) {
          answered = true;
          auto it = aResult.data.find(key);
          if (it != aResult.data.end()) {
            found = true;
            folder = Trim(it->second);
          }
        },
        [&](const Tessaro::PlayFab::PlayFabError& aError) {
          answered = true;
          refused = true;
          errorText = aError.errorName + " " + aError.errorMessage;
        });
    engine::WaitUntil answer([&answered] { return answered; });
    co_await answer;
    if (refused) {
      engine::Log::Error("AssetBundleManager.Initialize: PlayFab Error: " + errorText);
      if (LocalAssetsCheck()) co_await FinishAndReport(aCallback);
      else fail(InitializeResults::FailedPlayFabError);
      co_return;
    }
    if (!found) {
      engine::Log::Error("AssetBundleManager.Initialize: the title data has no " + key + ".");
      fail(InitializeResults::FailedPlayFabError);
      co_return;
    }
    if (!IsSafeBundleName(folder)) {
      engine::Log::Error("AssetBundleManager.Initialize: the title data names the folder \"" + folder.substr(0, 64) +
                         "\", which is not a plain folder name.");
      if (LocalAssetsCheck()) co_await FinishAndReport(aCallback);
      else fail(InitializeResults::FailedPlayFabError);
      co_return;
    }
  }
  serverDirectoryTerminator = folder;

  // The set is usable only if the count and every numbered name are there. With a count of 3 and
  // name 1 missing, the loop stops at index 1 and an update is required.
  bool updateRequired = !engine::PlayerPrefs::HasKey(CountKey());
  if (!updateRequired) {
    int count = engine::PlayerPrefs::GetInt(CountKey());
    for (int i = 0; i < count; ++i) {
      if (!engine::PlayerPrefs::HasKey(NameKey(i))) {
        updateRequired = true;
        break;
      }
      // The names stay in the list even when the result is FailedUpdateRequired: the update goes
      // through them to remove bundles the server has dropped.
      assetBundleNames.push_back(engine::PlayerPrefs::GetString(NameKey(i)));
    }
  }
  // The update writes the terminator last, so an update to a new folder that stopped half-way
  // still shows the old name here and is asked for again.
  if (updateRequired || folder != engine::PlayerPrefs::GetString(TerminatorKey())) {
    fail(InitializeResults::FailedUpdateRequired);
    co_return;
  }
  // A matching folder name does not prove the files are intact, so each saved bundle is checked
  // too. The first one out of date settles the result.
  for (const std::string& name : assetBundleNames) {
    if (AssetBundleActualHashOutOfDate(name)) {
      fail(InitializeResults::FailedUpdateRequired);
      co_return;
    }
  }
  co_await FinishAndReport(aCallback);
}

// --- the hash file -----------------------------------------------------------------------------

engine::TaskHandle AssetBundleManager::GetHashFile(UpdateResponse aCallback) {
  return StartTask(GetHashFileTask(std::move(aCallback)));
}

engine::Task AssetBundleManager::GetHashFileTask(UpdateResponse aCallback) {
  auto report = [&](UpdateResults aResult, const std::string& aFile, const std::string& aMessage, float aPercentage) {
    if (aCallback) aCallback(aResult, aFile, aMessage, aPercentage);
  };
  // Both maps are emptied before anything can fail. UpdateAssetBundlesTask relies on this: an
  // empty hashDataDictionary after this task means the fetch failed and was reported.
  hashDataDictionary.clear();
  fileHashDictionary.clear();
  const std::string path = GetParentUri(currentConnectionType) + "/" + serverDirectoryTerminator + "/hashes.json";
  report(UpdateResults::InProgress, "hashes.json", "Obtaining hash data...", 0);
  std::string url, errorName, errorMessage;
  co_await ResolveAddress(path, &url, &errorName, &errorMessage);
  if (url.empty()) {
    engine::Log::Error("AssetBundleManager.UpdateAssetBundles: PlayFab Error: " + errorName + " " + errorMessage);
    // This state makes UpdateAssetBundles refuse until Initialize has run again. The HTTP and
    // network failures below leave initialized alone, so the update can be tried again directly.
    initialized = InitializeResults::FailedPlayFabError;
    report(UpdateResults::FailedPlayFabError, "hashes.json", errorMessage, 0);
    co_return;
  }
  auto request = engine::WebRequest::Get(url, timeoutSeconds);
  request->SetMaxBodyBytes(maxHashFileBytes);
  request->Send();
  engine::WaitUntil done([request] { return request->isDone(); });
  co_await done;
  if (request->result() == engine::WebRequest::Result::ProtocolError) {
    engine::Log::Error("AssetBundleManager.UpdateAssetBundles: HTTP Error: " + request->error());
    report(UpdateResults::FailedHttpError, "hashes.json", request->error(), request->DownloadProgress());
    co_return;
  }
  if (request->result() != engine::WebRequest::Result::Success) {
    engine::Log::Error("AssetBundleManager.UpdateAssetBundles: Network Error: " + request->error());
    report(UpdateResults::FailedNetworkError, "hashes.json", request->error(), request->DownloadProgress());
    co_return;
  }
  auto data = AssetBundleHashData::FromJson(request->text());
  // The file is read into local maps first, so one that fails part-way leaves no half-filled list
  // in the members.
  std::map<std::string, StringLongtPair> read;
  std::map<std::string, std::string> digests;
  if (!data || !data->GetDictionary(read, digests) || read.empty()) {
    // A hash file that cannot be read, or lists nothing, would leave the update nothing to compare
    // with: reported, never waited on.
    engine::Log::Error("AssetBundleManager.UpdateAssetBundles: the hash file " + path + " cannot be used.");
    report(UpdateResults::IncorrectDownload, "hashes.json", "The list of downloads cannot be read.", 1);
    co_return;
  }
  hashDataDictionary = std::move(read);
  fileHashDictionary = std::move(digests);
  report(UpdateResults::Success, "Hashes.json", "", 0);
}

// --- the update --------------------------------------------------------------------------------

engine::TaskHandle AssetBundleManager::UpdateAssetBundles(UpdateResponse aCallback) {
  return StartTask(UpdateAssetBundlesTask(std::move(aCallback)));
}

engine::Task AssetBundleManager::UpdateAssetBundlesTask(UpdateResponse aCallback) {
  auto report = [&](UpdateResults aResult, const std::string& aFile, const std::string& aMessage, float aPercentage) {
    if (aCallback) aCallback(aResult, aFile, aMessage, aPercentage);
  };
  // FailedUpdateRequired is let through because it is the normal way in: the server's folder is
  // known and only the files are behind.
  if (initialized != InitializeResults::Success && initialized != InitializeResults::FailedUpdateRequired) {
    engine::Log::Warning(
        "AssetBundleManager.UpdateAssetBundles: Cannot attempt to update asset bundles without initializing successfully first.");
    report(UpdateResults::None, "Null", "Must initialize first.", 0);
    co_return;
  }
  if (updateRunning) {
    engine::Log::Warning("AssetBundleManager.UpdateAssetBundles: an update is already running.");
    co_return;
  }
  updateRunning = true;
  // The destructor clears the flag on every way out, including the many early co_return lines, so
  // a failed update cannot block the next one.
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{updateRunning};

  // A list already fetched, for instance to show GetDownloadBytes before asking the player, is
  // used as it is.
  if (hashDataDictionary.empty()) {
    co_await GetHashFileTask(aCallback);
    // The hash task has reported its failure; nothing is left to wait for.
    if (hashDataDictionary.empty()) co_return;
  }
  const std::string folder = engine::Files::Join(engine::Application::PersistentDataPath(), assetBundleLocalStorage);
  engine::Files::CreateDirectories(folder);

  // Enough room for what is to come, checked before anything is deleted.
  std::int64_t needed = GetDownloadBytes();
  std::error_code spaceError;
  auto space = std::filesystem::space(folder, spaceError);
  // With 100 MiB to fetch, 116 MiB must be free. When the free space cannot be found out, the
  // update goes ahead, and a full disk then shows up as a failed write.
  if (!spaceError && static_cast<std::int64_t>(space.available) < needed + kSpareDiskBytes) {
    engine::Log::Error("IOException occurred on file " + folder + ": " + std::to_string(needed) + " bytes are needed, " +
                       std::to_string(space.available) + " are free.");
    report(UpdateResults::IOException, folder, "Not enough space on the device.", 0);
    co_return;
  }

  // The old names are deleted by the old count, before a new count is written. Going from 5
  // bundles to 3 would otherwise leave the names at index 3 and 4 behind for good.
  if (engine::PlayerPrefs::HasKey(CountKey())) {
    int count = engine::PlayerPrefs::GetInt(CountKey());
    for (int i = 0; i < count; ++i) engine::PlayerPrefs::DeleteKey(NameKey(i));
  }
  auto isDefault = [this](const std::string& aName) {
    return std::count(DefaultAssetBundles().begin(), DefaultAssetBundles().end(), aName) > 0;
  };
  // The loop waits a frame for each name, so it walks a copy that stays valid if the member
  // changes meanwhile.
  for (const std::string& name : std::vector<std::string>(assetBundleNames)) {
    co_await engine::NextFrame{};
    if (isDefault(name)) continue;
    report(UpdateResults::InProgress, name, Translate("AssetBundleManager_Removing"), 0);
    if (!hashDataDictionary.count(name)) ForgetSavedBundle(name);
  }
  // Files of bundles no list names any more (an earlier update that stopped half-way, a release that
  // dropped them) and leftovers of interrupted downloads go as well.
  for (const std::string& file : engine::Files::List(folder)) {
    // This test comes before the extension test because a leftover such as "menu.bundle.part" does
    // not end in ".bundle" and would be skipped there.
    if (EndsWith(file, kPartSuffix)) {
      engine::Files::DeleteFile(engine::Files::Join(folder, file));
      continue;
    }
    if (!EndsWith(file, assetBundleFileExtension)) continue;
    // Takes the extension off again: "menu.bundle" has 11 characters, 7 of them the extension,
    // which leaves "menu".
    std::string name = file.substr(0, file.size() - assetBundleFileExtension.size());
    if (IsSafeBundleName(name) && !hashDataDictionary.count(name)) ForgetSavedBundle(name);
  }

  assetBundleNames.clear();
  int index = 0;
  // The loop runs over a copy because it suspends during downloads; name and entry refer into that
  // copy and stay valid throughout.
  for (const auto& [name, entry] : std::map<std::string, StringLongtPair>(hashDataDictionary)) {
    if (isDefault(name)) continue;
    assetBundleNames.push_back(name);
    // The name is written before the count that covers it, so the count never points past the last
    // name written in this pass. Bundles that need no download are recorded too, as the saved set
    // has to list them all.
    engine::PlayerPrefs::SetString(NameKey(index), name);
    ++index;
    engine::PlayerPrefs::SetInt(CountKey(), index);
    if (!NeedsDownload(name)) continue;
    engine::PlayerPrefs::SetString(name + "_server", entry.first);

    const std::string path = GetParentUri(currentConnectionType) + "/" + serverDirectoryTerminator + "/" + name;
    const std::string saved = GetSavedAssetBundlePath(name);
    const std::string part = saved + kPartSuffix;
    const std::string downloading = Translate("AssetBundleManager_Downloading") + " " + name + "...";
    auto digest = fileHashDictionary.find(name);
    // Without a digest the content could not be checked, and the listed size serves as the cap for
    // the download, so both are settled before any request is made.
    if (digest == fileHashDictionary.end() || entry.second > maxBundleBytes) {
      engine::Log::Error("AssetBundleManager.UpdateAssetBundles: the hash file gives " + name +
                         (digest == fileHashDictionary.end() ? " no file digest" : " a size over the limit") +
                         "; it cannot be checked.");
      report(UpdateResults::IncorrectDownload, name, "The download cannot be checked.", 0);
      co_return;
    }
    bool kept = false;
    for (int attempt = 1; attempt <= kDownloadAttempts && !kept; ++attempt) {
      report(UpdateResults::InProgress, name, downloading, 0);
      std::string url, errorName, errorMessage;
      // The address is asked for anew on each attempt, so the second try does not depend on the
      // address given for the first.
      co_await ResolveAddress(path, &url, &errorName, &errorMessage);
      if (url.empty()) {
        engine::Log::Error("AssetBundleManager.UpdateAssetBundles: PlayFab Error: " + errorName + " " + errorMessage);
        initialized = InitializeResults::FailedPlayFabError;
        report(UpdateResults::FailedPlayFabError, name, errorMessage, 0);
        co_return;
      }
      // The old copy goes only once there is an address to fetch from. If the download then fails,
      // the missing file makes NeedsDownload pick this bundle again in the next update.
      if (engine::Files::Exists(saved)) engine::Files::DeleteFile(saved);
      auto request = engine::WebRequest::Get(url, timeoutSeconds);
      // The cap is exactly the listed size, so a body even one byte longer is cut off and counts
      // as damaged.
      request->SetMaxBodyBytes(entry.second);
      request->SaveBodyToFile(part);
      request->Send();
      // The request is polled by hand instead of through WaitUntil so that progress can be
      // reported every frame.
      while (!request->isDone()) {
        report(UpdateResults::InProgress, name, downloading, request->DownloadProgress());
        co_await engine::NextFrame{};
      }
      // A failed write ends the update without a second attempt. Any partial file left behind is
      // removed by the clean-up at the start of the next update.
      if (request->BodyWriteFailed()) {
        engine::Log::Error("IOException occurred on file " + saved + "\n" + request->error());
        report(UpdateResults::IOException, saved, request->error(), 1);
        co_return;
      }
      // A body that went over the cap skips the two result checks below, so it is tried again as a
      // damaged download instead of ending the update as an HTTP or network failure.
      bool spoiled = request->BodyTooLarge();
      if (!spoiled && request->result() == engine::WebRequest::Result::ProtocolError) {
        engine::Log::Error("AssetBundleManager.UpdateAssetBundles: HTTP Error: " + url + " " + request->error());
        report(UpdateResults::FailedHttpError, name, request->error(), request->DownloadProgress());
        co_return;
      }
      if (!spoiled && request->result() != engine::WebRequest::Result::Success) {
        engine::Log::Error("AssetBundleManager.UpdateAssetBundles: Network Error: " + url + " " + request->error());
        report(UpdateResults::FailedNetworkError, name, request->error(), request->DownloadProgress());
        co_return;
      }
      std::string got = ToHex(request->BodySha256());
      // Size and digest both have to match. Only this kind of failure is retried: after attempt 1
      // the loop continues with kept still false, and after attempt 2 the update ends.
      if (spoiled || request->BodySize() != entry.second || got != digest->second) {
        engine::Files::DeleteFile(part);
        engine::Log::Error("AssetBundleManager.UpdateAssetBundles: " + name + " arrived damaged (" +
                           std::to_string(request->BodySize()) + " of " + std::to_string(entry.second) +
                           " bytes, SHA-256 " + (got.empty() ? std::string("none") : got) + ", listed " + digest->second +
                           "); attempt " + std::to_string(attempt) + " of " + std::to_string(kDownloadAttempts) + ".");
        if (attempt == kDownloadAttempts) {
          report(UpdateResults::IncorrectDownload, name, "The download arrived damaged.", 1);
          co_return;
        }
        continue;
      }
      // The file gets its final name only after the check, so a partial or damaged download never
      // stands where bundles are opened from.
      if (!engine::Files::Rename(part, saved)) {
        engine::Files::DeleteFile(part);
        engine::Log::Error("IOException occurred on file " + saved + "\nThe downloaded file cannot be put in place.");
        report(UpdateResults::IOException, saved, "The downloaded file cannot be put in place.", 1);
        co_return;
      }
      // The digest worked out during the transfer is reused, so the file need not be read again.
      // The hash file's digest is compared as hex, while "_actual" holds the decimal form used by
      // the local check.
      Sha256Hasher::Digest bytes{};
      std::copy_n(request->BodySha256().begin(), bytes.size(), bytes.begin());
      engine::PlayerPrefs::SetString(name + "_actual", Sha256Hasher::ToDecimalString(bytes));
      kept = true;
    }
  }

  // Reached only when every listed bundle is in place. Written any earlier, it would let
  // Initialize take an unfinished set for the server's current one.
  engine::PlayerPrefs::SetString(TerminatorKey(), serverDirectoryTerminator);
  engine::PlayerPrefs::Save();
  initialized = InitializeResults::Finishing;
  report(UpdateResults::Finishing, "Null", Translate("AssetBundleManager_Finishing"), 1);
  co_await FinishInitializationTask(nullptr);
  // FinishInitializationTask returns nothing, so its outcome is read from initialized. Files that
  // all passed their checks can still end in a failure here if the table could not be built.
  if (initialized == InitializeResults::Success) {
    report(UpdateResults::Success, "Null", "All is well!", 1);
  } else {
    report(UpdateResults::IncorrectDownload, "Null", "The downloaded content is not complete.", 1);
  }
}
