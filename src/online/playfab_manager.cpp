/*
 * Gives the game one static entry to the back-end client and keeps what its answers teach: the
 * current user, the linked accounts, the server time, the title data and the minimum version. A
 * request first passes the consent check, then goes out through Client(), which builds the client
 * on first use. Succeed and Fail wrap the callbacks, so shared state is updated and logging done
 * before the caller hears of the answer. Login and link events let other code follow account
 * changes. Configure and ResetForTests drop the client, and the next request builds a new one from
 * the settings then in force.
 */
#include "online/playfab_manager.h"

#include "engine/main_thread.h"
#include "online/analytics_services.h"
#include "engine/clock.h"

#include <charconv>
#include <memory>

#include "core/app_settings.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "services/backend/backend_client.h"

namespace Tessaro::PlayFab {

namespace {

// Holds the private state behind the static methods; the links, the time offset and the title data
// cache are public statics of the class instead. ResetForTests lists these fields one by one, so a
// new field needs a line there too.
struct State {
  PlayFabManager::Settings settings;
  // Tells settings that were chosen from mere defaults: while it is false, Client() takes the
  // server address from AppSettings.
  bool configured = false;
  std::unique_ptr<services::backend::BackendClient> client;
  // Until title data brings a real minimum, this lets ordinary versions through: "0.0.1" ties on
  // the first two parts and wins on the third.
  std::string minSupportedVersion = "0.0.0";
  // The two times below form a pair and mean something only when this is true; their starting
  // value is a placeholder that must not enter the arithmetic.
  bool serverTimeFetched = false;
  std::chrono::system_clock::time_point serverTime = std::chrono::system_clock::time_point::min();
  std::chrono::system_clock::time_point timeAtServerFetched = std::chrono::system_clock::time_point::min();
  PlayFabUser currentUser{"NO_ID", std::nullopt, std::nullopt};
  // Held by pointer so that ResetForTests can swap in an event without listeners. References
  // handed out earlier are invalid after that.
  std::unique_ptr<OnPlayFabLoginEvent> onLogin = std::make_unique<OnPlayFabLoginEvent>();
  std::unique_ptr<OnPlayFabEvent> onLinkChanged = std::make_unique<OnPlayFabEvent>();
};

// A local static is built on first use, so code that runs during static initialisation in other
// files can call this too.
State& S() {
  static State state;
  return state;
}

// The shared success path: side effects, OnSuccess, the caller's callback, then late side effects.
template <typename R>
services::backend::BackendClient::Success<R> Succeed(SuccessCallback<R> aOnSuccess,
                                                     std::function<void(const R&)> aBefore = nullptr,
                                                     std::function<void(const R&)> aAfter = nullptr) {
  // The closure owns the callbacks, because the answer may come after the function that sent the
  // request has returned.
  return [aOnSuccess = std::move(aOnSuccess), aBefore = std::move(aBefore), aAfter = std::move(aAfter)](const R& aResult) {
    // Runs ahead of the caller's callback, so a caller that reads the current user, a link flag or
    // the minimum version there already sees the new value.
    if (aBefore) aBefore(aResult);
    PlayFabManager::OnSuccess(aResult);
    if (aOnSuccess) aOnSuccess(aResult);
    if (aAfter) aAfter(aResult);
  };
}

// The error is logged even when the caller passed no callback, so a request sent without one still
// leaves a trace when it fails.
services::backend::BackendClient::Failure Fail(ErrorCallback aOnError) {
  return [aOnError = std::move(aOnError)](const PlayFabError& aError) {
    PlayFabManager::OnError(aError);
    if (aOnError) aOnError(aError);
  };
}

// Before a grown-up has agreed, nothing goes to the back-end: every operation answers with an error
// on the next frame (never inside the call), as an offline back-end would.
bool RefusedBeforeConsent(const char* aOperation, const ErrorCallback& aOnError) {
  // A true result means the request has been dealt with and the caller must return at once. On
  // false nothing has been touched: aOnError is taken by reference and copied only for a refusal,
  // so the caller can still move it into Fail.
  if (UserHasConsented()) return false;
  engine::Log::Info(std::string("[PlayFab Manager] - ") + aOperation + " waits for consent; nothing is sent.");
  // The posted callback keeps aOperation as a bare pointer, so it must outlive this call; the
  // callers here pass string literals. This path bypasses Fail, and the refusal can be recognised
  // by its errorName, "NoConsent".
  engine::MainThread::Post([aOnError, aOperation] {
    PlayFabError error;
    error.errorName = "NoConsent";
    error.errorMessage = "The user has not agreed yet";
    error.apiEndpoint = std::string("/Client/") + aOperation;
    if (aOnError) aOnError(error);
  });
  return true;
}

// Cuts at each dot and keeps empty parts, so the result has at least one element: "1.5" gives "1"
// and "5", "1." gives "1" and an empty part, and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& aText) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto dot = aText.find('.', start);
    parts.push_back(aText.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// A 32-bit integer with optional surrounding white space and sign, as the platform parses one.
std::optional<int> ParseInt(const std::string& aText) {
  auto begin = aText.find_first_not_of(" \t");
  auto end = aText.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  std::string trimmed = aText.substr(begin, end - begin + 1);
  // from_chars accepts a leading minus but neither a plus nor white space, which is why both are
  // removed first: " +12 " is read as 12.
  if (!trimmed.empty() && trimmed.front() == '+') trimmed.erase(0, 1);
  int value = 0;
  auto [ptr, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The number must use up the whole text and fit an int. "12b" stops before the end and
  // "3000000000" is out of range, so both give nullopt rather than a partial value.
  if (ec != std::errc() || ptr != trimmed.data() + trimmed.size() || trimmed.empty()) return std::nullopt;
  return value;
}

}  // namespace

PlayFabManager::PlayFabAccountsLinks PlayFabManager::linkedAccounts;
// Added to the result of ServerTime whether or not the server has answered, so it also shifts the
// plain device clock.
std::chrono::system_clock::duration PlayFabManager::serverTimeOffset{0};
// Holds the last successful title data answer as a whole; it is not merged with earlier ones.
std::map<std::string, std::string> PlayFabManager::titleDataCache;

// Dropping the client makes the new settings take effect, since they are copied into it when it is
// built. It also ends the session as far as IsLoggedIn can tell, and references obtained from
// Client() become invalid.
void PlayFabManager::Configure(const Settings& aSettings) {
  S().settings = aSettings;
  S().configured = true;
  S().client.reset();
}

const PlayFabManager::Settings& PlayFabManager::settings() { return S().settings; }

services::backend::BackendClient& PlayFabManager::Client() {
  auto& s = S();
  if (!s.client) {
    if (!s.configured) {
      // Only the address comes from the application's settings; the title and the timeout keep the
      // defaults of Settings. The address is stored, so settings() reports what is really in use.
      s.settings.serverUrl = AppSettings::Get().backendUrl;
      s.configured = true;
    }
    services::backend::BackendClient::Settings config;
    config.serverUrl = s.settings.serverUrl;
    config.titleId = s.settings.titleId;
    config.timeoutSeconds = s.settings.timeoutSeconds;
    const std::string& data = engine::Application::PersistentDataPath();
    config.embeddedDatabasePath = data + "/" + EMBEDDED_DATABASE_FILE;
    // The embedded back-end publishes the content the build made, so a first run downloads with no set-up.
    std::string published = engine::Application::ShippedDataPath() + "/" + PUBLISHED_CONTENT_FOLDER;
    // An explicitly configured folder wins, then the shipped one if it exists, and last a folder
    // beside the embedded database in the persistent data.
    if (!s.settings.embeddedContentFolder.empty()) config.embeddedContentPath = s.settings.embeddedContentFolder;
    else if (engine::Files::IsDirectory(published)) config.embeddedContentPath = published;
    else config.embeddedContentPath = data + "/" + EMBEDDED_CONTENT_FOLDER;
    s.client = std::make_unique<services::backend::BackendClient>(config);
  }
  return *s.client;
}

// Replacing the events drops their listeners along with them. A listener that unsubscribes later
// must first check that it still faces the event it joined, as PlayFabGoogleController does.
void PlayFabManager::ResetForTests() {
  auto& s = S();
  s.client.reset();
  s.settings = Settings{};
  s.configured = false;
  s.minSupportedVersion = "0.0.0";
  s.serverTimeFetched = false;
  s.serverTime = s.timeAtServerFetched = std::chrono::system_clock::time_point::min();
  s.currentUser = PlayFabUser("NO_ID", std::nullopt, std::nullopt);
  s.onLogin = std::make_unique<OnPlayFabLoginEvent>();
  s.onLinkChanged = std::make_unique<OnPlayFabEvent>();
  linkedAccounts = {};
  serverTimeOffset = {};
  titleDataCache.clear();
}

// Asks the client only if there is one and does not build it, so a mere question never fixes the
// settings or opens anything.
bool PlayFabManager::IsLoggedIn() { return S().client && S().client->HasSession(); }
bool PlayFabManager::IsDevEnvironment() { return S().settings.titleId == DEV_TITLE_ID; }
bool PlayFabManager::IsLiveEnvironment() { return S().settings.titleId == LIVE_TITLE_ID; }
const std::string& PlayFabManager::MinSupportedVersion() { return S().minSupportedVersion; }
bool PlayFabManager::ServerTimeFetched() { return S().serverTimeFetched; }
const PlayFabUser& PlayFabManager::CurrentUser() { return S().currentUser; }
OnPlayFabLoginEvent& PlayFabManager::OnPlayFabLogin() { return *S().onLogin; }
OnPlayFabEvent& PlayFabManager::OnPlayFabLinkChanged() { return *S().onLinkChanged; }

std::chrono::system_clock::time_point PlayFabManager::ServerTime() {
  auto now = engine::Now();
  // Only the time passed since the answer is taken from the device clock, so a wrong clock cancels
  // out. If the server said 12:00:00 when the device showed 11:58:00, then at 11:59:30 on the
  // device the result is 12:01:30. Before the first answer the device clock is used as it is.
  auto time = S().serverTimeFetched ? S().serverTime + (now - S().timeAtServerFetched) : now;
  return time + serverTimeOffset;
}

bool PlayFabManager::VersionSupported() { return VersionSupported(engine::Application::Version()); }

// Compares the parts as numbers from left to right, and the first difference decides. "1.10.0"
// passes a minimum of "1.9.5" because 10 is greater than 9, where comparing text would refuse it.
// Equal versions pass.
bool PlayFabManager::VersionSupported(const std::string& aCurrentVersion) {
  const std::string& minimum = MinSupportedVersion();
  PlayFabLog("Minimum supported version: " + minimum + " Current version: " + aCurrentVersion);
  auto minimumParts = Split(minimum);
  auto currentParts = Split(aCurrentVersion);
  // A missing part counts as 0, so "1.5" against a minimum of "2.0.0" is plainly lower and refused.
  if (currentParts.size() < minimumParts.size()) PlayFabLog("Minimum supported version is longer than current version!");
  // Going by the longer of the two keeps extra parts in play: "2.0" against a minimum of "2.0.1"
  // is compared as 0 with 1 at the third part and refused.
  auto count = std::max(minimumParts.size(), currentParts.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<int> required = i < minimumParts.size() ? ParseInt(minimumParts[i]) : std::optional<int>(0);
    if (!required) {
      PlayFabLog("Minimum supported version contains unparsable value!");
      // A minimum that cannot be read locks nobody out, and that includes an empty one, which
      // splits into one empty part. This holds only if the comparison gets that far: "2.5" against
      // "3.x" is refused at the first part.
      return true;
    }
    std::optional<int> current = i < currentParts.size() ? ParseInt(currentParts[i]) : std::optional<int>(0);
    if (!current) {
      PlayFabLog("Current version contains unparsable value!");
      // The same leniency for this build's own version: "1.5b" passes a minimum of "1.4", but
      // against "2.0" it is refused before its second part is read.
      return true;
    }
    if (*current > *required) return true;
    if (*current < *required) {
      PlayFabLog("Current version is no longer supported! Please update to the latest version!");
      return false;
    }
  }
  return true;
}

void PlayFabManager::PlayFabLog(const std::string& aMessage) { engine::Log::Info("[PlayFab Manager] - " + aMessage); }

void PlayFabManager::PlayFabLogWarning(const std::string& aMessage) {
  engine::Log::Warning("[PlayFab Manager] - " + aMessage);
}

// Only writes the log. Reacting to the error is left to the caller's callback, which Fail runs
// right after this.
void PlayFabManager::OnError(const PlayFabError& aError) {
  PlayFabLog("Error Code: " + std::string(services::backend::ErrorCodeName(aError.error)) + " - " +
             aError.GenerateErrorReport());
}

void PlayFabManager::OnLoginSuccess(const LoginResult& aResult) {
  std::optional<std::string> name;
  // The profile is there only if the request asked for it and the answer brought it. Otherwise the
  // name becomes empty rather than staying that of the previous user.
  if (aResult.infoResultPayload && aResult.infoResultPayload->playerProfile)
    name = aResult.infoResultPayload->playerProfile->displayName;
  // The user is replaced before the event goes out, so listeners that ask for CurrentUser get the
  // account that has just logged in.
  S().currentUser = PlayFabUser(aResult.playFabId, name, std::nullopt);
  OnPlayFabLogin().Invoke(aResult);
}

// --- logins --------------------------------------------------------------------------------------

void PlayFabManager::LoginWithAndroidDeviceID(const GetPlayerCombinedInfoRequestParams& aParams,
                                              SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) {
  // The consent check comes before Client(), so a refusal does not even build the client, and
  // before aOnError is moved away. The other requests keep this order.
  if (RefusedBeforeConsent("LoginWithAndroidDeviceID", aOnError)) return;
  // The true lets the back-end create an account for a device it does not know, which is how a
  // first start gets one without asking anything.
  Client().LoginWithAndroidDeviceID(engine::Application::DeviceUniqueIdentifier(), true, aParams,
                                    Succeed<LoginResult>(std::move(aOnSuccess), OnLoginSuccess), Fail(std::move(aOnError)));
}

void PlayFabManager::LoginWithGoogle(const std::string& aServerAuth, const GetPlayerCombinedInfoRequestParams& aParams,
                                     SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("LoginWithGoogle", aOnError)) return;
  // The false means that no account is created for an unknown Google identity. The login then
  // fails, and that failure is what the Google strategy needs in order to link the identity to the
  // account already in use.
  Client().LoginWithGoogleAccount(aServerAuth, false, aParams, Succeed<LoginResult>(std::move(aOnSuccess), OnLoginSuccess),
                                  Fail(std::move(aOnError)));
}

void PlayFabManager::LoginUsername(const std::string& aUsername, const std::string& aPassword,
                                   SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError,
                                   const GetPlayerCombinedInfoRequestParams& aParams) {
  if (RefusedBeforeConsent("LoginUsername", aOnError)) return;
  Client().LoginWithPlayFab(aUsername, aPassword, aParams, Succeed<LoginResult>(std::move(aOnSuccess), OnLoginSuccess),
                            Fail(std::move(aOnError)));
}

void PlayFabManager::RegisterPlayFabUser(const std::string& aUsername, const std::string& aPassword,
                                         SuccessCallback<RegisterPlayFabUserResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("RegisterPlayFabUser", aOnError)) return;
  // Unlike the logins, registration raises the login event in the late step, so the caller's
  // callback has finished before the listeners run.
  Client().RegisterPlayFabUser(
      aUsername, aPassword,
      Succeed<RegisterPlayFabUserResult>(std::move(aOnSuccess), nullptr,
                                         [](const RegisterPlayFabUserResult& aResult) { OnPlayFabLogin().Invoke(aResult); }),
      Fail(std::move(aOnError)));
}

// --- links ---------------------------------------------------------------------------------------

namespace {
// Builds the early step shared by the link and unlink requests; the member pointer picks the flag.
// The flag changes before the event goes out, because listeners such as the Google button read it
// at once. A failed request does not come here and leaves the flag alone.
std::function<void(const EmptyResult&)> SetLink(bool PlayFabManager::PlayFabAccountsLinks::*aFlag, bool aValue) {
  return [aFlag, aValue](const EmptyResult& aResult) {
    PlayFabManager::linkedAccounts.*aFlag = aValue;
    PlayFabManager::OnPlayFabLinkChanged().Invoke(aResult);
  };
}
}  // namespace

void PlayFabManager::LinkAndroidDeviceID(SuccessCallback<EmptyResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("LinkAndroidDeviceID", aOnError)) return;
  Client().LinkAndroidDeviceID(engine::Application::DeviceUniqueIdentifier(), true,
                               Succeed<EmptyResult>(std::move(aOnSuccess), SetLink(&PlayFabAccountsLinks::androidDevice, true)),
                               Fail(std::move(aOnError)));
}

