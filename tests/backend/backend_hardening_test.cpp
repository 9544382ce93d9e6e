// The back-end against hostile or broken clients: deeply nested bodies, clients that send slowly,
// password guessing, symbolic links in the content folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "backend/backend_fixture.h"
#include "engine/log.h"
#include "engine/web/web_request.h"

namespace backend_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Gives back a connected, blocking socket that the caller must close, or -1 after closing the
// failed one itself.
int Connect(int aPort) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(aPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends a whole request on a fresh connection and reads until the server closes it or the time is up.
std::string Exchange(int aPort, const std::string& aRequest, double aSeconds) {
  int fd = Connect(aPort);
  if (fd < 0) return {};
  // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error;
  // without it the SIGPIPE signal would end the whole test process.
  send(fd, aRequest.data(), aRequest.size(), MSG_NOSIGNAL);
  std::string answer;
  auto until = SteadyClock::now() + std::chrono::milliseconds(static_cast<int>(aSeconds * 1000));
  char chunk[4096];
  while (SteadyClock::now() < until) {
    // Waiting in slices of 50 ms lets the loop look at the deadline even when nothing arrives.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // Zero means the server closed the connection and a negative value means an error such as a
    // reset. Either way the bytes received so far are returned.
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

// The Connection: close header makes the server end the connection after its answer, which is what
// lets Exchange return before its time is up. Without a ticket the header for it is left out
// altogether, and such requests are expected to get a 401.
std::string Post(const std::string& aOperation, const std::string& aBody, const std::string& aTicket = {}) {
  return "POST /Client/" + aOperation + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
         (aTicket.empty() ? std::string() : "X-Authorization: " + aTicket + "\r\n") +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(aBody.size()) + "\r\n\r\n" + aBody;
}

// Asks the service directly, without any transport, and creates the account of device-A if it is
// new. A failed login would surface as a JSON exception here.
std::string Ticket(BackendService& aService) {
  auto login = aService.Handle("LoginWithAndroidDeviceID", "", R"({"AndroidDeviceId":"device-A","CreateAccount":true})");
  return nlohmann::json::parse(login.body)["data"]["SessionTicket"].get<std::string>();
}

// A depth of 2 gives {"EventName":"deep","Body":[[]]}, which is valid JSON however deep it gets.
std::string Nested(int aDepth) {
  return "{\"EventName\":\"deep\",\"Body\":" + std::string(aDepth, '[') + std::string(aDepth, ']') + "}";
}

TEST(BackendHardeningTest, DeeplyNestedBodiesAreRefusedAndShallowOnesStillStored) {
  BackendHarness h(Mode::Embedded);
  auto& service = h.backend->service();
  std::string ticket = Ticket(service);

  // 70,000 levels in 140 KB: copying or dumping such a tree recursively overflows a worker's stack.
  std::string deepEvent = "{\"EventName\":\"deep\",\"Body\":{\"a\":" + std::string(70000, '[') +
                          std::string(70000, ']') + "}}";
  auto deep = service.Handle("WritePlayerEvent", ticket, deepEvent);
  EXPECT_EQ(deep.httpStatus, 400);
  EXPECT_NE(deep.body.find("InvalidParams"), std::string::npos) << deep.body;
  // Nesting inside any operation's body is refused the same way, before the ticket is even looked at.
  EXPECT_EQ(service.Handle("UpdateUserData", ticket, "{\"Data\":" + Nested(5000) + "}").httpStatus, 400);
  // Brackets inside strings are text, not nesting.
  auto textual = service.Handle("WritePlayerEvent", ticket,
                                "{\"EventName\":\"brackets\",\"Body\":{\"t\":\"" + std::string(100, '[') + "\\\"\"}}");
  // The hundred brackets are followed by an escaped quote. A depth counter that took this quote
  // for the end of the string would lose track of what is text and what is structure.
  EXPECT_EQ(textual.httpStatus, 200) << textual.body;

  // Twenty arrays inside two objects make 22 levels and must still pass, while the 5,000 above are
  // refused.
  auto shallow = service.Handle("WritePlayerEvent", ticket,
                                "{\"EventName\":\"ok\",\"Body\":{\"a\":" + std::string(20, '[') + std::string(20, ']') + "}}");
  EXPECT_EQ(shallow.httpStatus, 200) << shallow.body;
  // This body is flat but 20,000 characters long. Its own error name shows that length is judged
  // apart from depth.
  auto wide = service.Handle("WritePlayerEvent", ticket,
                             "{\"EventName\":\"wide\",\"Body\":{\"a\":\"" + std::string(20000, 'x') + "\"}}");
  EXPECT_EQ(wide.httpStatus, 400);
  EXPECT_NE(wide.body.find("DataLengthExceedsLimit"), std::string::npos);
}

// Clients that open a connection and send a byte now and then must neither hold workers nor be
// held for ever: the whole request has a deadline, and real requests keep being answered.
TEST(BackendHardeningTest, SlowClientsHoldNoWorkerAndAreDroppedAtTheRequestDeadline) {
  // The server is built by hand because the harness starts its server in the constructor, which
  // leaves no moment to set the request time-out before Start.
  auto world = std::make_unique<engine::TestWorld>();
  auto backend = EmbeddedBackend::Open(world->dataPath() + "/slow.sqlite");
  BackendServer server(backend->store(), backend->service());
  server.requestTimeoutSeconds = 2;
  ASSERT_TRUE(server.Start(0, "127.0.0.1", 8));

  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int fd = Connect(server.port());
    ASSERT_GE(fd, 0);
    // The 33 bytes stop in the middle of the Host header's name, so the request line is complete
    // but the headers are not.
    send(fd, "POST /Client/GetTime HTTP/1.1\r\nHo", 33, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  std::atomic<bool> trickling = true;
  // Each connection gets one more byte every 200 ms, so none of them ever looks idle and only a
  // deadline on the whole request can end them. MSG_DONTWAIT keeps one full socket from stalling
  // the others, and failed sends to closed connections are ignored. The vector is no longer
  // changed once this thread runs, so both threads can read it without a lock.
  std::thread trickle([&] {
    while (trickling) {
      for (int fd : slow) send(fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  for (int i = 0; i < 5; ++i) {
    auto started = SteadyClock::now();
    // The request carries no ticket, so a 401 is the expected answer; what matters is that it
    // comes while the 200 slow connections are open.
    std::string answer = Exchange(server.port(), Post("GetTime", "{}"), 3);
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << "request " << i << " got: " << answer.substr(0, 80);
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(2));
  }

  // Every slow connection is closed once its whole request is overdue, though it kept sending.
  auto started = SteadyClock::now();
  int closed = 0;
  std::vector<bool> done(slow.size(), false);
  char chunk[512];
  while (closed < static_cast<int>(slow.size()) && SteadyClock::now() - started < std::chrono::seconds(6)) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (done[i]) continue;
      pollfd p{slow[i], POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) continue;
      ssize_t n;
      // Whatever the server sent before closing has to be read first, because the end of the
      // stream only shows once the buffer is empty.
      while ((n = recv(slow[i], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
      }
      // A reset counts as closed too, since bytes trickled into a connection the server has closed
      // can provoke one. EAGAIN only means that nothing is waiting and the connection is still
      // open.
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        done[i] = true;
        ++closed;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The thread has to end before the descriptors are closed. Otherwise it could send to a number
  // the system has already given to another socket.
  trickling = false;
  trickle.join();
  EXPECT_EQ(closed, 200);
  for (int fd : slow) close(fd);

  // A whole request sent in pieces within the deadline is answered, and keep-alive connections
  // serve several requests one after another.
  int fd = Connect(server.port());
  std::string request = Post("GetTime", "{}");
  // 19 is the length of the removed header with its line end. Left in, it would have the server
  // close the connection after the first answer.
  request.replace(request.find("Connection: close\r\n"), 19, "");
  // The request is 103 bytes long, so it goes out in 7 pieces with about 35 ms of pauses, well
  // inside the deadline of two seconds.
  for (std::size_t at = 0; at < request.size(); at += 16) {
    send(fd, request.data() + at, std::min<std::size_t>(16, request.size() - at), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The second request follows on the same connection without waiting for the first answer.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answers;
  auto until = SteadyClock::now() + std::chrono::seconds(3);
  while (SteadyClock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      answers.append(chunk, static_cast<std::size_t>(n));
    }
    // The second search starts one past the first hit. If there is no hit yet, npos + 1 wraps to 0
    // and the search again finds nothing. The loop has to stop by itself here, as a kept-alive
    // connection need not close after the answers.
    if (answers.find("HTTP/1.1 401", answers.find("HTTP/1.1 401") + 1) != std::string::npos) break;
  }
  close(fd);
  EXPECT_NE(answers.find("HTTP/1.1 401", answers.find("HTTP/1.1 401") + 1), std::string::npos) << answers;
}

TEST(BackendHardeningTest, RequestsThatBreakTheFramingLimitsAreRefusedAtOnce) {
  auto world = std::make_unique<engine::TestWorld>();
  auto backend = EmbeddedBackend::Open(world->dataPath() + "/framing.sqlite");
  BackendServer server(backend->store(), backend->service());
  ASSERT_TRUE(server.Start(0));
  struct Case {
    std::string request;
    const char* status;
  };
  // The first case only announces a huge body and never sends it, so the refusal has to come from
  // the header alone. The others have a body without a stated length, a length that is not a plain
  // number, and a header of 20,000 characters.
  const Case cases[] = {
      {"POST /Client/GetTime HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413"},
      {"POST /Client/GetTime HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 411"},
      {"POST /Client/GetTime HTTP/1.1\r\nContent-Length: 2x\r\n\r\n{}", "HTTP/1.1 400"},
      {"POST /Client/GetTime HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
  };
  for (auto& c : cases) {
    auto started = SteadyClock::now();
    std::string answer = Exchange(server.port(), c.request, 3);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.request.substr(0, 60) << " -> " << answer.substr(0, 60);
    // Exchange would wait up to three seconds for the connection to close, so staying below one
    // means the server both answered and hung up promptly.
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(1));
  }
  // A client that sends its request and closes its side at once still gets the answer.
  {
    int fd = Connect(server.port());
    std::string request = Post("GetTime", "{}");
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Only the sending half is closed. The server sees the end of the input right after the
    // request and must not take it for a client that has gone.
    shutdown(fd, SHUT_WR);
    std::string answer;
    char chunk[1024];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 2000) > 0) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      answer.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
  }
  // A client that waits for "100 Continue" before its body gets it, then one answer.
  int fd = Connect(server.port());
  // The head promises two bytes of body that are held back until the interim answer has arrived.
  std::string head = "POST /Client/GetTime HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  char chunk[1024];
  pollfd p{fd, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 2000), 0);
  ssize_t n = recv(fd, chunk, sizeof chunk, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(chunk, static_cast<std::size_t>(n)).rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
  send(fd, "{}", 2, MSG_NOSIGNAL);
  ASSERT_GT(poll(&p, 1, 2000), 0);
  n = recv(fd, chunk, sizeof chunk, 0);
  ASSERT_GT(n, 0);
  std::string rest(chunk, static_cast<std::size_t>(n));
  EXPECT_EQ(rest.rfind("HTTP/1.1 401", 0), 0u) << rest;
  // The interim answer was read in full above, so finding it again here would mean it had been
  // sent twice.
  EXPECT_EQ(rest.find("100 Continue"), std::string::npos);
  close(fd);
}

class LoginThrottleTest : public testing::TestWithParam<Mode> {
 protected:
  // Only the transport varies; the store stays at the harness's default, SQLite.
  BackendHarness h{GetParam()};
};

TEST_P(LoginThrottleTest, FailedPasswordLoginsAreLimitedPerNameAndPerAddress) {
  engine::ScopedLogCapture quiet;
  auto& client = h.NewClient();
  ASSERT_TRUE(h.Await<RegisterResult>(
                   [&](auto ok, auto fail) { client.RegisterPlayFabUser("pomzee_fan", "correct horse", ok, fail); })
                  .result);
  // Every attempt uses a new client, so a limit that is reached cannot come from state kept in a
  // client object.
  auto login = [&](const std::string& aName, const std::string& aPassword) {
    return h.Await<LoginResult>(
        [&](auto ok, auto fail) { h.NewClient().LoginWithPlayFab(aName, aPassword, {}, ok, fail); });
  };
  // All five failures still get the ordinary error; only the attempt after them meets the lock.
  for (int i = 0; i < 5; ++i) {
    auto bad = login("pomzee_fan", "guess " + std::to_string(i));
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->error, ErrorCode::InvalidUsernameOrPassword) << i;
  }
  // Even the right password is refused while the name is locked, and without hashing it.
  auto locked = login("Pomzee_Fan", "correct horse");
  ASSERT_TRUE(locked.error);
  EXPECT_EQ(locked.error->error, ErrorCode::APIClientRequestRateLimitExceeded);
  EXPECT_EQ(locked.error->httpCode, 429);

  auto start = h.backend->store().NowMs();
  // The server's clock jumps 301 seconds ahead and stands still there, so the test need not wait
  // for the lock to end.
  h.backend->store().clock = [start] { return start + 301 * 1000LL; };
  EXPECT_TRUE(login("pomzee_fan", "correct horse").result) << "the lock ends with the window";
  // A success clears the name's count.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(login("pomzee_fan", "guess").error);
  // Four failures are one short of the five that locked the name, so the right password still gets
  // in.
  EXPECT_TRUE(login("pomzee_fan", "correct horse").result);

  // One address trying many names is limited too, while others still log in.
  auto& service = h.backend->service();
  int refusedAt = -1;
  for (int i = 0; i < 30 && refusedAt < 0; ++i) {
    auto answer = service.Handle("LoginWithPlayFab", "",
                                 R"({"Username":"name)" + std::to_string(i) + R"(","Password":"whatever"})", {},
                                 "203.0.113.7");
    if (answer.httpStatus == 429) refusedAt = i;
  }
  // Attempts 0 to 19 fail in the ordinary way and the 21st is refused. Each name is used only
  // once, so the limit per name cannot be the cause.
  EXPECT_EQ(refusedAt, 20);
  auto other = service.Handle("LoginWithPlayFab", "", R"({"Username":"pomzee_fan","Password":"correct horse"})", {},
                              "203.0.113.8");
  EXPECT_EQ(other.httpStatus, 200) << other.body;
}

INSTANTIATE_TEST_SUITE_P(BothTransports, LoginThrottleTest, testing::Values(Mode::Embedded, Mode::Http),
                         [](const testing::TestParamInfo<Mode>& aInfo) {
                           return std::string(aInfo.param == Mode::Embedded ? "Embedded" : "Http");
                         });

TEST(BackendHardeningTest, TheContentRouteRefusesSymbolicLinks) {
  BackendHarness h(Mode::Http);
  engine::ScopedLogCapture quiet;
  std::string outside = h.world->dataPath() + "/outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/secret.txt") << "not for clients";
  std::ofstream(h.contentPath + "/plain.txt") << "for clients";
  // The first link stands at the end of a path and the second is a folder in the middle of one, so
  // checking only the last part of a key would miss the second.
  std::filesystem::create_symlink(outside + "/secret.txt", h.contentPath + "/link.txt");
  std::filesystem::create_directory_symlink(outside, h.contentPath + "/linked");
  auto& client = h.NewClient();
  ASSERT_TRUE(h.DeviceLogin(client, "device-A").result);
  struct Case {
    const char* key;
    int status;
  };
  for (const Case& c : {Case{"plain.txt", 200}, Case{"link.txt", 404}, Case{"linked/secret.txt", 404}}) {
    const char* key = c.key;
    const int status = c.status;
    auto url = h.Await<GetContentDownloadUrlResult>(
        [&](auto ok, auto fail) { client.GetContentDownloadUrl(key, true, ok, fail); });
    // The address is handed out for links as well, so the refusal is expected at the fetch, with
    // the status of a file that does not exist.
    ASSERT_TRUE(url.result) << key;
    auto fetch = engine::WebRequest::Get(url.result->url, 5);
    fetch->Send();
    ASSERT_TRUE(h.PumpUntil([&] { return fetch->isDone(); }));
    EXPECT_EQ(fetch->ResponseCode(), status) << key;
    // The status alone would not show whether the linked file's text came along in the body of the
    // error.
    if (status != 200) EXPECT_EQ(fetch->text().find("not for clients"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace backend_test
