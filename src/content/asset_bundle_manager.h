// AssetBundleManager: the one long-lived service that knows which content bundles exist on this
// device, where their files lie, which bundles each one needs, and which are open. Scenes ask it to
// open a bundle, wait for the callback, take assets out by name and close the bundle again; they never
// touch bundle files.
//
// Three kinds of bundle: default bundles shipped with the app (shippedDataPath()/AssetBundles/Android/
// + name; never hash-checked), downloaded bundles in the persistent data folder (checked against the
// "<name>_actual" preference) and the platform bundle "Android" holding the manifest.
//
// The rule people trip over: every LoadAssetBundle ends in exactly one call of its callback, with true
// when the bundle is open (also when it already was) and false when it cannot be (unknown or unsafe
// name, damaged file, a redownload under way, cancelled by UnloadAllBundles). Load work always runs on
// the service itself, so a caller destroyed mid-load cannot leave a bundle half counted; callers whose
// callbacks touch their own state should check that they are still alive. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/asset_bundle_hash_data.h"
#include "core/sha256_hasher.h"
#include "core/singleton.h"
#include "engine/bundles/asset_bundle.h"
#include "engine/events.h"
#include "engine/object.h"

class MenuTranslator;
namespace engine {
class WebRequest;
}

class AssetBundleManager : public Singleton<AssetBundleManager> {
 public:
  enum class InitializeResults {
    Success = 0,
    FailedUpdateRequired = 1,
    FailedHttpError = 2,
    FailedNetworkError = 3,
    FailedPlayFabError = 4,
    FailedDefaultAssets = 5,
    Finishing = 6,
    None = 7,
  };
  enum class UpdateResults {
    Success = 0,
    InProgress = 1,
    FailedHttpError = 2,
    FailedNetworkError = 3,
    FailedPlayFabError = 4,
    IncorrectDownload = 5,
    IOException = 6,
    Finishing = 7,
    None = 8,
  };
  enum class ConnectionType { Playfab = 0, MiscServer = 1, ProjectFolder = 2, OnlyCheckLocal = 3 };

  using InitializeResponse = std::function<void(InitializeResults aResults)>;
  using UpdateResponse =
      std::function<void(UpdateResults aResults, const std::string& aFileName, const std::string& aMessage, float aPercentage)>;
  // Bundle-load callback: true when the bundle is open for the caller.
  using LoadResponse = std::function<void(bool aLoaded)>;

  struct AssetBundleTrackingData {
    std::vector<std::string> dependencies;
    std::vector<std::string> assetNames;
    bool isSceneBundle = false;
    std::string bundlePath;
    int referenceCount = 0;
    int loadTracking = 0;
    std::shared_ptr<engine::AssetBundle> loadedAssetBundle;
    engine::Event<bool> onLoaded;
    // Beyond the table of the field list: whether the entry is a shipped bundle (never hash-checked),
    // its file is being read, an explicit load of it is running, and UnloadAllBundles asked that
    // running load to give its bundle back when it completes.
    bool isDefault = false;
    bool opening = false;
    bool explicitLoadRunning = false;
    bool unloadRequested = false;
  };

  // --- designer settings (read from shippedDataPath()/content_settings.json when the service wakes) ---
  bool forceDebugDirectory = false;
  std::string playfabDownloadDirectoryBase, playfabDownloadDirectoryUnique;
  std::string miscServerDownloadDirectoryBase, miscServerDownloadDirectoryUnique;
  std::string assetBundleLocalStorage = "AssetBundles";
  // Appended to the bundle name for the local copy of a downloaded bundle only.
  std::string assetBundleFileExtension = ".bundle";
  int timeoutSeconds = 30;
  // Absent when no list is configured.
  std::optional<std::vector<std::string>> defaultAssetBundles;
  // Folder of the default bundles; empty means shippedDataPath()/AssetBundles/<platform>.
  std::string defaultAssetBundleFolder;
  // Source of the translated progress texts of the update (may be absent: the texts are then empty).
  engine::Ref<MenuTranslator> translator;
  // The largest hash file accepted, and the largest bundle (a listed size above it is refused).
  std::int64_t maxHashFileBytes = 4 * 1024 * 1024;
  std::int64_t maxBundleBytes = 512LL * 1024 * 1024;