void PlayFabManager::UnlinkAndroidDeviceID(SuccessCallback<EmptyResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("UnlinkAndroidDeviceID", aOnError)) return;
  Client().UnlinkAndroidDeviceID(
      engine::Application::DeviceUniqueIdentifier(),
      Succeed<EmptyResult>(std::move(aOnSuccess), SetLink(&PlayFabAccountsLinks::androidDevice, false)),
      Fail(std::move(aOnError)));
}

void PlayFabManager::LinkGoogle(const std::string& aServerAuth, bool aForceLink, SuccessCallback<EmptyResult> aOnSuccess,
                                ErrorCallback aOnError) {
  if (RefusedBeforeConsent("LinkGoogle", aOnError)) return;
  // aForceLink is passed on unchanged and nobody is asked here, so the question about moving an
  // identity must be settled before this is called with true.
  Client().LinkGoogleAccount(aServerAuth, aForceLink,
                             Succeed<EmptyResult>(std::move(aOnSuccess), SetLink(&PlayFabAccountsLinks::google, true)),
                             Fail(std::move(aOnError)));
}

void PlayFabManager::UnlinkGoogle(SuccessCallback<EmptyResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("UnlinkGoogle", aOnError)) return;
  Client().UnlinkGoogleAccount(Succeed<EmptyResult>(std::move(aOnSuccess), SetLink(&PlayFabAccountsLinks::google, false)),
                               Fail(std::move(aOnError)));
}

