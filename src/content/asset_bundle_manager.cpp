/*
 * Keeps a table of asset bundles by name and opens and closes them by reference count. The table
 * comes from the shipped defaults alone or, through FinishInitialization, from the names in
 * assetBundleNames, the manifest and the defaults; that list must be filled beforehand, as
 * LocalAssetsCheck does. An explicit load is a task that opens dependencies first, takes a
 * reference along each dependency path and reports through the entry's listeners. Unloading walks
 * the same paths to give those references back. A downloaded file that fails its digest check
 * starts a redownload, which blocks new loads, closes everything and switches to the downloader
 * scene.
 */
#include "content/asset_bundle_manager.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/bundles/bundle_writer.h"
#include "engine/files.h"
#include "engine/json_utility.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"

namespace {

constexpr const char* kDownloaderScene = "AssetBundleDownloader";
constexpr const char* kManifestAsset = "AssetBundleManifest";
// Manifests are data; a chain of dependencies deeper than this is a loop or a mistake.
constexpr int kMaxDependencyDepth = 32;

bool Contains(const std::vector<std::string>& aList, const std::string& aName) {
  return std::find(aList.begin(), aList.end(), aName) != aList.end();
}

// The result keeps the order of the paths, which LoadScene relies on when it picks a scene by
// index.
std::vector<std::string> FileNameParts(const std::vector<std::string>& aPaths) {
  std::vector<std::string> out;
  out.reserve(aPaths.size());
  for (auto& p : aPaths) out.push_back(engine::BundleWriter::AssetNameOf(p));
  return out;
}

}  // namespace

// Per explicit load: what its dependency loads found and which entries it has counted a reference on,
// so a failed or cancelled load can give back exactly what it took.
struct AssetBundleManager::LoadRun {
  // Set when a bundle is not in the table or cannot be opened. Branches of the same load test it
  // and stop early.
  bool failed = false;
  // Kept apart from failed because this case also has to start the redownload.
  bool outOfDate = false;
  // Holds an entry once per reference, not once per bundle. If A needs B and C and both need D, D
  // stands here twice and is released twice.
  std::vector<std::shared_ptr<AssetBundleTrackingData>> referenced;
};

void AssetBundleManager::Awake() {
  // The hasher exists before the service registers, so the first caller can use it.
  hasher = std::make_unique<Sha256Hasher>();
  Singleton<AssetBundleManager>::Awake();
  // An instance that did not become the registered one stops here, without reading the settings.
  if (Instance() != this) return;
  std::string settings = engine::Files::Join(engine::Application::ShippedDataPath(), "content_settings.json");
  if (engine::Files::Exists(settings)) LoadDesignerSettings(settings);
}

// Closes every bundle that is still open, whatever its reference count says.
void AssetBundleManager::OnDestroy() {
  Singleton<AssetBundleManager>::OnDestroy();
  for (auto& [name, entry] : trackingData) {
    if (entry->loadedAssetBundle) entry->loadedAssetBundle->Unload(false);
    entry->loadedAssetBundle.reset();
  }
  hasher.reset();
}

// Values in the file override the fields one by one; a key that is absent leaves the field as it
// was. A value of the wrong type throws inside the JSON library and ends in the catch below.
bool AssetBundleManager::LoadDesignerSettings(const std::string& aPath) {
  auto text = engine::Files::ReadText(aPath);
  auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!text || j.is_discarded() || !j.is_object()) {
    engine::Log::Warning("AssetBundleManager: the content settings " + aPath + " cannot be read.");
    return false;
  }
  try {
    if (j.contains("defaultAssetBundles")) defaultAssetBundles = j["defaultAssetBundles"].get<std::vector<std::string>>();
    assetBundleLocalStorage = j.value("assetBundleLocalStorage", assetBundleLocalStorage);
    assetBundleFileExtension = j.value("assetBundleFileExtension", assetBundleFileExtension);
    timeoutSeconds = j.value("timeoutSeconds", timeoutSeconds);
    forceDebugDirectory = j.value("forceDebugDirectory", forceDebugDirectory);
    playfabDownloadDirectoryBase = j.value("playfabDownloadDirectoryBase", playfabDownloadDirectoryBase);
    playfabDownloadDirectoryUnique = j.value("playfabDownloadDirectoryUnique", playfabDownloadDirectoryUnique);
    miscServerDownloadDirectoryBase = j.value("miscServerDownloadDirectoryBase", miscServerDownloadDirectoryBase);
    miscServerDownloadDirectoryUnique = j.value("miscServerDownloadDirectoryUnique", miscServerDownloadDirectoryUnique);
  } catch (const std::exception& e) {
    engine::Log::Warning("AssetBundleManager: the content settings " + aPath + " have a wrong value: " + e.what());
    return false;
  }
  if (!engine::Files::IsInside(engine::Files::Join("/x", assetBundleLocalStorage), "/x") ||
      assetBundleLocalStorage.find("..") != std::string::npos) {
    engine::Log::Warning("AssetBundleManager: the bundle folder setting \"" + assetBundleLocalStorage +
                         "\" leaves the data folder; using \"AssetBundles\".");
    assetBundleLocalStorage = "AssetBundles";
  }
  return true;
}

