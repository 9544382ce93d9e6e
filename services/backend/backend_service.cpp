/*
 * Turns an operation name, a session ticket and a JSON body into an HTTP status and a JSON answer.
 * Handle finds the operation in a static table, checks and parses the body, resolves the ticket to
 * a player where the table asks for one, and calls the matching method of a Handlers object built
 * for that request. Handlers check their input, leave storage to BackendStore and answer through
 * Ok or Fail. The player has to be set before a session-bound handler runs, since it decides whose
 * data is touched. A store failure noticed on the way replaces the handler's answer.
 */
#include "services/backend/backend_service.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "services/backend/backend_crypto.h"
#include "services/backend/backend_store.h"
#include "services/backend/backend_types.h"
#include "services/backend/content_publishing.h"
#include "services/signin/signin_service.h"

namespace services::backend {
namespace {

using json = nlohmann::json;
using Response = BackendService::Response;

constexpr std::size_t kMaxIdentifierLength = 256;
// Compared with the body as dumped again after parsing, so white space in the client's text does
// not count.
constexpr std::size_t kMaxEventBodyBytes = 16 * 1024;
constexpr std::size_t kMaxUserDataKeys = 64;
// Deep enough for any request the client sends; copying, dumping and comparing JSON recurse, so
// a request nested deeper is refused before it is parsed.
constexpr std::size_t kMaxRequestDepth = 32;

// The deepest nesting of arrays and objects in a JSON text, counted in one pass over the bytes
// (strings skipped) without building anything.
std::size_t NestingDepth(const std::string& aText) {
  // The result is the peak, not the final depth: {"a":[{}]} rises to 3 and ends at 0. Malformed
  // text still gets a number; rejecting it is left to the parser.
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : aText) {
    if (inString) {
      // The character after a backslash is passed over whatever it is, so an escaped quote does
      // not end the string and brackets behind it are still treated as text.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      // A closing bracket without an opener is ignored, because the unsigned depth would wrap
      // round to a huge value below zero.
      --depth;
    }
  }
  return deepest;
}

// Success envelope: the payload goes under "data", and "code" repeats the HTTP status.
Response Ok(const json& aData) {
  return {200, json{{"code", 200}, {"status", "OK"}, {"data", aData}}.dump()};
}

// Maps an error to its HTTP status. Only four codes have a status of their own; the others share
// 400, so a client has to read "error" or "errorCode" to tell, for example, a taken username from
// a bad parameter.
Response Fail(ErrorCode aCode, const std::string& aMessage) {
  int http = 400;
  const char* status = "BadRequest";
  if (aCode == ErrorCode::NotAuthenticated) {
    http = 401;
    status = "Unauthorized";
  } else if (aCode == ErrorCode::NotAuthorized) {
    http = 403;
    status = "Forbidden";
  } else if (aCode == ErrorCode::APIClientRequestRateLimitExceeded) {
    http = 429;
    status = "TooManyRequests";
  } else if (aCode == ErrorCode::UnknownError) {
    http = 500;
    status = "InternalServerError";
  }
  return {http, json{{"code", http},
                     {"status", status},
                     {"error", ErrorCodeName(aCode)},
                     {"errorCode", static_cast<int>(aCode)},
                     {"errorMessage", aMessage}}
                    .dump()};
}

// A missing field and one of the wrong type both read as empty, so handlers need only one test for
// either.
std::string Str(const json& aRequest, const char* aKey) {
  auto it = aRequest.find(aKey);
  return it != aRequest.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON boolean counts: 1 or "true" gives the default, as a missing field does.
bool Flag(const json& aRequest, const char* aKey, bool aDefault = false) {
  auto it = aRequest.find(aKey);
  return it != aRequest.end() && it->is_boolean() ? it->get<bool>() : aDefault;
}

// Entries that are not strings are dropped without an error, and a missing or malformed list comes
// out empty.
std::vector<std::string> Keys(const json& aRequest) {
  std::vector<std::string> keys;
  auto it = aRequest.find("Keys");
  if (it != aRequest.end() && it->is_array())
    for (auto& k : *it)
      if (k.is_string()) keys.push_back(k.get<std::string>());
  return keys;
}

bool ValidIdentifier(const std::string& aId) { return !aId.empty() && aId.size() <= kMaxIdentifierLength; }

constexpr std::size_t kMaxFileLabelBytes = 200;

// A player file's name: "movies/SavedRecording_….zip", "dolls/….json". Names are keys in the
// database, never paths, but are held to plain characters so that they read the same everywhere.
bool ValidFileName(const std::string& aName) {
  // Lengths are counted in bytes. A slash is allowed only between parts, not at either end.
  if (aName.empty() || aName.size() > 200 || aName.front() == '/' || aName.back() == '/') return false;
  for (unsigned char c : aName)
    if (!(std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.')) return false;
  // Two dots in a row are refused anywhere, so "movies/a..b" fails although it names no parent
  // folder.
  return aName.find("..") == std::string::npos && aName.find("//") == std::string::npos;
}

// Upper-case digits are refused because FinishPlayerFileUpload compares this text directly with a
// digest written in lowercase.
bool ValidSha256(const std::string& aHex) {
  if (aHex.size() != 64) return false;
  for (unsigned char c : aHex)
    if (!std::isdigit(c) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

// Fractions, strings and even 5.0 count as missing. The default of -1 lets callers refuse a
// missing value and a negative one with the same "< 0" test.
std::int64_t Number(const json& aRequest, const char* aKey, std::int64_t aDefault = -1) {
  auto it = aRequest.find(aKey);
  return it != aRequest.end() && it->is_number_integer() ? it->get<std::int64_t>() : aDefault;
}

json FileJson(const BackendStore::PlayerFile& aFile) {
  return {{"Name", aFile.name}, {"Size", aFile.size}, {"Sha256", aFile.sha256}, {"Label", aFile.label},
          {"LastUpdated", aFile.updatedMs}};
}

json UserDataJson(const UserDataMap& aData) {
  // Starts as an object so that a player without data gets {} and not null.
  json out = json::object();
  for (auto& [key, record] : aData)
    out[key] = {{"Value", record.value},
                {"Permission", record.permission == UserDataPermission::Public ? "Public" : "Private"},
                {"LastUpdated", record.lastUpdatedUnixMs}};
  return out;
}

// UTC with milliseconds, for times from 1970 on: 1500 splits into 1 second and a remainder of 500,
// giving "1970-01-01T00:00:01.500Z".
std::string IsoTime(std::int64_t aUnixMs) {
  std::time_t seconds = static_cast<std::time_t>(aUnixMs / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(aUnixMs % 1000));
  return full;
}

// Percent-encodes byte by byte but keeps '/', so the path's structure survives. A space (0x20)
// becomes %20, and a character of several UTF-8 bytes becomes several escapes.
std::string UrlEncodePath(const std::string& aPath) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte of 0x80 or above held in a signed char would give a negative
  // index into the digits.
  for (unsigned char c : aPath) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// The operations, one method each, for a single request. It keeps references to the store, the
// sign-in service, the throttle and the parsed body, so it must not outlive the Handle call that
// made it. Methods registered as needing a session may rely on player; for the others it is empty.
class Handlers {
 public:
  Handlers(BackendStore& aStore, signin::SignInService& aSignIn, LoginThrottle& aThrottle, const json& aRequest,
           const std::string& aBaseUrl, const std::string& aClientAddress)
      : store(aStore),
        signIn(aSignIn),
        throttle(aThrottle),
        request(aRequest),
        contentBaseUrl(aBaseUrl),
        clientAddress(aClientAddress) {}

  std::string player;  // the ticket's player, for operations that need a session

  // Common end of every login: opens a session and adds the optional extras the client asked for,
  // so that it can save further requests.
  Response Login(const std::string& aPlayerId, bool aNewlyCreated) {
    std::string ticket = store.CreateSession(aPlayerId);
    // An empty ticket is how the store reports that no session was made.
    if (ticket.empty()) return Fail(ErrorCode::UnknownError, "Could not create a session.");
    json data{{"PlayFabId", aPlayerId}, {"SessionTicket", ticket}, {"NewlyCreated", aNewlyCreated}};
    auto info = request.find("InfoRequestParameters");
    if (info != request.end() && info->is_object()) {
      json payload = json::object();
      if (Flag(*info, "GetPlayerProfile")) {
        json profile{{"PlayerId", aPlayerId}};
        // The name is left out of the profile when the player has none, rather than sent empty.
        if (auto name = store.DisplayName(aPlayerId)) profile["DisplayName"] = *name;
        auto constraints = info->find("ProfileConstraints");
        // Linked accounts need two flags: this one, and GetPlayerProfile, within whose block it is
        // read.
        if (constraints != info->end() && constraints->is_object() && Flag(*constraints, "ShowLinkedAccounts")) {
          json linked = json::array();
          for (auto provider : store.LinkedProviders(aPlayerId))
            linked.push_back({{"Platform", IdentityProviderName(provider)}});
          profile["LinkedAccounts"] = linked;
        }
        payload["PlayerProfile"] = profile;
      }
      // The empty key list is the same filter a GetUserData request without Keys produces.
      if (Flag(*info, "GetUserData")) payload["UserData"] = UserDataJson(store.GetUserData(aPlayerId, {}));
      data["InfoResultPayload"] = payload;
    }
    return Ok(data);
  }

  // The answer to a login-or-create on an identity.
  Response IdentityLoginAnswer(const BackendStore::IdentityLogin& aLogin) {
    // There is no default label, so a compiler that checks enum switches can point out an outcome
    // added later. Failed leaves the switch for the general error below it.
    switch (aLogin.outcome) {
      case BackendStore::IdentityLogin::Outcome::Found:
        return Login(aLogin.playerId, false);
      case BackendStore::IdentityLogin::Outcome::Created:
        return Login(aLogin.playerId, true);
      case BackendStore::IdentityLogin::Outcome::NotFound:
        return Fail(ErrorCode::AccountNotFound, "User not found");
      case BackendStore::IdentityLogin::Outcome::Failed:
        break;
    }
    return Fail(ErrorCode::UnknownError, "Could not create an account.");
  }

  Response LoginWithAndroidDeviceID() {
    std::string device = Str(request, "AndroidDeviceId");
    // Checked before the store is asked, so an empty or oversized identifier can never create an
    // account.
    if (!ValidIdentifier(device)) return Fail(ErrorCode::InvalidParams, "AndroidDeviceId is missing or too long.");
    return IdentityLoginAnswer(
        store.LoginWithIdentity(IdentityProvider::AndroidDevice, device, Flag(request, "CreateAccount")));
  }

  Response LoginWithGoogleAccount() {
    // The Google id is taken from the redeemed code and not from a field of this request. A code
    // that cannot be redeemed ends the login before the store is touched.
    auto identity = signIn.RedeemCode(Str(request, "ServerAuthCode"));
    if (!identity) return Fail(ErrorCode::InvalidGoogleToken, "The Google server authorisation code is invalid or used.");
    return IdentityLoginAnswer(store.LoginWithIdentity(IdentityProvider::GooglePlay, identity->googleId,
                                                       Flag(request, "CreateAccount"), identity->displayName));
  }

  Response LoginWithPlayFab() {
    std::string name = Str(request, "Username");
    // Asked before the password is checked, so a throttled attempt learns nothing about the
    // password. The same name and address must go to Succeeded later, for both calls to concern
    // the same attempt.
    if (!throttle.TryBegin(name, clientAddress, store.NowMs()))
      return Fail(ErrorCode::APIClientRequestRateLimitExceeded, "Too many login attempts: try again in a few minutes.");
    auto found = store.CheckPassword(name, Str(request, "Password"));
    // One answer covers every refusal by the store, so the reply does not reveal whether the
    // username exists. The throttle gets no further call on this path: only a correct password
    // reaches Succeeded.
    if (!found) return Fail(ErrorCode::InvalidUsernameOrPassword, "Invalid username or password");
    throttle.Succeeded(name, clientAddress);
    return Login(*found, false);
  }

  Response RegisterPlayFabUser() {
    std::string name = Str(request, "Username");
    std::string password = Str(request, "Password");
    // Both limits count bytes, so a letter that takes two bytes in UTF-8 counts twice.
    if (name.size() < 3 || name.size() > 20) return Fail(ErrorCode::InvalidParams, "Username must be 3 to 20 characters.");
    if (password.size() < 6 || password.size() > 100)
      return Fail(ErrorCode::InvalidParams, "Password must be 6 to 100 characters.");
    // Availability is decided by the registration itself and not by a separate lookup, so there is
    // no gap between the two here in which another request could take the name.
    auto created = store.RegisterUsername(name, password);
    if (!created) return Fail(ErrorCode::UsernameNotAvailable, "Username not available");
    std::string ticket = store.CreateSession(*created);
    if (ticket.empty()) return Fail(ErrorCode::UnknownError, "Could not create a session.");
    return Ok({{"PlayFabId", *created}, {"SessionTicket", ticket}, {"Username", name}});
  }

  // Shared by both kinds of link. The caller supplies the code for an identity held by another
  // account, because devices and Google accounts report that case differently.
  Response LinkResult(BackendStore::LinkOutcome aOutcome, ErrorCode aClaimedCode) {
    switch (aOutcome) {
      case BackendStore::LinkOutcome::Linked:
      // Linking what is already linked to this player succeeds, so a client may repeat the request
      // after a lost answer.
      case BackendStore::LinkOutcome::AlreadyLinkedHere:
        return Ok(json::object());
      case BackendStore::LinkOutcome::ClaimedByOther:
        return Fail(aClaimedCode, "This identity is already linked to another account.");
      case BackendStore::LinkOutcome::AccountHasOther:
        return Fail(ErrorCode::AccountAlreadyLinked, "This account is already linked to another identity of this kind.");
      case BackendStore::LinkOutcome::Failed:
        break;
    }
    return Fail(ErrorCode::UnknownError, "Could not link.");
  }

  Response LinkAndroidDeviceID() {
    std::string device = Str(request, "AndroidDeviceId");
    if (!ValidIdentifier(device)) return Fail(ErrorCode::InvalidParams, "AndroidDeviceId is missing or too long.");
    return LinkResult(store.LinkIdentity(player, IdentityProvider::AndroidDevice, device, Flag(request, "ForceLink"), false),
                      ErrorCode::LinkedIdentifierAlreadyClaimed);
  }

  Response UnlinkAndroidDeviceID() {
    if (!store.UnlinkIdentity(player, IdentityProvider::AndroidDevice, Str(request, "AndroidDeviceId")))
      return Fail(ErrorCode::AccountNotLinked, "No such device is linked to this account.");
    return Ok(json::object());
  }

  Response LinkGoogleAccount() {
    // The code is redeemed before the link is tried, so it has been presented to the sign-in
    // service even when the link is then refused.
    auto identity = signIn.RedeemCode(Str(request, "ServerAuthCode"));
    if (!identity) return Fail(ErrorCode::InvalidGoogleToken, "The Google server authorisation code is invalid or used.");
    return LinkResult(
        store.LinkIdentity(player, IdentityProvider::GooglePlay, identity->googleId, Flag(request, "ForceLink"), true),
        ErrorCode::LinkedAccountAlreadyClaimed);
  }

  Response UnlinkGoogleAccount() {
    // Having nothing to unlink is an error here, unlike DeletePlayerFile, where deleting a missing
    // file succeeds.
    if (!store.UnlinkIdentity(player, IdentityProvider::GooglePlay))
      return Fail(ErrorCode::AccountNotLinked, "No Google account is linked to this account.");
    return Ok(json::object());
  }

  // Uses the store's clock, the same one that sets the expiry of content addresses and times login
  // attempts.
  Response GetTime() { return Ok({{"Time", IsoTime(store.NowMs())}}); }

  Response GetTitleData() { return Ok({{"Data", store.GetTitleData(Keys(request))}}); }

  Response GetUserData() {
    std::string target = Str(request, "PlayFabId");
    // User data holds the save document (with its device identifier): nobody reads another's.
    if (!target.empty() && target != player) return Fail(ErrorCode::NotAuthorized, "Only your own user data can be read.");
    return Ok({{"PlayFabId", player}, {"Data", UserDataJson(store.GetUserData(player, Keys(request)))}});
  }

  Response UpdateUserData() {
    // All entries are checked and gathered before the store is called, so one bad entry means that
    // nothing from the request is written.
    auto it = request.find("Data");
    if (it == request.end() || !it->is_object() || it->empty() || it->size() > kMaxUserDataKeys)
      return Fail(ErrorCode::InvalidParams, "Data must hold 1 to 64 entries.");
    std::map<std::string, std::string> data;
    for (auto& [key, value] : it->items()) {
      if (key.empty() || key.size() > 128 || !value.is_string())
        return Fail(ErrorCode::InvalidParams, "Data keys must be 1 to 128 characters and values strings.");
      // Reads the length through a reference, so an oversized value is refused without being
      // copied.
      if (value.get_ref<const std::string&>().size() > store.maxUserDataValueBytes)
        return Fail(ErrorCode::DataLengthExceedsLimit, "The value of '" + key + "' is too long.");
      data[key] = value.get<std::string>();
    }
    // Anything other than exactly "Public" is stored as private, including a missing or misspelt
    // value. One permission covers all entries of the request.
    auto permission = Str(request, "Permission") == "Public" ? UserDataPermission::Public : UserDataPermission::Private;
    if (!store.UpdateUserData(player, data, permission)) return Fail(ErrorCode::UnknownError, "Could not store the data.");
    return Ok(json::object());
  }

  Response GetContentDownloadUrl() {
    std::string key = NormalizeContentKey(Str(request, "Key"));
    // An empty key is how normalisation reports one it does not accept.
    if (key.empty()) return Fail(ErrorCode::InvalidParams, "The content key is not valid.");
    // Without a base address there is no HTTP server to point to, so the answer is a file address,
    // with no signature or expiry.
    if (contentBaseUrl.empty()) {
      // The embedded back-end: the file itself.
      std::string folder = store.ContentFolder();
      if (folder.empty()) return Fail(ErrorCode::ContentNotFound, "No content folder is set.");
      auto file = std::filesystem::absolute(std::filesystem::path(folder) / key).lexically_normal();
      return Ok({{"URL", "file://" + UrlEncodePath(file.string())}});
    }
    // Expiry is in Unix milliseconds and the lifetime in seconds. The cast comes before the
    // multiplication so that the product is computed in 64 bits: 3600 seconds add 3,600,000.
    std::int64_t expires = store.NowMs() + static_cast<std::int64_t>(store.contentUrlLifetimeSeconds) * 1000;
    // The signature covers the key before percent-encoding, which is the form the /content/ route
    // checks after the URL is decoded. It also covers the expiry, so neither can be changed on its
    // own. The signature is appended unescaped and must therefore hold only characters that are
    // valid in a query.
    return Ok({{"URL", contentBaseUrl + "/content/" + UrlEncodePath(key) + "?expires=" + std::to_string(expires) +
                           "&sig=" + store.SignContent(key, expires)}});
  }

  Response WritePlayerEvent() {
    std::string name = Str(request, "EventName");
    bool nameOk = !name.empty() && name.size() <= 64;
    // The flag only ever turns from true to false, so one bad character anywhere refuses the name.
    for (unsigned char c : name) nameOk = nameOk && (std::isalnum(c) || c == '_' || c == '-' || c == '+');
    if (!nameOk) return Fail(ErrorCode::InvalidParams, "EventName must be 1 to 64 letters, digits, '_', '-' or '+'.");
    // The request's depth was bounded before parsing; its size is measured here on the parsed
    // body itself, which is dumped once and never copied.
    std::string text = "{}";
    auto it = request.find("Body");
    // A missing body, or one that is not an object, is stored as "{}" and is not an error.
    if (it != request.end() && it->is_object()) text = it->dump();
    if (text.size() > kMaxEventBodyBytes) return Fail(ErrorCode::DataLengthExceedsLimit, "The event body is too long.");
    auto id = store.AppendEvent(player, name, text);
    // Zero is reserved for failure, so a stored event must have a non-zero id.
    if (id == 0) return Fail(ErrorCode::UnknownError, "Could not store the event.");
    // Sent as text, so that readers which hold JSON numbers as doubles do not round a large id.
    return Ok({{"EventId", std::to_string(id)}});
  }

  Response AndroidDevicePushNotificationRegistration() {
    std::string token = Str(request, "DeviceToken");
    if (!ValidIdentifier(token)) return Fail(ErrorCode::InvalidParams, "DeviceToken is missing or too long.");
    if (!store.SetPushToken(player, token)) return Fail(ErrorCode::UnknownError, "Could not store the token.");
    return Ok(json::object());
  }

  Response IssueGoogleServerAuthCode() {
    std::string code = signIn.IssueCode(Str(request, "GoogleId"), Str(request, "DisplayName"));
    if (code.empty()) return Fail(ErrorCode::InvalidParams, "GoogleId is missing.");
    return Ok({{"ServerAuthCode", code}});
  }

  // --- player files: private to the ticket's player; a request naming another player is refused ---
  bool NamesAnotherPlayer() const {
    std::string target = Str(request, "PlayFabId");
    return !target.empty() && target != player;
  }
  Response OnlyYourOwn() { return Fail(ErrorCode::NotAuthorized, "Only your own files can be reached."); }
  // Returns an object that callers extend with their own fields, so the usage figures look the
  // same in each answer.
  json Quota(std::int64_t aUsed) const { return {{"UsedBytes", aUsed}, {"QuotaBytes", store.fileQuotaBytes}}; }

  Response ListPlayerFiles() {
    if (NamesAnotherPlayer()) return OnlyYourOwn();
    json files = json::array();
    for (auto& file : store.ListPlayerFiles(player)) files.push_back(FileJson(file));
    json data = Quota(store.PlayerFileBytes(player));
    data["Files"] = files;
    // Tells the client the largest part it may send or ask for, counted in raw bytes before
    // base64.
    data["MaxPartBytes"] = store.maxFilePartBytes;
    return Ok(data);
  }

  // Starts an upload or picks up an unfinished one. The client declares size and SHA-256 here, and
  // FinishPlayerFileUpload later holds the received bytes to both.
  Response BeginPlayerFileUpload() {
    if (NamesAnotherPlayer()) return OnlyYourOwn();
    BackendStore::PlayerFile file;
    file.name = Str(request, "Name");
    file.size = Number(request, "Size");
    file.sha256 = Str(request, "Sha256");
    file.label = Str(request, "Label");
    if (!ValidFileName(file.name)) return Fail(ErrorCode::InvalidParams, "The file name is not valid.");
    // A missing Size reads as -1 and is refused here; zero passes, so an empty file can be stored.
    if (file.size < 0) return Fail(ErrorCode::InvalidParams, "Size must be a whole number of bytes.");
    if (!ValidSha256(file.sha256)) return Fail(ErrorCode::InvalidParams, "Sha256 must be 64 lower-case hex digits.");
    if (file.label.size() > kMaxFileLabelBytes) return Fail(ErrorCode::InvalidParams, "The label is too long.");
    // Sixteen random bytes make an id of 32 hex digits. It is only an offer to the store, which
    // may resume an earlier upload instead.
    std::string id = crypto::RandomHex(16);
    if (id.empty()) return Fail(ErrorCode::UnknownError, "Could not start the upload.");
    BackendStore::FileUpload upload;
    switch (store.BeginFileUpload(player, file, id, store.fileQuotaBytes, upload)) {
      case BackendStore::UploadStart::Started:
      case BackendStore::UploadStart::Resumed: {
        json data = Quota(store.PlayerFileBytes(player));
        // Answers with the id the store filled in and not the one generated above, since the two
        // can differ when an upload is resumed.
        data["UploadId"] = upload.uploadId;
        // The offset at which the client must send its next part.
        data["Received"] = upload.received;
        data["MaxPartBytes"] = store.maxFilePartBytes;
        return Ok(data);
      }
      case BackendStore::UploadStart::OverQuota: {
        auto used = store.PlayerFileBytes(player);
        return Fail(ErrorCode::PlayerFileQuotaExceeded,
                    "The cloud copy is full: " + std::to_string(used) + " of " + std::to_string(store.fileQuotaBytes) +
                        " bytes are used and this file needs " + std::to_string(file.size) + ".");
      }
      case BackendStore::UploadStart::Failed:
        break;
    }
    return Fail(ErrorCode::UnknownError, "Could not start the upload.");
  }

  Response UploadPlayerFilePart() {
    std::string id = Str(request, "UploadId");
    std::int64_t offset = Number(request, "Offset");
    std::string bytes;
    // A missing Data field reads as empty text, which is valid base64 for no bytes, so it passes
    // as an empty part.
    if (!crypto::Base64Decode(Str(request, "Data"), bytes)) return Fail(ErrorCode::InvalidParams, "Data must be base64.");
    if (offset < 0) return Fail(ErrorCode::InvalidParams, "Offset must be a whole number of bytes.");
    // The limit applies to the decoded bytes. Base64 turns 3 bytes into 4 characters, so the limit
    // must stay below about 3 MiB for a part to fit the HTTP server's 4 MiB body limit.
    if (static_cast<std::int64_t>(bytes.size()) > store.maxFilePartBytes)
      return Fail(ErrorCode::DataLengthExceedsLimit, "The part is larger than " + std::to_string(store.maxFilePartBytes) + " bytes.");
    switch (store.AppendFileUploadPart(player, id, offset, bytes)) {
      case BackendStore::PartOutcome::Appended:
        // Gives the next offset: 500 bytes accepted at offset 1000 answer 1500.
        return Ok({{"Received", offset + static_cast<std::int64_t>(bytes.size())}});
      case BackendStore::PartOutcome::NotFound:
        return Fail(ErrorCode::PlayerFileNotFound, "No such upload is in progress.");
      case BackendStore::PartOutcome::WrongOffset:
        // The client can recover by calling BeginPlayerFileUpload again and continuing from the
        // Received value in its answer.
        return Fail(ErrorCode::UploadOffsetMismatch, "The part does not continue the upload: ask where it stands.");
      case BackendStore::PartOutcome::Failed:
        break;
    }
    return Fail(ErrorCode::UnknownError, "Could not store the part.");
  }

  // Completes an upload in a fixed order: ownership, length, hash, commit. The file is committed
  // only after the stored bytes have been hashed and matched.
  Response FinishPlayerFileUpload() {
    std::string id = Str(request, "UploadId");
    // This lookup ties the upload to the ticket's player. It has to come first, because the read
    // below is given only the upload id.
    auto upload = store.FindFileUpload(player, id);
    if (!upload) return Fail(ErrorCode::PlayerFileNotFound, "No such upload is in progress.");
    if (upload->received != upload->file.size)
      return Fail(ErrorCode::UploadOffsetMismatch, "The upload is not whole yet.");
    crypto::Sha256Stream digest;
    // Hashes what was actually stored, piece by piece, so this method never holds a large file
    // whole in memory.
    if (!store.ReadFileUpload(id, [&](const std::string& aChunk) {
          digest.Add(aChunk.data(), aChunk.size());
          return true;
        }))
      return Fail(ErrorCode::UnknownError, "Could not read the upload back.");
    if (digest.FinishHex() != upload->file.sha256) {
      // Bytes that hash wrongly cannot be mended by sending more parts, so the upload is removed
      // and the client starts again.
      store.DropFileUpload(player, id);
      return Fail(ErrorCode::PlayerFileHashMismatch, "The file's bytes do not match its SHA-256; the upload was dropped.");
    }
    if (!store.CommitFileUpload(player, id)) return Fail(ErrorCode::UnknownError, "Could not store the file.");
    return Ok(FileJson(upload->file));
  }

  Response GetPlayerFilePart() {
    if (NamesAnotherPlayer()) return OnlyYourOwn();
    std::string name = Str(request, "Name");
    std::int64_t offset = Number(request, "Offset", 0);
    // Length defaults to the largest part and is cut down to it: with a limit of 1000, a request
    // for 5000 reads 1000. A negative length passes through the minimum unchanged and is refused
    // below.
    std::int64_t length = std::min(Number(request, "Length", store.maxFilePartBytes), store.maxFilePartBytes);
    if (!ValidFileName(name)) return Fail(ErrorCode::InvalidParams, "The file name is not valid.");
    if (offset < 0 || length < 0) return Fail(ErrorCode::InvalidParams, "Offset and Length must be whole numbers of bytes.");
    std::string bytes;
    auto file = store.ReadPlayerFile(player, name, offset, length, bytes);
    if (!file) return Fail(ErrorCode::PlayerFileNotFound, "No such file.");
    // Each part carries the file's full size and hash, so the client can tell when it has
    // everything and check the result.
    json data = FileJson(*file);
    data["Offset"] = offset;
    data["Data"] = crypto::Base64Encode(bytes);
    return Ok(data);
  }

  Response DeletePlayerFile() {
    if (NamesAnotherPlayer()) return OnlyYourOwn();
    std::string name = Str(request, "Name");
    if (!ValidFileName(name)) return Fail(ErrorCode::InvalidParams, "The file name is not valid.");
    // Deleting what is already gone is an answer, not an error: a delete sent twice succeeds twice.
    bool deleted = store.DeletePlayerFile(player, name);
    // Deleted tells the two cases apart for a client that cares: false means there was nothing to
    // remove.
    return Ok({{"Deleted", deleted}});
  }

 private:
  BackendStore& store;
  signin::SignInService& signIn;
  LoginThrottle& throttle;
  // Refers to the JSON parsed in Handle, which has to stay alive and unchanged while a handler
  // runs.
  const json& request;
  std::string contentBaseUrl;
  std::string clientAddress;
};

// With needsSession set, Handle resolves the ticket and fills in player before the call; without
// it, the ticket is not looked at.
struct Operation {
  bool needsSession;
  Response (Handlers::*handler)();
};

const std::map<std::string, Operation>& Table() {
  // Built on first use, with initialisation the language makes thread-safe, and constant
  // afterwards, so the server's workers can read it without a lock. A new handler is unreachable
  // until it has an entry here, and one that uses player must be marked true.
  static const std::map<std::string, Operation> table{
      {"LoginWithAndroidDeviceID", {false, &Handlers::LoginWithAndroidDeviceID}},
      {"LoginWithGoogleAccount", {false, &Handlers::LoginWithGoogleAccount}},
      {"LoginWithPlayFab", {false, &Handlers::LoginWithPlayFab}},
      {"RegisterPlayFabUser", {false, &Handlers::RegisterPlayFabUser}},
      {"LinkAndroidDeviceID", {true, &Handlers::LinkAndroidDeviceID}},
      {"UnlinkAndroidDeviceID", {true, &Handlers::UnlinkAndroidDeviceID}},
      {"LinkGoogleAccount", {true, &Handlers::LinkGoogleAccount}},
      {"UnlinkGoogleAccount", {true, &Handlers::UnlinkGoogleAccount}},
      {"GetTime", {true, &Handlers::GetTime}},
      {"GetTitleData", {true, &Handlers::GetTitleData}},
      {"GetUserData", {true, &Handlers::GetUserData}},
      {"UpdateUserData", {true, &Handlers::UpdateUserData}},
      {"GetContentDownloadUrl", {true, &Handlers::GetContentDownloadUrl}},
      {"WritePlayerEvent", {true, &Handlers::WritePlayerEvent}},
      {"AndroidDevicePushNotificationRegistration", {true, &Handlers::AndroidDevicePushNotificationRegistration}},
      {"ListPlayerFiles", {true, &Handlers::ListPlayerFiles}},
      {"BeginPlayerFileUpload", {true, &Handlers::BeginPlayerFileUpload}},
      {"UploadPlayerFilePart", {true, &Handlers::UploadPlayerFilePart}},
      {"FinishPlayerFileUpload", {true, &Handlers::FinishPlayerFileUpload}},
      {"GetPlayerFilePart", {true, &Handlers::GetPlayerFilePart}},
      {"DeletePlayerFile", {true, &Handlers::DeletePlayerFile}},
      // The sign-in stand-in rides on the same server so that one process serves a whole test setup.
      {"IssueGoogleServerAuthCode", {false, &Handlers::IssueGoogleServerAuthCode}},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& BackendService::Operations() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (auto& [name, op] : Table()) out.push_back(name);
    return out;
  }();
  return names;
}

bool BackendService::IsSafeContentKey(const std::string& aKey) {
  // A leading '/' is refused because joining an absolute path to a folder with std::filesystem
  // discards the folder.
  if (aKey.empty() || aKey.size() > 512 || aKey.front() == '/') return false;
  for (unsigned char c : aKey)
    if (c < 0x20 || c == '\\' || c == 0x7f) return false;
  for (auto& part : std::filesystem::path(aKey))
    if (part == ".." || part == "." || part.empty()) return false;
  return true;
}

// Runs one request from lookup to answer. The cheap checks come first, so an unknown operation or
// a body nested too deeply is turned away before any parsing or database work.
BackendService::Response BackendService::Handle(const std::string& aOperation, const std::string& aTicket,
                                                const std::string& aRequestJson, const std::string& aContentBaseUrl,
                                                const std::string& aClientAddress) {
  // Counts every call, including those refused below.
  handled.fetch_add(1);
  auto op = Table().find(aOperation);
  if (op == Table().end() || (aOperation == "IssueGoogleServerAuthCode" && !signInStandInEnabled))
    return Fail(ErrorCode::InvalidParams, "Unknown operation '" + aOperation + "'.");
  if (NestingDepth(aRequestJson) > kMaxRequestDepth)
    return Fail(ErrorCode::InvalidParams, "The request body is nested too deeply.");
  // An empty body means no parameters, which suits operations such as GetTime. The last argument
  // turns parse exceptions off, so bad text comes back as a discarded value for the test below.
  json request = aRequestJson.empty() ? json::object() : json::parse(aRequestJson, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return Fail(ErrorCode::InvalidParams, "The request body is not a JSON object.");
  // A store that failed while answering (its database unreachable) may have answered "nothing"
  // where there is something: such an answer is replaced by an error, never passed on.
  auto failuresBefore = BackendStore::ThreadFailures();
  // Compares with the count taken at the start instead of testing for zero, so failures from
  // earlier requests do not spoil this one.
  auto storeFailed = [&] { return BackendStore::ThreadFailures() != failuresBefore; };
  auto unavailable = [] {
    return Fail(ErrorCode::UnknownError, "The back-end's database could not be reached. Please try again.");
  };
  // An address set on the service wins over the one the server derived from the request. If both
  // are empty, content addresses point to files.
  Handlers handlers(store, signIn, loginThrottle, request, contentBaseUrl.empty() ? aContentBaseUrl : contentBaseUrl,
                    aClientAddress);
  if (op->second.needsSession) {
    auto player = store.SessionPlayer(aTicket);
    // Must come before the test for a missing player: otherwise an unreachable database would look
    // like an expired ticket, and the client would be told to log in again.
    if (storeFailed()) return unavailable();
    if (!player)
      return Fail(ErrorCode::NotAuthenticated, aTicket.empty() ? "This operation needs a session ticket."
                                                                : "The session ticket is unknown or has expired.");
    handlers.player = *player;
  }
  try {
    Response answer = (handlers.*(op->second.handler))();
    // Checked after the handler has finished, whatever it answered: even an error such as "User
    // not found" may only reflect a lookup that failed.
    return storeFailed() ? unavailable() : answer;
  } catch (const std::exception& e) {
    // Only JSON type surprises can land here; a bad request must never take the server down.
    return Fail(ErrorCode::InvalidParams, std::string("Malformed request: ") + e.what());
  }
}

}  // namespace services::backend
