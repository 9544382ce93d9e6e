// Makes bundle files (the content builder and tests use it; the app only reads bundles).
//
// The output depends only on the bundle's name and its entries: entries are written sorted by path,
// every entry carries the same fixed time, and the index lists assets in path order, so building the
// same content twice gives identical files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/bundles/asset_bundle.h"

namespace engine {

class BundleWriter {
 public:
  explicit BundleWriter(std::string aBundleName, bool aSceneBundle = false);

  // Adds an asset under an archive path such as "assets/characters/rosa.json"; its asset name is the
  // file-name part without extension. False (with a warning) when the name is taken or the path is not
  // a plain relative path.
  bool AddAsset(const std::string& aPath, const std::string& aType, std::vector<uint8_t> aBytes,
                const std::string& aSettingsJson = "{}");
  bool AddText(const std::string& aPath, const std::string& aText, const std::string& aType = AssetTypes::kText);

  const std::string& name() const { return bundleName; }
  int AssetCount() const { return static_cast<int>(assets.size()); }
  // The index entry's text.
  std::string IndexText() const;
  // 128-bit hash of the bundle's contents (index and every entry).
  Hash128 ContentHash() const;
  // Writes the archive (replacing the file); false with an error line on failure.
  bool Write(const std::string& aFilePath) const;

  // The asset name of an archive path: the file-name part without its extension.
  static std::string AssetNameOf(const std::string& aPath);

 private:
  struct Pending {
    std::string type;
    std::vector<uint8_t> bytes;
    std::string settings;
  };
  std::string bundleName;
  bool sceneBundle;
  std::map<std::string, Pending> assets;  // by path: sorted, so the output order is fixed
};

}  // namespace engine
