// The same cases against the embedded back-end and against the real server over loopback HTTP,
// each over a SQLite file and over a PostgreSQL database.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "backend/backend_fixture.h"
#include "engine/log.h"
#include "engine/web/web_request.h"

namespace backend_test {
namespace {

// Each case runs once for every Setup. The harness is a member, so each test gets its own world,
// database and clients, and the constructor has already tried to open the back-end when SetUp
// runs.
class BackendClientTest : public testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (GetParam().store == Store::Postgres) {
      POMZEE_REQUIRE_POSTGRES(cluster);
    }
    ASSERT_TRUE(h.ready());
  }
  BackendHarness h{GetParam().mode, GetParam().store};
};

// Sets all three flags of the info request. Tests that read the payload of a login need this,
// since a login with the default flags comes back without one.
InfoRequestParameters FullInfo() { return {true, true, true}; }

// Needs a login made with FullInfo: the payload, the profile and the list of linked accounts are
// read without checking that they are there.
bool HasProvider(const LoginResult& aLogin, IdentityProvider aProvider) {
  for (auto& account : aLogin.infoResultPayload->playerProfile->linkedAccounts.value())
    if (account.platform == aProvider) return true;
  return false;
}

TEST_P(BackendClientTest, DeviceLoginCreatesTheAccountOnceAndThenFindsIt) {
  auto& client = h.NewClient();
  EXPECT_FALSE(client.HasSession());
  auto first = h.DeviceLogin(client, "device-A", true, FullInfo());
  ASSERT_TRUE(first.result) << first.error->GenerateErrorReport();
  EXPECT_TRUE(first.result->newlyCreated);
  EXPECT_FALSE(first.result->playFabId.empty());
  EXPECT_TRUE(client.HasSession());
  EXPECT_TRUE(HasProvider(*first.result, IdentityProvider::AndroidDevice));
  EXPECT_TRUE(first.result->infoResultPayload->userData->empty());

  auto& other = h.NewClient();
  // A second client shares no state with the first, so the account can only be found through the
  // device identifier kept by the back-end.
  auto again = h.DeviceLogin(other, "device-A");
  ASSERT_TRUE(again.result);
  EXPECT_FALSE(again.result->newlyCreated);
  EXPECT_EQ(again.result->playFabId, first.result->playFabId);
  EXPECT_NE(again.result->sessionTicket, first.result->sessionTicket);
  EXPECT_FALSE(again.result->infoResultPayload) << "no payload was asked for";

  // With account creation off, an unknown device must end in an error and not quietly become a new
  // player.
  auto unknown = h.DeviceLogin(h.NewClient(), "device-never-seen", false);
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->error, ErrorCode::AccountNotFound);
}

