// The game back-end's client library: one operation per call, answered by exactly one of a success
// and an error callback (either may be absent), always on the main thread from the frame loop's
// main-thread queue, never inside the call itself.
//
// Two transports run the same server-side code: with a server address the calls go over HTTP
// (engine WebRequest, JSON bodies); without one the client talks in-process to a store in a SQLite
// file (the embedded back-end), so the app works with nothing else running. The embedded back-end
// answers within the frame that sends, so it suits a local file; a PostgreSQL address there is
// for tests (each call would wait on the network on the main thread).
// Every call has a time-out (Settings::timeoutSeconds). Every call except the logins and the
// registration needs a session; without one the error callback gets NotAuthenticated.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/backend/backend_types.h"

namespace services::backend {

class Transport;

class BackendClient {
 public:
  struct Settings {
    // "http://127.0.0.1:8080"; empty: the embedded back-end in embeddedDatabasePath (a SQLite
    // file, or a PostgreSQL address in tests).
    std::string serverUrl;
    std::string embeddedDatabasePath;
    // Folder the embedded back-end serves content from (file:// addresses).
    std::string embeddedContentPath;
    std::string titleId;
    double timeoutSeconds = 15;
  };

  template <typename R>
  using Success = std::function<void(const R& aResult)>;
  using Failure = std::function<void(const Error& aError)>;

  explicit BackendClient(Settings aSettings);
  ~BackendClient();
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  const Settings& settings() const { return config; }
  bool IsEmbedded() const { return config.serverUrl.empty(); }
  // A session ticket is held (it may still have expired on the server).
  bool HasSession() const { return !ticket.empty(); }
  const std::string& sessionTicket() const { return ticket; }
  const std::string& playFabId() const { return playerId; }
  void ClearSession();
  // Takes over a session obtained by another client of the same back-end (any instance over the
  // same database accepts it); the server still checks the ticket on every call.
  void AdoptSession(const std::string& aPlayerId, const std::string& aTicket) { AcceptSession(aPlayerId, aTicket); }

  // Logins and registration: on success the client holds the new session.
  void LoginWithAndroidDeviceID(const std::string& aDeviceId, bool aCreateAccount, const InfoRequestParameters& aInfo,
                                Success<LoginResult> aOnSuccess, Failure aOnError);
  void LoginWithGoogleAccount(const std::string& aServerAuthCode, bool aCreateAccount,
                              const InfoRequestParameters& aInfo, Success<LoginResult> aOnSuccess, Failure aOnError);
  void LoginWithPlayFab(const std::string& aUsername, const std::string& aPassword,
                        const InfoRequestParameters& aInfo, Success<LoginResult> aOnSuccess, Failure aOnError);
  void RegisterPlayFabUser(const std::string& aUsername, const std::string& aPassword,
                           Success<RegisterResult> aOnSuccess, Failure aOnError);

  void LinkAndroidDeviceID(const std::string& aDeviceId, bool aForceLink, Success<EmptyResult> aOnSuccess,
                           Failure aOnError);
  void UnlinkAndroidDeviceID(const std::string& aDeviceId, Success<EmptyResult> aOnSuccess, Failure aOnError);
  void LinkGoogleAccount(const std::string& aServerAuthCode, bool aForceLink, Success<EmptyResult> aOnSuccess,
                         Failure aOnError);
  void UnlinkGoogleAccount(Success<EmptyResult> aOnSuccess, Failure aOnError);

  void GetTime(Success<GetTimeResult> aOnSuccess, Failure aOnError);
  // Empty key list: every key.
  void GetTitleData(const std::vector<std::string>& aKeys, Success<GetTitleDataResult> aOnSuccess, Failure aOnError);
  // The logged-in player's own data (empty key list: every key).
  void GetUserData(const std::vector<std::string>& aKeys, Success<GetUserDataResult> aOnSuccess, Failure aOnError);
  void UpdateUserData(const std::map<std::string, std::string>& aData, UserDataPermission aPermission,
                      Success<EmptyResult> aOnSuccess, Failure aOnError);
  // A time-limited address of a content file (a path below the server's content folder).
  void GetContentDownloadUrl(const std::string& aKey, bool aThruCDN, Success<GetContentDownloadUrlResult> aOnSuccess,
                             Failure aOnError);
  void WritePlayerEvent(const std::string& aEventName, const EventBody& aBody, Success<EmptyResult> aOnSuccess,
                        Failure aOnError);
  void AndroidDevicePushNotificationRegistration(const std::string& aDeviceToken, const std::string& aConfirmationMessage,
                                                 bool aSendConfirmation, Success<EmptyResult> aOnSuccess,
                                                 Failure aOnError);

  // Asks the sign-in stand-in for a one-time server code for a Google identity (what the Google
  // sign-in client hands the app after the player chose an account).
  void RequestGoogleServerAuthCode(const std::string& aGoogleAccountId, const std::string& aDisplayName,
                                   std::function<void(const std::string& aCode)> aOnSuccess, Failure aOnError);

  // Calls whose answer has not arrived yet.
  int PendingCalls() const;

  // The generic form behind every operation: a JSON request body, a JSON answer. Exposed for tests.
  using RawSuccess = std::function<void(const std::string& aResponseJson)>;
  void Call(const std::string& aOperation, const std::string& aRequestJson, bool aNeedsSession,
            RawSuccess aOnSuccess, Failure aOnError);

  // The parsed answer handed from the transport to an operation's reader (internal).
  struct JsonReply;

 private:
  void Dispatch(const std::string& aOperation, const std::string& aRequestJson, bool aNeedsSession,
                std::function<void(const JsonReply& aData)> aOnData, Failure aOnError);
  void AcceptSession(const std::string& aPlayerId, const std::string& aTicket);

  Settings config;
  std::string ticket;
  std::string playerId;
  std::unique_ptr<Transport> transport;
  std::shared_ptr<int> pending;  // shared with callbacks still in flight; also tells them the client is gone
};

}  // namespace services::backend
