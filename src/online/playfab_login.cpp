/*
 * Logs the player in by device, user name or Google, registers accounts, and links or moves a
 * Google identity between accounts. A login goes to PlayFabManager and comes back through
 * LoginSuccess or LoginError; success refreshes the shared linkedAccounts flags, hands over the
 * cloud save and then calls the afterLogin hook. The Google flow chains further requests from its
 * callbacks: login, link when no account exists, then unlink and forced link if the player agrees.
 * Its result arrives through onOutcome. Callbacks in the login classes go through Guarded, so an
 * answer that comes after the object has gone does nothing.
 */
#include "online/playfab_login.h"

#include "engine/log.h"
#include "services/signin/signin_client.h"

namespace Tessaro::PlayFab {

namespace {

const std::string kLogin = "[PlayFab Login] - ";
const std::string kGoogle = "[PlayFab Login With Google] - ";

// Wraps a callback so that it runs only while the owner's alive token exists and is true. The
// wrapper holds the token weakly: a shared copy would keep it in existence, and the lock would
// still succeed after the owner had gone. The lambda is not mutable, so aWork has to be callable
// as const.
template <typename F>
auto Guarded(const std::shared_ptr<bool>& aAlive, F aWork) {
  return [weak = std::weak_ptr<bool>(aAlive), aWork = std::move(aWork)](const auto&... aArgs) {
    auto alive = weak.lock();
    if (alive && *alive) aWork(aArgs...);
  };
}

PlayFabError LocalError(Service::ErrorCode aCode, const std::string& aMessage) {
  PlayFabError error;
  error.error = aCode;
  error.errorName = Service::ErrorCodeName(aCode);
  error.errorMessage = aMessage;
  return error;
}

}  // namespace

LoginHooks& GetLoginHooks() {
  // Created on first use, so the hooks exist whatever order static objects are set up in. A reset
  // assigns over this same object, so references to it stay valid.
  static LoginHooks hooks;
  return hooks;
}

void ResetLoginHooks() { GetLoginHooks() = LoginHooks{}; }

// --- shared --------------------------------------------------------------------------------------

bool PlayFabLogin::IsAccountLinkedOrLinkedClaimed(const PlayFabError& aError) {
  return aError.error == PlayFabErrorCode::AccountAlreadyLinked || aError.error == PlayFabErrorCode::LinkedAccountAlreadyClaimed ||
         aError.error == PlayFabErrorCode::LinkedIdentifierAlreadyClaimed;
}

GetPlayerCombinedInfoRequestParams PlayFabLogin::CombinedInfoRequest() {
  // LoginSuccess depends on these: user data carries the "Save" entry, and the profile with its
  // linked accounts fills the flags that the IsLoggedIn methods read.
  GetPlayerCombinedInfoRequestParams params;
  params.getUserData = true;
  params.getPlayerProfile = true;
  params.showLinkedAccounts = true;
  return params;
}

void PlayFabLogin::LoginSuccess(const LoginResult& aResult, SuccessCallback<LoginResult> aOnSuccess) {
  engine::Log::Info(kLogin + "Logged in with PlayFab ID: " + aResult.playFabId);
  const auto& payload = aResult.infoResultPayload;
  if (payload && payload->playerProfile && payload->playerProfile->linkedAccounts) {
    // The flags describe this account: whatever the previous session's account had is dropped.
    auto& links = PlayFabManager::linkedAccounts;
    links = {};
    for (const auto& linked : *payload->playerProfile->linkedAccounts) {
      switch (linked.platform) {
        case Service::IdentityProvider::PlayFab: links.playfab = true; break;
        case Service::IdentityProvider::GooglePlay: links.google = true; break;
        case Service::IdentityProvider::Facebook: links.facebook = true; break;
        case Service::IdentityProvider::IOSDevice: links.iosDevice = true; break;
        case Service::IdentityProvider::AndroidDevice: links.androidDevice = true; break;
        case Service::IdentityProvider::Apple: links.apple = true; break;
        default: break;
      }
    }
  } else {
    engine::Log::Info(kLogin + "Could not fetch linked accounts.");
    // A payload without a profile still goes on to the save below. Without any payload there is
    // nothing more to read, so the hook and the callback run here; the return also protects the
    // payload-> uses that follow.
    if (!payload) {
      engine::Log::Info(kLogin + "Cloud Save is not available.");
      if (auto& after = GetLoginHooks().afterLogin) after();
      if (aOnSuccess) aOnSuccess(aResult);
      return;
    }
  }
  const std::string saveKey = "Save";
  // The save goes over before afterLogin and aOnSuccess run, so neither of them runs ahead of it.
  if (payload->userData && payload->userData->count(saveKey)) {
    if (auto& set = GetLoginHooks().setCloudSave) set(payload->userData->at(saveKey).value);
  } else {
    engine::Log::Info(kLogin + "Cloud Save is not available.");
  }
  if (auto& after = GetLoginHooks().afterLogin) after();
  if (aOnSuccess) aOnSuccess(aResult);
}

void PlayFabLogin::LoginError(const PlayFabError& aError, ErrorCallback aOnError) {
  engine::Log::Info("[Login] - Login attempt error.");
  if (aOnError) aOnError(aError);
}

// --- device --------------------------------------------------------------------------------------

bool PlayFabLoginWithAndroid::IsLoggedIn() {
  // The flag tells what the account is linked to, not how the session began: after a device login
  // to an account that also has Google, the Google class answers true as well.
  return PlayFabManager::IsLoggedIn() && PlayFabManager::linkedAccounts.androidDevice;
}

void PlayFabLoginWithAndroid::LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) {
  PlayFabManager::LoginWithAndroidDeviceID(
      CombinedInfoRequest(), Guarded(alive, [this, aOnSuccess](const LoginResult& r) { LoginSuccess(r, aOnSuccess); }),
      Guarded(alive, [this, aOnError](const PlayFabError& e) { LoginError(e, aOnError); }));
}

