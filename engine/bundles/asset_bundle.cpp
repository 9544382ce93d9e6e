/*
 * Opens asset bundles, which are zip archives held whole in memory, and turns their entries into
 * shared objects. Opening parses the archive's index into a list of entries; LoadAsset then checks
 * an entry's type, reads and verifies its bytes, passes them to the loader registered for that
 * type and caches the result. Lookups by C++ type go through FindAsset, which tries the bundle
 * itself and then its dependencies. Loaders, type names, open counts and pending asynchronous
 * opens are shared by all bundles in function-local statics. Unload closes the archive for good,
 * after which loads are refused.
 */
#include "engine/bundles/asset_bundle.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/bundles/bundle_format.h"
#include "engine/bundles/bundles_internal.h"
#include "engine/files.h"
#include "engine/log.h"

namespace engine {
namespace {

struct LoaderEntry {
  AssetLoader loader;
  AssetReleaser releaser;
  // std::type_index has no default constructor, and Loaders()[name] must be able to create an
  // empty entry, hence the void placeholder.
  std::type_index cppType = std::type_index(typeid(void));
};

// The way back from a C++ type to the type name used in bundle indexes. As a local static it
// exists from its first use, whichever registration comes first.
std::map<std::type_index, std::string>& TypeNames() {
  static std::map<std::type_index, std::string> names;
  return names;
}

// A bundle's view as an AssetResolver; it does not keep the bundle alive.
class BundleResolver : public AssetResolver {
 public:
  explicit BundleResolver(std::weak_ptr<AssetBundle> aBundle) : bundle(std::move(aBundle)) {}
  std::shared_ptr<void> FindAsset(std::type_index aType, const std::string& aName) const override {
    // The lock keeps the bundle alive for the whole lookup; once the bundle is gone, every lookup
    // gives null.
    auto b = bundle.lock();
    return b ? b->FindAsset(aType, aName) : nullptr;
  }

 private:
  // Weak because the bundle holds this resolver in ownResolver; a shared_ptr here would form a
  // cycle and neither would be freed.
  std::weak_ptr<AssetBundle> bundle;
};

std::map<std::string, LoaderEntry>& Loaders() {
  static std::map<std::string, LoaderEntry> loaders;
  return loaders;
}

// Counts open archives, not bundle objects: raised when the zip opens, lowered by Unload or the
// destructor, whichever closes it.
int& OpenBundles() {
  static int count = 0;
  return count;
}

// Counts files read successfully, including those that then prove not to be bundles. It is not
// lowered when a bundle closes.
int& FilesOpenedCount() {
  static int count = 0;
  return count;
}

std::vector<std::shared_ptr<AssetBundleCreateRequest>>& PendingRequests() {
  static std::vector<std::shared_ptr<AssetBundleCreateRequest>> pending;
  return pending;
}

std::shared_ptr<void> LoadText(const AssetLoadContext& aContext) {
  auto asset = std::make_shared<TextAsset>();
  asset->name = aContext.info.name;
  asset->text.assign(aContext.bytes.begin(), aContext.bytes.end());
  return asset;
}

std::shared_ptr<void> LoadManifestAsset(const AssetLoadContext& aContext) {
  auto manifest = AssetBundleManifest::FromJson(std::string(aContext.bytes.begin(), aContext.bytes.end()));
  if (!manifest) return nullptr;
  return std::make_shared<AssetBundleManifest>(std::move(*manifest));
}

// Text assets and manifests are the bundle reader's own types; the others are registered by the
// bundle module (bundle_loaders.cpp).
bool RegisterBuiltInLoaders() {
  // The releaser empties the text in place, so anyone still holding the asset after Unload(true)
  // sees an empty string and not a dangling pointer.
  RegisterAssetLoader(AssetTypes::kText, std::type_index(typeid(TextAsset)), LoadText,
                      [](void* aObject) { static_cast<TextAsset*>(aObject)->text.clear(); });
  RegisterAssetLoader(AssetTypes::kManifest, std::type_index(typeid(AssetBundleManifest)), LoadManifestAsset);
  bundles_internal::RegisterMediaLoaders();
  return true;
}

}  // namespace

// --- Hash128 ----------------------------------------------------------------------------------

std::string Hash128::ToString() const {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes) {
    // High half first: the byte 0x3f becomes "3f", which is the order Parse expects.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Takes exactly 32 hex digits of either case, two per byte: "a7" gives 10 × 16 + 7 = 167. One bad
// character rejects the whole text.
std::optional<Hash128> Hash128::Parse(const std::string& aHex) {
  if (aHex.size() != 32) return std::nullopt;
  Hash128 h;
  for (size_t i = 0; i < 16; ++i) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nibble(aHex[2 * i]), lo = nibble(aHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    h.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return h;
}

bool Hash128::IsValid() const {
  return std::any_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b != 0; });
}

// --- AssetBundleManifest --------------------------------------------------------------------------

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  for (auto& [name, entry] : entries) out.push_back(name);
  return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& aBundleName) const {
  auto it = entries.find(aBundleName);
  return it == entries.end() ? std::vector<std::string>{} : it->second.dependencies;
}

