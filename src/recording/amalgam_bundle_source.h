// The bundle service as movie assembly uses it, behind plain declarations: the bundle headers and the
// template headers cannot share one source file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace AmalgamBundleSource {
// False when there is no bundle service.
bool Available();
// Opens the bundle and calls back once with the object template of that name (none when it cannot be
// loaded), as shared_ptr<engine::ObjectTemplate> held in a shared_ptr<void>.
void LoadTemplate(const std::string& aBundleName, const std::string& aAssetName, bool aSafetyCheck,
                  std::function<void(std::shared_ptr<void>)> aDone);
}  // namespace AmalgamBundleSource

namespace AmalgamBundleSource {
bool IsBundleLoaded(const std::string& aBundleName);
// Opens a bundle and calls back once with whether it is open.
void LoadBundle(const std::string& aBundleName, bool aSafetyCheck, std::function<void(bool)> aDone);
// An asset of an open bundle by engine::AssetTypes name ("ObjectTemplate", "AudioClip"), or none.
std::shared_ptr<void> LoadAsset(const std::string& aBundleName, const std::string& aAssetName, const std::string& aType);
// The app's default bundles (absent when none are configured or there is no bundle service).
std::optional<std::vector<std::string>> DefaultAssetBundles();
void UnloadAllBundles();
}  // namespace AmalgamBundleSource

namespace AmalgamBundleSource {
// Makes sure bundles can be opened: creates the bundle service when the scene was started without
// one, and builds its table of the app's own bundles when it has none yet. aDone(true) when ready.
void EnsureReady(std::function<void(bool)> aDone);
}  // namespace AmalgamBundleSource