// The steps build on each other: g-1 is unknown at first, then linked to A, then moved to B by
// force, and at the end linked to nobody. Reordering them changes which error each call should
// give.
TEST_P(BackendClientTest, GoogleIdentityClaimedByAnotherGives1012AndForceLinkMovesIt) {
  auto& a = h.NewClient();
  auto& b = h.NewClient();
  auto loginA = h.DeviceLogin(a, "device-A");
  auto loginB = h.DeviceLogin(b, "device-B");
  ASSERT_TRUE(loginA.result && loginB.result);

  // Unknown Google identity: the login without account creation is refused.
  auto notYet = h.Await<LoginResult>(
      [&](auto ok, auto fail) { h.NewClient().LoginWithGoogleAccount(h.GoogleCode(a, "g-1"), false, {}, ok, fail); });
  ASSERT_TRUE(notYet.error);
  EXPECT_EQ(notYet.error->error, ErrorCode::AccountNotFound);

  auto link = h.Await<EmptyResult>([&](auto ok, auto fail) { a.LinkGoogleAccount(h.GoogleCode(a, "g-1"), false, ok, fail); });
  EXPECT_TRUE(link.result);

  // The code is kept in a variable because the refused link below still uses it up. The next call
  // sends the same code with force, so its error is about the spent code and not about the claim.
  std::string code = h.GoogleCode(b, "g-1");
  auto claimed = h.Await<EmptyResult>([&](auto ok, auto fail) { b.LinkGoogleAccount(code, false, ok, fail); });
  ASSERT_TRUE(claimed.error);
  EXPECT_EQ(claimed.error->error, ErrorCode::LinkedAccountAlreadyClaimed);
  EXPECT_EQ(static_cast<int>(claimed.error->error), 1012);

  // A code is good for one use only.
  auto reused = h.Await<EmptyResult>([&](auto ok, auto fail) { b.LinkGoogleAccount(code, true, ok, fail); });
  ASSERT_TRUE(reused.error);
  EXPECT_EQ(reused.error->error, ErrorCode::InvalidGoogleToken);

  auto forced = h.Await<EmptyResult>([&](auto ok, auto fail) { b.LinkGoogleAccount(h.GoogleCode(b, "g-1"), true, ok, fail); });
  EXPECT_TRUE(forced.result);

  // The code is requested through A's client, yet the login lands in B's account: what counts is
  // who holds g-1 now, not who asked for the code.
  auto google = h.Await<LoginResult>([&](auto ok, auto fail) {
    h.NewClient().LoginWithGoogleAccount(h.GoogleCode(a, "g-1"), false, FullInfo(), ok, fail);
  });
  ASSERT_TRUE(google.result);
  EXPECT_EQ(google.result->playFabId, loginB.result->playFabId);
  // A keeps the account and its device login; only the Google link has gone.
  auto aAfter = h.DeviceLogin(h.NewClient(), "device-A", false, FullInfo());
  ASSERT_TRUE(aAfter.result);
  EXPECT_FALSE(HasProvider(*aAfter.result, IdentityProvider::GooglePlay));

  // B already holds g-1: another Google identity is AccountAlreadyLinked (1011) unless forced.
  auto second = h.Await<EmptyResult>([&](auto ok, auto fail) { b.LinkGoogleAccount(h.GoogleCode(b, "g-2"), false, ok, fail); });
  ASSERT_TRUE(second.error);
  EXPECT_EQ(second.error->error, ErrorCode::AccountAlreadyLinked);

  // The device of B cannot be taken by A without forcing it (1184).
  auto device = h.Await<EmptyResult>([&](auto ok, auto fail) { a.LinkAndroidDeviceID("device-B", false, ok, fail); });
  ASSERT_TRUE(device.error);
  EXPECT_EQ(device.error->error, ErrorCode::LinkedIdentifierAlreadyClaimed);

  // With the stand-in switched off (a server others can reach), no codes are minted.
  h.backend->service().signInStandInEnabled = false;
  auto closed = h.Await<std::string>(
      [&](auto ok, auto fail) { a.RequestGoogleServerAuthCode("g-1", "Mallory", ok, fail); });
  EXPECT_TRUE(closed.error);
  h.backend->service().signInStandInEnabled = true;

  // The first unlink succeeds and the second finds nothing to remove, which has an error of its
  // own.
  auto unlink = h.Await<EmptyResult>([&](auto ok, auto fail) { b.UnlinkGoogleAccount(ok, fail); });
  EXPECT_TRUE(unlink.result);
  auto unlinkAgain = h.Await<EmptyResult>([&](auto ok, auto fail) { b.UnlinkGoogleAccount(ok, fail); });
  ASSERT_TRUE(unlinkAgain.error);
  EXPECT_EQ(unlinkAgain.error->error, ErrorCode::AccountNotLinked);
}

TEST_P(BackendClientTest, APlayerReadsAndWritesOnlyTheirOwnData) {
  auto& a = h.NewClient();
  auto& b = h.NewClient();
  auto loginA = h.DeviceLogin(a, "device-A");
  auto loginB = h.DeviceLogin(b, "device-B");
  ASSERT_TRUE(loginA.result && loginB.result);
  for (auto [client, text] : {std::pair{&a, "save of A"}, std::pair{&b, "save of B"}}) {
    // The init captures copy client and text into ordinary variables, because C++17 does not let a
    // lambda capture structured bindings directly.
    auto put = h.Await<EmptyResult>([&, client = client, text = text](auto ok, auto fail) {
      client->UpdateUserData({{"Save", text}}, UserDataPermission::Public, ok, fail);
    });
    EXPECT_TRUE(put.result);
  }
  auto own = h.Await<GetUserDataResult>([&](auto ok, auto fail) { a.GetUserData({}, ok, fail); });
  ASSERT_TRUE(own.result);
  EXPECT_EQ(own.result->playFabId, loginA.result->playFabId);
  // Both players wrote under the same key, so a mix-up between their records would show here.
  EXPECT_EQ(own.result->data.at("Save").value, "save of A");

  // Even "Public" data of another player stays unreadable: it holds the device identifier.
  auto other = h.Await<std::string>([&](auto ok, auto fail) {
    // The raw call lets the request name another player, which the typed GetUserData above offers
    // no place for.
    a.Call("GetUserData", nlohmann::json{{"PlayFabId", loginB.result->playFabId}}.dump(), true, ok, fail);
  });
  ASSERT_TRUE(other.error);
  EXPECT_EQ(other.error->error, ErrorCode::NotAuthorized);
  // Reading the store directly shows that B's entry exists and is unchanged, so the refusal was
  // not caused by missing data.
  EXPECT_EQ(h.backend->store().GetUserData(loginB.result->playFabId, {}).at("Save").value, "save of B");

  // Identifiers are never stored or sent in the clear.
  std::string bytes = h.StoredBytes();
  // An empty dump would let both searches below pass without proving anything.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("device-A"), std::string::npos);
  EXPECT_EQ(bytes.find(a.sessionTicket()), std::string::npos);
}

