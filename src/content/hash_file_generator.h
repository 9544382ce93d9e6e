// HashFileGenerator: writes "hashes.json" for one platform's built bundle folder, the file a content
// server publishes beside the bundles. Used by the content builder, never by the app at run time.
//
// Entries: the platform bundle first (decimal hash string of a digest of its ".manifest" text), then
// every other bundle file of the folder in name order with the manifest's 128-bit bundle hash. Not
// entries: ".meta" and ".manifest" sidecars, the platform manifests "Android", "iOS" and
// "StandaloneWindows", "hashes.json" itself, folders, and files the manifest does not list.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "content/asset_bundle_hash_data.h"
#include "engine/bundles/asset_bundle.h"
#include "engine/object.h"

class HashFileGenerator : public engine::Component {
 public:
  // Runs the generation as a task on this component; aOnFinish (may be absent) is called when the file
  // is written. A missing platform bundle, manifest or manifest text stops it with an error line,
  // writing nothing, and aOnFinish is not called then.
  engine::TaskHandle Generate(const std::string& aPlatformDirectory, const std::string& aPlatformString,
                              std::function<void()> aOnFinish);
  // True once the last run wrote the file.
  bool lastRunSucceeded() const { return succeeded; }

  // The steps after the platform bundle is open: the record the file would hold, or none (error line).
  static std::optional<AssetBundleHashData> BuildHashData(const std::string& aPlatformDirectory, const std::string& aPlatformString,
                                                          const engine::AssetBundleManifest& aManifest);
  // The digest text of a ".manifest" text: each "Name: " line's text followed by the text of the
  // "{...}" block after it.
  static std::string ManifestDigestText(const std::string& aManifestText);

 private:
  engine::Task GenerateTask(std::string aPlatformDirectory, std::string aPlatformString, std::function<void()> aOnFinish);
  bool succeeded = false;
};