// Gives an empty list when the setting is absent, so loops need no test.
// InitializeDefaultAssetBundlesTask looks at the optional itself, because an absent list is a
// failure there and an empty one is not.
const std::vector<std::string>& AssetBundleManager::DefaultAssetBundles() const {
  return defaultAssetBundles ? *defaultAssetBundles : emptyList;
}

// Bundle names are joined into file paths and preference keys, so path separators, spaces and
// non-ASCII bytes are refused. "ui_common-2.1" passes; "a/b" and "a..b" do not.
bool AssetBundleManager::IsSafeBundleName(const std::string& aName) {
  if (aName.empty() || aName.size() > 128 || aName == "." || aName == "..") return false;
  if (aName.find("..") != std::string::npos) return false;
  for (char c : aName) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Returns a shared pointer so that a task waiting across frames keeps its entry alive even if the
// table is cleared meanwhile.
std::shared_ptr<AssetBundleManager::AssetBundleTrackingData> AssetBundleManager::Entry(const std::string& aBundleName) const {
  auto it = trackingData.find(aBundleName);
  return it == trackingData.end() ? nullptr : it->second;
}

// --- files and hashes -------------------------------------------------------------------------------

std::string AssetBundleManager::GetSavedAssetBundlePath(const std::string& aBundleName) const {
  return engine::Application::PersistentDataPath() + "/" + assetBundleLocalStorage + "/" + aBundleName + assetBundleFileExtension;
}

std::string AssetBundleManager::GetDefaultAssetBundlePath(const std::string& aBundleName) const {
  // An override folder is used as it is, with no platform subfolder. Neither path for a default
  // adds the file extension that downloaded bundles get.
  if (!defaultAssetBundleFolder.empty()) return defaultAssetBundleFolder + "/" + aBundleName;
  return engine::Application::ShippedDataPath() + "/AssetBundles/" + GetPlatformString() + "/" + aBundleName;
}

// An empty string means that the file could not be hashed. The hasher is made on demand, so the
// call also works before Awake.
std::string AssetBundleManager::ComputeFileHashString(const std::string& aPath) {
  if (!hasher) hasher = std::make_unique<Sha256Hasher>();
  auto digest = hasher->HashFile(aPath);
  return digest ? Sha256Hasher::ToDecimalString(*digest) : std::string();
}

// Hashes the whole file on each call, so the cost grows with its size. The digest is compared as a
// decimal string with the one saved under the bundle's name plus "_actual"; a missing file or
// missing key counts as out of date without any hashing.
bool AssetBundleManager::AssetBundleActualHashOutOfDate(const std::string& aBundleFileName) {
  if (!IsSafeBundleName(aBundleFileName)) {
    engine::Log::Warning("AssetBundleManager: \"" + aBundleFileName + "\" is not a valid bundle name.");
    return true;
  }
  std::string path = GetSavedAssetBundlePath(aBundleFileName);
  if (!engine::Files::Exists(path)) return true;
  std::string key = aBundleFileName + "_actual";
  if (!engine::PlayerPrefs::HasKey(key)) return true;
  std::string stored = engine::PlayerPrefs::GetString(key);
  std::string computed = ComputeFileHashString(path);
  // The test for empty matters: a file that cannot be read must not match an empty stored value.
  if (!computed.empty() && computed == stored) return false;
  engine::Log::Info(aBundleFileName + " is out of date.\nPlayerPref hash: " + stored + "\nFile hash: " + computed);
  return true;
}

// Rebuilds assetBundleNames from the saved preferences and verifies each file on the way, stopping
// at the first problem. The list is therefore complete only when the loop ran to its end; after an
// early false it may hold just the first few names.
bool AssetBundleManager::LocalAssetsCheck() {
  const std::string platform = GetPlatformString();
  assetBundleNames.clear();
  std::string countKey = "saved_assetbundle_count_" + platform;
  if (!engine::PlayerPrefs::HasKey(countKey)) return false;
  int count = engine::PlayerPrefs::GetInt(countKey);
  for (int i = 0; i < count; ++i) {
    std::string key = "saved_assetbundle_name_" + platform + "_" + std::to_string(i);
    if (!engine::PlayerPrefs::HasKey(key)) return false;
    std::string name = engine::PlayerPrefs::GetString(key);
    assetBundleNames.push_back(name);
    if (AssetBundleActualHashOutOfDate(name)) return false;
  }
  // Files that are intact still fail the check if they were recorded under a different app
  // version. FinishInitializationTask writes this key once the table is usable.
  if (!engine::PlayerPrefs::HasKey("saved_version_number")) return false;
  return engine::PlayerPrefs::GetString("saved_version_number") == engine::Application::Version();
}

// --- building the table ---------------------------------------------------------------------------

engine::TaskHandle AssetBundleManager::InitializeDefaultAssetBundles(InitializeResponse aCallback) {
  return StartTask(InitializeDefaultAssetBundlesTask(std::move(aCallback)));
}

engine::Task AssetBundleManager::InitializeDefaultAssetBundlesTask(InitializeResponse aCallback) {
  // Finishing stays set while the opens below take their frames, so the state does not read as
  // Success over a table still being filled.
  initialized = InitializeResults::Finishing;
  assetBundleNames.clear();
  explicitlyLoadedBundles.clear();
  // Lifts the block set by BeginRedownload; while it is set, LoadAssetBundle refuses every
  // request.
  redownloadRequired = false;
  currentConnectionType = ConnectionType::OnlyCheckLocal;
  serverDirectoryTerminator.clear();
  trackingData.clear();
  // No list at all is a failure, whereas a listed bundle that cannot be opened is merely left out
  // and the result is still Success.
  if (!defaultAssetBundles) {
    initialized = InitializeResults::FailedDefaultAssets;
  } else {
    co_await AddDefaultBundlesToTrackingData();
    if (initialized != InitializeResults::FailedDefaultAssets) initialized = InitializeResults::Success;
  }
  if (aCallback) aCallback(initialized);
}

// Opens each default just to read its asset names, then closes it; OpenEntry opens the file again
// when a load asks for it. Entries are added to the table without clearing it, so callers clear it
// first.
engine::Task AssetBundleManager::AddDefaultBundlesToTrackingData() {
  // All are asked for at once, so they open in the same frame.
  std::vector<std::pair<std::string, std::shared_ptr<engine::AssetBundleCreateRequest>>> opens;
  for (const std::string& name : DefaultAssetBundles()) {
    if (!IsSafeBundleName(name)) {
      engine::Log::Warning("AssetBundleManager: default bundle \"" + name + "\" is not a valid bundle name; skipped.");
      continue;
    }
    opens.emplace_back(name, engine::LoadAssetBundleFromFileAsync(GetDefaultAssetBundlePath(name)));
  }
  // Waiting for the requests one after another costs no more than the slowest, since all of them
  // are already running.
  for (auto& [name, request] : opens)
    while (!request->isDone) co_await engine::NextFrame{};
  for (auto& [name, request] : opens) {
    auto entry = std::make_shared<AssetBundleTrackingData>();
    entry->bundlePath = request->path;
    entry->isDefault = true;
    if (!request->assetBundle) {
      // Without its index the entry could only fail later; leaving it out makes every load of it fail
      // at once with a callback.
      engine::Log::Error("AssetBundleManager: default bundle " + name + " cannot be opened from " + entry->bundlePath);
      continue;
    }
    entry->assetNames = FileNameParts(request->assetBundle->GetAllAssetNames());
    request->assetBundle->Unload(true);
    trackingData[name] = entry;
  }
}

engine::TaskHandle AssetBundleManager::FinishInitialization(std::function<void()> aCallback) {
  return StartTask(FinishInitializationTask(std::move(aCallback)));
}

engine::Task AssetBundleManager::FinishInitializationTask(std::function<void()> aCallback) {
  // Success only once the table is complete: loads asked for before then fail instead of finding a
  // half-built table.
  initialized = InitializeResults::Finishing;
  // Entries from an earlier initialisation, the defaults included, are dropped; the defaults are
  // added again near the end.
  trackingData.clear();
  const std::string platform = GetPlatformString();
  // The platform bundle and every bundle of the list are asked for at once and open in the same
  // frame: a frame each would keep a later session's start waiting a frame per bundle for nothing.
  auto request = engine::LoadAssetBundleFromFileAsync(GetSavedAssetBundlePath(platform));
  struct Open {
    std::string name;
    std::shared_ptr<AssetBundleTrackingData> entry;
    std::shared_ptr<engine::AssetBundleCreateRequest> request;
  };
  std::vector<Open> opens;
  for (const std::string& name : assetBundleNames) {
    // A default comes from its shipped path, through AddDefaultBundlesToTrackingData, and not from
    // the download folder.
    if (Contains(DefaultAssetBundles(), name)) continue;
    if (!IsSafeBundleName(name)) {
      engine::Log::Warning("AssetBundleManager.FinishInitialization: \"" + name + "\" is not a valid bundle name; skipped.");
      continue;
    }
    auto entry = std::make_shared<AssetBundleTrackingData>();
    entry->bundlePath = GetSavedAssetBundlePath(name);
    // The platform bundle is already being opened for its manifest, so if the list names it too,
    // it gets no second request. The null marks that case for the loop below.
    opens.push_back({name, entry, name == platform ? nullptr : engine::LoadAssetBundleFromFileAsync(entry->bundlePath)});
  }
  while (!request->isDone) co_await engine::NextFrame{};
  for (const Open& open : opens)
    while (open.request && !open.request->isDone) co_await engine::NextFrame{};
  std::shared_ptr<engine::AssetBundle> platformBundle = request->assetBundle;
  std::shared_ptr<engine::AssetBundleManifest> manifest = platformBundle ? platformBundle->LoadManifest(kManifestAsset) : nullptr;
  const bool usable = manifest != nullptr;
  if (!usable) {
    engine::Log::Error("AssetBundleManager.FinishInitialization: the platform bundle or its manifest is missing.");
    // Without the manifest the dependencies are unknown, so the bundles that did open are closed
    // and none of them enters the table. Only the defaults remain available.
    for (const Open& open : opens)
      if (open.request && open.request->assetBundle) open.request->assetBundle->Unload(true);
    opens.clear();
  }
  for (const Open& open : opens) {
    const std::string& name = open.name;
    const auto& entry = open.entry;
    // The platform bundle is entered with its path alone, without dependencies or asset names.
    if (!open.request) {
      trackingData[name] = entry;
      continue;
    }
    entry->dependencies = manifest->GetDirectDependencies(name);
    const auto& bundle = open.request->assetBundle;
    if (!bundle) {
      engine::Log::Error("AssetBundleManager.FinishInitialization: " + name + " cannot be opened; it is left out.");
      continue;
    }
    entry->isSceneBundle = bundle->IsStreamedSceneAssetBundle();
    // For a scene bundle the list holds scene names instead of asset names; LoadScene indexes into
    // it.
    entry->assetNames = FileNameParts(entry->isSceneBundle ? bundle->GetAllScenePaths() : bundle->GetAllAssetNames());
    // Only the index was needed. The entry starts with no open bundle and no references.
    bundle->Unload(true);
    trackingData[name] = entry;
  }
  if (platformBundle) platformBundle->Unload(true);
  co_await AddDefaultBundlesToTrackingData();
  hashDataDictionary.clear();
  if (usable) {
    // Saved only when the table is usable, so that the version test in LocalAssetsCheck can pass
    // on a later start.
    engine::PlayerPrefs::SetString("saved_version_number", engine::Application::Version());
    initialized = InitializeResults::Success;
  } else {
    initialized = InitializeResults::FailedUpdateRequired;
  }
  // The callback carries no result; initialized is set before it so that the caller can read the
  // outcome there.
  if (aCallback) aCallback();
}

// --- loading -----------------------------------------------------------------------------------------

engine::TaskHandle AssetBundleManager::LoadAssetBundle(const std::string& aBundleName, std::function<void()> aOnFinished,
                                                       bool aSafetyCheck) {
  // The wrapper drops the result, so a callback without a parameter runs after a failure just as
  // after a success. An empty one stays empty and is not registered.
  LoadResponse wrapped;
  if (aOnFinished) wrapped = [f = std::move(aOnFinished)](bool) { f(); };
  return LoadAssetBundle(aBundleName, std::move(wrapped), aSafetyCheck);
}

// A plain nullptr converts equally well to both callback types, so without this overload such a
// call would be ambiguous.
engine::TaskHandle AssetBundleManager::LoadAssetBundle(const std::string& aBundleName, std::nullptr_t, bool aSafetyCheck) {
  return LoadAssetBundle(aBundleName, LoadResponse{}, aSafetyCheck);
}

engine::TaskHandle AssetBundleManager::LoadAssetBundle(const std::string& aBundleName, LoadResponse aOnFinished, bool aSafetyCheck) {
  // Reports failure at once, before the call returns. The empty handle says that no task was
  // started.
  auto fail = [&] {
    if (aOnFinished) aOnFinished(false);
    return engine::TaskHandle{};
  };
  if (redownloadRequired) return fail();
  if (!IsSafeBundleName(aBundleName)) {
    engine::Log::Warning("AssetBundleManager.LoadAssetBundle: \"" + aBundleName + "\" is not a valid bundle name.");
    return fail();
  }
  // Before the table is filled no entry is found, so an early request fails here rather than
  // waiting.
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.LoadAssetBundle: " + aBundleName + " is an invalid bundle name.");
    return fail();
  }
  if (entry->explicitLoadRunning) {
    // A load is running: it calls every waiting callback. A new request also wants the bundle, so a
    // cancellation by UnloadAllBundles before it no longer applies.
    if (aOnFinished) entry->onLoaded.AddListener(std::move(aOnFinished));
    entry->unloadRequested = false;
    return {};
  }
  // Defaults are exempt because the digest check looks in the download folder, which is not where
  // they are read from.
  if (aSafetyCheck && !entry->isDefault && AssetBundleActualHashOutOfDate(aBundleName)) {
    engine::Log::Warning("AssetBundleManager.LoadAssetBundle: " + aBundleName + " no longer exists! It will have to be redownloaded.");
    // Noted before the downloader scene replaces the active one, so that it names the scene that
    // needed the bundle.
    missingBundleSceneName = engine::SceneManager::ActiveSceneName();
    // This callback was never added to onLoaded, so BeginRedownload would not reach it; it has to
    // be told here.
    fail();
    BeginRedownload();
    return {};
  }
  if (Contains(explicitlyLoadedBundles, aBundleName)) {
    // Checked before the callback is registered, so a refused request leaves nothing behind; the
    // bundle is open, so the caller may go on.
    engine::Log::Warning("AssetBundleManager.LoadAssetBundle: " + aBundleName + " has already been loaded.");
    // The answer is true but no reference is added: two requests for an open bundle are both ended
    // by a single UnloadBundle.
    if (aOnFinished) aOnFinished(true);
    return {};
  }
  if (aOnFinished) entry->onLoaded.AddListener(std::move(aOnFinished));
  return StartTask(LoadAssetBundleTask(aBundleName, aSafetyCheck));
}

