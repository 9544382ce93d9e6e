/*
 * Turns typed back-end calls into JSON requests and their answers back into typed results. Each
 * public operation builds a body and passes it to Dispatch with a small reader; Dispatch checks
 * the session, sends through the transport picked in the constructor, sorts the reply into error
 * or data, and runs the reader only on success. Login and registration readers store the session
 * ticket that later calls send. The shared pending counter both counts open calls and, through
 * weak pointers, tells late replies whether the client still exists.
 */
#include "services/backend/backend_client.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/web/web_request.h"
#include "services/backend/content_publishing.h"
#include "services/backend/embedded_backend.h"

namespace services::backend {

using json = nlohmann::json;

// Refers to JSON owned by Dispatch, so it is valid only while the reader runs. A reader that needs
// something later must copy it out.
struct BackendClient::JsonReply {
  const json& data;
};

// How an operation reaches the handlers: over HTTP, or in-process. Either way the answer comes
// back through the main-thread queue, never inside Send.
class Transport {
 public:
  // With networkError set, Dispatch uses only timedOut and errorText. Otherwise it uses httpStatus
  // and body, and the other fields are ignored.
  struct Reply {
    int httpStatus = 0;
    std::string body;
    bool networkError = false;
    bool timedOut = false;
    std::string errorText;
  };
  virtual ~Transport() = default;
  virtual void Send(const std::string& aOperation, const std::string& aTicket, const std::string& aBody,
                    double aTimeoutSeconds, std::function<void(const Reply&)> aOnReply) = 0;
};

namespace {

// Posts each operation to "<base>/Client/<operation>" and reduces the finished web request to a
// Reply.
class HttpTransport : public Transport {
 public:
  // Trailing slashes are dropped because Send adds its own; a base ending in two slashes loses
  // both, and the path still starts with a single one.
  explicit HttpTransport(std::string aBaseUrl) : baseUrl(std::move(aBaseUrl)) {
    while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  }
  void Send(const std::string& aOperation, const std::string& aTicket, const std::string& aBody,
            double aTimeoutSeconds, std::function<void(const Reply&)> aOnReply) override {
    auto request = engine::WebRequest::Post(baseUrl + "/Client/" + aOperation, aBody, "application/json", aTimeoutSeconds);
    // An empty ticket means the operation runs without a session, as logins do, so the header is
    // left out rather than sent blank.
    if (!aTicket.empty()) request->SetRequestHeader("X-Authorization", aTicket);
    request->Send([aOnReply = std::move(aOnReply)](engine::WebRequest& aDone) {
      Reply reply;
      reply.httpStatus = static_cast<int>(aDone.ResponseCode());
      reply.body = aDone.text();
      // Only a connection error counts as a network error. An HTTP error status leaves this false,
      // so Dispatch still reads the error code and message from the body.
      reply.networkError = aDone.result() == engine::WebRequest::Result::ConnectionError;
      reply.timedOut = aDone.timedOut();
      reply.errorText = aDone.error();
      aOnReply(reply);
    });
  }

 private:
  std::string baseUrl;
};

// Runs the handler directly inside Send and queues only the answer, so the work is done on the
// caller's thread before Send returns. The shared pointer keeps the back-end alive for as long as
// this transport exists.
class EmbeddedTransport : public Transport {
 public:
  explicit EmbeddedTransport(std::shared_ptr<EmbeddedBackend> aBackend) : backend(std::move(aBackend)) {}
  void Send(const std::string& aOperation, const std::string& aTicket, const std::string& aBody, double,
            std::function<void(const Reply&)> aOnReply) override {
    Reply reply;
    // A null back-end is reported per call instead of failing the constructor; Dispatch turns it
    // into a ConnectionError, so callers handle it like an unreachable server.
    if (!backend) {
      reply.networkError = true;
      reply.errorText = "The embedded back-end could not open its database.";
    } else {
      auto answer = backend->service().Handle(aOperation, aTicket, aBody);
      reply.httpStatus = answer.httpStatus;
      reply.body = std::move(answer.body);
    }
    // The reply is moved into the task because the local one is gone by the time the queue runs
    // it.
    engine::MainThread::Post([aOnReply = std::move(aOnReply), reply = std::move(reply)] { aOnReply(reply); });
  }