// Walks depth first and adds a bundle after its own dependencies, so loading in list order meets
// every need first. If A needs B and C, and B needs D, the result for A is D, B, C.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& aBundleName) const {
  std::vector<std::string> out;
  // Starting with the bundle itself ends cycles and keeps it out of its own list: with A and B
  // needing each other, A gives just B.
  std::set<std::string> seen{aBundleName};
  std::function<void(const std::string&)> visit = [&](const std::string& aName) {
    for (auto& dep : GetDirectDependencies(aName)) {
      if (!seen.insert(dep).second) continue;
      visit(dep);
      out.push_back(dep);
    }
  };
  visit(aBundleName);
  return out;
}

Hash128 AssetBundleManifest::GetAssetBundleHash(const std::string& aBundleName) const {
  auto it = entries.find(aBundleName);
  return it == entries.end() ? Hash128{} : it->second.hash;
}

std::string AssetBundleManifest::ToJson() const {
  nlohmann::ordered_json bundles = nlohmann::ordered_json::object();
  for (auto& [name, entry] : entries) {
    bundles[name] = {{"hash", entry.hash.ToString()}, {"dependencies", entry.dependencies}};
  }
  nlohmann::ordered_json root;
  root["bundles"] = bundles;
  return root.dump(2);
}

std::optional<AssetBundleManifest> AssetBundleManifest::FromJson(const std::string& aText) {
  // Exceptions are switched off, so malformed text comes back as a discarded value, tested below.
  auto j = nlohmann::json::parse(aText, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("bundles") || !j["bundles"].is_object()) {
    Log::Warning("AssetBundleManifest: the manifest is not valid.");
    return std::nullopt;
  }
  AssetBundleManifest manifest;
  // Damage inside one entry is tolerated: an unreadable hash keeps its default and dependencies
  // that are not strings are skipped, while the bundle's name stays listed.
  for (auto& [name, value] : j["bundles"].items()) {
    Entry entry;
    if (value.contains("hash") && value["hash"].is_string()) {
      if (auto h = Hash128::Parse(value["hash"].get<std::string>())) entry.hash = *h;
    }
    if (value.contains("dependencies") && value["dependencies"].is_array()) {
      for (auto& d : value["dependencies"])
        if (d.is_string()) entry.dependencies.push_back(d.get<std::string>());
    }
    manifest.entries[name] = std::move(entry);
  }
  return manifest;
}

// --- loaders ------------------------------------------------------------------------------------

void RegisterAssetLoader(const std::string& aTypeName, std::type_index aCppType, AssetLoader aLoader, AssetReleaser aReleaser) {
  // Registering a type name again replaces its loader and releaser.
  Loaders()[aTypeName] = {std::move(aLoader), std::move(aReleaser), aCppType};
  TypeNames()[aCppType] = aTypeName;
}

bool HasAssetLoader(const std::string& aTypeName) {
  // The static's initialiser registers the built-in loaders once, on the first call. Code run by
  // that registration must not call HasAssetLoader, since re-entering the initialisation of a
  // local static is undefined.
  static const bool builtIn = RegisterBuiltInLoaders();
  (void)builtIn;
  return Loaders().count(aTypeName) > 0;
}

std::string AssetTypeNameOf(std::type_index aCppType) {
  // Called only for its side effect: the built-in types must be registered before the lookup
  // below.
  HasAssetLoader("");
  auto it = TypeNames().find(aCppType);
  return it == TypeNames().end() ? std::string() : it->second;
}