engine::Task AssetBundleManager::OpenEntry(std::shared_ptr<AssetBundleTrackingData> aEntry) {
  // One read per file: a second opener waits for the first instead of reading the file again.
  while (aEntry->opening) co_await engine::NextFrame{};
  // Tested after the wait, because the opener waited for may have supplied the bundle.
  if (aEntry->loadedAssetBundle) co_return;
  aEntry->opening = true;
  auto request = engine::LoadAssetBundleFromFileAsync(aEntry->bundlePath);
  while (!request->isDone) co_await engine::NextFrame{};
  aEntry->opening = false;
  // There is no co_await between clearing opening and storing the result, so a waiting task sees
  // both together.
  aEntry->loadedAssetBundle = request->assetBundle;
  if (!aEntry->loadedAssetBundle) {
    engine::Log::Warning("AssetBundleManager: " + aEntry->bundlePath + " cannot be opened.");
    co_return;
  }
  LinkDependencies(*aEntry);
}

void AssetBundleManager::LinkDependencies(AssetBundleTrackingData& aEntry) {
  // Dependencies are open before their dependents, so templates find sprites held by them.
  std::vector<std::shared_ptr<engine::AssetBundle>> open;
  // Looks at direct dependencies only and skips those not open, such as the edge that was left out
  // to break a loop.
  for (const std::string& dependency : aEntry.dependencies)
    if (auto entry = Entry(dependency); entry && entry->loadedAssetBundle) open.push_back(entry->loadedAssetBundle);
  aEntry.loadedAssetBundle->SetDependencies(open);
}