 private:
  std::shared_ptr<EmbeddedBackend> backend;
};

// aHttp stays 0 for failures that have no HTTP status to report, such as a missing session or a
// lost connection.
Error MakeError(ErrorCode aCode, std::string aMessage, const std::string& aOperation, int aHttp = 0) {
  Error error;
  error.httpCode = aHttp;
  error.error = aCode;
  error.errorName = ErrorCodeName(aCode);
  error.errorMessage = std::move(aMessage);
  error.apiEndpoint = "/Client/" + aOperation;
  return error;
}

json InfoJson(const InfoRequestParameters& aInfo) {
  return {{"GetUserData", aInfo.getUserData},
          {"GetPlayerProfile", aInfo.getPlayerProfile},
          {"ProfileConstraints", {{"ShowLinkedAccounts", aInfo.showLinkedAccounts}}}};
}

// showLinkedAccounts alone does not count: it only shapes the player profile, so without
// getPlayerProfile it has nothing to act on.
bool AsksForInfo(const InfoRequestParameters& aInfo) { return aInfo.getUserData || aInfo.getPlayerProfile; }

// A missing key and a value of another type both give an empty string, so readers need no checks
// of their own but cannot tell these cases from a text that is really empty.
std::string Text(const json& aObject, const char* aKey) {
  auto it = aObject.find(aKey);
  return it != aObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Entries that are not objects are skipped without failing the rest. A permission other than
// exactly "Public" is read as Private, so a missing or unknown value does not make data look
// shared.
UserDataMap ParseUserData(const json& aData) {
  UserDataMap out;
  if (!aData.is_object()) return out;
  for (auto& [key, record] : aData.items()) {
    if (!record.is_object()) continue;
    UserDataRecord r;
    r.value = Text(record, "Value");
    r.permission = Text(record, "Permission") == "Public" ? UserDataPermission::Public : UserDataPermission::Private;
    auto updated = record.find("LastUpdated");
    if (updated != record.end() && updated->is_number_integer()) r.lastUpdatedUnixMs = updated->get<std::int64_t>();
    out[key] = std::move(r);
  }
  return out;
}

// Reads each part of the answer on its own, so a missing or mistyped field leaves its default
// instead of failing the login. The info payload is set only when the answer holds one, which
// happens for requests that asked for it.
LoginResult ParseLogin(const json& aData) {
  LoginResult result;
  result.playFabId = Text(aData, "PlayFabId");
  result.sessionTicket = Text(aData, "SessionTicket");
  auto created = aData.find("NewlyCreated");
  result.newlyCreated = created != aData.end() && created->is_boolean() && created->get<bool>();
  auto payload = aData.find("InfoResultPayload");
  if (payload != aData.end() && payload->is_object()) {
    CombinedInfoPayload info;
    auto profile = payload->find("PlayerProfile");
    if (profile != payload->end() && profile->is_object()) {
      PlayerProfile p;
      p.playerId = Text(*profile, "PlayerId");
      if (profile->contains("DisplayName") && (*profile)["DisplayName"].is_string())
        p.displayName = (*profile)["DisplayName"].get<std::string>();
      auto linked = profile->find("LinkedAccounts");
      if (linked != profile->end() && linked->is_array()) {
        // Created even when the array is empty, so "no linked accounts" stays distinct from "the
        // answer did not say".
        p.linkedAccounts.emplace();
        for (auto& account : *linked)
          if (account.is_object()) p.linkedAccounts->push_back({IdentityProviderFromName(Text(account, "Platform"))});
      }
      info.playerProfile = std::move(p);
    }
    auto userData = payload->find("UserData");
    if (userData != payload->end()) info.userData = ParseUserData(*userData);
    result.infoResultPayload = std::move(info);
  }
  return result;
}

// Reads a UTC time. "2024-03-05T07:08:09.250Z" fills seven fields, giving tm_year 124, tm_mon 2
// and 250 milliseconds. Without a fraction six fields match and the milliseconds stay 0. With
// fewer than six the device's current time is returned, so the caller gets no sign that the text
// was unreadable. The fraction is taken as a whole number of milliseconds and therefore needs
// three digits.
std::chrono::system_clock::time_point ParseTime(const std::string& aIso) {
  std::tm utc{};
  int milliseconds = 0;
  if (std::sscanf(aIso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &milliseconds) < 6)
    return std::chrono::system_clock::now();
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm takes the fields as UTC; mktime would shift the result by the device's time zone.
  return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(milliseconds);
}

// Swaps an absent callback for one that does nothing, so the readers below can call it without
// testing it first.
template <typename R>
std::function<void(const R&)> Or(std::function<void(const R&)> aCallback) {
  return aCallback ? aCallback : [](const R&) {};
}

}  // namespace

// An empty server address selects the in-process back-end. The counter is created here and lives
// as long as the client.
BackendClient::BackendClient(Settings aSettings) : config(std::move(aSettings)), pending(std::make_shared<int>(0)) {
  if (config.serverUrl.empty()) {
    auto backend = EmbeddedBackend::Shared(config.embeddedDatabasePath);
    // Content is published before the pointer is moved into the transport, since it is null
    // afterwards. If the database did not open, this step is skipped and each later call reports
    // the failure.
    if (backend && !config.embeddedContentPath.empty()) PublishContentFolder(backend->store(), config.embeddedContentPath);
    transport = std::make_unique<EmbeddedTransport>(std::move(backend));
  } else {
    transport = std::make_unique<HttpTransport>(config.serverUrl);
  }
}

// Defined here because the unique_ptr needs the full Transport type, which the header only
// declares. Destruction also releases the pending counter, so answers still on their way are
// dropped without calling either callback.
BackendClient::~BackendClient() = default;

// Forgets the session on this side only; nothing is sent to the server.
void BackendClient::ClearSession() {
  ticket.clear();
  playerId.clear();
}

// Both values are replaced together, so the player id belongs to the ticket held. An empty ticket
// leaves the client without a session.
void BackendClient::AcceptSession(const std::string& aPlayerId, const std::string& aTicket) {
  playerId = aPlayerId;
  ticket = aTicket;
}

int BackendClient::PendingCalls() const { return *pending; }

// The single path behind every operation. It raises the counter once per call and lowers it once
// when the answer arrives, just before the callback, so PendingCalls read inside a callback no
// longer includes that call.
void BackendClient::Dispatch(const std::string& aOperation, const std::string& aRequestJson, bool aNeedsSession,
                             std::function<void(const JsonReply&)> aOnData, Failure aOnError) {
  auto onError = aOnError ? std::move(aOnError) : [](const Error&) {};
  if (aNeedsSession && ticket.empty()) {
    // Answer through the queue like every other outcome, so callers never see a callback inside the call.
    auto error = MakeError(ErrorCode::NotAuthenticated, "User not logged in", aOperation);
    // The task holds only a weak pointer: a strong one would keep the counter alive and hide that
    // the client has been destroyed.
    std::weak_ptr<int> alive = pending;
    ++*pending;
    engine::MainThread::Post([alive, error, onError] {
      auto count = alive.lock();
      if (!count) return;
      --*count;
      onError(error);
    });
    return;
  }
  std::weak_ptr<int> alive = pending;
  ++*pending;
  // Kept as it was sent, for comparison when the answer comes. If a call goes out with ticket A
  // and a new login stores B before A is rejected, A no longer equals the current ticket and
  // session B survives. Calls that need no session send no ticket, even while one is held.
  std::string usedTicket = aNeedsSession ? ticket : std::string();
  transport->Send(
      aOperation, usedTicket, aRequestJson, config.timeoutSeconds,
      [this, alive, aOperation, usedTicket, aOnData = std::move(aOnData), onError](const Transport::Reply& aReply) {
        // Must come before any use of this, which dangles once the client is destroyed; the
        // captured weak pointer can still be tested then.
        auto count = alive.lock();
        if (!count) return;  // the client is gone; nobody waits for this answer any more
        --*count;
        if (aReply.networkError) {
          onError(MakeError(aReply.timedOut ? ErrorCode::RequestTimedOut : ErrorCode::ConnectionError,
                            aReply.errorText, aOperation));
          return;
        }
        // With exceptions turned off, malformed text yields a discarded value, which the next test
        // catches along with valid JSON that is not an object.
        json envelope = json::parse(aReply.body, nullptr, false);
        if (envelope.is_discarded() || !envelope.is_object()) {
          onError(MakeError(ErrorCode::JsonParseError, "The answer is not JSON (HTTP " + std::to_string(aReply.httpStatus) + ").",
                            aOperation, aReply.httpStatus));
          return;
        }
        // Either sign is enough: an errorCode in a 200 answer is still a failure, and so is
        // another status without an errorCode.
        if (aReply.httpStatus != 200 || envelope.contains("errorCode")) {
          auto number = envelope.find("errorCode");
          // The range is checked on the 64-bit value before it is narrowed to int. A missing,
          // non-integer or negative number, or one from 100000 up, is passed on as 1; 99999 still
          // goes through unchanged.
          auto code = ErrorCodeFromNumber(number != envelope.end() && number->is_number_integer() &&
                                                  number->get<std::int64_t>() >= 0 && number->get<std::int64_t>() < 100000
                                              ? static_cast<int>(number->get<std::int64_t>())
                                              : 1);
          // The server has forgotten this session: drop it so the app can log in again.
          if (code == ErrorCode::NotAuthenticated && !usedTicket.empty() && usedTicket == ticket) ClearSession();
          // Runs after the session has been dropped, so an error callback that checks HasSession
          // sees the new state and can log in at once.
          onError(MakeError(code, Text(envelope, "errorMessage"), aOperation, aReply.httpStatus));
          return;
        }
        auto data = envelope.find("data");
        // Static so that the reference in JsonReply has something lasting to point to. Readers can
        // then search for keys without checking whether data was present.
        static const json empty = json::object();
        aOnData(JsonReply{data != envelope.end() && data->is_object() ? *data : empty});
      });
}

// Passes on only the "data" part of the answer, as text; a success without data gives "{}". It
// does not store a session, so a login sent this way leaves the client logged out.
void BackendClient::Call(const std::string& aOperation, const std::string& aRequestJson, bool aNeedsSession,
                         RawSuccess aOnSuccess, Failure aOnError) {
  Dispatch(aOperation, aRequestJson, aNeedsSession,
           [aOnSuccess = std::move(aOnSuccess)](const JsonReply& aReply) {
             if (aOnSuccess) aOnSuccess(aReply.data.dump());
           },
           std::move(aOnError));
}

// A login's answer: the client takes the session before anyone hears of the success.
#define POMZEE_LOGIN_HANDLER                                                            \
  [this, onSuccess = Or(std::move(aOnSuccess))](const JsonReply& aReply) {              \
    LoginResult result = ParseLogin(aReply.data);                                       \
    AcceptSession(result.playFabId, result.sessionTicket);                              \
    onSuccess(result);                                                                  \
  }

// Sent without a session, like the other logins, so it works whether or not one is held. A success
// replaces the current session, while a failure leaves it as it was.
void BackendClient::LoginWithAndroidDeviceID(const std::string& aDeviceId, bool aCreateAccount,
                                             const InfoRequestParameters& aInfo, Success<LoginResult> aOnSuccess,
                                             Failure aOnError) {
  json request{{"AndroidDeviceId", aDeviceId}, {"CreateAccount", aCreateAccount}, {"TitleId", config.titleId}};
  // Added only on demand; otherwise the request carries no such key at all.
  if (AsksForInfo(aInfo)) request["InfoRequestParameters"] = InfoJson(aInfo);
  Dispatch("LoginWithAndroidDeviceID", request.dump(), false, POMZEE_LOGIN_HANDLER, std::move(aOnError));
}

void BackendClient::LoginWithGoogleAccount(const std::string& aServerAuthCode, bool aCreateAccount,
                                           const InfoRequestParameters& aInfo, Success<LoginResult> aOnSuccess,
                                           Failure aOnError) {
  json request{{"ServerAuthCode", aServerAuthCode}, {"CreateAccount", aCreateAccount}, {"TitleId", config.titleId}};
  if (AsksForInfo(aInfo)) request["InfoRequestParameters"] = InfoJson(aInfo);
  Dispatch("LoginWithGoogleAccount", request.dump(), false, POMZEE_LOGIN_HANDLER, std::move(aOnError));
}

void BackendClient::LoginWithPlayFab(const std::string& aUsername, const std::string& aPassword,
                                     const InfoRequestParameters& aInfo, Success<LoginResult> aOnSuccess,
                                     Failure aOnError) {
  json request{{"Username", aUsername}, {"Password", aPassword}, {"TitleId", config.titleId}};
  if (AsksForInfo(aInfo)) request["InfoRequestParameters"] = InfoJson(aInfo);
  Dispatch("LoginWithPlayFab", request.dump(), false, POMZEE_LOGIN_HANDLER, std::move(aOnError));
}

#undef POMZEE_LOGIN_HANDLER

// Stores the new session itself, so no separate login is needed after registering.
void BackendClient::RegisterPlayFabUser(const std::string& aUsername, const std::string& aPassword,
                                        Success<RegisterResult> aOnSuccess, Failure aOnError) {
  json request{{"Username", aUsername}, {"Password", aPassword}, {"TitleId", config.titleId}};
  Dispatch("RegisterPlayFabUser", request.dump(), false,
           [this, onSuccess = Or(std::move(aOnSuccess))](const JsonReply& aReply) {
             RegisterResult result;
             result.playFabId = Text(aReply.data, "PlayFabId");
             result.sessionTicket = Text(aReply.data, "SessionTicket");
             result.username = Text(aReply.data, "Username");
             // Before the callback, so that it can start calls that need the session straight
             // away. Using this is fine here because Dispatch has already checked that the client
             // exists.
             AcceptSession(result.playFabId, result.sessionTicket);
             onSuccess(result);
           },
           std::move(aOnError));
}

namespace {
// For operations whose success carries nothing to read: reaching this reader means Dispatch found
// no error, and any data in the answer is ignored.
std::function<void(const BackendClient::JsonReply&)> EmptyReply(BackendClient::Success<EmptyResult> aOnSuccess) {
  return [onSuccess = Or(std::move(aOnSuccess))](const BackendClient::JsonReply&) { onSuccess(EmptyResult{}); };
}
}  // namespace

void BackendClient::LinkAndroidDeviceID(const std::string& aDeviceId, bool aForceLink, Success<EmptyResult> aOnSuccess,
                                        Failure aOnError) {
  Dispatch("LinkAndroidDeviceID", json{{"AndroidDeviceId", aDeviceId}, {"ForceLink", aForceLink}}.dump(), true,
           EmptyReply(std::move(aOnSuccess)), std::move(aOnError));
}

void BackendClient::UnlinkAndroidDeviceID(const std::string& aDeviceId, Success<EmptyResult> aOnSuccess,
                                          Failure aOnError) {
  Dispatch("UnlinkAndroidDeviceID", json{{"AndroidDeviceId", aDeviceId}}.dump(), true, EmptyReply(std::move(aOnSuccess)),
           std::move(aOnError));
}

void BackendClient::LinkGoogleAccount(const std::string& aServerAuthCode, bool aForceLink,
                                      Success<EmptyResult> aOnSuccess, Failure aOnError) {
  Dispatch("LinkGoogleAccount", json{{"ServerAuthCode", aServerAuthCode}, {"ForceLink", aForceLink}}.dump(), true,
           EmptyReply(std::move(aOnSuccess)), std::move(aOnError));
}

void BackendClient::UnlinkGoogleAccount(Success<EmptyResult> aOnSuccess, Failure aOnError) {
  // The body names no account, so the session ticket is all that says whose link is removed.
  Dispatch("UnlinkGoogleAccount", "{}", true, EmptyReply(std::move(aOnSuccess)), std::move(aOnError));
}

void BackendClient::GetTime(Success<GetTimeResult> aOnSuccess, Failure aOnError) {
  Dispatch("GetTime", "{}", true,
           [onSuccess = Or(std::move(aOnSuccess))](const JsonReply& aReply) {
             GetTimeResult result;
             // A missing time is read as empty text, for which ParseTime returns the device's
             // clock; the call still reports success.
             result.time = ParseTime(Text(aReply.data, "Time"));
             onSuccess(result);
           },
           std::move(aOnError));
}

void BackendClient::GetTitleData(const std::vector<std::string>& aKeys, Success<GetTitleDataResult> aOnSuccess,
                                 Failure aOnError) {
  // Starts as an object because a default json value is null, and with no keys the body would then
  // be "null" instead of "{}".
  json request = json::object();
  if (!aKeys.empty()) request["Keys"] = aKeys;
  Dispatch("GetTitleData", request.dump(), true,
           [onSuccess = Or(std::move(aOnSuccess))](const JsonReply& aReply) {
             GetTitleDataResult result;
             auto data = aReply.data.find("Data");
             // Values that are not strings are left out of the result, so a requested key may be
             // absent from a successful answer.
             if (data != aReply.data.end() && data->is_object())
               for (auto& [key, value] : data->items())
                 if (value.is_string()) result.data[key] = value.get<std::string>();
             onSuccess(result);
           },
           std::move(aOnError));
}

void BackendClient::GetUserData(const std::vector<std::string>& aKeys, Success<GetUserDataResult> aOnSuccess,
                                Failure aOnError) {
  json request = json::object();
  if (!aKeys.empty()) request["Keys"] = aKeys;
  Dispatch("GetUserData", request.dump(), true,
           [onSuccess = Or(std::move(aOnSuccess))](const JsonReply& aReply) {
             GetUserDataResult result;
             result.playFabId = Text(aReply.data, "PlayFabId");
             auto data = aReply.data.find("Data");
             // Tolerates any type under "Data": ParseUserData returns an empty map for anything
             // but an object.
             if (data != aReply.data.end()) result.data = ParseUserData(*data);
             onSuccess(result);
           },
           std::move(aOnError));
}

void BackendClient::UpdateUserData(const std::map<std::string, std::string>& aData, UserDataPermission aPermission,
                                   Success<EmptyResult> aOnSuccess, Failure aOnError) {
  // One permission goes with the whole batch, so keys that need different permissions take
  // separate calls.
  json request{{"Data", aData}, {"Permission", aPermission == UserDataPermission::Public ? "Public" : "Private"}};
  Dispatch("UpdateUserData", request.dump(), true, EmptyReply(std::move(aOnSuccess)), std::move(aOnError));
}

void BackendClient::GetContentDownloadUrl(const std::string& aKey, bool aThruCDN,
                                          Success<GetContentDownloadUrlResult> aOnSuccess, Failure aOnError) {
  Dispatch("GetContentDownloadUrl", json{{"Key", aKey}, {"ThruCDN", aThruCDN}}.dump(), true,
           [onSuccess = Or(std::move(aOnSuccess))](const JsonReply& aReply) {
             GetContentDownloadUrlResult result;
             // An answer without the address still counts as success and gives an empty url, so
             // callers should test for that.
             result.url = Text(aReply.data, "URL");
             onSuccess(result);
           },
           std::move(aOnError));
}

void BackendClient::WritePlayerEvent(const std::string& aEventName, const EventBody& aBody,
                                     Success<EmptyResult> aOnSuccess, Failure aOnError) {
  // An object from the start, so an event without entries sends "{}" and not null. Each entry then
  // keeps the JSON type of the value it holds.
  json body = json::object();
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  for (auto& entry : aBody) std::visit([&](const auto& v) { body[entry.first] = v; }, entry.second);
  Dispatch("WritePlayerEvent", json{{"EventName", aEventName}, {"Body", body}}.dump(), true,
           EmptyReply(std::move(aOnSuccess)), std::move(aOnError));
}

void BackendClient::AndroidDevicePushNotificationRegistration(const std::string& aDeviceToken,
                                                              const std::string& aConfirmationMessage,
                                                              bool aSendConfirmation, Success<EmptyResult> aOnSuccess,
                                                              Failure aOnError) {
  json request{{"DeviceToken", aDeviceToken},
               {"ConfirmationMessage", aConfirmationMessage},
               {"SendPushNotificationConfirmation", aSendConfirmation}};
  Dispatch("AndroidDevicePushNotificationRegistration", request.dump(), true, EmptyReply(std::move(aOnSuccess)),
           std::move(aOnError));
}

// Needs no session because the code is what a later LoginWithGoogleAccount or LinkGoogleAccount
// passes on. The operation name on the wire differs from the method name. An answer without a code
// reaches the callback as an empty string.
void BackendClient::RequestGoogleServerAuthCode(const std::string& aGoogleAccountId, const std::string& aDisplayName,
                                                std::function<void(const std::string&)> aOnSuccess, Failure aOnError) {
  Dispatch("IssueGoogleServerAuthCode", json{{"GoogleId", aGoogleAccountId}, {"DisplayName", aDisplayName}}.dump(), false,
           [onSuccess = std::move(aOnSuccess)](const JsonReply& aReply) {
             if (onSuccess) onSuccess(Text(aReply.data, "ServerAuthCode"));
           },
           std::move(aOnError));
}

}  // namespace services::backend
