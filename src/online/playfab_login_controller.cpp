/*
 * Connects the start-up login, the Google button and the sign-in client's set-up to the login
 * strategies and to PlayFabManager. A press on the button reads PlayFabManager::linkedAccounts and
 * leads either through the sign-in client to the Google login, or to a sign-out. The busy flag
 * covers that whole trip and is cleared just before onOutcome tells the screen how it ended.
 * Callbacks of the Google controller hold a Ref and give up when the component is gone. Awake has
 * to run before a sign-in, because it installs the handler that ends one.
 */
#include "online/playfab_login_controller.h"

#include <cctype>

#include "engine/log.h"
#include "engine/service_locator.h"
#include "services/signin/account_picker_panel.h"
#include "services/signin/signin_client.h"

namespace Tessaro::PlayFab {

// --- device login --------------------------------------------------------------------------------

bool PlayFabLoginController::BeginLogin(SuccessCallback<LoginResult> lOnFinish, ErrorCallback lOnError) {
  if (PlayFabManager::IsLoggedIn()) {
    engine::Log::Warning("PlayFabLoginController.BeginLogin: An attempt to login has already been made.");
    return false;
  }
  // The strategy is kept in the component because its destructor clears its alive flag: as a local
  // variable it would be gone before the answer came, and the answer would be dropped.
  loginProcess = std::make_unique<PlayFabLoginWithAndroid>();
  // The callbacks outlive this component if the scene goes: they hold nothing of it.
  loginProcess->LoginToPlayFab(
      [lOnFinish](const LoginResult& aResult) {
        // The server time is only asked for here; lOnFinish does not wait for its answer.
        PlayFabManager::GetServerTime();
        if (lOnFinish) lOnFinish(aResult);
      },
      [lOnError](const PlayFabError& aError) {
        engine::Log::Warning("[PlayFab Login] - The device login failed (" + aError.GenerateErrorReport() +
                             "); the game goes on with the progress on this device.");
        if (lOnError) lOnError(aError);
      });
  return true;
}

// Checking the session here as well keeps an automatic start from logging BeginLogin's warning
// when a login has already succeeded.
void PlayFabLoginController::Start() {
  if (autoLogin && !PlayFabManager::IsLoggedIn()) BeginLogin();
}

// --- the Google control --------------------------------------------------------------------------

void PlayFabGoogleController::Awake() {
  engine::Ref<PlayFabGoogleController> self(this);
  // GoogleSignIn passes no callbacks to the Google login, so its end is heard only here. Without
  // this handler busy would stay true and the button would ignore presses. It is cleared before
  // the screen's handler runs, so that handler may start another attempt.
  playFabGoogleLogin.onOutcome = [self](PlayFabLoginWithGoogle::Outcome aOutcome) {
    auto* c = self.get();
    if (!c) return;
    c->busy = false;
    c->RefreshUI();
    if (c->onOutcome) c->onOutcome(aOutcome);
  };
}

void PlayFabGoogleController::OnEnable() {
  RefreshUI();
  // The manager's events are replaced when tests reset it; listeners are removed from the ones they joined.
  listenedLogin = &PlayFabManager::OnPlayFabLogin();
  listenedLink = &PlayFabManager::OnPlayFabLinkChanged();
  loginListener = PlayFabManager::OnPlayFabLogin().AddListener(engine::OwnerToken(this), [this](const auto& r) { Refresh(r); });
  linkListener = PlayFabManager::OnPlayFabLinkChanged().AddListener(engine::OwnerToken(this), [this](const auto& r) { Refresh(r); });
}

void PlayFabGoogleController::OnDisable() {
  // The remembered addresses are only compared, never dereferenced, since a reset destroys the old
  // events. A listener number from a replaced event means nothing to the new one, so it is not
  // used there.
  if (listenedLogin == &PlayFabManager::OnPlayFabLogin()) PlayFabManager::OnPlayFabLogin().RemoveListener(loginListener);
  if (listenedLink == &PlayFabManager::OnPlayFabLinkChanged()) PlayFabManager::OnPlayFabLinkChanged().RemoveListener(linkListener);
  listenedLogin = listenedLink = nullptr;
}

void PlayFabGoogleController::Refresh(const PlayFabResultCommon&) { RefreshUI(); }

void PlayFabGoogleController::RefreshUI() {
  auto* text = buttonText.get();
  if (!text) return;
  // ToggleGoogleButton decides by the same flag, so the label names what the next press does.
  const std::string id = PlayFabManager::linkedAccounts.google ? "Sign out" : "Sign in";
  text->text = translate ? translate(id) : id;
}

void PlayFabGoogleController::ToggleGoogleButton() {
  if (busy) return;
  if (PlayFabManager::linkedAccounts.google)
    UnlinkGoogle();
  else
    GoogleSignIn();
}

void PlayFabGoogleController::GoogleSignIn() {
  if (auto& setLocal = GetLoginHooks().setLocalSave) setLocal();
  if (!PlayFabManager::IsLoggedIn()) {
    // Without a session (offline, or the back-end did not answer) there is nothing to sign in to.
    engine::Log::Warning("[PlayFab Google Controller] - No back-end session; sign-in is not possible now.");
    if (onOutcome) onOutcome(PlayFabLoginWithGoogle::Outcome::Failed);
    return;
  }
  // Set before the request, so that an answer given inside the call could still clear it; set
  // afterwards, it would overwrite that and lock the button.
  busy = true;
  engine::Ref<PlayFabGoogleController> self(this);
  services::signin::SignInClient::Current().Authenticate([self](const services::signin::SignInClient::Answer& aAnswer) {
    auto* c = self.get();
    if (!c) return;
    using Outcome = services::signin::SignInClient::Outcome;
    // Cancelling is reported but not logged as an error. On success busy stays true, because the
    // login that follows is still part of the same press.
    if (aAnswer.outcome != Outcome::Success) {
      if (aAnswer.outcome == Outcome::Failed)
        engine::Log::Error("[PlayFab Google Controller] - Failed to authorize Google login.");
      c->busy = false;
      if (c->onOutcome)
        c->onOutcome(aAnswer.outcome == Outcome::Cancelled ? PlayFabLoginWithGoogle::Outcome::Cancelled
                                                          : PlayFabLoginWithGoogle::Outcome::Failed);
      return;
    }
    c->playFabGoogleLogin.LoginToPlayFab(nullptr, nullptr);
  });
}

void PlayFabGoogleController::UnlinkGoogle() {
  busy = true;
  engine::Ref<PlayFabGoogleController> self(this);
  playFabGoogleLogin.SignOutDevice([self](bool aOk) {
    auto* c = self.get();
    if (!c) return;
    c->busy = false;
    c->RefreshUI();
    if (c->onOutcome) c->onOutcome(aOk ? PlayFabLoginWithGoogle::Outcome::SignedOut : PlayFabLoginWithGoogle::Outcome::Failed);
  });
}

// --- the sign-in client --------------------------------------------------------------------------

void GooglePlayGamesController::Initialize() {
  engine::Log::Info("[Google Play Games] - Sign-in client set up: scope \"profile\", server authorisation codes requested.");
  ProvideSignInService();
}

void ProvideSignInService() {
  using namespace services::signin;
  if (engine::HasProvidedService<SignInClient>()) return;
  SignInClient::Provide(std::make_unique<AccountPickerSignIn>(
      [](const std::string& aAccount, std::function<void(const std::string&)> aOnCode,
         std::function<void(const std::string&)> aOnError) {
        // One Google identity per name, whatever its letters' case.
        std::string googleId = aAccount;
        // "Player1" and "PLAYER1" both become "player1", while aAccount keeps its spelling as the
        // display name. The cast matters because tolower is undefined for negative char values.
        for (auto& c : googleId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        PlayFabManager::RequestGoogleServerAuthCode(
            googleId, aAccount, std::move(aOnCode),
            [aOnError](const PlayFabError& aError) { aOnError(aError.GenerateErrorReport()); });
      },
      [](std::function<void(std::optional<std::string>)> aOnPicked) { AccountPickerPanel::Show(std::move(aOnPicked)); }));
}

}  // namespace Tessaro::PlayFab
