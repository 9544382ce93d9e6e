// The app's one gateway to the game back-end: a static service that wraps each back-end operation
// in the same call pattern and keeps the session-wide state (who is logged in, linked identity
// providers, the server clock, the last title data, the minimum supported app version).
//
// Call pattern: each operation takes an optional success and an optional error callback. Exactly one
// of them is called, later, on the main thread (never inside the call). On success the operation's
// side effects are applied first, then aOnSuccess; on error the error is logged ("Error Code: ...")
// and passed to aOnError. Without a session every operation except logins and registration answers
// at once-deferred with a NotAuthenticated error, so a caller that waits is never left hanging.
//
// The back-end is chosen by Configure (a server address, or the embedded store in the data folder
// when none is set); without Configure the first operation uses the app's deployment settings.
// Main thread only. ResetForTests puts every static back to its first-use value.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/events.h"
#include "online/playfab_user.h"
#include "services/backend/backend_types.h"

namespace services::backend {
class BackendClient;
}

namespace Tessaro::PlayFab {

namespace Service = services::backend;
using PlayFabError = Service::Error;
using PlayFabErrorCode = Service::ErrorCode;
using PlayFabResultCommon = Service::ResultBase;
using LoginResult = Service::LoginResult;
using RegisterPlayFabUserResult = Service::RegisterResult;
using GetPlayerCombinedInfoRequestParams = Service::InfoRequestParameters;
using GetTimeResult = Service::GetTimeResult;
using GetTitleDataResult = Service::GetTitleDataResult;
using GetUserDataResult = Service::GetUserDataResult;
using GetContentDownloadUrlResult = Service::GetContentDownloadUrlResult;
using EmptyResult = Service::EmptyResult;
using EventBody = Service::EventBody;

// Raised after every successful login and registration, with the login or registration result.
using OnPlayFabLoginEvent = engine::Event<const Service::LoginResultBase&>;
// Raised after every successful link or unlink, with that operation's result.
using OnPlayFabEvent = engine::Event<const PlayFabResultCommon&>;

template <typename R>
using SuccessCallback = std::function<void(const R& aResult)>;
using ErrorCallback = std::function<void(const PlayFabError& aError)>;

class PlayFabManager {
 public:
  struct PlayFabAccountsLinks {
    bool iosDevice = false;
    bool androidDevice = false;
    bool facebook = false;
    bool apple = false;
    bool google = false;
    bool playfab = false;
  };

  // Deployment settings: which title this build talks to and where the back-end is.
  struct Settings {
    std::string titleId = "D3V01";
    // Empty: the embedded back-end, a SQLite file in the data folder.
    std::string serverUrl;
    // Where the embedded back-end's content keys point (empty: the build's published content folder,
    // PUBLISHED_CONTENT_FOLDER in the shipped data, or else EMBEDDED_CONTENT_FOLDER in the data folder).
    std::string embeddedContentFolder;
    double timeoutSeconds = 15;
  };
  static inline const std::string DEV_TITLE_ID = "D3V01";
  static inline const std::string LIVE_TITLE_ID = "L1V01";
  static inline const std::string MIN_VERSION_KEY = "minVersion";
  // Name of the embedded back-end's database file in the data folder, and its content folder.
  static inline const std::string EMBEDDED_DATABASE_FILE = "backend.sqlite";
  static inline const std::string EMBEDDED_CONTENT_FOLDER = "BackendContent";
  static inline const std::string PUBLISHED_CONTENT_FOLDER = "content_server";

  // Picks the back-end; drops any session of an earlier configuration. Without a call, the first
  // operation takes the server address from AppSettings (settings.json, --backend-url).
  static void Configure(const Settings& aSettings);
  static const Settings& settings();