// --- AssetBundle --------------------------------------------------------------------------------

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& aPath) {
  auto bytes = Files::ReadBytes(aPath);
  if (!bytes) {
    Log::Warning("AssetBundle: cannot read " + aPath);
    return nullptr;
  }
  ++FilesOpenedCount();
  return LoadFromMemory(std::move(*bytes), aPath);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t> aBytes, const std::string& aSourceName) {
  std::shared_ptr<AssetBundle> bundle(new AssetBundle());
  // Moved into the bundle before the zip source is made, because libzip reads from this buffer
  // without copying it (the 0 leaves ownership here). The data must stay unchanged until the
  // archive is closed.
  bundle->data = std::move(aBytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bundle->data.data(), bundle->data.size(), 0, &error);
  if (!source) {
    Log::Warning("AssetBundle: cannot read " + aSourceName + ": " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    Log::Warning("AssetBundle: " + aSourceName + " is not a bundle: " + zip_error_strerror(&error));
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and it must not be freed here.
    zip_source_free(source);
    zip_error_fini(&error);
    return nullptr;
  }
  zip_error_fini(&error);
  bundle->archive = archive;
  ++OpenBundles();
  // The bundle already owns the archive, so returning null lets the destructor close it and lower
  // the count.
  if (!bundle->ParseIndex(aSourceName)) return nullptr;
  return bundle;
}

AssetBundle::~AssetBundle() {
  // Null after Unload, so the archive is neither closed nor counted twice. The members are
  // destroyed after this body, so the buffer outlives the archive.
  if (archive) {
    zip_discard(static_cast<zip_t*>(archive));
    --OpenBundles();
  }
}

int AssetBundle::OpenCount() { return OpenBundles(); }
int AssetBundle::FilesOpened() { return FilesOpenedCount(); }

namespace {
// No asset of ours comes near this; a directory claiming more is damaged.
constexpr zip_uint64_t kMaxEntryBytes = 256u << 20;
// Deflate cannot expand data by more than about 1032 to 1.
constexpr zip_uint64_t kMaxDeflateRatio = 1100;

// An entry's bytes, or none (with a warning) when the entry is missing or damaged. The sizes in
// the zip directory are only claims: they are bounded by the archive's own size before anything
// is taken for them, the bytes read must match them exactly, and the checksum must hold.
std::optional<std::vector<uint8_t>> ReadEntry(zip_t* aArchive, const std::string& aPath, size_t aArchiveBytes) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(aArchive, aPath.c_str(), ZIP_FL_ENC_UTF_8, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      !(st.valid & ZIP_STAT_COMP_SIZE))
    return std::nullopt;
  bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
  // The compressed size is checked against the archive before it is multiplied, which keeps the
  // product from overflowing. An entry of 1000 compressed bytes may claim at most 1000 × 1100 +
  // 1024 = 1101024; the added 1024 leaves room for tiny entries.
  if (st.size > kMaxEntryBytes || st.comp_size > aArchiveBytes || (stored && st.size != st.comp_size) ||
      st.size > st.comp_size * kMaxDeflateRatio + 1024) {
    Log::Warning("AssetBundle: the entry " + aPath + " claims " + std::to_string(st.size) + " bytes from " +
                 std::to_string(st.comp_size) + " in an archive of " + std::to_string(aArchiveBytes) + "; damaged.");
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen(aArchive, aPath.c_str(), 0);
  if (!file) return std::nullopt;
  std::vector<uint8_t> out;
  // The checks above limit this reservation to 256 MiB, whatever the directory claims.
  out.reserve(static_cast<size_t>(st.size));
  uint8_t chunk[65536];
  bool damaged = false;
  // Read to the end: libzip checks the checksum when the data runs out.
  for (;;) {
    zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    // Tested before the chunk is appended, so the output never grows past the claimed size.
    if (n < 0 || out.size() + static_cast<zip_uint64_t>(n) > st.size) {
      damaged = true;
      break;
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  // Closed whether or not the loop ended in damage, so the handle is always freed; the return
  // value also reports read errors such as a bad checksum.
  int closed = zip_fclose(file);
  if (damaged || closed != 0 || out.size() != st.size) {
    Log::Warning("AssetBundle: the entry " + aPath + " is damaged (" +
                 (closed == ZIP_ER_CRC ? std::string("bad checksum") : "its data does not match its size") + ").");
    return std::nullopt;
  }
  return out;
}

// Index fields of the wrong JSON type are damage, not a reason to stop.
template <typename T>
bool Field(const nlohmann::json& aObject, const char* aKey, T& aOut) {
  auto it = aObject.find(aKey);
  // A missing key is no error: aOut keeps the value the caller gave it.
  if (it == aObject.end()) return true;
  // The kind is checked first because get<T>() throws on a mismatch. Integers are strict: 1.0 is
  // refused where 1 is accepted.
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_number_integer()) return false;
  }
  aOut = it->get<T>();
  return true;
}
}  // namespace

bool AssetBundle::ParseIndex(const std::string& aSourceName) {
  auto bytes = ReadEntry(static_cast<zip_t*>(archive), BundleFormat::kIndexEntry, data.size());
  if (!bytes) {
    Log::Warning("AssetBundle: " + aSourceName + " has no index.");
    return false;
  }
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  // An index without a format leaves 0 here, which must pass the same comparison with kVersion as
  // a written value.
  int format = 0;
  if (j.is_discarded() || !j.is_object() || !Field(j, "format", format) || format != BundleFormat::kVersion) {
    Log::Warning("AssetBundle: " + aSourceName + " has an index this reader does not understand.");
    return false;
  }
  bool typesOk = Field(j, "name", bundleName) && Field(j, "isSceneBundle", isSceneBundle);
  // An index without an asset list is accepted and gives a bundle with no entries.
  if (auto list = j.find("assets"); list != j.end()) {
    typesOk = typesOk && list->is_array();
    if (list->is_array()) {
      for (auto& a : *list) {
        BundleAssetInfo info;
        typesOk = typesOk && a.is_object() && Field(a, "name", info.name) && Field(a, "path", info.path) &&
                  Field(a, "type", info.type);
        // One wrong field ends the loop and fails the whole bundle, unlike an entry with an empty
        // name or path, which is just left out.
        if (!typesOk) break;
        // Settings stay as JSON text, of any shape, and reach the loader through the context's
        // info.
        if (auto settings = a.find("settings"); settings != a.end()) info.settings = settings->dump();
        if (info.name.empty() || info.path.empty()) continue;
        entries.push_back(std::move(info));
      }
    }
  }
  if (!typesOk) {
    Log::Warning("AssetBundle: " + aSourceName + " has an index with fields of the wrong kind; damaged.");
    entries.clear();
    return false;
  }
  return true;
}

// Gives paths inside the archive, whereas Find and LoadAsset take the asset's name. A scene bundle
// gives an empty list here, and any other bundle gives one from GetAllScenePaths.
std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (isSceneBundle) return out;
  for (auto& e : entries) out.push_back(e.path);
  return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  if (!isSceneBundle) return out;
  for (auto& e : entries)
    if (e.type == AssetTypes::kScene) out.push_back(e.path);
  return out;
}