// Loads dependencies in parallel, then the bundle itself, and settles the outcome in one go at the
// end. LoadAssetBundle has already checked that the entry exists and that no explicit load of it
// is running or done.
engine::Task AssetBundleManager::LoadAssetBundleTask(std::string aBundleName, bool aSafetyCheck) {
  auto entry = Entry(aBundleName);
  entry->explicitLoadRunning = true;
  entry->unloadRequested = false;
  // Counts the load itself; each direct dependency adds one more while it runs. StartRedownload
  // waits until these counts are back at zero.
  entry->loadTracking += 1;
  // Listed from the start and not only on success, so that UnloadAllBundles can find a running
  // load and cancel it.
  explicitlyLoadedBundles.push_back(aBundleName);
  auto run = std::make_shared<LoadRun>();

  std::vector<engine::TaskHandle> dependencyLoads;
  for (const std::string& dependency : entry->dependencies)
    dependencyLoads.push_back(StartTask(LoadAssetBundleRecursive(dependency, entry, aSafetyCheck, run, {aBundleName})));
  // The condition holds a reference to dependencyLoads, which stays valid because the vector lives
  // in this coroutine's frame during the wait. With no dependencies it is true at once.
  engine::WaitUntil dependenciesDone([&dependencyLoads] {
    return std::all_of(dependencyLoads.begin(), dependencyLoads.end(), [](const engine::TaskHandle& h) { return h.IsDone(); });
  });
  co_await dependenciesDone;

  if (!run->failed && !run->outOfDate) {
    co_await OpenEntry(entry);
    if (entry->loadedAssetBundle) {
      entry->referenceCount += 1;
      run->referenced.push_back(entry);
    } else {
      run->failed = true;
    }
  }
  entry->loadTracking -= 1;
  // Cleared before the listeners run, since UnloadBundle refuses a bundle whose load is running.
  // It also keeps BeginRedownload below from calling this entry's listeners; they are told at the
  // end instead.
  entry->explicitLoadRunning = false;

  // A load cancelled by UnloadAllBundles still runs to its end and is undone here, reporting false
  // like a failure.
  bool succeeded = !run->failed && !run->outOfDate && !entry->unloadRequested;
  if (!succeeded) {
    // Give back every reference this load took, so nothing stays open on its behalf.
    for (auto& taken : run->referenced) ReleaseReference(*taken, false);
    std::erase(explicitlyLoadedBundles, aBundleName);
    entry->unloadRequested = false;
  }
  if (run->outOfDate) {
    engine::Log::Warning("AssetBundleManager.LoadAssetBundle: A dependent bundle of " + aBundleName +
                         " no longer exists! It will have to be redownloaded.");
    missingBundleSceneName = engine::SceneManager::ActiveSceneName();
    BeginRedownload();
  }
  // If another bundle's redownload has already told the listeners and removed them, this reaches
  // only those added since.
  entry->onLoaded.Invoke(succeeded);
  entry->onLoaded.RemoveAllListeners();
}