// --- the rest ------------------------------------------------------------------------------------

void PlayFabManager::GetServerTime(SuccessCallback<GetTimeResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("GetServerTime", aOnError)) return;
  if (!IsLoggedIn()) PlayFabLog("Unable to fetch server time! - User not logged in!");
  Client().GetTime(Succeed<GetTimeResult>(std::move(aOnSuccess),
                                          [](const GetTimeResult& aResult) {
                                            S().serverTime = aResult.time;
                                            // Read when the answer arrives, not when the request
                                            // is sent, so the time the request spent on its way is
                                            // not counted as time passed since serverTime.
                                            S().timeAtServerFetched = engine::Now();
                                            S().serverTimeFetched = true;
                                          }),
                   Fail(std::move(aOnError)));
}

void PlayFabManager::GetTitleData(SuccessCallback<GetTitleDataResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("GetTitleData", aOnError)) return;
  // The empty key list asks for all title data, which is what lets the cache be replaced as a
  // whole below.
  Client().GetTitleData({},
                        Succeed<GetTitleDataResult>(std::move(aOnSuccess),
                                                    [](const GetTitleDataResult& aResult) {
                                                      titleDataCache = aResult.data;
                                                      auto it = aResult.data.find(MIN_VERSION_KEY);
                                                      // An answer without this key keeps the minimum known
                                                      // so far. Since this is the early step, the caller's
                                                      // success callback can already rely on
                                                      // VersionSupported.
                                                      if (it != aResult.data.end()) {
                                                        S().minSupportedVersion = it->second;
                                                        PlayFabLog("Set minimum supported version: " + it->second);
                                                      }
                                                    }),
                        Fail(std::move(aOnError)));
}