TEST_P(BackendClientTest, AbsentOrExpiredTicketsAreRefusedWithAnError) {
  engine::ScopedLogCapture quiet;
  auto& client = h.NewClient();
  // Await also checks that no callback runs inside the call, so even this refusal has to arrive on
  // a later frame.
  auto noSession = h.Await<GetTitleDataResult>([&](auto ok, auto fail) { client.GetTitleData({}, ok, fail); });
  ASSERT_TRUE(noSession.error) << "a call without a session must still be answered";
  EXPECT_EQ(noSession.error->error, ErrorCode::NotAuthenticated);

  // The server itself refuses a request that carries no ticket, or a made-up one.
  auto raw = h.Await<std::string>([&](auto ok, auto fail) { client.Call("GetTitleData", "{}", false, ok, fail); });
  ASSERT_TRUE(raw.error);
  EXPECT_EQ(raw.error->error, ErrorCode::NotAuthenticated);
  // Going straight to the service leaves out the client's own handling of tickets, so the 401 is
  // the server's decision.
  auto reply = h.backend->service().Handle("GetUserData", "0123-made-up", "{}");
  EXPECT_EQ(reply.httpStatus, 401);

  ASSERT_TRUE(h.DeviceLogin(client, "device-A").result);
  auto live = h.Await<GetTitleDataResult>([&](auto ok, auto fail) { client.GetTitleData({}, ok, fail); });
  EXPECT_TRUE(live.result);

  auto start = h.backend->store().NowMs();
  // The clock is replaced instead of waiting. It stands still one second past the ticket's
  // lifetime, counted from a moment after the login, so the ticket is overdue by then. The LL
  // suffix keeps the multiplication in 64 bits.
  h.backend->store().clock = [start, lifetime = h.backend->store().ticketLifetimeSeconds] {
    return start + lifetime * 1000LL + 1000;
  };
  auto expired = h.Await<GetTitleDataResult>([&](auto ok, auto fail) { client.GetTitleData({}, ok, fail); });
  ASSERT_TRUE(expired.error);
  EXPECT_EQ(expired.error->error, ErrorCode::NotAuthenticated);
  EXPECT_FALSE(client.HasSession()) << "a session the server forgot is dropped, so the app can log in again";
}

