// The sign-in stand-in as a person uses it: the account picker panel (a named account, a typed
// name, cancel, the screen going away), and the codes it has the back-end mint for the account.
#include "services/signin/signin_client.h"

#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "online/online_fixture.h"
#include "services/signin/account_picker_panel.h"
#include "support/ui_driver.h"

namespace {

using services::signin::AccountPickerPanel;
using services::signin::AccountPickerSignIn;
using services::signin::SignInClient;

class SignInTest : public online_test::OnlineTest {
 protected:
  // The client gets two functions: one mints a code through PlayFabManager, the other asks the
  // person by showing the picker panel. The base set-up runs first, because both need its world.
  void SetUp() override {
    OnlineTest::SetUp();
    client = std::make_unique<AccountPickerSignIn>(
        [this](const std::string& aAccount, std::function<void(const std::string&)> aOnCode,
               std::function<void(const std::string&)> aOnError) {
          // Noted before the request goes out, so the list shows that a code was asked for even if
          // the back-end refuses.
          minted.push_back(aAccount);
          online_test::PlayFabManager::RequestGoogleServerAuthCode(aAccount, aAccount, aOnCode,
                                                      [aOnError](const auto& e) { aOnError(e.errorMessage); });
        },
        [](std::function<void(std::optional<std::string>)> aOnPicked) { AccountPickerPanel::Show(std::move(aOnPicked)); });
  }
  void Tap(const std::string& aName) { ASSERT_TRUE(UiDriver(*world).Tap(aName)); }
  std::optional<SignInClient::Answer> Ask() {
    std::optional<SignInClient::Answer> answer;
    client->RequestServerAuthCode([&](const SignInClient::Answer& a) { answer = a; });
    world->Frames(2);
    return answer;
  }

  std::unique_ptr<AccountPickerSignIn> client;
  std::vector<std::string> minted;
};

TEST_F(SignInTest, APickedAccountGetsOneTimeCodesThatTheBackEndRedeemsOnce) {
  std::optional<SignInClient::Answer> answer;
  client->RequestServerAuthCode([&](const SignInClient::Answer& a) { answer = a; });
  // The panel is not expected inside the call; it gets two frames to come up.
  world->Frames(2);
  ASSERT_NE(AccountPickerPanel::Shown(), nullptr) << "the person is asked";
  EXPECT_FALSE(answer);
  Tap("PickAccount_kid2");
  // Picking is not the end: the answer waits for the back-end to mint a code for the account.
  ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }));
  ASSERT_EQ(answer->outcome, SignInClient::Outcome::Success);
  EXPECT_EQ(answer->account, "kid2");
  EXPECT_FALSE(answer->serverAuthCode.empty());
  EXPECT_EQ(AccountPickerPanel::Shown(), nullptr);
  EXPECT_TRUE(client->IsAuthenticated());
  // Redeems the code directly at the back-end, as a link or login would, and must get the picked
  // account back. The same code a second time gives nothing.
  auto identity = Backend().signIn().RedeemCode(answer->serverAuthCode);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->googleId, "kid2");
  EXPECT_FALSE(Backend().signIn().RedeemCode(answer->serverAuthCode)) << "used up";

  // The next code comes without asking again, and is a new one.
  std::optional<SignInClient::Answer> second;
  client->RequestServerAuthCode([&](const SignInClient::Answer& a) { second = a; });
  world->Frames(2);
  EXPECT_EQ(AccountPickerPanel::Shown(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return second.has_value(); }));
  EXPECT_NE(second->serverAuthCode, answer->serverAuthCode);
  // Counts how often the person was asked, not the requests: two requests, one panel.
  EXPECT_EQ(client->Asked(), 1);
}