// The first entry in index order wins when names repeat. The pointer leads into entries, so it
// holds only while that list is unchanged; Unload leaves the list alone.
const BundleAssetInfo* AssetBundle::Find(const std::string& aAssetName) const {
  for (auto& e : entries)
    if (e.name == aAssetName) return &e;
  return nullptr;
}

// Reads the raw entry afresh on each call, without type check, loader or cache.
std::optional<std::vector<uint8_t>> AssetBundle::ReadBytes(const std::string& aAssetName) const {
  if (unloaded) return std::nullopt;
  const BundleAssetInfo* info = Find(aAssetName);
  if (!info) return std::nullopt;
  return ReadEntry(static_cast<zip_t*>(archive), info->path, data.size());
}

std::shared_ptr<void> AssetBundle::LoadAsset(const std::string& aAssetName, const std::string& aTypeName) {
  if (unloaded) {
    Log::Warning("AssetBundle: " + bundleName + " is closed; cannot load " + aAssetName);
    return nullptr;
  }
  const BundleAssetInfo* info = Find(aAssetName);
  if (!info) {
    Log::Warning("AssetBundle: " + aAssetName + " is not in bundle " + bundleName);
    return nullptr;
  }
  if (info->type != aTypeName) {
    Log::Warning("AssetBundle: " + aAssetName + " in bundle " + bundleName + " is a " + info->type + ", not a " + aTypeName);
    return nullptr;
  }
  auto cached = cache.find(aAssetName);
  // Repeated loads share one object, so a change made through one holder is seen by the others.
  // The type was compared with the index above, so the cached object matches it.
  if (cached != cache.end()) return cached->second.object;
  HasAssetLoader(aTypeName);
  auto loader = Loaders().find(aTypeName);
  if (loader == Loaders().end() || !loader->second.loader) {
    Log::Warning("AssetBundle: no loader for assets of type " + aTypeName + " (" + aAssetName + ")");
    return nullptr;
  }
  auto bytes = ReadEntry(static_cast<zip_t*>(archive), info->path, data.size());
  if (!bytes) {
    Log::Warning("AssetBundle: cannot read " + info->path + " in bundle " + bundleName);
    return nullptr;
  }
  // The context is a temporary and the bytes go when this function returns, so a loader must copy
  // what it keeps, as LoadText does. The object is cached only after the loader returns; a loader
  // that asked for its own asset would recurse.
  auto object = loader->second.loader(AssetLoadContext{*this, *info, *bytes});
  if (!object) {
    Log::Warning("AssetBundle: " + aAssetName + " in bundle " + bundleName + " could not be loaded as " + aTypeName);
    return nullptr;
  }
  // The type name is stored so that Unload can find the matching releaser. Failed loads are not
  // stored, so the next call tries again.
  cache[aAssetName] = {aTypeName, object};
  return object;
}

