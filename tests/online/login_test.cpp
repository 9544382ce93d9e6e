// Logins and account linking against the embedded back-end: the device login and its guard, the
// linked-account flags, the cloud copy handed on, and the Google sign-in cases (a new Google account,
// one that belongs to other progress, one this account already has, cancel and failure).
#include "online/playfab_login.h"

#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/ui/label.h"
#include "online/online_fixture.h"
#include "online/playfab_login_controller.h"
#include "services/backend/backend_client.h"
#include "services/signin/signin_client.h"

namespace {

using namespace Tessaro::PlayFab;
using services::backend::IdentityProvider;
using services::signin::AccountPickerSignIn;
using services::signin::SignInClient;
using Outcome = PlayFabLoginWithGoogle::Outcome;

// Runs the login strategies against the embedded back-end with a scripted account picker in place
// of a person. The picker's codes come from the back-end itself, so the whole exchange of code for
// account is exercised, and the counters show how often a code was asked for.
class LoginTest : public online_test::OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    ResetLoginHooks();
    // Each cloud copy a login hands on is kept in order, so a test can check both its content and
    // that it came once.
    GetLoginHooks().setCloudSave = [this](const std::string& aJson) { cloudSaves.push_back(aJson); };
    auto client = std::make_unique<AccountPickerSignIn>(
        [this](const std::string& aAccount, std::function<void(const std::string&)> aOnCode,
               std::function<void(const std::string&)> aOnError) {
          // Counted before the choice below, so spoiled codes count as well.
          ++codesAsked;
          // With spoilCodesAfter at 1 the first code is genuine (1 > 1 is false) and the second is
          // spoiled (2 > 1). A negative value leaves each code genuine.
          if (spoilCodesAfter >= 0 && codesAsked > spoilCodesAfter) {
            // Posted to the main thread instead of called here, so the answer does not arrive
            // inside the request. The callback is captured by copy because the parameter is gone
            // by the time the post runs.
            engine::MainThread::Post([aOnCode] { aOnCode("4/not-a-code-the-back-end-made"); });
            return;
          }
          PlayFabManager::RequestGoogleServerAuthCode(aAccount, aAccount, aOnCode,
                                                      [aOnError](const PlayFabError& e) { aOnError(e.errorMessage); });
        },
        nullptr);
    // Ownership passes to SignInClient in the Provide call below, so the plain pointer is taken
    // first. It is for use only while this client is installed.
    signIn = client.get();
    signIn->mode = AccountPickerSignIn::Mode::Pick;
    signIn->scriptedAccount = "kid1";
    SignInClient::Provide(std::move(client));
  }
  // The client and the hooks hold lambdas that capture this fixture, so they are removed before
  // the base class takes its own state down.
  void TearDown() override {
    SignInClient::Provide(nullptr);
    ResetLoginHooks();
    OnlineTest::TearDown();
  }

  // An account of another device, with kid1's Google identity when asked.
  std::string OtherAccount(const std::string& aGoogleId = "") {
    // Works on the store directly, so the session of this device is not touched. The device name
    // contains the new player's id, which keeps two such accounts from claiming the same device.
    auto& store = Backend().store();
    std::string player = store.CreatePlayer();
    EXPECT_EQ(store.LinkIdentity(player, IdentityProvider::AndroidDevice, "other-device-" + player, false, false),
              services::backend::BackendStore::LinkOutcome::Linked);
    if (!aGoogleId.empty())
      EXPECT_EQ(store.LinkIdentity(player, IdentityProvider::GooglePlay, aGoogleId, false, true),
                services::backend::BackendStore::LinkOutcome::Linked);
    return player;
  }
  // Empty when no account holds that Google identity.
  std::optional<std::string> GoogleOwner(const std::string& aGoogleId) {
    return Backend().store().FindIdentity(IdentityProvider::GooglePlay, aGoogleId);
  }
  // Both callbacks end the wait but only success sets ok, so a refused login returns false instead
  // of running into the time limit. The strategy and the flags are locals captured by reference,
  // which is why the wait happens in here.
  bool DeviceLoginThroughStrategy() {
    PlayFabLoginWithAndroid device;
    bool done = false, ok = false;
    device.LoginToPlayFab([&](const auto&) { done = ok = true; }, [&](const auto&) { done = true; });
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    return ok;
  }
  // A Google sign-in as the control runs it, waited for.
  std::optional<Outcome> SignIn(PlayFabLoginWithGoogle& aGoogle, bool aLinkOnly = false) {
    // The login callbacks are passed as null, so onOutcome is the one report. It stays empty if
    // nothing arrives, and the comparison in the caller then fails too.
    std::optional<Outcome> outcome;
    aGoogle.onOutcome = [&](Outcome o) { outcome = o; };
    if (aLinkOnly)
      aGoogle.LinkAccount(nullptr, nullptr);
    else
      aGoogle.LoginToPlayFab(nullptr, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return outcome.has_value(); }));
    // A few more frames let work that follows the outcome run before the caller looks at the
    // account, the flags and the counters.
    world->Frames(5);
    return outcome;
  }

  std::vector<std::string> cloudSaves;
  // Not owned; it points at the client handed to SignInClient in SetUp.
  AccountPickerSignIn* signIn = nullptr;
  int codesAsked = 0;
  // How many codes stay genuine before the picker starts to hand out a bad one; -1 turns this off.
  int spoilCodesAfter = -1;
};

