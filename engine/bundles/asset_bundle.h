// Content bundles: zip archives holding an index of named, typed assets (or scenes), opened from a
// file, read by asset name, closed when no longer needed. The format is described in
// docs/bundle-format.md; BundleWriter (bundle_writer.h) makes such files.
//
// An open bundle holds the file's bytes in memory, so the file may be replaced (by a download) while
// the bundle is open. Assets are loaded by name and type: text assets and manifests are read here;
// other types (sprites, audio clips, object templates) are turned into engine objects by loaders that
// their modules register with RegisterAssetLoader. Loaded objects are shared pointers: closing a bundle
// without unloading its objects leaves what callers took alive. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/templates/object_template.h"

namespace engine {

// Asset type names used in bundle indexes.
namespace AssetTypes {
inline constexpr const char* kText = "TextAsset";
inline constexpr const char* kSprite = "Sprite";
inline constexpr const char* kAudioClip = "AudioClip";
inline constexpr const char* kObjectTemplate = "ObjectTemplate";
inline constexpr const char* kManifest = "AssetBundleManifest";
inline constexpr const char* kScene = "Scene";
}  // namespace AssetTypes

// 128-bit bundle hash: written as 32 lower-case hexadecimal digits.
struct Hash128 {
  uint8_t bytes[16] = {};
  std::string ToString() const;
  static std::optional<Hash128> Parse(const std::string& aHex);
  bool IsValid() const;
  bool operator==(const Hash128&) const = default;
};

// The manifest of a bundle set: for every bundle its direct dependencies and its hash.
class AssetBundleManifest {
 public:
  struct Entry {
    Hash128 hash;
    std::vector<std::string> dependencies;
  };
  std::vector<std::string> GetAllAssetBundles() const;
  // Direct dependencies of a bundle; empty for an unknown name.
  std::vector<std::string> GetDirectDependencies(const std::string& aBundleName) const;
  // Every bundle reachable through dependencies, each once, dependencies before dependents.
  std::vector<std::string> GetAllDependencies(const std::string& aBundleName) const;
  // The all-zero hash for an unknown name.
  Hash128 GetAssetBundleHash(const std::string& aBundleName) const;
  bool Contains(const std::string& aBundleName) const { return entries.count(aBundleName) > 0; }

  void Set(const std::string& aBundleName, Entry aEntry) { entries[aBundleName] = std::move(aEntry); }
  // JSON form stored in the manifest bundle ({"bundles": {name: {"hash", "dependencies"}}}).
  std::string ToJson() const;
  static std::optional<AssetBundleManifest> FromJson(const std::string& aText);

