#include "content/asset_bundle_hash_data.h"

#include <set>

#include "content/asset_bundle_manager.h"
#include "engine/json_utility.h"
#include "engine/log.h"

bool AssetBundleHashData::GetDictionary(std::map<std::string, StringLongtPair>& aDictionary) const {
  aDictionary.clear();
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
  for (size_t i = 0; i < names.size() && i < fileHashes.size(); ++i) {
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
  nlohmann::ordered_json j;
  j["names"] = names;
  j["hashes"] = hashes;
  j["fileSizes"] = fileSizes;
  if (!fileHashes.empty()) j["fileHashes"] = fileHashes;
  return j.dump(4);
}

std::optional<AssetBundleHashData> AssetBundleHashData::FromJson(const std::string& aText) {
  auto j = nlohmann::json::parse(aText, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    engine::Log::Warning("AssetBundleHashData: the hash file is not a JSON object.");
    return std::nullopt;
  }
  AssetBundleHashData data;
  try {
    if (j.contains("names")) data.names = j["names"].get<std::vector<std::string>>();
    if (j.contains("hashes")) data.hashes = j["hashes"].get<std::vector<std::string>>();
    if (j.contains("fileSizes")) data.fileSizes = j["fileSizes"].get<std::vector<int64_t>>();
    if (j.contains("fileHashes")) data.fileHashes = j["fileHashes"].get<std::vector<std::string>>();
  } catch (const std::exception& e) {
    engine::Log::Warning(std::string("AssetBundleHashData: the hash file does not have the expected arrays: ") + e.what());
    return std::nullopt;
  }
  return data;
}