// --- user name -----------------------------------------------------------------------------------

bool PlayFabLoginWithUsername::IsLoggedIn() { return PlayFabManager::IsLoggedIn() && PlayFabManager::linkedAccounts.playfab; }

void PlayFabLoginWithUsername::LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) {
  PlayFabManager::LoginUsername(
      username, password, Guarded(alive, [this, aOnSuccess](const LoginResult& r) { LoginSuccess(r, aOnSuccess); }),
      Guarded(alive, [this, aOnError](const PlayFabError& e) { LoginError(e, aOnError); }));
}

// Needs no request: the error callback runs before this call returns, and the success callback is
// never used.
void PlayFabLoginWithUnknown::LoginToPlayFab(SuccessCallback<LoginResult>, ErrorCallback aOnError) {
  engine::Log::Error("[PlayFab Login With Unknown] - Unknown Device Type detected. Skpping login.");
  LoginError(LocalError(PlayFabErrorCode::UnknownError, "Unknown device type"), std::move(aOnError));
}

// --- registration --------------------------------------------------------------------------------

void PlayFabRegister::RegisterSuccess(const RegisterPlayFabUserResult& aResult,
                                      SuccessCallback<RegisterPlayFabUserResult> aOnSuccess) {
  engine::Log::Info("[PlayFab Register] - Registered new account with PlayFab ID: " + aResult.playFabId);
  if (aOnSuccess) aOnSuccess(aResult);
}

void PlayFabRegister::RegisterError(const PlayFabError& aError, ErrorCallback aOnError) {
  engine::Log::Info("[PlayFab Register] - Failed to register account.");
  if (aOnError) aOnError(aError);
}

void PlayFabRegisterWithUsername::RegisterWithPlayFab(SuccessCallback<RegisterPlayFabUserResult> aOnSuccess,
                                                      ErrorCallback aOnError) {
  // Registration results outlive nothing here: the strategy is held by whoever registers.
  PlayFabManager::RegisterPlayFabUser(
      username, password, [this, aOnSuccess](const RegisterPlayFabUserResult& r) { RegisterSuccess(r, aOnSuccess); },
      [this, aOnError](const PlayFabError& e) { RegisterError(e, aOnError); });
}

// --- Google --------------------------------------------------------------------------------------

bool PlayFabLoginWithGoogle::IsLoggedIn() { return PlayFabManager::IsLoggedIn() && PlayFabManager::linkedAccounts.google; }

void PlayFabLoginWithGoogle::Report(Outcome aOutcome) {
  if (onOutcome) onOutcome(aOutcome);
}

