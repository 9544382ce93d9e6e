// The bundle service as movie assembly uses it, behind plain declarations: the bundle headers and the
// template headers cannot share one source file.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace AmalgamBundleSource {
// False when there is no bundle service.
bool Available();
// Opens the bundle and calls back once with the object template of that name (none when it cannot be
// loaded), as shared_ptr<engine::ObjectTemplate> held in a shared_ptr<void>.
void LoadTemplate(const std::string& aBundleName, const std::string& aAssetName, bool aSafetyCheck,
                  std::function<void(std::shared_ptr<void>)> aDone);
}  // namespace AmalgamBundleSource
