// Where the localization's built-in resources live: the shipped data folder's "Resources", where the
// build copies assets/Localization. A resource is named by its path under that folder without an
// extension ("Localization/Text/AppText"); the file on disk may carry ".xml", ".json" or none.
// Main thread only.
#pragma once

#include <optional>
#include <string>

namespace LocalizationResources {

inline constexpr const char* kTextFolder = "Localization/Text/";
inline constexpr const char* kConfigName = "Localization/LocalizationConfig";
// The one translation file (under kTextFolder) that holds every menu text of the app.
inline constexpr const char* kAppTextFile = "AppText";

// The text of a built-in resource, or none when no file holds it.
std::optional<std::string> ReadText(const std::string& aResourceName);
// The resources folder: the shipped data folder + "/Resources" unless a test set another.
std::string Root();
// Test hook: read resources from another folder; empty restores the shipped one.
void SetRootForTests(const std::string& aFolder);

}  // namespace LocalizationResources