void PlayFabManager::GetContentDownloadUrl(const std::string& aKey, SuccessCallback<GetContentDownloadUrlResult> aOnSuccess,
                                           ErrorCallback aOnError) {
  if (RefusedBeforeConsent("GetContentDownloadUrl", aOnError)) return;
  Client().GetContentDownloadUrl(aKey, true, Succeed<GetContentDownloadUrlResult>(std::move(aOnSuccess)),
                                 Fail(std::move(aOnError)));
}

void PlayFabManager::SetUserData(const std::map<std::string, std::string>& aDataDict,
                                 SuccessCallback<EmptyResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("SetUserData", aOnError)) return;
  // Private: the save document carries the device identifier, which is also a login credential.
  Client().UpdateUserData(aDataDict, services::backend::UserDataPermission::Private,
                          Succeed<EmptyResult>(std::move(aOnSuccess)), Fail(std::move(aOnError)));
}

void PlayFabManager::SetUserData(const std::string& aKey, const std::string& aData, SuccessCallback<EmptyResult> aOnSuccess,
                                 ErrorCallback aOnError) {
  if (RefusedBeforeConsent("SetUserData", aOnError)) return;
  // Going through the map version keeps the Private permission in a single place for both forms.
  SetUserData(std::map<std::string, std::string>{{aKey, aData}}, std::move(aOnSuccess), std::move(aOnError));
}