  // --- state ---
  InitializeResults initialized = InitializeResults::None;
  std::string serverDirectoryTerminator;
  std::vector<std::string> assetBundleNames;
  std::vector<std::string> explicitlyLoadedBundles;
  std::map<std::string, StringLongtPair> hashDataDictionary;
  // The SHA-256 (hex) of each file the hash file lists, held and cleared with hashDataDictionary.
  std::map<std::string, std::string> fileHashDictionary;
  std::map<std::string, std::shared_ptr<AssetBundleTrackingData>> trackingData;
  bool redownloadRequired = false;
  ConnectionType currentConnectionType = ConnectionType::OnlyCheckLocal;

  // Reads the designer settings file; false (settings unchanged) when it is missing or not valid.
  bool LoadDesignerSettings(const std::string& aPath);
  const std::vector<std::string>& DefaultAssetBundles() const;
  const std::string& MissingBundleSceneName() const { return missingBundleSceneName; }
  void SetMissingBundleSceneName(const std::string& aName) { missingBundleSceneName = aName; }
  void ClearMissingBundleSceneName() { missingBundleSceneName.clear(); }

  // Opens the bundle, first every bundle it depends on, then calls aOnFinished once (see above).
  // aSafetyCheck asks for the local hash check of a downloaded bundle first (shipped bundles have no
  // saved copy and are never checked).
  engine::TaskHandle LoadAssetBundle(const std::string& aBundleName, LoadResponse aOnFinished, bool aSafetyCheck);
  engine::TaskHandle LoadAssetBundle(const std::string& aBundleName, std::function<void()> aOnFinished, bool aSafetyCheck);
  engine::TaskHandle LoadAssetBundle(const std::string& aBundleName, std::nullptr_t, bool aSafetyCheck);
  bool IsBundleLoaded(const std::string& aBundleName) const;
  // The asset of that name and type (engine::AssetTypes) from the open bundle, or none (warned).
  std::shared_ptr<void> LoadAsset(const std::string& aBundleName, const std::string& aAssetName, const std::string& aType);
  template <typename T>
  std::shared_ptr<T> LoadAsset(const std::string& aBundleName, const std::string& aAssetName, const std::string& aType) {
    return std::static_pointer_cast<T>(LoadAsset(aBundleName, aAssetName, aType));
  }
  // The same with the engine type named by T (engine::Sprite, engine::AudioClip, engine::ObjectTemplate,
  // engine::TextAsset).
  template <typename T>
  std::shared_ptr<T> LoadAsset(const std::string& aBundleName, const std::string& aAssetName) {
    return LoadAsset<T>(aBundleName, aAssetName, engine::AssetTypeNameOf(std::type_index(typeid(T))));
  }
  std::shared_ptr<engine::TextAsset> LoadTextAsset(const std::string& aBundleName, const std::string& aAssetName);
  // The open engine bundle (for resolvers that read assets of a bundle and its dependencies); none
  // when it is not open.
  std::shared_ptr<engine::AssetBundle> GetLoadedBundle(const std::string& aBundleName) const;
  // Closes one explicit load; false (warned) when the bundle is unknown or was not explicitly loaded,
  // false without a word while a load of it is running.
  bool UnloadBundle(const std::string& aBundleName, bool aUnloadAllLoadedObjects = false, bool aCalledFromUnloadAll = false);
  // Closes every explicit load. A load still running is cancelled: it gives its bundle back when it
  // completes and calls back false.
  void UnloadAllBundles();
  bool LoadScene(const std::string& aBundleName, int aSceneIndex);
  std::optional<std::vector<std::string>> GetAssetNames(const std::string& aBundleName) const;
  bool IsSceneBundle(const std::string& aBundleName) const;
  bool IsInitialized() const { return initialized == InitializeResults::Success; }