std::shared_ptr<TextAsset> AssetBundle::LoadTextAsset(const std::string& aAssetName) {
  return LoadAsset<TextAsset>(aAssetName, AssetTypes::kText);
}

std::shared_ptr<AssetBundleManifest> AssetBundle::LoadManifest(const std::string& aAssetName) {
  return LoadAsset<AssetBundleManifest>(aAssetName, AssetTypes::kManifest);
}

void AssetBundle::SetDependencies(const std::vector<std::shared_ptr<AssetBundle>>& aDependencies) {
  // Replaces the earlier list and holds the bundles weakly: the caller must keep them alive, and
  // FindAsset passes over any that are gone.
  dependencies.assign(aDependencies.begin(), aDependencies.end());
}

std::shared_ptr<const AssetResolver> AssetBundle::resolver() {
  // Made on first use. weak_from_this gives a usable pointer only when a shared_ptr owns the
  // bundle, as LoadFromMemory arranges.
  if (!ownResolver) ownResolver = std::make_shared<BundleResolver>(weak_from_this());
  return ownResolver;
}

std::shared_ptr<void> AssetBundle::FindAsset(std::type_index aCppType, const std::string& aAssetName, int aDepth) {
  // The depth limit ends the search when bundles depend on each other in a circle: depth 16 is
  // still searched, 17 is not.
  if (unloaded || aDepth > 16) return nullptr;
  std::string typeName = AssetTypeNameOf(aCppType);
  const BundleAssetInfo* info = Find(aAssetName);
  // The bundle's own asset comes before those of its dependencies, and if it fails to load the
  // null is final. A namesake of another type does not count, and the search goes on.
  if (info && !typeName.empty() && info->type == typeName) return LoadAsset(aAssetName, typeName);
  for (auto& weak : dependencies)
    if (auto dependency = weak.lock())
      if (auto found = dependency->FindAsset(aCppType, aAssetName, aDepth + 1)) return found;
  return nullptr;
}

void AssetBundle::Unload(bool aUnloadAllLoadedObjects) {
  if (unloaded) return;
  // Set before the releasers run, so a load started by one of them is refused and cannot change
  // the cache during the loop.
  unloaded = true;
  if (aUnloadAllLoadedObjects) {
    // Releasers need the objects alive, so they run before the cache is cleared. Without the flag,
    // objects handed out earlier stay intact for as long as someone holds them.
    for (auto& [name, cached] : cache) {
      auto loader = Loaders().find(cached.type);
      if (loader != Loaders().end() && loader->second.releaser) loader->second.releaser(cached.object.get());
    }
  }
  cache.clear();
  // The archive must be closed before the data goes, because libzip still refers to that buffer.
  if (archive) {
    zip_discard(static_cast<zip_t*>(archive));
    archive = nullptr;
    --OpenBundles();
  }
  data.clear();
  // clear() alone would keep the capacity; this asks for the memory back.
  data.shrink_to_fit();
}

// --- asynchronous open ------------------------------------------------------------------------------

std::shared_ptr<AssetBundleCreateRequest> LoadAssetBundleFromFileAsync(const std::string& aPath) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  request->path = aPath;
  PendingRequests().push_back(request);
  return request;
}

namespace bundles_internal {
// Completes the opens requested before this frame; those requested during it wait for the next, so a
// caller that starts an open always sees it finish on a later frame, as with a real background read.
void CompletePendingOpens() {
  // The list is taken out first, so a request added while these files load goes into the shared
  // list and does not disturb the loop.
  auto pending = std::move(PendingRequests());
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
  PendingRequests().clear();
  for (auto& request : pending) {
    request->assetBundle = AssetBundle::LoadFromFile(request->path);
    request->isDone = true;
  }
}
// Dropped requests are never completed: whoever still holds one will not see its isDone change.
void DropPendingOpens() { PendingRequests().clear(); }
}  // namespace bundles_internal

}  // namespace engine