// Follows one dependency edge and waits for everything below it before opening its own bundle.
// aChain is passed by value, so each branch knows only its own path: a bundle shared by two
// branches is not mistaken for a loop.
engine::Task AssetBundleManager::LoadAssetBundleRecursive(std::string aBundleName,
                                                          std::shared_ptr<AssetBundleTrackingData> aParentTrackingData,
                                                          bool aSafetyCheck, std::shared_ptr<LoadRun> aRun,
                                                          std::vector<std::string> aChain) {
  // Another branch may already have ruined this load, so no further file is opened for it.
  if (aRun->failed || aRun->outOfDate) co_return;
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.LoadAssetBundle: " + aChain.back() + " depends on " + aBundleName +
                         ", which is not in the bundle table.");
    aRun->failed = true;
    co_return;
  }
  // The chain includes the requested bundle, so at most 32 names are followed. With A needing B
  // and B needing A, the second A is skipped without a reference, and the load carries on.
  if (Contains(aChain, aBundleName) || static_cast<int>(aChain.size()) >= kMaxDependencyDepth) {
    // The manifest is data; a loop in it must not load for ever. Unloading skips the same edge.
    engine::Log::Warning("AssetBundleManager.LoadAssetBundle: the dependencies of " + aChain.front() + " loop through " + aBundleName);
    co_return;
  }
  if (aSafetyCheck && !entry->isDefault && AssetBundleActualHashOutOfDate(aBundleName)) {
    // Only marks the run. LoadAssetBundleTask starts the redownload after all branches have ended
    // and their references are given back.
    aRun->outOfDate = true;
    co_return;
  }
  aParentTrackingData->loadTracking += 1;
  aChain.push_back(aBundleName);
  std::vector<engine::TaskHandle> dependencyLoads;
  for (const std::string& dependency : entry->dependencies)
    dependencyLoads.push_back(StartTask(LoadAssetBundleRecursive(dependency, entry, true, aRun, aChain)));
  engine::WaitUntil dependenciesDone([&dependencyLoads] {
    return std::all_of(dependencyLoads.begin(), dependencyLoads.end(), [](const engine::TaskHandle& h) { return h.IsDone(); });
  });
  co_await dependenciesDone;
  // Tested again because a sibling branch may have failed during the wait.
  if (!aRun->failed && !aRun->outOfDate) {
    co_await OpenEntry(entry);
    if (entry->loadedAssetBundle) {
      entry->referenceCount += 1;
      aRun->referenced.push_back(entry);
    } else {
      aRun->failed = true;
    }
  }
  aParentTrackingData->loadTracking -= 1;
}

