// The game back-end's records as the client library hands them to the app: requests, results and
// the error report. Plain values, safe to copy; the JSON form on the wire lives in the .cpp files.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace services::backend {

// Error codes with the numbers the app tests for. The client adds the first few itself (no answer,
// an unreadable answer, no session); the rest come from the server.
enum class ErrorCode : int {
  Success = 0,
  Unknown = 1,
  ConnectionError = 2,
  JsonParseError = 3,
  RequestTimedOut = 4,
  InvalidParams = 1000,
  AccountNotFound = 1001,
  UsernameNotAvailable = 1009,
  AccountAlreadyLinked = 1011,
  LinkedAccountAlreadyClaimed = 1012,
  AccountNotLinked = 1014,
  UnknownError = 1039,
  NotAuthenticated = 1074,
  NotAuthorized = 1089,
  InvalidUsernameOrPassword = 1142,
  InvalidGoogleToken = 1143,
  DataLengthExceedsLimit = 1165,
  ContentNotFound = 1166,
  LinkedIdentifierAlreadyClaimed = 1184,
  APIClientRequestRateLimitExceeded = 1199,
  // The player's files (the cloud copy of movies and designed dolls).
  PlayerFileQuotaExceeded = 1400,
  PlayerFileNotFound = 1401,
  UploadOffsetMismatch = 1402,
  PlayerFileHashMismatch = 1403,
};

// "AccountAlreadyLinked" for ErrorCode::AccountAlreadyLinked; "Unknown" for a number not listed.
const char* ErrorCodeName(ErrorCode aCode);
ErrorCode ErrorCodeFromNumber(int aNumber);

struct Error {
  int httpCode = 0;
  ErrorCode error = ErrorCode::Unknown;
  std::string errorName;     // the code's name
  std::string errorMessage;  // what went wrong, in words
  // One line for logs: the operation's address, the code and the message.
  std::string GenerateErrorReport() const;
  std::string apiEndpoint;  // which operation failed, e.g. "/Client/GetTitleData"
};

enum class IdentityProvider : int {
  Unknown = 0,
  PlayFab = 1,
  GooglePlay = 4,
  Facebook = 9,
  IOSDevice = 10,
  AndroidDevice = 11,
  Apple = 19,
};
const char* IdentityProviderName(IdentityProvider aProvider);
IdentityProvider IdentityProviderFromName(const std::string& aName);

enum class UserDataPermission { Private, Public };

// Base of every result, so that one event can carry any of them.
struct ResultBase {
  virtual ~ResultBase() = default;
};
struct EmptyResult : ResultBase {};

struct LinkedAccount {
  IdentityProvider platform = IdentityProvider::Unknown;
  // Never the raw identifier: the server only tells which providers are linked.
};

struct PlayerProfile {
  std::string playerId;
  std::optional<std::string> displayName;
  std::optional<std::vector<LinkedAccount>> linkedAccounts;  // present when asked for
};

struct UserDataRecord {
  std::string value;
  UserDataPermission permission = UserDataPermission::Private;
  std::int64_t lastUpdatedUnixMs = 0;
};
using UserDataMap = std::map<std::string, UserDataRecord>;

// What a login may ask to receive along with the session.
struct InfoRequestParameters {
  bool getUserData = false;
  bool getPlayerProfile = false;
  bool showLinkedAccounts = false;  // the profile constraint that lists linked accounts
};

struct CombinedInfoPayload {
  std::optional<PlayerProfile> playerProfile;
  std::optional<UserDataMap> userData;
};

// Common base of login and registration results.
struct LoginResultBase : ResultBase {
  std::string playFabId;
  std::string sessionTicket;
};
struct LoginResult : LoginResultBase {
  bool newlyCreated = false;
  std::optional<CombinedInfoPayload> infoResultPayload;
};
struct RegisterResult : LoginResultBase {
  std::string username;
};

struct GetTimeResult : ResultBase {
  std::chrono::system_clock::time_point time;
};
struct GetTitleDataResult : ResultBase {
  std::map<std::string, std::string> data;
};
struct GetUserDataResult : ResultBase {
  std::string playFabId;
  UserDataMap data;
};
struct GetContentDownloadUrlResult : ResultBase {
  std::string url;
};

// A player-event body value: string, 64-bit integer or double.
using EventValue = std::variant<std::string, std::int64_t, double>;
using EventBody = std::map<std::string, EventValue>;

}  // namespace services::backend
