/*
 * Turns error codes and identity providers into names and back by linear search over two constant
 * tables, and builds the one-line error text for logs. An input that matches no table entry gives
 * "Unknown" or the enum's Unknown value, so callers need no separate failure check. The error
 * report uses the same code table when an error carries no message of its own.
 */
#include "services/backend/backend_types.h"

#include <array>
#include <utility>

namespace services::backend {
namespace {
constexpr std::array<std::pair<ErrorCode, const char*>, 25> kErrorNames{{
    {ErrorCode::Success, "Success"},
    {ErrorCode::Unknown, "Unknown"},
    {ErrorCode::ConnectionError, "ConnectionError"},
    {ErrorCode::JsonParseError, "JsonParseError"},
    {ErrorCode::RequestTimedOut, "RequestTimedOut"},
    {ErrorCode::InvalidParams, "InvalidParams"},
    {ErrorCode::AccountNotFound, "AccountNotFound"},
    {ErrorCode::UsernameNotAvailable, "UsernameNotAvailable"},
    {ErrorCode::AccountAlreadyLinked, "AccountAlreadyLinked"},
    {ErrorCode::LinkedAccountAlreadyClaimed, "LinkedAccountAlreadyClaimed"},
    {ErrorCode::AccountNotLinked, "AccountNotLinked"},
    {ErrorCode::UnknownError, "UnknownError"},
    {ErrorCode::NotAuthenticated, "NotAuthenticated"},
    {ErrorCode::NotAuthorized, "NotAuthorized"},
    {ErrorCode::InvalidUsernameOrPassword, "InvalidUsernameOrPassword"},
    {ErrorCode::InvalidGoogleToken, "InvalidGoogleToken"},
    {ErrorCode::DataLengthExceedsLimit, "DataLengthExceedsLimit"},
    {ErrorCode::ContentNotFound, "ContentNotFound"},
    {ErrorCode::LinkedIdentifierAlreadyClaimed, "LinkedIdentifierAlreadyClaimed"},
    {ErrorCode::APIClientRequestRateLimitExceeded, "APIClientRequestRateLimitExceeded"},
    {ErrorCode::PlayerFileQuotaExceeded, "PlayerFileQuotaExceeded"},
    {ErrorCode::PlayerFileNotFound, "PlayerFileNotFound"},
    {ErrorCode::UploadOffsetMismatch, "UploadOffsetMismatch"},
    {ErrorCode::PlayerFileHashMismatch, "PlayerFileHashMismatch"},
    {ErrorCode::Unknown, "Unknown"},
}};

// IdentityProvider::Unknown has no entry and is reached only by falling through. Keep the length
// equal to the entries: a spare slot would hold provider 0 with a null name, which
// IdentityProviderFromName would then compare against.
constexpr std::array<std::pair<IdentityProvider, const char*>, 6> kProviderNames{{
    {IdentityProvider::PlayFab, "PlayFab"},
    {IdentityProvider::GooglePlay, "GooglePlay"},
    {IdentityProvider::Facebook, "Facebook"},
    {IdentityProvider::IOSDevice, "IOSDevice"},
    {IdentityProvider::AndroidDevice, "AndroidDevice"},
    {IdentityProvider::Apple, "Apple"},
}};
}  // namespace

const char* ErrorCodeName(ErrorCode aCode) {
  for (auto& [code, name] : kErrorNames)
    if (code == aCode) return name;
  return "Unknown";
}

// A number counts as known only through the table, so a new enum value needs an entry there: 1402
// gives UploadOffsetMismatch, while 1500 gives Unknown and the number itself is lost.
ErrorCode ErrorCodeFromNumber(int aNumber) {
  for (auto& [code, name] : kErrorNames)
    if (static_cast<int>(code) == aNumber) return code;
  return ErrorCode::Unknown;
}

// With endpoint "/Client/GetTitleData", error ContentNotFound, no message and httpCode 404 this
// gives "/Client/GetTitleData: ContentNotFound (HTTP 404)"; an empty endpoint or an httpCode of 0
// drops its part.
std::string Error::GenerateErrorReport() const {
  std::string report = apiEndpoint.empty() ? std::string() : apiEndpoint + ": ";
  report += errorMessage.empty() ? std::string(ErrorCodeName(error)) : errorMessage;
  if (httpCode > 0) report += " (HTTP " + std::to_string(httpCode) + ")";
  return report;
}

const char* IdentityProviderName(IdentityProvider aProvider) {
  for (auto& [provider, name] : kProviderNames)
    if (provider == aProvider) return name;
  return "Unknown";
}

IdentityProvider IdentityProviderFromName(const std::string& aName) {
  for (auto& [provider, name] : kProviderNames)
    if (aName == name) return provider;
  return IdentityProvider::Unknown;
}

}  // namespace services::backend
