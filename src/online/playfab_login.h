// Login strategies and account linking over PlayFabManager: the silent device login, the Google
// sign-in (its login, link and the fallbacks when the Google identity or this account is already
// linked elsewhere), the user-name login, and registration.
//
// Every strategy shares one login-success step: the linked identity providers are read from the
// login's profile (replacing what the previous account had), a cloud copy of the save in the login's
// user data is handed to the save data (LoginHooks::setCloudSave), and then the caller hears of the
// success. Login hooks are how this layer reaches the save data above it.
//
// The rules people trip over:
// - A Google identity or device that belongs to another account is never moved without asking:
//   LoginHooks::askToMoveIdentity decides (no question asked: not moved), and a refused force link is
//   tried once, never in a loop.
// - Only a Google login that finds no account for the identity turns into linking it to this
//   account; a login that failed for any other reason (offline, a server error) stops there.
// Main thread only; every step continues in a callback of the back-end or the sign-in client.
#pragma once

#include <functional>
#include <string>

#include "online/playfab_manager.h"

namespace Tessaro::PlayFab {

// What the login needs from the layers above it and from the person.
struct LoginHooks {
  // The login's "Save" value (the save document's JSON text).
  std::function<void(const std::string& aJson)> setCloudSave;
  // After every successful login's own processing (the account may have changed): the save data
  // saves, so the account holds this device's progress unless the copies are in conflict.
  std::function<void()> afterLogin;
  // Re-reads the local save before a sign-in, so the cloud copy is compared with the newest data.
  std::function<void()> setLocalSave;
  // Asks whether to move a Google identity that is linked to other progress onto this one;
  // aAnswer(true) moves it. None: it is not moved.
  std::function<void(std::function<void(bool aMove)> aAnswer)> askToMoveIdentity;
};
LoginHooks& GetLoginHooks();
void ResetLoginHooks();

class IPlayFabLogin {
 public:
  virtual ~IPlayFabLogin() = default;
  virtual bool IsLoggedIn() = 0;
  virtual void LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) = 0;
  virtual void LinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) = 0;
  virtual void UnlinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) = 0;
  virtual void ForceLinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) = 0;
};

class PlayFabLogin : public IPlayFabLogin {
 public:
  bool IsLoggedIn() override { return PlayFabManager::IsLoggedIn(); }
  void LoginToPlayFab(SuccessCallback<LoginResult>, ErrorCallback) override {}
  virtual void LoginSuccess(const LoginResult& aResult, SuccessCallback<LoginResult> aOnSuccess);
  virtual void LoginError(const PlayFabError& aError, ErrorCallback aOnError);
  void LinkAccount(SuccessCallback<PlayFabResultCommon>, ErrorCallback) override {}
  virtual void LinkSuccess(const PlayFabResultCommon&, SuccessCallback<PlayFabResultCommon>) {}
  virtual void LinkError(const PlayFabError&, ErrorCallback) {}
  void UnlinkAccount(SuccessCallback<PlayFabResultCommon>, ErrorCallback) override {}
  virtual void UnlinkSuccess(const PlayFabResultCommon&, SuccessCallback<PlayFabResultCommon>) {}
  virtual void UnlinkError(const PlayFabError&, ErrorCallback) {}
  void ForceLinkAccount(SuccessCallback<PlayFabResultCommon>, ErrorCallback) override {}
  virtual void ForceLinkSuccess(const PlayFabResultCommon&, SuccessCallback<PlayFabResultCommon>) {}
  virtual void ForceLinkError(const PlayFabError&, ErrorCallback) {}

  // AccountAlreadyLinked (1011), LinkedAccountAlreadyClaimed (1012), LinkedIdentifierAlreadyClaimed (1184).
  static bool IsAccountLinkedOrLinkedClaimed(const PlayFabError& aError);
  // What the device and Google logins ask for along with the session.
  static GetPlayerCombinedInfoRequestParams CombinedInfoRequest();