void PlayFabManager::GetUserData(const std::vector<std::string>& aKeys, SuccessCallback<GetUserDataResult> aOnSuccess,
                                 ErrorCallback aOnError) {
  if (RefusedBeforeConsent("GetUserData", aOnError)) return;
  // Nothing of the answer is kept here; the values go to the caller alone.
  Client().GetUserData(aKeys, Succeed<GetUserDataResult>(std::move(aOnSuccess)), Fail(std::move(aOnError)));
}

void PlayFabManager::WritePlayerEvent(const std::string& aEventName, const EventBody& aBody,
                                      SuccessCallback<EmptyResult> aOnSuccess, ErrorCallback aOnError) {
  if (RefusedBeforeConsent("WritePlayerEvent", aOnError)) return;
  Client().WritePlayerEvent(aEventName, aBody, Succeed<EmptyResult>(std::move(aOnSuccess)), Fail(std::move(aOnError)));
}

void PlayFabManager::RegisterForAndroidPushNotification(const std::string& aTokenId, const std::string& aConfirmMessage,
                                                        bool aSendPushConfirm, SuccessCallback<EmptyResult> aOnSuccess,
                                                        ErrorCallback aOnError) {
  if (RefusedBeforeConsent("RegisterForAndroidPushNotification", aOnError)) return;
  // Checked after consent, so an empty token without consent is answered with "NoConsent" and not
  // with InvalidParams.
  if (aTokenId.empty()) {
    PlayFabLog("aTokenId is null or empty!!!");
    // Answer anyway (later, like any other outcome), so a caller waiting for it is not left hanging.
    if (aOnError) {
      PlayFabError error;
      // Filled in like an error from the back-end, so callers can treat both alike. It does not
      // pass through Fail, which is why the reason is logged above.
      error.error = PlayFabErrorCode::InvalidParams;
      error.errorName = services::backend::ErrorCodeName(error.error);
      error.errorMessage = "aTokenId is null or empty";
      error.apiEndpoint = "/Client/AndroidDevicePushNotificationRegistration";
      engine::MainThread::Post([aOnError = std::move(aOnError), error] { aOnError(error); });
    }
    return;
  }
  Client().AndroidDevicePushNotificationRegistration(aTokenId, aConfirmMessage, aSendPushConfirm,
                                                     Succeed<EmptyResult>(std::move(aOnSuccess)), Fail(std::move(aOnError)));
}

void PlayFabManager::RequestGoogleServerAuthCode(const std::string& aGoogleAccountId, const std::string& aDisplayName,
                                                 std::function<void(const std::string&)> aOnSuccess,
                                                 ErrorCallback aOnError) {
  if (RefusedBeforeConsent("RequestGoogleServerAuthCode", aOnError)) return;
  // The answer is a bare code and not a result object, so it goes straight to the caller without
  // Succeed; errors still take the usual way through Fail.
  Client().RequestGoogleServerAuthCode(aGoogleAccountId, aDisplayName, std::move(aOnSuccess), Fail(std::move(aOnError)));
}

}  // namespace Tessaro::PlayFab