bool AssetBundleManager::IsBundleLoaded(const std::string& aBundleName) const {
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.IsBundleLoaded: " + aBundleName + " does not exist.");
    return false;
  }
  // Goes by references, so a bundle held open only as somebody's dependency counts as loaded too.
  return entry->referenceCount > 0;
}

// Holding the returned pointer is not a reference in the count: the bundle is still unloaded when
// its last counted reference goes. Unlike IsBundleLoaded it gives no warning for an unknown name.
std::shared_ptr<engine::AssetBundle> AssetBundleManager::GetLoadedBundle(const std::string& aBundleName) const {
  auto entry = Entry(aBundleName);
  return entry && entry->referenceCount > 0 ? entry->loadedAssetBundle : nullptr;
}

// Never opens a bundle itself; the caller must have loaded it before. Each refusal logs its own
// reason and returns null.
std::shared_ptr<void> AssetBundleManager::LoadAsset(const std::string& aBundleName, const std::string& aAssetName,
                                                    const std::string& aType) {
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.LoadAsset: " + aBundleName + " is an invalid bundle name.");
    return nullptr;
  }
  if (entry->referenceCount <= 0 || !entry->loadedAssetBundle) {
    engine::Log::Warning("AssetBundleManager.LoadAsset: " + aBundleName + " has not been loaded.");
    return nullptr;
  }
  if (!IsSafeAssetName(aAssetName)) {
    engine::Log::Warning("AssetBundleManager.LoadAsset: \"" + aAssetName + "\" is not a valid asset name.");
    return nullptr;
  }
  if (!entry->loadedAssetBundle->Contains(aAssetName)) {
    engine::Log::Warning("AssetBundleManager.LoadAsset: " + aAssetName + " does not exist within bundle " + aBundleName);
    return nullptr;
  }
  return entry->loadedAssetBundle->LoadAsset(aAssetName, aType);
}