 protected:
  // Strategies outlive none of their calls: answers after the strategy is gone are dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 public:
  ~PlayFabLogin() override { *alive = false; }
};

class PlayFabLoginWithAndroid : public PlayFabLogin {
 public:
  bool IsLoggedIn() override;
  void LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) override;
};

class PlayFabLoginWithGoogle : public PlayFabLogin {
 public:
  // How a sign-in ended, for the screen that started it.
  enum class Outcome { SignedIn, Linked, Moved, NotMoved, SignedOut, Cancelled, Failed };
  std::function<void(Outcome aOutcome)> onOutcome;

  bool IsLoggedIn() override;
  void LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) override;
  void LoginSuccess(const LoginResult& aResult, SuccessCallback<LoginResult> aOnSuccess) override;
  void LoginError(const PlayFabError& aError, ErrorCallback aOnError) override;
  void LinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) override;
  void LinkSuccess(const PlayFabResultCommon& aResult, SuccessCallback<PlayFabResultCommon> aOnSuccess) override;
  void LinkError(const PlayFabError& aError, ErrorCallback aOnError) override;
  void UnlinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) override;
  void UnlinkSuccess(const PlayFabResultCommon& aResult, SuccessCallback<PlayFabResultCommon> aOnSuccess) override;
  void UnlinkError(const PlayFabError& aError, ErrorCallback aOnError) override;
  void ForceLinkAccount(SuccessCallback<PlayFabResultCommon> aOnSuccess, ErrorCallback aOnError) override;
  void ForceLinkSuccess(const PlayFabResultCommon& aResult, SuccessCallback<PlayFabResultCommon> aOnSuccess) override;
  void ForceLinkError(const PlayFabError& aError, ErrorCallback aOnError) override;

  // Signing out on this device: the device leaves the Google account and logs in on an account of
  // its own again (made for it), keeping the progress it has; the Google account keeps its own.
  void SignOutDevice(std::function<void(bool aOk)> aOnDone = nullptr);

 private:
  // A code from the sign-in client; aOnCode(code) or, when there is none, aOnNone(outcome).
  void WithCode(std::function<void(const std::string& aCode)> aOnCode);
  void Report(Outcome aOutcome);
  bool forceLinkTried = false;
};

class PlayFabLoginWithUsername : public PlayFabLogin {
 public:
  PlayFabLoginWithUsername(std::string aUsername, std::string aPassword)
      : username(std::move(aUsername)), password(std::move(aPassword)) {}
  bool IsLoggedIn() override;
  void LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) override;

 private:
  std::string username;
  std::string password;
};

class PlayFabLoginWithUnknown : public PlayFabLogin {
 public:
  void LoginToPlayFab(SuccessCallback<LoginResult> aOnSuccess, ErrorCallback aOnError) override;
};

class IPlayFabRegister {
 public:
  virtual ~IPlayFabRegister() = default;
  virtual void RegisterWithPlayFab(SuccessCallback<RegisterPlayFabUserResult> aOnSuccess, ErrorCallback aOnError) = 0;
};

class PlayFabRegister : public IPlayFabRegister {
 public:
  void RegisterWithPlayFab(SuccessCallback<RegisterPlayFabUserResult>, ErrorCallback) override {}
  virtual void RegisterSuccess(const RegisterPlayFabUserResult& aResult, SuccessCallback<RegisterPlayFabUserResult> aOnSuccess);
  virtual void RegisterError(const PlayFabError& aError, ErrorCallback aOnError);
};

class PlayFabRegisterWithUsername : public PlayFabRegister {
 public:
  PlayFabRegisterWithUsername(std::string aUsername, std::string aPassword)
      : username(std::move(aUsername)), password(std::move(aPassword)) {}
  void RegisterWithPlayFab(SuccessCallback<RegisterPlayFabUserResult> aOnSuccess, ErrorCallback aOnError) override;

 private:
  std::string username;
  std::string password;
};

}  // namespace Tessaro::PlayFab