 private:
  std::map<std::string, Entry> entries;
};

// One entry of a bundle's index.
struct BundleAssetInfo {
  std::string name;  // asset name, the file-name part of the path without extension
  std::string path;  // entry path inside the archive, e.g. "assets/rosa_body.png"
  std::string type;  // one of AssetTypes
  // Extra settings of the asset as JSON text (e.g. a sprite's pivot); "{}" when none.
  std::string settings = "{}";
};

class AssetBundle;

// What a loader gets: the entry's bytes and index entry, and the bundle (for references to other
// assets; a template's loader resolves its sprites through it).
struct AssetLoadContext {
  AssetBundle& bundle;
  const BundleAssetInfo& info;
  const std::vector<uint8_t>& bytes;
};
using AssetLoader = std::function<std::shared_ptr<void>(const AssetLoadContext&)>;
// Frees what an object of the type holds (a texture, samples) when its bundle is closed with
// aUnloadAllLoadedObjects; the object itself lives on, empty, as long as someone holds it.
using AssetReleaser = std::function<void(void*)>;

// Registers (or replaces) the loader of one asset type: its index name and the C++ type it makes.
// The bundle module registers text assets, manifests, sprites, audio clips and object templates.
void RegisterAssetLoader(const std::string& aTypeName, std::type_index aCppType, AssetLoader aLoader,
                         AssetReleaser aReleaser = {});
bool HasAssetLoader(const std::string& aTypeName);
// The index type name of a C++ asset type ("" when none is registered).
std::string AssetTypeNameOf(std::type_index aCppType);

class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
 public:
  // Opens a bundle file; none (with a warning) when it is missing or not a valid bundle.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& aPath);
  // The same over bytes in memory (aSourceName names it in log lines).
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t> aBytes, const std::string& aSourceName);

  ~AssetBundle();
  const std::string& name() const { return bundleName; }
  bool IsStreamedSceneAssetBundle() const { return isSceneBundle; }
  // Paths of every asset (empty for scene bundles), in index order.
  std::vector<std::string> GetAllAssetNames() const;
  // Paths of every scene (scene bundles only).
  std::vector<std::string> GetAllScenePaths() const;
  const std::vector<BundleAssetInfo>& index() const { return entries; }
  // Index entry by asset name (file-name part without extension); none when missing.
  const BundleAssetInfo* Find(const std::string& aAssetName) const;
  bool Contains(const std::string& aAssetName) const { return Find(aAssetName) != nullptr; }

  // The raw bytes of an asset; none when missing or unreadable.
  std::optional<std::vector<uint8_t>> ReadBytes(const std::string& aAssetName) const;
  // Loads an asset of the named type: none (with a warning) when it is missing, of another type, or
  // no loader handles the type. Loading the same asset twice gives the same object while it is cached.
  std::shared_ptr<void> LoadAsset(const std::string& aAssetName, const std::string& aTypeName);
  template <typename T>
  std::shared_ptr<T> LoadAsset(const std::string& aAssetName, const std::string& aTypeName) {
    return std::static_pointer_cast<T>(LoadAsset(aAssetName, aTypeName));
  }
  template <typename T>
  std::shared_ptr<T> LoadAsset(const std::string& aAssetName) {
    return std::static_pointer_cast<T>(LoadAsset(aAssetName, AssetTypeNameOf(std::type_index(typeid(T)))));
  }
  std::shared_ptr<ObjectTemplate> LoadTemplate(const std::string& aAssetName) { return LoadAsset<ObjectTemplate>(aAssetName); }

  // The bundles this one depends on (open ones, set by whoever opened them): names in its templates
  // that are not here are looked up there.
  void SetDependencies(const std::vector<std::shared_ptr<AssetBundle>>& aDependencies);
  // Finds assets by C++ type and name in this bundle, then its dependencies; what templates loaded
  // from it resolve their sprites and clips through.
  std::shared_ptr<const AssetResolver> resolver();
  // The same lookup, quiet when nothing matches.
  std::shared_ptr<void> FindAsset(std::type_index aCppType, const std::string& aAssetName, int aDepth = 0);
  std::shared_ptr<TextAsset> LoadTextAsset(const std::string& aAssetName);
  std::shared_ptr<AssetBundleManifest> LoadManifest(const std::string& aAssetName = "AssetBundleManifest");

  // Closes the bundle. With aUnloadAllLoadedObjects, objects loaded from it are emptied by their type's
  // releaser; without, whatever callers took stays intact. Further loads answer none.
  void Unload(bool aUnloadAllLoadedObjects);
  bool IsUnloaded() const { return unloaded; }

  // How many bundles are open in the process, and how many files were ever opened (tests check that
  // closing really closes and that a shared file is read once).
  static int OpenCount();
  static int FilesOpened();

 private:
  AssetBundle() = default;
  bool ParseIndex(const std::string& aSourceName);
  std::vector<uint8_t> data;
  void* archive = nullptr;  // zip_t*
  std::string bundleName;
  bool isSceneBundle = false;
  bool unloaded = false;
  std::vector<BundleAssetInfo> entries;
  struct Cached {
    std::string type;
    std::shared_ptr<void> object;
  };
  std::map<std::string, Cached> cache;
  std::vector<std::weak_ptr<AssetBundle>> dependencies;
  std::shared_ptr<const AssetResolver> ownResolver;
};

// An asynchronous open: poll isDone frame by frame; assetBundle is none when the open failed.
struct AssetBundleCreateRequest {
  std::string path;
  bool isDone = false;
  std::shared_ptr<AssetBundle> assetBundle;
};
// Starts opening a bundle file; the request completes at the next frame (the read itself happens then).
std::shared_ptr<AssetBundleCreateRequest> LoadAssetBundleFromFileAsync(const std::string& aPath);

}  // namespace engine