TEST_F(LoginTest, BeginLoginLogsInOnceAndRefusesWhileASessionExists) {
  PlayFabLoginController controller;
  std::optional<LoginResult> finished;
  ASSERT_TRUE(controller.BeginLogin([&](const LoginResult& r) { finished = r; }, [](const auto&) { FAIL(); }));
  ASSERT_TRUE(PumpUntil([&] { return finished.has_value(); }));
  EXPECT_TRUE(PlayFabManager::IsLoggedIn());
  ASSERT_TRUE(PumpUntil([] { return PlayFabManager::ServerTimeFetched(); })) << "the server time follows the login";
  EXPECT_TRUE(PlayFabManager::linkedAccounts.androidDevice);

  engine::ScopedLogCapture capture;
  int answers = 0;
  // A refused attempt returns false and calls neither callback. Both are counted together, and the
  // thirty frames give a late answer time to show up.
  EXPECT_FALSE(controller.BeginLogin([&](const auto&) { ++answers; }, [&](const auto&) { ++answers; }));
  world->Frames(30);
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning,
                               "PlayFabLoginController.BeginLogin: An attempt to login has already been made."));
}

TEST_F(LoginTest, TheLinkFlagsDescribeTheAccountJustLoggedInto) {
  // Left over from an earlier session's account.
  PlayFabManager::linkedAccounts.google = true;
  // The flags are static and outlast a session, so a login has to overwrite them and not merely
  // add to them: both of these must be false afterwards.
  PlayFabManager::linkedAccounts.facebook = true;
  ASSERT_TRUE(DeviceLoginThroughStrategy());
  EXPECT_TRUE(PlayFabManager::linkedAccounts.androidDevice);
  EXPECT_FALSE(PlayFabManager::linkedAccounts.google);
  EXPECT_FALSE(PlayFabManager::linkedAccounts.facebook);
}

TEST_F(LoginTest, TheLoginHandsOnTheCloudCopyOrSaysThereIsNone) {
  {
    engine::ScopedLogCapture capture;
    ASSERT_TRUE(DeviceLoginThroughStrategy());
    EXPECT_TRUE(capture.Contains("[PlayFab Login] - Cloud Save is not available."));
  }
  EXPECT_TRUE(cloudSaves.empty());
  // The save is put into the account the first login made. The second login from the same device
  // reaches that account again, and this time finds a copy to hand on.
  ASSERT_TRUE(Backend().store().UpdateUserData(PlayFabManager::CurrentUser().ID(), {{"Save", R"({"coins":77})"}},
                                               services::backend::UserDataPermission::Private));
  // The session has to go first, because the device strategy is about to log in anew.
  PlayFabManager::Client().ClearSession();
  ASSERT_TRUE(DeviceLoginThroughStrategy());
  ASSERT_EQ(cloudSaves.size(), 1u);
  EXPECT_EQ(cloudSaves[0], R"({"coins":77})");
}

TEST_F(LoginTest, AGoogleAccountWithoutProgressJoinsThisAccount) {
  ASSERT_TRUE(LoginDevice(PlayFabLogin::CombinedInfoRequest()));
  const std::string mine = PlayFabManager::CurrentUser().ID();
  int linkEvents = 0;
  PlayFabManager::OnPlayFabLinkChanged().AddListener([&](const auto&) { ++linkEvents; });
  PlayFabLoginWithGoogle google;
  // The first code finds no account for kid1, so a second code links that identity to the account
  // already in session. The player's id therefore stays the same, and the link event fires once.
  EXPECT_EQ(SignIn(google), Outcome::Linked);
  EXPECT_EQ(GoogleOwner("kid1"), mine);
  EXPECT_EQ(PlayFabManager::CurrentUser().ID(), mine);
  EXPECT_TRUE(PlayFabManager::linkedAccounts.google);
  EXPECT_EQ(linkEvents, 1);
  EXPECT_EQ(signIn->Asked(), 1) << "the person picks once; each code after that comes without asking";
  EXPECT_EQ(codesAsked, 2) << "one code for the login, one for the link";
}

