/*
 * Signs a person in through a picker or a scripted answer and obtains server codes for the chosen
 * account. The account string is the whole signed-in state, and empty means nobody.
 * RequestServerAuthCode goes through Authenticate first when nobody is signed in, then through
 * Mint. Answers decided here are posted by Later, while the others arrive when the picker or
 * minter calls back.
 */
#include "services/signin/signin_client.h"

#include <cctype>

#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/service_locator.h"

namespace services::signin {

namespace {

const std::string kPrefix = "[Sign In] - ";

void Later(SignInClient::Done aOnDone, SignInClient::Answer aAnswer) {
  if (!aOnDone) return;
  engine::MainThread::Post([aOnDone = std::move(aOnDone), aAnswer = std::move(aAnswer)] { aOnDone(aAnswer); });
}

SignInClient::Answer Failure(const std::string& aWhy) {
  SignInClient::Answer answer;
  answer.outcome = SignInClient::Outcome::Failed;
  answer.error = aWhy;
  return answer;
}

}  // namespace

SignInClient& SignInClient::Current() { return engine::Service<SignInClient>(); }

void SignInClient::Provide(std::unique_ptr<SignInClient> aClient) { engine::ProvideService<SignInClient>(std::move(aClient)); }

void SignInClient::Null::Authenticate(Done aOnDone) {
  Later(std::move(aOnDone), Failure("There is no sign-in service in this build."));
}

AccountPickerSignIn::AccountPickerSignIn(Minter aMinter, Picker aPicker)
    : minter(std::move(aMinter)), picker(std::move(aPicker)) {}

const std::vector<std::string>& AccountPickerSignIn::TestIdentities() {
  static const std::vector<std::string> names{"kid1", "kid2", "kid3"};
  return names;
}

// Length is counted in bytes after trimming. " kid 1" with a newline has begin 1 and end 5, giving
// the 5 characters "kid 1"; "a@b" is refused.
std::optional<std::string> AccountPickerSignIn::CleanAccountName(const std::string& aTyped) {
  auto begin = aTyped.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  auto end = aTyped.find_last_not_of(" \t\r\n");
  std::string name = aTyped.substr(begin, end - begin + 1);
  if (name.size() > 32) return std::nullopt;
  // Taken as unsigned char because isalnum is undefined for negative values.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != ' ' && c != '-' && c != '_' && c != '.') return std::nullopt;
  return name;
}

void AccountPickerSignIn::Authenticate(Done aOnDone) {
  // Checked before the mode, so someone already signed in succeeds even under Mode::Fail and is
  // not counted as asked.
  if (IsAuthenticated()) {
    Answer answer;
    answer.outcome = Outcome::Success;
    answer.account = account;
    Later(std::move(aOnDone), answer);
    return;
  }
  ++asked;
  // The picker may keep this callback longer than the service lives; the weak pointer then stops
  // it from touching this. aOnDone is copied, since branches below still move the original.
  auto onPicked = [this, weak = std::weak_ptr<bool>(alive), aOnDone](std::optional<std::string> aPicked) {
    if (!weak.lock()) return;
    Answer answer;
    auto name = aPicked ? CleanAccountName(*aPicked) : std::nullopt;
    if (!aPicked) {
      engine::Log::Info(kPrefix + "The account picker was closed; nobody signed in.");
      answer.outcome = Outcome::Cancelled;
    } else if (!name) {
      answer = Failure("\"" + *aPicked + "\" is not an account name.");
      engine::Log::Warning(kPrefix + answer.error);
    } else {
      // Set before aOnDone runs, because RequestServerAuthCode continues into Mint from there and
      // Mint reads account.
      account = *name;
      answer.outcome = Outcome::Success;
      answer.account = account;
    }
    if (aOnDone) aOnDone(answer);
  };
  switch (mode) {
    case Mode::Ask:
      if (picker) {
        picker(onPicked);
        return;
      }
      Later(std::move(aOnDone), Failure("No account picker can be shown."));
      return;
    case Mode::Pick:
      // The scripted name takes the same path as a picked one, so an empty or malformed name ends
      // as Failed, not Cancelled.
      engine::MainThread::Post([onPicked, picked = scriptedAccount] { onPicked(picked); });
      return;
    case Mode::Cancel:
      engine::MainThread::Post([onPicked] { onPicked(std::nullopt); });
      return;
    case Mode::Fail:
      engine::Log::Warning(kPrefix + "The sign-in service did not answer.");
      Later(std::move(aOnDone), Failure("The sign-in service did not answer."));
      return;
  }
}

void AccountPickerSignIn::RequestServerAuthCode(Done aOnDone) {
  // Unlike in Authenticate, the mode comes first here, so a signed-in account also gets the
  // failure.
  if (mode == Mode::Fail) {
    Later(std::move(aOnDone), Failure("The sign-in service did not answer."));
    return;
  }
  if (IsAuthenticated()) {
    Mint(std::move(aOnDone));
    return;
  }
  Authenticate([this, weak = std::weak_ptr<bool>(alive), aOnDone](const Answer& aAnswer) {
    if (!weak.lock()) return;
    if (aAnswer.outcome != Outcome::Success) {
      if (aOnDone) aOnDone(aAnswer);
      return;
    }
    Mint(aOnDone);
  });
}

void AccountPickerSignIn::Mint(Done aOnDone) {
  if (!minter) {
    Later(std::move(aOnDone), Failure("No back-end mints sign-in codes."));
    return;
  }
  // Copied because SignOut may clear account before the minter answers. The callbacks below hold
  // no pointer to the service, so they need no alive check.
  const std::string forAccount = account;
  minter(
      forAccount,
      [aOnDone, forAccount](const std::string& aCode) {
        Answer answer;
        answer.outcome = aCode.empty() ? Outcome::Failed : Outcome::Success;
        answer.serverAuthCode = aCode;
        answer.account = forAccount;
        if (aCode.empty()) answer.error = "The back-end gave no code.";
        if (aOnDone) aOnDone(answer);
      },
      [aOnDone](const std::string& aError) {
        engine::Log::Warning(kPrefix + "No sign-in code: " + aError);
        if (aOnDone) aOnDone(Failure(aError));
      });
}

}  // namespace services::signin
