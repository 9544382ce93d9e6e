/*
 * Converts the published hash file between its JSON text and the lookup tables used by the
 * download code. FromJson checks only the JSON types and sizes; the two GetDictionary overloads
 * then check names, duplicates and negative sizes, so text that parses can still be refused there.
 * In the other direction SetData fills the parallel arrays and ToJson writes them out. The arrays
 * belong together by index, so a change to one must keep the others in step.
 */
#include "content/asset_bundle_hash_data.h"

#include <climits>
#include <cmath>
#include <set>
#include <stdexcept>

#include "content/asset_bundle_manager.h"
#include "engine/json_utility.h"
#include "engine/log.h"

// Entries are gathered in a local map and moved out only at the end, so a failure halfway leaves
// aDictionary empty.
bool AssetBundleHashData::GetDictionary(std::map<std::string, StringLongtPair>& aDictionary) const {
  aDictionary.clear();
  // The shorter list decides: 5 names with 4 hashes give 4 entries. Extra sizes are ignored, but
  // too few fail the whole file.
  size_t count = std::min(names.size(), hashes.size());
  if (fileSizes.size() < count) {
    engine::Log::Warning("AssetBundleHashData: the hash file lists " + std::to_string(count) + " bundles but only " +
                         std::to_string(fileSizes.size()) + " sizes.");
    return false;
  }
  std::map<std::string, StringLongtPair> read;
  for (size_t i = 0; i < count; ++i) {
    if (!AssetBundleManager::IsSafeBundleName(names[i])) {
      engine::Log::Warning("AssetBundleHashData: the hash file names a bundle \"" + names[i] + "\" that is not a plain name.");
      return false;
    }
    if (fileSizes[i] < 0) {
      engine::Log::Warning("AssetBundleHashData: the hash file gives " + names[i] + " a negative size.");
      return false;
    }
    if (!read.emplace(names[i], StringLongtPair{hashes[i], fileSizes[i]}).second) {
      engine::Log::Warning("AssetBundleHashData: the hash file lists " + names[i] + " twice.");
      return false;
    }
  }
  aDictionary = std::move(read);
  return true;
}

bool AssetBundleHashData::GetDictionary(std::map<std::string, StringLongtPair>& aDictionary,
                                        std::map<std::string, std::string>& aFileHashes) const {
  aFileHashes.clear();
  if (!GetDictionary(aDictionary)) return false;
  // File digests are optional: a short list is accepted, and a malformed one is dropped for that
  // bundle alone.
  for (size_t i = 0; i < names.size() && i < fileHashes.size(); ++i) {
    // A name beyond the end of hashes never reached the dictionary, so its digest is skipped too.
    if (!aDictionary.count(names[i])) continue;
    const std::string& hex = fileHashes[i];
    bool wellFormed = hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (wellFormed) aFileHashes[names[i]] = hex;
    else engine::Log::Warning("AssetBundleHashData: the file digest of " + names[i] + " is not 64 hex digits; ignored.");
  }
  return true;
}

void AssetBundleHashData::SetData(const std::vector<std::pair<std::string, StringLongtPair>>& aEntries) {
  names.assign(aEntries.size(), {});
  hashes.assign(aEntries.size(), {});
  fileSizes.assign(aEntries.size(), 0);
  // Old digests are parallel to the old names and would be matched to the wrong bundles if kept.
  fileHashes.clear();
  for (size_t i = 0; i < aEntries.size(); ++i) {
    names[i] = aEntries[i].first;
    hashes[i] = aEntries[i].second.first;
    fileSizes[i] = aEntries[i].second.second;
  }
}

void AssetBundleHashData::SetData(const std::map<std::string, StringLongtPair>& aDictionary) {
  SetData(std::vector<std::pair<std::string, StringLongtPair>>(aDictionary.begin(), aDictionary.end()));
}

std::string AssetBundleHashData::ToJson() const {
  // The ordered type writes the keys as inserted; the plain json type would sort them.
  nlohmann::ordered_json j;
  j["names"] = names;
  j["hashes"] = hashes;
  j["fileSizes"] = fileSizes;
  if (!fileHashes.empty()) j["fileHashes"] = fileHashes;
  return j.dump(4);
}

std::optional<AssetBundleHashData> AssetBundleHashData::FromJson(const std::string& aText) {
  // The false turns parse exceptions off; bad text gives a discarded value, tested next.
  auto j = nlohmann::json::parse(aText, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    engine::Log::Warning("AssetBundleHashData: the hash file is not a JSON object.");
    return std::nullopt;
  }
  AssetBundleHashData data;
  try {
    if (j.contains("names")) data.names = j["names"].get<std::vector<std::string>>();
    if (j.contains("hashes")) data.hashes = j["hashes"].get<std::vector<std::string>>();
    if (j.contains("fileSizes")) {
      // Sizes are whole numbers; one that is not, or that no size can be (1e33), makes the file
      // damaged rather than a number the conversion cannot hold.
      const auto& sizes = j["fileSizes"];
      if (!sizes.is_array()) throw std::runtime_error("fileSizes is not a list");
      for (const auto& size : sizes) {
        if (size.is_number_integer()) {
          // Checked before the signed read: 9223372036854775808 would not fit in int64_t.
          if (size.is_number_unsigned() && size.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            throw std::runtime_error("a size is too large");
          data.fileSizes.push_back(size.get<int64_t>());
        } else if (size.is_number_float() && std::isfinite(size.get<double>()) && std::abs(size.get<double>()) < 9.0e15 &&
                   size.get<double>() == std::floor(size.get<double>())) {
          // Reached by a size written as 1.0e6, while 12.5 is refused. Below 9.0e15 a double holds
          // each whole number exactly, so the conversion loses nothing.
          data.fileSizes.push_back(static_cast<int64_t>(size.get<double>()));
        } else {
          throw std::runtime_error("a size is not a whole number");
        }
      }
    }
    if (j.contains("fileHashes")) data.fileHashes = j["fileHashes"].get<std::vector<std::string>>();
  } catch (const std::exception& e) {
    engine::Log::Warning(std::string("AssetBundleHashData: the hash file does not have the expected arrays: ") + e.what());
    return std::nullopt;
  }
  return data;
}