TEST_F(LoginTest, AGoogleAccountWithItsOwnProgressBecomesTheSessionAndBringsItsCloudCopy) {
  // The identity belongs to another account before this device signs in, so the code leads to a
  // login there and not to a link.
  const std::string theirs = OtherAccount("kid1");
  ASSERT_TRUE(Backend().store().UpdateUserData(theirs, {{"Save", R"({"coins":900})"}},
                                               services::backend::UserDataPermission::Private));
  ASSERT_TRUE(LoginDevice(PlayFabLogin::CombinedInfoRequest()));
  const std::string mine = PlayFabManager::CurrentUser().ID();
  PlayFabLoginWithGoogle google;
  EXPECT_EQ(SignIn(google), Outcome::SignedIn);
  EXPECT_EQ(PlayFabManager::CurrentUser().ID(), theirs);
  ASSERT_EQ(cloudSaves.size(), 1u);
  EXPECT_EQ(cloudSaves[0], R"({"coins":900})");
  // This device now leads to that account.
  ASSERT_TRUE(PumpUntil([&] {
    // The device's identity may move after the outcome has been reported, so the store is polled
    // until it names the other account.
    return Backend().store().FindIdentity(IdentityProvider::AndroidDevice, engine::Application::DeviceUniqueIdentifier()) ==
           theirs;
  }));
  EXPECT_NE(mine, theirs);
}

