// The sample content the build makes, laid out as the app finds it after a completed update: the
// downloadable set from the build's content server folder saved in the data folder with its hashes
// and names in the preferences, and the bundle store initialised over it and the shipped bundles.
#pragma once

#include <string>

class AssetBundleManager;
class AssetBundleHashData;
namespace engine {
class TestWorld;
}

namespace test_content {

// The folder of the downloadable set the content build wrote; empty when the build did not run.
std::string DownloadableSetFolder();

// Saves every bundle of the set at aSetFolder as an update would and initialises aManager over them.
// Reports test failures on the way; wrap the call in ASSERT_NO_FATAL_FAILURE. aHashes, when given,
// receives the set's hash file.
void InstallDownloadableSet(engine::TestWorld& aWorld, AssetBundleManager& aManager, const std::string& aSetFolder,
                            AssetBundleHashData* aHashes = nullptr);

}  // namespace test_content