std::shared_ptr<engine::TextAsset> AssetBundleManager::LoadTextAsset(const std::string& aBundleName, const std::string& aAssetName) {
  return LoadAsset<engine::TextAsset>(aBundleName, aAssetName, engine::AssetTypes::kText);
}

// --- closing -----------------------------------------------------------------------------------------

void AssetBundleManager::ReleaseReference(AssetBundleTrackingData& aEntry, bool aUnloadAllLoadedObjects) {
  // The count stops at zero. A bundle with two references stays open after the first release and
  // closes on the second, and only that last release applies the caller's aUnloadAllLoadedObjects.
  aEntry.referenceCount = std::max(aEntry.referenceCount - 1, 0);
  if (aEntry.referenceCount == 0 && aEntry.loadedAssetBundle) {
    aEntry.loadedAssetBundle->Unload(aUnloadAllLoadedObjects);
    aEntry.loadedAssetBundle.reset();
  }
}

// Undoes one explicit load: one reference on the bundle and one for each dependency path below it.
// A bundle open only as a dependency is refused, because its references belong to other loads.
bool AssetBundleManager::UnloadBundle(const std::string& aBundleName, bool aUnloadAllLoadedObjects, bool aCalledFromUnloadAll) {
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.UnloadSceneBundle: " + aBundleName + " is an invalid bundle name.");
    return false;
  }
  // A running load has not settled its references yet. UnloadAllBundles cancels such a load
  // through unloadRequested instead.
  if (entry->explicitLoadRunning) return false;
  if (!Contains(explicitlyLoadedBundles, aBundleName)) {
    engine::Log::Warning("AssetBundleManager.UnloadSceneBundle: " + aBundleName + " has not been loaded.");
    return false;
  }
  // UnloadAllBundles replaces the whole list itself afterwards, so the name is left in place for
  // it.
  if (!aCalledFromUnloadAll) {
    auto it = std::find(explicitlyLoadedBundles.begin(), explicitlyLoadedBundles.end(), aBundleName);
    explicitlyLoadedBundles.erase(it);
  }
  for (const std::string& dependency : entry->dependencies) UnloadBundleRecursive(dependency, aUnloadAllLoadedObjects, {aBundleName});
  ReleaseReference(*entry, aUnloadAllLoadedObjects);
  return true;
}

