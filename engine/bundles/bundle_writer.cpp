/*
 * Collects assets in a map sorted by path and turns them into index text, a content hash or a zip
 * file. AddAsset is the gate: it checks path, asset name and settings before storing, and the
 * later steps rely on that. ContentHash and Write both start from IndexText and walk the same map
 * without changing it, so either may be called repeatedly and in either order.
 */
#include "engine/bundles/bundle_writer.h"

#include <openssl/evp.h>
#include <zip.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/bundles/bundle_format.h"
#include "engine/files.h"
#include "engine/log.h"

namespace engine {
namespace {

// Accepts only paths whose every part between slashes is a real name: "a/b.png" passes, while
// "a//b", "a/../b", "/a" and "a/" are refused. The index entry's own path is refused too, as the
// writer adds that entry itself.
bool IsPlainRelativePath(const std::string& aPath) {
  if (aPath.empty() || aPath.front() == '/' || aPath.back() == '/' || aPath.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= aPath.size()) {
    size_t slash = aPath.find('/', start);
    std::string part = aPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return aPath != BundleFormat::kIndexEntry;
}

// Already-compressed formats are stored; everything else is deflated.
bool IsCompressed(const std::string& aPath) {
  for (const char* ext : {".png", ".ogg"}) {
    size_t n = std::strlen(ext);
    // The length check comes first because the subtraction would wrap around for a path shorter
    // than the extension.
    if (aPath.size() >= n && aPath.compare(aPath.size() - n, n, ext) == 0) return true;
  }
  return false;
}

}  // namespace

BundleWriter::BundleWriter(std::string aBundleName, bool aSceneBundle)
    : bundleName(std::move(aBundleName)), sceneBundle(aSceneBundle) {}

std::string BundleWriter::AssetNameOf(const std::string& aPath) {
  size_t slash = aPath.find_last_of("/\\");
  std::string file = slash == std::string::npos ? aPath : aPath.substr(slash + 1);
  size_t dot = file.find_last_of('.');
  // Only the last extension goes: "a/b.tar.gz" gives "b.tar". A leading dot does not start an
  // extension, so ".hidden" stays whole.
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

bool BundleWriter::AddAsset(const std::string& aPath, const std::string& aType, std::vector<uint8_t> aBytes,
                            const std::string& aSettingsJson) {
  if (!IsPlainRelativePath(aPath)) {
    Log::Warning("BundleWriter: " + aPath + " is not a plain relative path (bundle " + bundleName + ")");
    return false;
  }
  std::string name = AssetNameOf(aPath);
  for (auto& [path, pending] : assets) {
    // Names must be unique, not just paths, because readers look assets up by name: "a/rosa.png"
    // and "b/rosa.json" clash. Adding the same path again is refused here as well, so the
    // assignment below never replaces an asset.
    if (AssetNameOf(path) == name) {
      Log::Warning("BundleWriter: asset name " + name + " is used twice in bundle " + bundleName);
      return false;
    }
  }
  auto settings = nlohmann::json::parse(aSettingsJson, nullptr, false);
  if (settings.is_discarded() || !settings.is_object()) {
    Log::Warning("BundleWriter: the settings of " + aPath + " are not a JSON object");
    return false;
  }
  // Dumping the parsed value normalises it: spacing is lost and keys come out sorted, so equal
  // settings written differently give the same index text.
  assets[aPath] = {aType, std::move(aBytes), settings.dump()};
  return true;
}

bool BundleWriter::AddText(const std::string& aPath, const std::string& aText, const std::string& aType) {
  return AddAsset(aPath, aType, std::vector<uint8_t>(aText.begin(), aText.end()));
}

std::string BundleWriter::IndexText() const {
  nlohmann::ordered_json index;
  index["format"] = BundleFormat::kVersion;
  index["name"] = bundleName;
  index["isSceneBundle"] = sceneBundle;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (auto& [path, pending] : assets) {
    nlohmann::ordered_json entry;
    entry["name"] = AssetNameOf(path);
    entry["path"] = path;
    entry["type"] = pending.type;
    // This parse may throw, but the text came from dump() in AddAsset and is known to be a JSON
    // object.
    auto settings = nlohmann::ordered_json::parse(pending.settings);
    if (!settings.empty()) entry["settings"] = settings;
    list.push_back(entry);
  }
  index["assets"] = list;
  return index.dump(2) + "\n";
}

Hash128 BundleWriter::ContentHash() const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::string index = IndexText();
  EVP_DigestUpdate(ctx, index.data(), index.size());
  for (auto& [path, pending] : assets) {
    uint64_t size = pending.bytes.size();
    // The extra byte is the string's terminating zero. With the size hashed before the bytes, it
    // marks where each field ends, so different splits of the same characters do not feed the
    // digest the same input.
    EVP_DigestUpdate(ctx, path.data(), path.size() + 1);
    EVP_DigestUpdate(ctx, &size, sizeof size);
    if (!pending.bytes.empty()) EVP_DigestUpdate(ctx, pending.bytes.data(), pending.bytes.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  Hash128 hash;
  // Keeps the first 16 of the 32 SHA-256 bytes.
  std::memcpy(hash.bytes, digest, sizeof hash.bytes);
  return hash;
}

bool BundleWriter::Write(const std::string& aFilePath) const {
  std::string temp = aFilePath + ".writing";
  Files::DeleteFile(temp);
  int error = 0;
  zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    Log::Error("BundleWriter: cannot create " + aFilePath);
    return false;
  }
  std::string index = IndexText();
  bool ok = true;
  auto add = [&](const std::string& aPath, const void* aData, size_t aSize) {
    // The last argument, 0, leaves the buffer with the caller. libzip reads it only in zip_close,
    // so the index string and the assets must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, aData, aSize, 0);
    zip_int64_t at = source ? zip_file_add(archive, aPath.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (at < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it must be freed
      // here.
      if (source) zip_source_free(source);
      ok = false;
      return;
    }
    zip_uint64_t i = static_cast<zip_uint64_t>(at);
    zip_set_file_compression(archive, i, IsCompressed(aPath) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    zip_file_set_dostime(archive, i, BundleFormat::kDosTime, BundleFormat::kDosDate, 0);
    // Unix permissions in the external attributes would make the output depend on the umask.
    zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
  };
  add(BundleFormat::kIndexEntry, index.data(), index.size());
  for (auto& [path, pending] : assets) add(path, pending.bytes.data(), pending.bytes.size());
  if (!ok) {
    Log::Error("BundleWriter: cannot add entries to " + aFilePath + ": " + zip_strerror(archive));
    zip_discard(archive);
    Files::DeleteFile(temp);
    return false;
  }
  // Compression and writing happen in this call. When it fails the archive is still open, so it
  // has to be discarded.
  if (zip_close(archive) != 0) {
    Log::Error("BundleWriter: cannot write " + aFilePath + ": " + zip_strerror(archive));
    zip_discard(archive);
    Files::DeleteFile(temp);
    return false;
  }
  // The target is touched only now, so an earlier failure leaves the previous bundle file as it
  // was.
  if (!Files::Rename(temp, aFilePath)) {
    Log::Error("BundleWriter: cannot move the new " + aFilePath + " into place");
    Files::DeleteFile(temp);
    return false;
  }
  return true;
}

}  // namespace engine