TEST_P(BackendClientTest, TitleDataServerTimeEventsAndPushTokens) {
  // The two entries are written straight into the store before any client asks, and the size check
  // of 2 below relies on nothing else being there.
  h.backend->store().SetTitleData("minVersion", "1.2.0");
  h.backend->store().SetTitleData("marketingMessages", "{\"messages\":[]}");
  auto& client = h.NewClient();
  auto login = h.DeviceLogin(client, "device-A");
  ASSERT_TRUE(login.result);

  auto all = h.Await<GetTitleDataResult>([&](auto ok, auto fail) { client.GetTitleData({}, ok, fail); });
  ASSERT_TRUE(all.result);
  EXPECT_EQ(all.result->data.size(), 2u);
  EXPECT_EQ(all.result->data.at("minVersion"), "1.2.0");
  auto one = h.Await<GetTitleDataResult>([&](auto ok, auto fail) { client.GetTitleData({"minVersion"}, ok, fail); });
  EXPECT_EQ(one.result->data.size(), 1u);

  auto time = h.Await<GetTimeResult>([&](auto ok, auto fail) { client.GetTime(ok, fail); });
  ASSERT_TRUE(time.result);
  // The absolute difference allows the two clocks to disagree in either direction by less than
  // five seconds.
  EXPECT_LT(std::chrono::abs(time.result->time - std::chrono::system_clock::now()), std::chrono::seconds(5));

  EventBody body{{"background", std::string("Beach")}, {"balls", std::int64_t{3}}, {"ratio", 0.5}};
  auto event = h.Await<EmptyResult>([&](auto ok, auto fail) { client.WritePlayerEvent("movie_recorded", body, ok, fail); });
  EXPECT_TRUE(event.result);
  // The count comes from the store under the player's own identifier, which shows that the event
  // was kept and for whom. It is read before the refused event below is sent.
  EXPECT_EQ(h.backend->store().EventCount(login.result->playFabId), 1);
  auto badName = h.Await<EmptyResult>([&](auto ok, auto fail) { client.WritePlayerEvent("no spaces", {}, ok, fail); });
  ASSERT_TRUE(badName.error);
  EXPECT_EQ(badName.error->error, ErrorCode::InvalidParams);

  auto push = h.Await<EmptyResult>([&](auto ok, auto fail) {
    client.AndroidDevicePushNotificationRegistration("token-1", "Android Push Notifications registered", true, ok, fail);
  });
  EXPECT_TRUE(push.result);
  // An absent token turns into an empty string here, so a missing registration fails the
  // comparison instead of throwing.
  EXPECT_EQ(h.backend->store().PushToken(login.result->playFabId).value_or(""), "token-1");
}

TEST_P(BackendClientTest, ContentAddressesServeTheContentFolderAndNothingElse) {
  std::filesystem::create_directories(h.contentPath + "/Marketing");
  // The space in the name checks that a key survives being put into an address and taken out
  // again. The temporary stream closes at the end of the statement, so the bytes are on disk
  // before the fetch.
  std::ofstream(h.contentPath + "/Marketing/offer 1.png", std::ios::binary) << "PNG-bytes";
  auto& client = h.NewClient();
  ASSERT_TRUE(h.DeviceLogin(client, "device-A").result);
  auto url = h.Await<GetContentDownloadUrlResult>(
      [&](auto ok, auto fail) { client.GetContentDownloadUrl("Marketing/offer 1.png", true, ok, fail); });
  ASSERT_TRUE(url.result);
  auto fetch = engine::WebRequest::Get(url.result->url, 5);
  fetch->Send();
  ASSERT_TRUE(h.PumpUntil([&] { return fetch->isDone(); }));
  EXPECT_EQ(fetch->result(), engine::WebRequest::Result::Success) << fetch->error();
  EXPECT_EQ(fetch->text(), "PNG-bytes");

  // These keys climb out of the folder, start at the root, climb from the middle of a path or use
  // a backslash. The refusal comes when the address is requested, before there is anything to
  // fetch.
  for (const char* key : {"../backend-test.sqlite", "/etc/passwd", "Marketing/../../x", "a\\b", ""}) {
    auto refused = h.Await<GetContentDownloadUrlResult>(
        [&](auto ok, auto fail) { client.GetContentDownloadUrl(key, true, ok, fail); });
    ASSERT_TRUE(refused.error) << key;
    EXPECT_EQ(refused.error->error, ErrorCode::InvalidParams) << key;
  }

  if (GetParam().mode == Mode::Http) {
    // The signature binds the key and the expiry: another key, or a later time, is refused.
    std::string tampered = url.result->url;
    // Five letters are swapped for five others and the rest of the address, signature included,
    // stays as it was. If the key were not readable in the address, find would give npos and
    // replace would throw.
    tampered.replace(tampered.find("offer"), 5, "other");
    auto forged = engine::WebRequest::Get(tampered, 5);
    forged->Send();
    ASSERT_TRUE(h.PumpUntil([&] { return forged->isDone(); }));
    EXPECT_EQ(forged->result(), engine::WebRequest::Result::ProtocolError);
    EXPECT_EQ(forged->ResponseCode(), 403);

    auto start = h.backend->store().NowMs();
    // The same untouched address that worked above is fetched again with the server's clock two
    // hours on, so it has to expire sooner than that.
    h.backend->store().clock = [start] { return start + 2LL * 3600 * 1000; };
    auto late = engine::WebRequest::Get(url.result->url, 5);
    late->Send();
    ASSERT_TRUE(h.PumpUntil([&] { return late->isDone(); }));
    EXPECT_EQ(late->ResponseCode(), 403);
  }
}

