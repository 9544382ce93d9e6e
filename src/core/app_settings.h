// Settings of the deployment: addresses of the store page, the sister app, the legal pages and the
// back-end. Defaults are built in; a "settings.json" in the data folder overrides any of them.
#pragma once

#include <string>
#include <vector>

struct AppSettings {
  std::string storeBaseUrl = "https://play.example.com";
  std::string packageId = "com.pomzee.moviemaker";
  std::string sisterAppPackageId = "com.pomzee.dollhouse";
  // The product web site, whose legal pages are at "/privacy-policy" and "/terms-of-use/".
  std::string websiteBaseUrl = "https://pomzee.example.com";
  // Where feedback mails go.
  std::string supportEmail = "hello@pomzee.example.com";
  // Empty: the embedded back-end in the data folder.
  std::string backendUrl;
  // The hosts a marketing message's button may open (https only, after the age gate); an entry
  // starting with "." also allows the hosts below it. Empty: no message opens any address.
  std::vector<std::string> marketingLinkHosts{"pomzee.example.com"};

  // The store's app-details page for a package.
  std::string StorePageUrl() const { return AppDetailsUrl(packageId); }
  std::string AppDetailsUrl(const std::string& aPackage) const { return storeBaseUrl + "/store/apps/details?id=" + aPackage; }

  std::string PrivacyPolicyUrl() const { return websiteBaseUrl + "/privacy-policy"; }
  std::string TermsOfUseUrl() const { return websiteBaseUrl + "/terms-of-use/"; }

  static AppSettings& Get();
  // Reads overrides from the data folder's "settings.json" (missing file: defaults).
  static void Load(const std::string& aDataPath);
};