// Each request that needs a Google code starts here and gets a fresh one, as a server auth code
// can be exchanged only once. When the person cancels or sign-in fails, aOnCode does not run and
// neither do the callbacks it carries; the end of the flow shows only through Report.
void PlayFabLoginWithGoogle::WithCode(std::function<void(const std::string&)> aOnCode) {
  using services::signin::SignInClient;
  SignInClient::Current().RequestServerAuthCode(Guarded(alive, [this, aOnCode](const SignInClient::Answer& aAnswer) {
    switch (aAnswer.outcome) {
      case SignInClient::Outcome::Success:
        aOnCode(aAnswer.serverAuthCode);
        return;
      case SignInClient::Outcome::Cancelled:
        engine::Log::Info(kGoogle + "Google sign-in was cancelled.");
        Report(Outcome::Cancelled);
        return;
      case SignInClient::Outcome::Failed:
        engine::Log::Error("[PlayFab Google Controller] - Failed to authorize Google login. " + aAnswer.error);
        Report(Outcome::Failed);
        return;
    }
  }));
}

void PlayFabLoginWithGoogle::LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) {
  forceLinkTried = false;
  WithCode([this, aOnSuccess, aOnError](const std::string& aCode) {
    PlayFabManager::LoginWithGoogle(
        aCode, CombinedInfoRequest(), Guarded(alive, [this, aOnSuccess](const LoginResult& r) { LoginSuccess(r, aOnSuccess); }),
        Guarded(alive, [this, aOnError](const PlayFabError& e) { LoginError(e, aOnError); }));
  });
}

// aOnSuccess runs inside the base call, before the device link is requested and before onOutcome
// hears SignedIn. The report does not depend on how the link goes.
void PlayFabLoginWithGoogle::LoginSuccess(const LoginResult& aResult, SuccessCallback<LoginResult> aOnSuccess) {
  PlayFabLogin::LoginSuccess(aResult, aOnSuccess);
  engine::Log::Info(kGoogle + "Google Login successful.");
  // From now on this device leads to the Google account; the progress it had is offered against the
  // account's own on the conflict panel, and its old account keeps its cloud copy.
  PlayFabManager::LinkAndroidDeviceID(Guarded(alive, [this](const EmptyResult&) {
    engine::Log::Info(kGoogle + "Linked device ID to PlayFab account.");
  }));
  Report(Outcome::SignedIn);
}

void PlayFabLoginWithGoogle::LoginError(const PlayFabError& aError, ErrorCallback aOnError) {
  PlayFabLogin::LoginError(aError, aOnError);
  // No account has this Google identity yet: it joins this device's account. Any other failure
  // (offline, a server error, a refused code) would fail the link the same way.
  if (aError.error == PlayFabErrorCode::AccountNotFound && PlayFabManager::IsLoggedIn()) {
    // The base LoginError has already called aOnError by now, so a link that then succeeds is told
    // only through onOutcome, as Linked. Without a session there is no account to link to, and
    // AccountNotFound ends as Failed.
    LinkAccount(nullptr, nullptr);
    return;
  }
  Report(Outcome::Failed);
}

void PlayFabLoginWithGoogle::LinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) {
  WithCode([this, aOnSuccess, aOnError](const std::string& aCode) {
    // The false asks for a plain link: an identity that another account holds comes back as an
    // error for LinkError instead of being taken over.
    PlayFabManager::LinkGoogle(
        aCode, false, Guarded(alive, [this, aOnSuccess](const EmptyResult& r) { LinkSuccess(r, aOnSuccess); }),
        Guarded(alive, [this, aOnError](const PlayFabError& e) { LinkError(e, aOnError); }));
  });
}

void PlayFabLoginWithGoogle::LinkSuccess(const PlayFabResultCommon& aResult, SuccessCallback<PlayFabResultCommon> aOnSuccess) {
  engine::Log::Info(kGoogle + "Google link to PlayFab account successful.");
  if (aOnSuccess) aOnSuccess(aResult);
  Report(Outcome::Linked);
}

// Example: a plain link fails with LinkedAccountAlreadyClaimed while forceLinkTried is false, so
// the player is asked. A yes sets the flag, unlinks this account's Google identity if it has one,
// and force-links, which ends in Moved when it succeeds. A no, or no hook to ask with, ends in
// NotMoved; an unrelated error ends in Failed at once.
void PlayFabLoginWithGoogle::LinkError(const PlayFabError& aError, ErrorCallback aOnError) {
  if (aOnError) aOnError(aError);
  if (!IsAccountLinkedOrLinkedClaimed(aError) || forceLinkTried) {
    Report(Outcome::Failed);
    return;
  }
  // Moving the identity takes it from the progress it belongs to: only when the person says so.
  auto& ask = GetLoginHooks().askToMoveIdentity;
  if (!ask) {
    engine::Log::Info(kGoogle + "The Google account belongs to other progress; it stays there.");
    Report(Outcome::NotMoved);
    return;
  }
  ask(Guarded(alive, [this](bool aMove) {
    if (!aMove) {
      engine::Log::Info(kGoogle + "The Google account stays with its own progress.");
      Report(Outcome::NotMoved);
      return;
    }
    // The force link starts only in the unlink's success callback, so the old identity is gone
    // first. The null error callbacks lose nothing: UnlinkError and ForceLinkError still report
    // Failed.
    forceLinkTried = true;
    // This account's own other Google identity goes first; without one there is nothing to unlink.
    if (PlayFabManager::linkedAccounts.google)
      UnlinkAccount([this](const PlayFabResultCommon&) { ForceLinkAccount(nullptr, nullptr); }, nullptr);
    else
      ForceLinkAccount(nullptr, nullptr);
  }));
}

