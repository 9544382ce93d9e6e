/*
 * Holds the one settings object and fills it from JSON. Load starts over from the defaults, then
 * copies key by key, so a missing or wrongly typed entry leaves just that setting at its default.
 */
#include "core/app_settings.h"

#include <nlohmann/json.hpp>

#include "engine/files.h"
#include "engine/log.h"

AppSettings& AppSettings::Get() {
  static AppSettings settings;
  return settings;
}

void AppSettings::Load(const std::string& aDataPath) {
  auto& s = Get();
  s = AppSettings{};
  auto text = engine::Files::ReadText(engine::Files::Join(aDataPath, "settings.json"));
  if (!text) return;
  // With exceptions turned off, bad text comes back as a discarded value, which is tested below.
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    engine::Log::Warning("AppSettings: settings.json is not valid JSON; using the defaults.");
    return;
  }
  auto read = [&](const char* aKey, std::string& aField) {
    if (doc.contains(aKey) && doc[aKey].is_string()) aField = doc[aKey].get<std::string>();
  };
  read("storeBaseUrl", s.storeBaseUrl);
  read("packageId", s.packageId);
  read("sisterAppPackageId", s.sisterAppPackageId);
  read("websiteBaseUrl", s.websiteBaseUrl);
  read("supportEmail", s.supportEmail);
  read("backendUrl", s.backendUrl);
  if (doc.contains("marketingLinkHosts")) {
    const auto& hosts = doc["marketingLinkHosts"];
    if (hosts.is_array()) {
      // A given list replaces the default instead of adding to it; an empty one leaves no hosts.
      s.marketingLinkHosts.clear();
      for (const auto& host : hosts)
        if (host.is_string()) s.marketingLinkHosts.push_back(host.get<std::string>());
    } else {
      engine::Log::Warning("AppSettings: marketingLinkHosts in settings.json is not a list of host names; using the default.");
    }
  }
}