  // Builds a table of the default bundles only (first runs); reports through aCallback.
  engine::TaskHandle InitializeDefaultAssetBundles(InitializeResponse aCallback);
  // Builds the whole table from the saved set (after the update or local check of the download side).
  engine::TaskHandle FinishInitialization(std::function<void()> aCallback);
  bool LocalAssetsCheck();
  bool AssetBundleActualHashOutOfDate(const std::string& aBundleFileName);
  std::string GetSavedAssetBundlePath(const std::string& aBundleName) const;
  std::string GetDefaultAssetBundlePath(const std::string& aBundleName) const;
  static std::string GetPlatformString() { return "Android"; }
  // The decimal hash string of a file, or empty when it cannot be read.
  std::string ComputeFileHashString(const std::string& aPath);
  Sha256Hasher* hashGenerator() const { return hasher.get(); }

  // A bundle name that can name a file in the bundle folder: letters, digits, '_', '-', '.', not "." or
  // "..", at most 128 characters. Names that come from files and servers pass through this.
  static bool IsSafeBundleName(const std::string& aName);
  // An asset name: the same rule (assets are named by their file-name part, never by a path).
  static bool IsSafeAssetName(const std::string& aName) { return IsSafeBundleName(aName); }

  // --- the update side: the server's folder, its hash file and the downloads ---------------------
  // Decides whether the saved set can be used; reports Finishing then Success, or one failure.
  engine::TaskHandle Initialize(InitializeResponse aCallback, ConnectionType aConnection);
  // Fetches and reads the current folder's hash file into hashDataDictionary; reports through aCallback.
  engine::TaskHandle GetHashFile(UpdateResponse aCallback);
  // Bytes an update would download now (needs the hash data).
  std::int64_t GetDownloadBytes();
  // Downloads what changed, removes what the server no longer lists, rebuilds the table. Every
  // download is checked against the size and file digest the hash file lists before it is kept.
  engine::TaskHandle UpdateAssetBundles(UpdateResponse aCallback);
  bool AssetBundleServerHashOutOfDate(const std::string& aBundleFileName,
                                      const std::map<std::string, StringLongtPair>& aHashData);
  std::string GetParentUri(ConnectionType aConnection) const;
  std::string GetTitleDataDirectoryKey() const;
  // Debug builds and forceDebugDirectory use the debug folders.
  bool UsesDebugDirectory() const;
  // Whether an update would download this listed bundle now.
  bool NeedsDownload(const std::string& aBundleName);

  void Awake() override;
  void OnDestroy() override;

 private:
  struct LoadRun;
  engine::Task LoadAssetBundleTask(std::string aBundleName, bool aSafetyCheck);
  engine::Task LoadAssetBundleRecursive(std::string aBundleName, std::shared_ptr<AssetBundleTrackingData> aParentTrackingData,
                                        bool aSafetyCheck, std::shared_ptr<LoadRun> aRun, std::vector<std::string> aChain);
  engine::Task OpenEntry(std::shared_ptr<AssetBundleTrackingData> aEntry);
  void LinkDependencies(AssetBundleTrackingData& aEntry);
  engine::Task AddDefaultBundlesToTrackingData();
  engine::Task FinishInitializationTask(std::function<void()> aCallback);
  engine::Task InitializeDefaultAssetBundlesTask(InitializeResponse aCallback);
  engine::Task StartRedownload();
  void UnloadBundleRecursive(const std::string& aBundleName, bool aUnloadAllLoadedObjects, std::vector<std::string> aChain);
  void ReleaseReference(AssetBundleTrackingData& aEntry, bool aUnloadAllLoadedObjects);
  void BeginRedownload();
  std::shared_ptr<AssetBundleTrackingData> Entry(const std::string& aBundleName) const;
  engine::Task InitializeTask(InitializeResponse aCallback, ConnectionType aConnection);
  engine::Task GetHashFileTask(UpdateResponse aCallback);
  engine::Task UpdateAssetBundlesTask(UpdateResponse aCallback);
  engine::Task FinishAndReport(InitializeResponse aCallback);
  // Where a path of the server is fetched from: itself (plain server) or the address the back-end
  // gives for it as a content key. Sets aUrl, or aError (the back-end's refusal) when it has none.
  engine::Task ResolveAddress(std::string aPath, std::string* aUrl, std::string* aErrorName, std::string* aErrorMessage);
  std::string Translate(const std::string& aKey) const;
  void ForgetSavedBundle(const std::string& aBundleName);
  bool updateRunning = false;

  std::string missingBundleSceneName;
  std::unique_ptr<Sha256Hasher> hasher;
  std::vector<std::string> emptyList;
};