void PlayFabLoginWithGoogle::UnlinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) {
  PlayFabManager::UnlinkGoogle(Guarded(alive, [this, aOnSuccess](const EmptyResult& r) { UnlinkSuccess(r, aOnSuccess); }),
                               Guarded(alive, [this, aOnError](const PlayFabError& e) { UnlinkError(e, aOnError); }));
}

// Sends no Report, because in a move the unlink is only a middle step; the callback carries the
// flow on to the force link.
void PlayFabLoginWithGoogle::UnlinkSuccess(const PlayFabResultCommon& aResult, SuccessCallback<PlayFabResultCommon> aOnSuccess) {
  engine::Log::Info(kGoogle + "Google unlink from PlayFab account successful.");
  if (aOnSuccess) aOnSuccess(aResult);
}

void PlayFabLoginWithGoogle::UnlinkError(const PlayFabError& aError, ErrorCallback aOnError) {
  if (aOnError) aOnError(aError);
  Report(Outcome::Failed);
}

// Asks for a new code, since the earlier one went into the plain link. The true lets PlayFab take
// the identity from the account that holds it.
void PlayFabLoginWithGoogle::ForceLinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) {
  WithCode([this, aOnSuccess, aOnError](const std::string& aCode) {
    PlayFabManager::LinkGoogle(
        aCode, true, Guarded(alive, [this, aOnSuccess](const EmptyResult& r) { ForceLinkSuccess(r, aOnSuccess); }),
        Guarded(alive, [this, aOnError](const PlayFabError& e) { ForceLinkError(e, aOnError); }));
  });
}

void PlayFabLoginWithGoogle::ForceLinkSuccess(const PlayFabResultCommon& aResult,
                                              SuccessCallback<PlayFabResultCommon> aOnSuccess) {
  engine::Log::Info(kGoogle + "Google force link to PlayFab account successful.");
  if (aOnSuccess) aOnSuccess(aResult);
  Report(Outcome::Moved);
}

void PlayFabLoginWithGoogle::ForceLinkError(const PlayFabError& aError, ErrorCallback aOnError) {
  // Tried once: going round unlink and force link again would ask for codes for ever.
  engine::Log::Warning(kGoogle + "Google force link failed: " + aError.errorMessage);
  if (aOnError) aOnError(aError);
  Report(Outcome::Failed);
}

// Puts the device back on an account of its own: unlink the device, log in by device, then sign
// out of Google. aOnDone gets false when either request fails, and the Google sign-out happens
// only after both succeed.
void PlayFabLoginWithGoogle::SignOutDevice(std::function<void(bool)> aOnDone) {
  auto done = [this, aOnDone](bool aOk) {
    if (aOk) services::signin::SignInClient::Current().SignOut();
    if (aOnDone) aOnDone(aOk);
  };
  PlayFabManager::UnlinkAndroidDeviceID(
      Guarded(alive,
              [this, done](const EmptyResult&) {
                engine::Log::Info(kGoogle + "This device left the Google account; logging in on its own account.");
                // The qualified names matter: the Google versions of LoginSuccess and LoginError
                // would link the device again and report SignedIn, or on an error could try to
                // link the Google identity.
                PlayFabManager::LoginWithAndroidDeviceID(
                    CombinedInfoRequest(),
                    Guarded(alive, [this, done](const LoginResult& r) { PlayFabLogin::LoginSuccess(r, [done](const LoginResult&) { done(true); }); }),
                    Guarded(alive, [this, done](const PlayFabError& e) { PlayFabLogin::LoginError(e, [done](const PlayFabError&) { done(false); }); }));
              }),
      Guarded(alive, [done](const PlayFabError&) { done(false); }));
}

}  // namespace Tessaro::PlayFab
