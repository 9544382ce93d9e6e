/*
 * Records a version mark, a size and a SHA-256 digest for the bundles of one folder and writes
 * them as JSON. Generate starts a coroutine that loads the platform bundle, takes the manifest out
 * of it and passes that to BuildHashData, which walks the folder. The platform entry's mark is a
 * hash of text picked from its manifest file; the other marks come from the loaded manifest. A
 * failed step ends the run with the success flag still false.
 */
#include "content/hash_file_generator.h"

#include <vector>

#include "core/sha256_hasher.h"
#include "engine/files.h"
#include "engine/log.h"

namespace {

// UTF-8 to UTF-16 little-endian bytes; a malformed byte is taken as U+FFFD.
std::vector<uint8_t> Utf16Le(const std::string& aText) {
  std::vector<uint8_t> out;
  // Two bytes out per byte in is enough in every case: one to three input bytes give one 2-byte
  // unit, and four give a surrogate pair of 4 bytes.
  out.reserve(aText.size() * 2);
  auto put = [&out](uint32_t aUnit) {
    out.push_back(static_cast<uint8_t>(aUnit & 0xFF));
    out.push_back(static_cast<uint8_t>(aUnit >> 8));
  };
  for (size_t i = 0; i < aText.size();) {
    auto c = static_cast<uint8_t>(aText[i]);
    uint32_t cp = 0xFFFD;
    // These defaults stand when no branch below matches, as with a lead byte whose sequence is cut
    // off by the end of the text: one byte is consumed, so the loop still advances.
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < aText.size()) {
      // For example, C3 A9 gives (3 << 6) | 0x29 = 0xE9, stored as the bytes E9 00.
      cp = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(aText[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < aText.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<uint8_t>(aText[i + 1]) & 0x3Fu) << 6) | (static_cast<uint8_t>(aText[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < aText.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<uint8_t>(aText[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<uint8_t>(aText[i + 2]) & 0x3Fu) << 6) | (static_cast<uint8_t>(aText[i + 3]) & 0x3Fu);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
      // give 0xD83D and whose low ten bits give 0xDE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

bool EndsWith(const std::string& aText, const std::string& aEnd) {
  // The size test must come first, because the unsigned subtraction would wrap for a text shorter
  // than the ending.
  return aText.size() >= aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

}  // namespace

// Scans forward, so "Name: a\nHash: {x}\n" yields "ax". A record cut short ends the scan, and what
// was gathered so far is returned, including a name whose block is missing.
std::string HashFileGenerator::ManifestDigestText(const std::string& aText) {
  std::string digest;
  size_t p = 0;
  while (true) {
    size_t name = aText.find("Name: ", p);
    if (name == std::string::npos) break;
    size_t start = name + 6;
    size_t lineEnd = aText.find('\n', start);
    if (lineEnd == std::string::npos) break;
    digest += aText.substr(start, lineEnd - start);
    size_t open = aText.find('{', lineEnd);
    if (open == std::string::npos) break;
    size_t close = aText.find('}', open + 1);
    if (close == std::string::npos) break;
    digest += aText.substr(open + 1, close - open - 1);
    // Continuing behind the closing brace keeps a "Name: " inside the block from counting as a new
    // record.
    p = close + 1;
  }
  return digest;
}

std::optional<AssetBundleHashData> HashFileGenerator::BuildHashData(const std::string& aPlatformDirectory,
                                                                    const std::string& aPlatformString,
                                                                    const engine::AssetBundleManifest& aManifest) {
  std::string platformPath = engine::Files::Join(aPlatformDirectory, aPlatformString);
  auto manifestText = engine::Files::ReadText(platformPath + ".manifest");
  if (!manifestText) {
    engine::Log::Error("HashFileGenerator: cannot read " + platformPath + ".manifest");
    return std::nullopt;
  }
  std::vector<std::pair<std::string, StringLongtPair>> entries;
  Sha256Hasher hasher;
  std::vector<uint8_t> utf16 = Utf16Le(ManifestDigestText(*manifestText));
  entries.push_back({aPlatformString, {Sha256Hasher::ToDecimalString(hasher.Hash(utf16.data(), utf16.size())),
                                       engine::Files::FileSize(platformPath)}});
  for (const std::string& file : engine::Files::List(aPlatformDirectory)) {
    std::string path = engine::Files::Join(aPlatformDirectory, file);
    if (engine::Files::IsDirectory(path)) continue;
    // Sidecars are recognised by their ending: a bundle that merely contains ".meta" in its name
    // (say "x.metadata") is still a bundle.
    if (EndsWith(file, ".meta") || EndsWith(file, ".manifest")) continue;
    // The platform bundle is already the first entry, so its own name is skipped here to avoid a
    // duplicate.
    if (file == "Android" || file == "iOS" || file == "StandaloneWindows" || file == aPlatformString) continue;
    if (file == "hashes.json") continue;
    if (!aManifest.Contains(file)) {
      // A stray file with no bundle hash would be offered to every device as a bundle to download.
      engine::Log::Warning("HashFileGenerator: " + file + " is not a bundle of the manifest; left out of hashes.json.");
      continue;
    }
    entries.push_back({file, {aManifest.GetAssetBundleHash(file).ToString(), engine::Files::FileSize(path)}});
  }
  AssetBundleHashData data;
  data.SetData(entries);
  // Beside the version marks, the SHA-256 of each file's bytes: what a device checks a download
  // against before it keeps it.
  for (const auto& [name, entry] : entries) {
    auto digest = hasher.HashFile(engine::Files::Join(aPlatformDirectory, name));
    if (!digest) {
      engine::Log::Error("HashFileGenerator: cannot read " + name + " in " + aPlatformDirectory);
      return std::nullopt;
    }
    // Digests are appended in the order of the entries, one for each, the platform bundle
    // included. One unreadable file therefore drops the whole record rather than shifting the
    // later digests.
    data.fileHashes.push_back(Sha256Hasher::ToHexString(*digest));
  }
  return data;
}

engine::TaskHandle HashFileGenerator::Generate(const std::string& aPlatformDirectory, const std::string& aPlatformString,
                                               std::function<void()> aOnFinish) {
  return StartTask(GenerateTask(aPlatformDirectory, aPlatformString, std::move(aOnFinish)));
}

// The strings are taken by value because the coroutine is still running after Generate has
// returned, when references to the caller's arguments could dangle.
engine::Task HashFileGenerator::GenerateTask(std::string aPlatformDirectory, std::string aPlatformString,
                                             std::function<void()> aOnFinish) {
  succeeded = false;
  auto request = engine::LoadAssetBundleFromFileAsync(engine::Files::Join(aPlatformDirectory, aPlatformString));
  while (!request->isDone) {
    engine::Log::Info("Processing...");
    co_await engine::NextFrame{};
  }
  auto bundle = request->assetBundle;
  auto manifest = bundle ? bundle->LoadManifest("AssetBundleManifest") : nullptr;
  if (!manifest) {
    engine::Log::Error("HashFileGenerator: no platform bundle with a manifest in " + aPlatformDirectory);
    if (bundle) bundle->Unload(true);
    co_return;
  }
  auto data = BuildHashData(aPlatformDirectory, aPlatformString, *manifest);
  // The bundle is unloaded only now because BuildHashData still reads the manifest loaded from it.
  bundle->Unload(true);
  if (!data) co_return;
  if (!engine::Files::WriteAtomic(engine::Files::Join(aPlatformDirectory, "hashes.json"), data->ToJson())) {
    engine::Log::Error("HashFileGenerator: cannot write hashes.json in " + aPlatformDirectory);
    co_return;
  }
  // Set before the callback, so that aOnFinish already sees lastRunSucceeded() as true.
  succeeded = true;
  if (aOnFinish) aOnFinish();
}