TEST_P(BackendClientTest, UserNameRegistrationAndLogin) {
  auto& client = h.NewClient();
  auto registered = h.Await<RegisterResult>(
      [&](auto ok, auto fail) { client.RegisterPlayFabUser("pomzee_fan", "correct horse", ok, fail); });
  ASSERT_TRUE(registered.result);
  EXPECT_TRUE(client.HasSession());
  // The name differs from the registered one only in upper and lower case and still counts as
  // taken.
  auto taken = h.Await<RegisterResult>(
      [&](auto ok, auto fail) { h.NewClient().RegisterPlayFabUser("Pomzee_Fan", "another one", ok, fail); });
  ASSERT_TRUE(taken.error);
  EXPECT_EQ(taken.error->error, ErrorCode::UsernameNotAvailable);

  auto good = h.Await<LoginResult>(
      [&](auto ok, auto fail) { h.NewClient().LoginWithPlayFab("pomzee_fan", "correct horse", FullInfo(), ok, fail); });
  ASSERT_TRUE(good.result);
  EXPECT_EQ(good.result->playFabId, registered.result->playFabId);
  // No display name was given at registration, so the user name is expected to serve as one.
  EXPECT_EQ(good.result->infoResultPayload->playerProfile->displayName.value_or(""), "pomzee_fan");
  EXPECT_TRUE(HasProvider(*good.result, IdentityProvider::PlayFab));
  // A wrong password and an unknown name must give the same error, so that the reply does not tell
  // which names exist.
  for (auto [name, password] : {std::pair{"pomzee_fan", "wrong horse"}, std::pair{"nobody", "correct horse"}}) {
    auto bad = h.Await<LoginResult>([&, name = name, password = password](auto ok, auto fail) {
      h.NewClient().LoginWithPlayFab(name, password, {}, ok, fail);
    });
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->error, ErrorCode::InvalidUsernameOrPassword);
  }
  std::string bytes = h.StoredBytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
}

// Every case above runs four times, and SetupName gives the runs the endings Embedded, Http,
// EmbeddedPostgres and HttpPostgres.
INSTANTIATE_TEST_SUITE_P(EveryTransportAndStore, BackendClientTest, AllSetups(), SetupName);

// A server that accepts connections but never answers: the client's time-out must end the call.
TEST(BackendClientTimeoutTest, AHungServerTripsTheTimeOutWithAnErrorCallback) {
  // The harness is here for its world, which runs the frames. Its own server is stopped at once,
  // and the last part of the test uses the address left behind.
  BackendHarness h(Mode::Http);
  h.server->Stop();
  // The socket listens but accept is never called. The kernel completes the connection by itself
  // from the backlog, so the client connects and then waits for an answer in vain.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t size = sizeof address;
  // The port was left at zero for bind, which lets the system pick a free one; this call reads
  // back which one it was.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  BackendClient::Settings settings;
  settings.serverUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // This lies far below the ten seconds Await is willing to wait, so it is the client's own
  // time-out that ends the call.
  settings.timeoutSeconds = 0.4;
  BackendClient client(settings);
  auto started = std::chrono::steady_clock::now();
  auto hung = h.Await<LoginResult>([&](auto ok, auto fail) { client.LoginWithAndroidDeviceID("device-A", true, {}, ok, fail); });
  auto waited = std::chrono::steady_clock::now() - started;
  // Closing comes before the first ASSERT below, which would leave the function and skip it.
  close(listener);
  ASSERT_TRUE(hung.error);
  EXPECT_EQ(hung.error->error, ErrorCode::RequestTimedOut);
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_FALSE(client.HasSession());

  // Nothing listening at all is a connection error, told apart from the time-out.
  settings.serverUrl = h.server->url();
  BackendClient refused(settings);
  auto down = h.Await<LoginResult>([&](auto ok, auto fail) { refused.LoginWithAndroidDeviceID("device-A", true, {}, ok, fail); });
  ASSERT_TRUE(down.error);
  EXPECT_EQ(down.error->error, ErrorCode::ConnectionError);
}

}  // namespace
}  // namespace backend_test
