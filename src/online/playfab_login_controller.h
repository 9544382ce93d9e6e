// The components that start logins: PlayFabLoginController (the silent device login the start-up
// runs), PlayFabGoogleController (the "Sign in" / "Sign out" control) and GooglePlayGamesController
// (the sign-in client's set-up). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/object.h"
#include "engine/ui/label.h"
#include "online/playfab_login.h"

namespace Tessaro::PlayFab {

class PlayFabLoginController : public engine::Component {
 public:
  std::unique_ptr<IPlayFabLogin> loginProcess;
  // Logs in by itself when it starts.
  bool autoLogin = false;

  // Starts the device login; true means exactly one of the callbacks follows (after the server time
  // has been asked for, on success). False, with a warning, when a session exists already.
  bool BeginLogin(SuccessCallback<LoginResult> lOnFinish = nullptr, ErrorCallback lOnError = nullptr);

  void Start() override;
};

class PlayFabGoogleController : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> buttonText;
  // The translation of a text id ("Sign in", "Sign out"); none shows the id.
  std::function<std::string(const std::string& aId)> translate;
  PlayFabLoginWithGoogle playFabGoogleLogin;

  void ToggleGoogleButton();
  void GoogleSignIn();
  // Signing out on this device (see PlayFabLoginWithGoogle::SignOutDevice).
  void UnlinkGoogle();
  void RefreshUI();
  void Refresh(const PlayFabResultCommon& aResult);
  // A sign-in or sign-out is on its way (the control ignores presses until it ends).
  bool IsBusy() const { return busy; }

  // How the last sign-in ended, for the screen around the control.
  std::function<void(PlayFabLoginWithGoogle::Outcome aOutcome)> onOutcome;

  void Awake() override;
  void Start() override { RefreshUI(); }
  void OnEnable() override;
  void OnDisable() override;

 private:
  int loginListener = 0;
  int linkListener = 0;
  const void* listenedLogin = nullptr;
  const void* listenedLink = nullptr;
  bool busy = false;
};

class GooglePlayGamesController : public engine::Component {
 public:
  // The sign-in client's set-up: asks for the "profile" scope and for server authorisation codes.
  static void Initialize();
};

// Provides the sign-in stand-in (the account picker over the back-end's code minting) unless a
// sign-in client was provided already.
void ProvideSignInService();

}  // namespace Tessaro::PlayFab