void AssetBundleManager::UnloadBundleRecursive(const std::string& aBundleName, bool aUnloadAllLoadedObjects,
                                               std::vector<std::string> aChain) {
  // Mirrors the dependency load: every edge it followed took one reference, and only those.
  auto entry = Entry(aBundleName);
  // The chain starts with the same bundle as in the load, so the same edges are cut. For A needing
  // B and B needing A, B is released once here and A once by UnloadBundle.
  if (!entry || Contains(aChain, aBundleName) || static_cast<int>(aChain.size()) >= kMaxDependencyDepth) return;
  aChain.push_back(aBundleName);
  for (const std::string& dependency : entry->dependencies) UnloadBundleRecursive(dependency, aUnloadAllLoadedObjects, aChain);
  ReleaseReference(*entry, aUnloadAllLoadedObjects);
}

void AssetBundleManager::UnloadAllBundles() {
  std::vector<std::string> stillLoading;
  for (const std::string& name : std::vector<std::string>(explicitlyLoadedBundles)) {
    auto entry = Entry(name);
    if (entry && entry->explicitLoadRunning) {
      // The load goes on and gives its references back at its end, unless a new request for the
      // bundle clears this mark first.
      entry->unloadRequested = true;
      stillLoading.push_back(name);
      continue;
    }
    UnloadBundle(name, false, true);
  }
  // Loads still running keep their place in the list; their own task removes the name if they end
  // without success.
  explicitlyLoadedBundles = stillLoading;
}

// --- scenes and lookups --------------------------------------------------------------------------

bool AssetBundleManager::LoadScene(const std::string& aBundleName, int aSceneIndex) {
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.LoadScene: " + aBundleName + " is an invalid bundle name.");
    return false;
  }
  if (!entry->isSceneBundle) {
    engine::Log::Warning("AssetBundleManager.LoadScene: " + aBundleName + " is not a scene bundle.");
    return false;
  }
  if (aSceneIndex < 0 || aSceneIndex >= static_cast<int>(entry->assetNames.size())) {
    engine::Log::Warning("AssetBundleManager.LoadScene: scene index out of range: " + std::to_string(aSceneIndex));
    return false;
  }
  // The scene's name is known from the table without opening anything, but entering it is refused
  // until its bundle is held open.
  if (entry->referenceCount <= 0) {
    engine::Log::Warning("AssetBundleManager.LoadScene: " + aBundleName + " has not been loaded.");
    return false;
  }
  const std::string& scene = entry->assetNames[aSceneIndex];
  // The bundle supplies only the name; the scene must also be registered with the app.
  if (!engine::SceneManager::HasScene(scene)) {
    engine::Log::Warning("AssetBundleManager.LoadScene: the app has no scene named " + scene);
    return false;
  }
  engine::SceneManager::LoadScene(scene);
  return true;
}

// Answers from the index read at initialisation, so the bundle need not be loaded. No value means
// an unknown bundle, as opposed to an empty list.
std::optional<std::vector<std::string>> AssetBundleManager::GetAssetNames(const std::string& aBundleName) const {
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.GetAssetNames: " + aBundleName + " is an invalid bundle name.");
    return std::nullopt;
  }
  return entry->assetNames;
}

bool AssetBundleManager::IsSceneBundle(const std::string& aBundleName) const {
  auto entry = Entry(aBundleName);
  if (!entry) {
    engine::Log::Warning("AssetBundleManager.IsSceneBundle: " + aBundleName + " is an invalid bundle name.");
    return false;
  }
  return entry->isSceneBundle;
}

// --- redownload --------------------------------------------------------------------------------

void AssetBundleManager::BeginRedownload() {
  // Several loads can find damaged files; only the first starts the switch to the downloader
  // scene.
  if (redownloadRequired) return;
  redownloadRequired = true;
  // Callers still waiting are told now: the scene they belong to is about to be replaced.
  for (auto& [name, entry] : trackingData) {
    if (!entry->explicitLoadRunning) continue;
    // The load itself is not stopped. Removing its listeners afterwards keeps them from being
    // called a second time when it ends.
    entry->onLoaded.Invoke(false);
    entry->onLoaded.RemoveAllListeners();
  }
  StartTask(StartRedownload());
}

// Waits for all loads, dependencies included, so that UnloadAllBundles finds none running and can
// close each one at once. A load that still succeeded during the wait is closed with the rest
// before the scene changes.
engine::Task AssetBundleManager::StartRedownload() {
  auto anyLoading = [this] {
    return std::any_of(trackingData.begin(), trackingData.end(), [](auto& e) { return e.second->loadTracking > 0; });
  };
  while (anyLoading()) co_await engine::NextFrame{};
  UnloadAllBundles();
  engine::SceneManager::LoadScene(kDownloaderScene);
}