  // --- session state ---------------------------------------------------------------------------
  static bool IsLoggedIn();
  static bool IsDevEnvironment();
  static bool IsLiveEnvironment();
  static PlayFabAccountsLinks linkedAccounts;
  static std::chrono::system_clock::duration serverTimeOffset;
  static std::map<std::string, std::string> titleDataCache;
  static const std::string& MinSupportedVersion();
  static bool ServerTimeFetched();
  static const PlayFabUser& CurrentUser();
  static OnPlayFabLoginEvent& OnPlayFabLogin();
  static OnPlayFabEvent& OnPlayFabLinkChanged();
  // Server clock now (device clock before the first fetch), plus serverTimeOffset. UTC.
  static std::chrono::system_clock::time_point ServerTime();
  // Whether aCurrentVersion (default: the app's version) is at least MinSupportedVersion.
  static bool VersionSupported();
  static bool VersionSupported(const std::string& aCurrentVersion);

  // --- logging ----------------------------------------------------------------------------------
  static void PlayFabLog(const std::string& aMessage);
  static void PlayFabLogWarning(const std::string& aMessage);
  static void OnError(const PlayFabError& aError);
  static void OnSuccess(const PlayFabResultCommon& aResult) {}

  // --- operations -------------------------------------------------------------------------------
  static void LoginWithAndroidDeviceID(const GetPlayerCombinedInfoRequestParams& aParams,
                                       SuccessCallback<LoginResult> aOnSuccess = nullptr,
                                       ErrorCallback aOnError = nullptr);
  static void LoginWithGoogle(const std::string& aServerAuth, const GetPlayerCombinedInfoRequestParams& aParams,
                              SuccessCallback<LoginResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  static void LoginUsername(const std::string& aUsername, const std::string& aPassword,
                            SuccessCallback<LoginResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr,
                            const GetPlayerCombinedInfoRequestParams& aParams = {});
  static void RegisterPlayFabUser(const std::string& aUsername, const std::string& aPassword,
                                  SuccessCallback<RegisterPlayFabUserResult> aOnSuccess = nullptr,
                                  ErrorCallback aOnError = nullptr);
  static void LinkAndroidDeviceID(SuccessCallback<EmptyResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  static void UnlinkAndroidDeviceID(SuccessCallback<EmptyResult> aOnSuccess = nullptr,
                                    ErrorCallback aOnError = nullptr);
  static void LinkGoogle(const std::string& aServerAuth, bool aForceLink,
                         SuccessCallback<EmptyResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  static void UnlinkGoogle(SuccessCallback<EmptyResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  static void GetServerTime(SuccessCallback<GetTimeResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  static void GetTitleData(SuccessCallback<GetTitleDataResult> aOnSuccess = nullptr,
                           ErrorCallback aOnError = nullptr);
  static void GetContentDownloadUrl(const std::string& aKey,
                                    SuccessCallback<GetContentDownloadUrlResult> aOnSuccess = nullptr,
                                    ErrorCallback aOnError = nullptr);
  static void SetUserData(const std::map<std::string, std::string>& aDataDict,
                          SuccessCallback<EmptyResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  static void SetUserData(const std::string& aKey, const std::string& aData,
                          SuccessCallback<EmptyResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  // The player's own user data (empty key list: every key).
  static void GetUserData(const std::vector<std::string>& aKeys, SuccessCallback<GetUserDataResult> aOnSuccess = nullptr,
                          ErrorCallback aOnError = nullptr);
  static void WritePlayerEvent(const std::string& aEventName, const EventBody& aBody,
                               SuccessCallback<EmptyResult> aOnSuccess = nullptr, ErrorCallback aOnError = nullptr);
  static void RegisterForAndroidPushNotification(const std::string& aTokenId, const std::string& aConfirmMessage,
                                                 bool aSendPushConfirm,
                                                 SuccessCallback<EmptyResult> aOnSuccess = nullptr,
                                                 ErrorCallback aOnError = nullptr);

  // The Google sign-in stand-in: a one-time server code for a Google identity (what the sign-in
  // client answers after the player picked an account). Works without a session.
  static void RequestGoogleServerAuthCode(const std::string& aGoogleAccountId, const std::string& aDisplayName,
                                          std::function<void(const std::string& aCode)> aOnSuccess,
                                          ErrorCallback aOnError = nullptr);

  // The client in use (configured on first use).
  static services::backend::BackendClient& Client();
  // Drops the client, the session and every static back to its first-use value.
  static void ResetForTests();

 private:
  static void OnLoginSuccess(const LoginResult& aResult);
};

}  // namespace Tessaro::PlayFab