// LinkAccount is used here, not a login, so the session stays on this device's account in each
// case and only the ownership of the Google identity may change.
TEST_F(LoginTest, LinkingAGoogleAccountThatBelongsToOtherProgressAsksFirst) {
  struct Case {
    const char* what;
    bool thisAccountHasAnother;  // AccountAlreadyLinked instead of LinkedAccountAlreadyClaimed
    std::optional<bool> answer;  // none: nobody to ask
    Outcome expected;
    // Whether the Google identity ends up with this device's account; otherwise it stays where it
    // was.
    bool moved;
  };
  const std::vector<Case> cases{
      {"claimed elsewhere, nobody asked", false, std::nullopt, Outcome::NotMoved, false},
      {"claimed elsewhere, the player says no", false, false, Outcome::NotMoved, false},
      {"claimed elsewhere, the player says yes", false, true, Outcome::Moved, true},
      {"this account has another, the player says yes", true, true, Outcome::Moved, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    PlayFabManager::ResetForTests();
    // A Google identity of its own per case.
    const std::string kid = "kid" + std::to_string(++n);
    // Signing out makes the picker forget the last account, so that the next request picks the one
    // scripted for this case.
    signIn->SignOut();
    signIn->scriptedAccount = kid;
    const std::string theirs = OtherAccount(kid);
    ASSERT_TRUE(LoginDevice(PlayFabLogin::CombinedInfoRequest()));
    const std::string mine = PlayFabManager::CurrentUser().ID();
    // Whatever Google identity the account may carry is taken off first, so the one linked next is
    // the only one it has.
    if (c.thisAccountHasAnother) {
      // (A sign-in with kid2 on this device first.)
      Backend().store().UnlinkIdentity(mine, IdentityProvider::GooglePlay);
      ASSERT_EQ(Backend().store().LinkIdentity(mine, IdentityProvider::GooglePlay, kid + "-other", false, true),
                services::backend::BackendStore::LinkOutcome::Linked);
      // The store was changed behind the client's back, so the flag is set by hand to agree with
      // it.
      PlayFabManager::linkedAccounts.google = true;
    } else {
      Backend().store().UnlinkIdentity(mine, IdentityProvider::GooglePlay);
      PlayFabManager::linkedAccounts.google = false;
    }
    int asked = 0;
    if (c.answer)
      GetLoginHooks().askToMoveIdentity = [&, answer = *c.answer](std::function<void(bool)> aAnswer) {
        // The question is answered at once, inside the hook, and counted: one question when there
        // is someone to ask, none when the hook is null.
        ++asked;
        aAnswer(answer);
      };
    else
      GetLoginHooks().askToMoveIdentity = nullptr;
    PlayFabLoginWithGoogle google;
    engine::ScopedLogCapture capture;
    EXPECT_EQ(SignIn(google, true), c.expected) << c.what;
    EXPECT_EQ(asked, c.answer ? 1 : 0) << c.what;
    EXPECT_EQ(GoogleOwner(kid), c.moved ? mine : theirs) << c.what;
    // An account gives up its former Google identity when it takes the new one, so the old
    // identity ends without an owner and is not kept beside it.
    if (c.thisAccountHasAnother) EXPECT_FALSE(GoogleOwner(kid + "-other").has_value()) << c.what;
    EXPECT_EQ(PlayFabManager::CurrentUser().ID(), mine) << c.what;
  }
}

// The first code is genuine and shows that kid1 belongs to another account, the hook agrees to the
// move, and the second code is refused. That must end as Failed; answering a refusal with another
// force link would go round without end.
TEST_F(LoginTest, ARefusedForceLinkIsNotTriedAgainAndAgain) {
  OtherAccount("kid1");
  ASSERT_TRUE(LoginDevice(PlayFabLogin::CombinedInfoRequest()));
  GetLoginHooks().askToMoveIdentity = [](std::function<void(bool)> aAnswer) { aAnswer(true); };
  spoilCodesAfter = 1;  // the force link's code is refused by the back-end
  PlayFabLoginWithGoogle google;
  engine::ScopedLogCapture capture;
  EXPECT_EQ(SignIn(google, true), Outcome::Failed);
  // Sixty frames give a further attempt time to ask for a third code, which the count below would
  // show.
  world->Frames(60);
  EXPECT_EQ(codesAsked, 2) << "the link and one force link, nothing more";
}

TEST_F(LoginTest, ACancelledOrFailedSignInChangesNothing) {
  struct Case {
    AccountPickerSignIn::Mode mode;
    Outcome expected;
  };
  // Neither mode reaches the point of asking for a code. The counter is not reset between the two
  // rounds, so its zero in the second covers both.
  for (auto c : {Case{AccountPickerSignIn::Mode::Cancel, Outcome::Cancelled}, Case{AccountPickerSignIn::Mode::Fail, Outcome::Failed}}) {
    PlayFabManager::ResetForTests();
    signIn->SignOut();
    signIn->mode = c.mode;
    ASSERT_TRUE(LoginDevice(PlayFabLogin::CombinedInfoRequest()));
    const std::string mine = PlayFabManager::CurrentUser().ID();
    PlayFabLoginWithGoogle google;
    engine::ScopedLogCapture capture;
    EXPECT_EQ(SignIn(google), c.expected);
    // Only the failure is checked for an error line.
    if (c.mode == AccountPickerSignIn::Mode::Fail)
      EXPECT_TRUE(capture.Contains(engine::LogType::Error, "[PlayFab Google Controller] - Failed to authorize Google login."));
    EXPECT_EQ(PlayFabManager::CurrentUser().ID(), mine);
    EXPECT_FALSE(PlayFabManager::linkedAccounts.google);
    EXPECT_FALSE(GoogleOwner("kid1").has_value());
    EXPECT_EQ(codesAsked, 0);
  }
}

TEST_F(LoginTest, TheControlReadsSignOutRightAfterTheLinkAndSignInAfterSigningOut) {
  ASSERT_TRUE(LoginDevice(PlayFabLogin::CombinedInfoRequest()));
  const std::string mine = PlayFabManager::CurrentUser().ID();
  auto* object = engine::GameObject::Create("GoogleButton");
  auto* text = object->AddComponent<engine::ui::Label>();
  auto* control = object->AddComponent<PlayFabGoogleController>();
  // The label is connected before the first frame runs, since the text is expected to be in place
  // right after it.
  control->buttonText.Reset(text);
  world->Frames(1);
  EXPECT_EQ(text->text, "Sign in");
  std::optional<Outcome> outcome;
  control->onOutcome = [&](Outcome o) { outcome = o; };
  control->ToggleGoogleButton();
  // Once the outcome is reported the label must already read the new text; no frame is pumped
  // between the two checks.
  ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, Outcome::Linked);
  EXPECT_EQ(text->text, "Sign out");

  // Signing out: this device goes on with an account of its own; the Google account keeps its own.
  outcome.reset();
  // The earlier outcome was cleared just before this, as the wait below would otherwise end at
  // once on Linked.
  control->ToggleGoogleButton();
  ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, Outcome::SignedOut);
  EXPECT_EQ(text->text, "Sign in");
  // The device now has another account, while the Google identity still leads to the old one, so
  // its progress can be reached by signing in again.
  EXPECT_NE(PlayFabManager::CurrentUser().ID(), mine);
  EXPECT_EQ(GoogleOwner("kid1"), mine);
  EXPECT_FALSE(signIn->IsAuthenticated());
}

}  // namespace
