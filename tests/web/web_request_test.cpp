// Web requests against a small loopback server started by the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/test_world.h"
#include "engine/web/web_request.h"

namespace {

using engine::WebRequest;

// A loopback port that takes connections into its backlog and never answers: a hung server.
class SilentListener {
 public:
  // The address is zero-initialised, so its port is 0 and the kernel picks a free one. getsockname
  // then reads that port back for Url(), which is why it has to come after bind.
  SilentListener() {
    socketId = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socketId, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // There is no accept call. The kernel completes the handshake for queued connections by
    // itself, so a client connects normally and then waits for a reply that never comes.
    listen(socketId, 8);
    socklen_t size = sizeof address;
    getsockname(socketId, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~SilentListener() { close(socketId); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

 private:
  int socketId = -1;
  int port = 0;
};

class WebRequestTest : public testing::Test {
 protected:
  // The order matters: the routes and the payload are ready before the server thread starts, so no
  // handler reads payload while it is being filled. Binding comes before the thread so that port
  // is known to Url(), and the final loop holds the test back until the server is running.
  void SetUp() override {
    server.Get("/text", [](const httplib::Request&, httplib::Response& aResponse) {
      aResponse.set_content("hello there", "text/plain");
    });
    server.Get("/bytes", [this](const httplib::Request&, httplib::Response& aResponse) {
      aResponse.set_content(std::string(payload.begin(), payload.end()), "application/octet-stream");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& aResponse) {
      aResponse.status = 404;
      aResponse.set_content("no such page", "text/plain");
    });
    server.Get("/trickle", [](const httplib::Request&, httplib::Response& aResponse) {
      // Ten calls of 4000 bytes make up the declared 40000. With a 15 ms sleep before each, the
      // body takes at least 150 ms, long enough to watch progress change.
      aResponse.set_content_provider(40000, "application/octet-stream",
                                     [](size_t aOffset, size_t, httplib::DataSink& aSink) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(15));
                                       std::string chunk(4000, 'x');
                                       aSink.write(chunk.data(), chunk.size());
                                       return true;
                                     });
    });
    // Joins the header and the body with a colon, so one string comparison proves that both
    // arrived.
    server.Post("/echo", [](const httplib::Request& aRequest, httplib::Response& aResponse) {
      aResponse.set_content(aRequest.get_header_value("X-Token") + ":" + aRequest.body, "text/plain");
    });
    // The cast keeps the low byte, so i = 37 gives 259, stored as 3.
    for (int i = 0; i < 300000; ++i) payload.push_back(static_cast<std::uint8_t>(i * 7));
    payload[10] = 0;  // a zero byte must survive the byte body
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, which lets join finish. Without the join, destroying a
  // joinable std::thread would terminate the process.
  void TearDown() override {
    server.stop();
    thread.join();
  }
  std::string Url(const std::string& aPath) const { return "http://127.0.0.1:" + std::to_string(port) + aPath; }
  // Runs frames while it waits, because a request only becomes done from the frame loop; sleeping
  // alone would never finish it. The deadline stops a stuck request from hanging the test.
  bool Wait(const std::shared_ptr<WebRequest>& aRequest, double aSeconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(aSeconds);
    while (!aRequest->isDone() && std::chrono::steady_clock::now() < end) {
      world.Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return aRequest->isDone();
  }

  engine::TestWorld world;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::vector<std::uint8_t> payload;
};

TEST_F(WebRequestTest, GetDeliversTextAndBytesOnTheMainThreadOnly) {
  auto text = WebRequest::Get(Url("/text"), 5);
  bool called = false;
  text->Send([&](WebRequest& aDone) { called = aDone.isDone(); });
  // The transfer may finish at once, but the outcome only lands from the frame loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // No frame has run since Send, so neither the state nor the callback may have changed, even if
  // the reply is already in.
  EXPECT_FALSE(text->isDone());
  EXPECT_FALSE(called);
  ASSERT_TRUE(Wait(text));
  EXPECT_TRUE(called);
  EXPECT_EQ(text->result(), WebRequest::Result::Success);
  EXPECT_EQ(text->ResponseCode(), 200);
  EXPECT_EQ(text->text(), "hello there");
  EXPECT_FLOAT_EQ(text->DownloadProgress(), 1.0f);

  auto bytes = WebRequest::Get(Url("/bytes"), 5);
  bytes->Send();
  ASSERT_TRUE(Wait(bytes));
  EXPECT_EQ(bytes->bytes(), payload);
}

TEST_F(WebRequestTest, HttpErrorsNetworkErrorsAndTimeOutsAreToldApart) {
  auto missing = WebRequest::Get(Url("/missing"), 5);
  // Must outlive the slow request, since closing the socket early could end the connection before
  // the 0.3 s limit does.
  SilentListener hung;
  auto slow = WebRequest::Get(hung.Url(), 0.3);
  auto refused = WebRequest::Get("http://127.0.0.1:1/none", 5);
  // All three are sent before any wait, so they overlap and the waits don't add up.
  for (auto& r : {missing, slow, refused}) r->Send();
  for (auto& r : {missing, slow, refused}) ASSERT_TRUE(Wait(r));

  EXPECT_EQ(missing->result(), WebRequest::Result::ProtocolError);
  EXPECT_EQ(missing->ResponseCode(), 404);
  EXPECT_NE(missing->error().find("404"), std::string::npos) << missing->error();
  EXPECT_EQ(missing->text(), "no such page");

  EXPECT_EQ(slow->result(), WebRequest::Result::ConnectionError);
  // A timeout and a refusal share the ConnectionError result; only timedOut() separates them.
  EXPECT_TRUE(slow->timedOut());
  EXPECT_EQ(refused->result(), WebRequest::Result::ConnectionError);
  EXPECT_FALSE(refused->timedOut());
  EXPECT_FALSE(refused->error().empty());
}

TEST_F(WebRequestTest, DownloadProgressRisesFromZeroToOne) {
  auto request = WebRequest::Get(Url("/trickle"), 10);
  EXPECT_FLOAT_EQ(request->DownloadProgress(), 0.0f);
  request->Send();
  std::vector<float> seen;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!request->isDone() && std::chrono::steady_clock::now() < end) {
    float p = request->DownloadProgress();
    // Keeps strictly rising values between 0 and 1, so readings of 0.1, 0.1, 0.2 are stored as
    // 0.1, 0.2. A lower reading is not stored and fails the next check.
    if (p > 0 && p < 1 && (seen.empty() || p > seen.back())) seen.push_back(p);
    EXPECT_TRUE(seen.empty() || p >= seen.back()) << "progress went back";
    world.Frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->bytes().size(), 40000u);
  // Three is well below the ten chunks sent, which leaves room for chunks that arrive together
  // between two polls.
  EXPECT_GE(seen.size(), 3u) << "expected several readings between 0 and 1";
  EXPECT_FLOAT_EQ(request->DownloadProgress(), 1.0f);
}

TEST_F(WebRequestTest, PostSendsTheBodyAndHeaders) {
  auto post = WebRequest::Post(Url("/echo"), "{\"a\":1}", "application/json", 5);
  post->SetRequestHeader("X-Token", "t-1");
  post->Send();
  ASSERT_TRUE(Wait(post));
  EXPECT_EQ(post->text(), "t-1:{\"a\":1}");
}

// The listener and the flag sit outside the inner block, so they are still valid while the world
// is torn down at its end.
TEST(WebRequestShutdownTest, ShuttingDownAbortsRunningTransfersWithoutWaitingForThem) {
  SilentListener hung;
  bool answered = false;
  auto started = std::chrono::steady_clock::now();
  {
    engine::TestWorld world;
    auto request = WebRequest::Get(hung.Url(), 30);
    request->Send([&](WebRequest&) { answered = true; });
    world.Frames(3);
    // Shows that the transfer is still in flight; otherwise the shutdown below would have nothing
    // to abort.
    EXPECT_EQ(engine::ActiveWebTransfers(), 1);
  }
  // The request's own limit is 30 s, so a shutdown that waited for it would overrun these 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(answered) << "a dropped transfer must not call back after shutdown";
  EXPECT_EQ(engine::ActiveWebTransfers(), 0);
}

}  // namespace
