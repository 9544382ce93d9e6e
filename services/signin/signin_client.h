// The Google sign-in client as the app sees it: whether a person is signed in on this device, asking
// them to pick an account, and one-time server authorisation codes for that account, which the app
// hands to the back-end (login, link). Answers come later, on the main thread, never inside the call.
//
// AccountPickerSignIn is the stand-in: it asks through an in-app account-picker panel (named test
// identities, or a typed name, or cancel) and has the back-end's sign-in stand-in mint each code for
// the picked account. Its modes make the person's answer scripted for tests: pick a given account,
// cancel, or fail as a sign-in service that cannot be reached would. SignInClient::Null signs nobody
// in. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace services::signin {

class SignInClient {
 public:
  class Null;
  enum class Outcome { Success, Cancelled, Failed };
  struct Answer {
    Outcome outcome = Outcome::Failed;
    std::string serverAuthCode;  // with Success
    std::string account;         // the account it stands for
    std::string error;           // with Failed
  };
  using Done = std::function<void(const Answer& aAnswer)>;

  virtual ~SignInClient() = default;
  // A person is signed in (an account has been picked and not signed out).
  virtual bool IsAuthenticated() const = 0;
  virtual std::string Account() const = 0;
  // Asks the person to pick an account unless one is signed in; the answer carries no code.
  virtual void Authenticate(Done aOnDone) = 0;
  // A fresh one-time code for the signed-in account (asking for one first when none is).
  virtual void RequestServerAuthCode(Done aOnDone) = 0;
  virtual void SignOut() = 0;

  static SignInClient& Current();
  static void Provide(std::unique_ptr<SignInClient> aClient);
};

class SignInClient::Null : public SignInClient {
 public:
  bool IsAuthenticated() const override { return false; }
  std::string Account() const override { return {}; }
  void Authenticate(Done aOnDone) override;
  void RequestServerAuthCode(Done aOnDone) override { Authenticate(std::move(aOnDone)); }
  void SignOut() override {}
};

class AccountPickerSignIn : public SignInClient {
 public:
  // Mints a code for an account at the back-end: aOnCode(code) or aOnError(why), later.
  using Minter = std::function<void(const std::string& aAccount, std::function<void(const std::string& aCode)> aOnCode,
                                    std::function<void(const std::string& aError)> aOnError)>;
  // Shows the picker; aOnPicked(account) or aOnPicked(none) when the person cancels.
  using Picker = std::function<void(std::function<void(std::optional<std::string> aAccount)> aOnPicked)>;

  enum class Mode {
    Ask,     // the picker panel
    Pick,    // as if the person picked scriptedAccount
    Cancel,  // as if the person closed the picker
    Fail,    // the sign-in service does not answer
  };

  AccountPickerSignIn(Minter aMinter, Picker aPicker);

  bool IsAuthenticated() const override { return !account.empty(); }
  std::string Account() const override { return account; }
  void Authenticate(Done aOnDone) override;
  void RequestServerAuthCode(Done aOnDone) override;
  void SignOut() override { account.clear(); }

  Mode mode = Mode::Ask;
  std::string scriptedAccount;
  // How often the person was asked (the picker shown or its answer scripted).
  int Asked() const { return asked; }

  // An account name as the picker takes it: trimmed, 1 to 32 letters, digits, spaces, '-', '_' or
  // '.'; none otherwise.
  static std::optional<std::string> CleanAccountName(const std::string& aTyped);
  // The named identities the picker offers.
  static const std::vector<std::string>& TestIdentities();

 private:
  void Mint(Done aOnDone);
  Minter minter;
  Picker picker;
  std::string account;
  int asked = 0;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace services::signin
