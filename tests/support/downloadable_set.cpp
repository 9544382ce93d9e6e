/*
 * Puts the content build's downloadable set into the data folder and preferences, then starts the
 * bundle manager over it. DownloadableSetFolder finds the set through the name in Terminator.txt,
 * and InstallDownloadableSet takes that folder. Files, hashes, names, count and version are all
 * written before the manager checks them and finishes its initialisation.
 */
#include "support/downloadable_set.h"

#include <gtest/gtest.h>

#include "content/asset_bundle_hash_data.h"
#include "content/asset_bundle_manager.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/prefs.h"
#include "engine/test_world.h"

namespace test_content {

std::string DownloadableSetFolder() {
  const std::string server = std::string(POMZEE_BINARY_DIR) + "/data/content_server/AssetBundles/Release/Android/pomzee";
  auto terminator = engine::Files::ReadText(server + "/Terminator.txt");
  if (!terminator) return {};
  // The name becomes a path component, so line ends after it must go.
  std::string name = *terminator;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return server + "/" + name;
}

void InstallDownloadableSet(engine::TestWorld& aWorld, AssetBundleManager& aManager, const std::string& aSetFolder,
                            AssetBundleHashData* aHashes) {
  auto text = engine::Files::ReadText(aSetFolder + "/hashes.json");
  // A failed ASSERT returns from this function only, which is why callers need the wrapper the
  // header names.
  ASSERT_TRUE(text) << aSetFolder << " holds no hash file";
  auto hashes = AssetBundleHashData::FromJson(*text);
  ASSERT_TRUE(hashes);
  engine::Files::CreateDirectories(engine::Files::Join(engine::Application::PersistentDataPath(), aManager.assetBundleLocalStorage));
  int i = 0;
  for (auto& name : hashes->names) {
    auto bytes = engine::Files::ReadBytes(aSetFolder + "/" + name);
    ASSERT_TRUE(bytes) << name;
    std::string path = aManager.GetSavedAssetBundlePath(name);
    ASSERT_TRUE(engine::Files::WriteAtomic(path, bytes->data(), bytes->size()));
    engine::PlayerPrefs::SetString(name + "_actual", aManager.ComputeFileHashString(path));
    // Names are numbered from 0 and the count follows: three bundles give keys ending in 0, 1 and
    // 2 and a count of 3.
    engine::PlayerPrefs::SetString("saved_assetbundle_name_Android_" + std::to_string(i++), name);
  }
  engine::PlayerPrefs::SetInt("saved_assetbundle_count_Android", i);
  engine::PlayerPrefs::SetString("saved_version_number", engine::Application::Version());
  ASSERT_TRUE(aManager.LocalAssetsCheck());
  bool done = false;
  aManager.FinishInitialization([&] { done = true; });
  ASSERT_TRUE(aWorld.FramesUntil([&] { return done; }));
  ASSERT_TRUE(aManager.IsInitialized());
  // Moved out last, so aHashes is untouched if an earlier step failed.
  if (aHashes) *aHashes = std::move(*hashes);
}

}  // namespace test_content