TEST_F(SignInTest, ATypedNameIsTakenOnlyWhenItIsAName) {
  std::optional<SignInClient::Answer> answer;
  client->Authenticate([&](const SignInClient::Answer& a) { answer = a; });
  world->Frames(2);
  auto* panel = AccountPickerPanel::Shown();
  ASSERT_NE(panel, nullptr);
  auto* field = engine::GameObject::Find("AccountName")->GetComponent<engine::ui::InputField>();
  ASSERT_NE(field, nullptr);
  // Nothing, blanks only, and characters not allowed in a name. A refused name gives no answer and
  // leaves the very same panel open, so the person can try again.
  for (const char* bad : {"", "   ", "<script>", "a/b", "kid#1"}) {
    field->SetText(bad);
    Tap("UseTypedAccount");
    EXPECT_FALSE(answer) << bad;
    EXPECT_EQ(AccountPickerPanel::Shown(), panel) << bad;
  }
  // The limit is 32 characters: 33 are refused whole, not cut short, and 32 still pass.
  EXPECT_FALSE(AccountPickerSignIn::CleanAccountName(std::string(33, 'a'))) << "longer than the field allows";
  EXPECT_TRUE(AccountPickerSignIn::CleanAccountName(std::string(32, 'a')));
  // Spaces around the name are stripped, while the one inside it stays.
  field->SetText("  Grandma Rosa ");
  Tap("UseTypedAccount");
  // Nothing is pumped between the tap and this check, unlike after a picked account, where a code
  // has to come from the back-end.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->outcome, SignInClient::Outcome::Success);
  EXPECT_EQ(answer->account, "Grandma Rosa");
  EXPECT_EQ(client->Account(), "Grandma Rosa");
}

TEST_F(SignInTest, CancelAndAScreenThatGoesAwayAnswerCancelledOnce) {
  int answers = 0;
  std::optional<SignInClient::Answer> answer;
  // Counts the answers as well as keeping the last one, because a second answer to the same
  // request would otherwise go unseen.
  auto record = [&](const SignInClient::Answer& a) {
    ++answers;
    answer = a;
  };
  client->RequestServerAuthCode(record);
  world->Frames(2);
  Tap("CancelSignIn");
  // Frames for the closing panel to go away; its end must not add a second cancelled answer to the
  // one from the button.
  world->Frames(2);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->outcome, SignInClient::Outcome::Cancelled);
  EXPECT_EQ(answers, 1);
  // Cancelling stops before the minting step, so the back-end was never asked for a code.
  EXPECT_TRUE(minted.empty());
  EXPECT_FALSE(client->IsAuthenticated());

  // Emptied so that the second half cannot pass on the answer of the first.
  answer.reset();
  client->RequestServerAuthCode(record);
  world->Frames(2);
  ASSERT_NE(AccountPickerPanel::Shown(), nullptr);
  // The panel goes without any button being tapped, as when its screen is torn down. The waiting
  // request must still be answered, or its caller would wait for ever.
  engine::Destroy(&AccountPickerPanel::Shown()->gameObject());
  world->Frames(2);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->outcome, SignInClient::Outcome::Cancelled);
  EXPECT_EQ(answers, 2);
}

TEST_F(SignInTest, ScriptedModesAnswerLaterAndNeverInsideTheCall) {
  struct Case {
    AccountPickerSignIn::Mode mode;
    SignInClient::Outcome outcome;
  };
  for (auto c : {Case{AccountPickerSignIn::Mode::Pick, SignInClient::Outcome::Success},
                 Case{AccountPickerSignIn::Mode::Cancel, SignInClient::Outcome::Cancelled},
                 Case{AccountPickerSignIn::Mode::Fail, SignInClient::Outcome::Failed}}) {
    // Forgets the account of the round before. Otherwise the Cancel round, which follows a
    // successful Pick, could be answered from the remembered account without asking.
    client->SignOut();
    client->mode = c.mode;
    client->scriptedAccount = "kid3";
    engine::ScopedLogCapture capture;
    std::optional<SignInClient::Answer> answer;
    client->RequestServerAuthCode([&](const SignInClient::Answer& a) { answer = a; });
    EXPECT_FALSE(answer) << "inside the call";
    ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->outcome, c.outcome);
    // Holds in both directions: a success must carry a code, and a cancelled or failed answer must
    // not.
    EXPECT_EQ(!answer->serverAuthCode.empty(), c.outcome == SignInClient::Outcome::Success);
    EXPECT_EQ(AccountPickerPanel::Shown(), nullptr);
  }
  // Without a sign-in service at all: a failure, later.
  SignInClient::Null none;
  std::optional<SignInClient::Answer> answer;
  // Keeps the same promise as the scripted modes: the failure arrives in a later frame, so callers
  // need no special case for an answer inside the call.
  none.RequestServerAuthCode([&](const SignInClient::Answer& a) { answer = a; });
  EXPECT_FALSE(answer);
  world->Frames(2);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->outcome, SignInClient::Outcome::Failed);
}

}  // namespace
