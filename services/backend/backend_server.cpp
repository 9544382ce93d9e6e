#include "services/backend/backend_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "services/backend/backend_service.h"
#include "services/backend/backend_store.h"
#include "services/backend/content_publishing.h"
#include "services/backend/request_framing.h"

namespace services::backend {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMaxPayloadBytes = 4 * 1024 * 1024;
constexpr int kMaxRequestsPerConnection = 100;
constexpr std::size_t kMaxHeldConnections = 4096;
constexpr int kWriteTimeoutMs = 10000;

std::string ContentType(const std::string& aKey) {
  auto dot = aKey.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : aKey.substr(dot + 1);
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  return "application/octet-stream";
}

void CloseSocket(int aFd) {
  ::shutdown(aFd, SHUT_RDWR);
  ::close(aFd);
}

// Writes what it can without waiting; for the short refusals sent from the reading thread.
void SendWithoutWaiting(int aFd, const std::string& aText) {
  (void)::send(aFd, aText.data(), aText.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string Refusal(int aStatus, const char* aReason) {
  return "HTTP/1.1 " + std::to_string(aStatus) + " " + aReason + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

// One request already read whole, answered on its socket.
class BufferedSocketStream final : public httplib::Stream {
 public:
  BufferedSocketStream(int aFd, const std::string& aRequest) : fd(aFd), request(aRequest) {}

  bool is_readable() const override { return position < request.size(); }
  bool is_writable() const override {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, kWriteTimeoutMs) > 0 && (p.revents & POLLOUT);
  }
  ssize_t read(char* aPtr, size_t aSize) override {
    std::size_t n = std::min(aSize, request.size() - position);
    std::memcpy(aPtr, request.data() + position, n);
    position += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* aPtr, size_t aSize) override {
    std::size_t sent = 0;
    while (sent < aSize) {
      ssize_t n = ::send(fd, aPtr + sent, aSize - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!is_writable()) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(sent);
  }
  void get_remote_ip_and_port(std::string& aIp, int& aPort) const override { Address(true, aIp, aPort); }
  void get_local_ip_and_port(std::string& aIp, int& aPort) const override { Address(false, aIp, aPort); }
  socket_t socket() const override { return fd; }

 private:
  void Address(bool aRemote, std::string& aIp, int& aPort) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int got = aRemote ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    char host[NI_MAXHOST] = {}, service[NI_MAXSERV] = {};
    if (got != 0 || ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    aIp = host;
    aPort = std::atoi(service);
  }

  int fd;
  const std::string& request;
  std::size_t position = 0;
};

// Runs each accepted connection's task on the accepting thread: that task only hands the socket
// to the reading thread, so it never blocks.
class HandOverQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> aTask) override { aTask(); }
  void shutdown() override {}
};

}  // namespace

// The library's server, with connections read by one polling thread until a request is whole
// (or its time is up) and only whole requests given to the workers.
class GuardedServer final : public httplib::Server {
 public:
  struct Connection {
    int fd = -1;
    std::string buffer;
    SteadyClock::time_point deadline;
    bool started = false;  // a byte of the current request has arrived
    bool continueSent = false;
    int served = 0;
  };

  double requestTimeoutSeconds = 10;
  double keepAliveSeconds = 5;

  GuardedServer() { new_task_queue = [] { return new HandOverQueue(); }; }
  ~GuardedServer() override { StopWorkers(); }

  void StartWorkers(int aThreads) {
    StopWorkers();
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    stopping = false;
    reader = std::thread([this] { ReadLoop(); });
    for (int i = 0; i < std::max(1, aThreads); ++i) workers.emplace_back([this] { WorkLoop(); });
  }

  void StopWorkers() {
    {
      std::lock_guard lock(mutex);
      if (!reader.joinable() && workers.empty()) return;
      stopping = true;
    }
    Wake();
    workReady.notify_all();
    if (reader.joinable()) reader.join();
    for (auto& worker : workers) worker.join();
    workers.clear();
    for (auto& c : incoming) CloseSocket(c.fd);
    for (auto& c : whole) CloseSocket(c.fd);
    incoming.clear();
    whole.clear();
    for (int& end : wakePipe) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  }

 private:
  bool process_and_close_socket(socket_t aSocket) override {
    int flags = ::fcntl(aSocket, F_GETFL, 0);
    ::fcntl(aSocket, F_SETFL, flags | O_NONBLOCK);
    Connection connection;
    connection.fd = aSocket;
    Hold(std::move(connection), requestTimeoutSeconds);
    return true;
  }

  void Hold(Connection aConnection, double aSeconds) {
    aConnection.deadline = SteadyClock::now() + std::chrono::milliseconds(static_cast<long long>(aSeconds * 1000));
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        incoming.push_back(std::move(aConnection));
        aConnection.fd = -1;
      }
    }
    if (aConnection.fd >= 0) CloseSocket(aConnection.fd);
    Wake();
  }

  void Wake() {
    if (wakePipe[1] >= 0) {
      char byte = 1;
      (void)::write(wakePipe[1], &byte, 1);
    }
  }

  // Reads every held connection; a request is handed on when whole, refused when it breaks the
  // limits, and dropped with 408 when the whole of it has not arrived in time.
  void ReadLoop() {
    std::vector<Connection> held;
    std::vector<pollfd> polled;
    char chunk[16384];
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        for (auto& c : incoming) {
          if (held.size() >= kMaxHeldConnections) {
            CloseSocket(c.fd);
          } else {
            held.push_back(std::move(c));
          }
        }
        incoming.clear();
      }
      // A connection handed back with the next request already in its buffer.
      for (std::size_t i = 0; i < held.size();) i = Advance(held, i) ? i : i + 1;
      auto now = SteadyClock::now();
      int timeoutMs = 1000;
      for (auto& c : held)
        timeoutMs = std::min<int>(
            timeoutMs,
            static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1)));
      polled.assign(1, pollfd{wakePipe[0], POLLIN, 0});
      for (auto& c : held) polled.push_back(pollfd{c.fd, POLLIN, 0});
      if (::poll(polled.data(), polled.size(), timeoutMs) < 0 && errno != EINTR) break;
      if (polled[0].revents & POLLIN)
        while (::read(wakePipe[0], chunk, sizeof chunk) > 0) {
        }
      now = SteadyClock::now();
      // Walk backwards so that removing one leaves the indexes of the others' poll entries valid.
      for (std::size_t i = held.size(); i-- > 0;) {
        auto& c = held[i];
        bool closed = false;
        if (polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
          for (;;) {
            ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
              if (!c.started) {
                c.started = true;
                c.deadline = now + std::chrono::milliseconds(static_cast<long long>(requestTimeoutSeconds * 1000));
              }
              c.buffer.append(chunk, static_cast<std::size_t>(n));
              if (c.buffer.size() > kMaxHeaderBytes + kMaxPayloadBytes) break;
              continue;
            }
            if (n < 0 && errno == EINTR) continue;
            closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
          }
        }
        // A client may send its request and then close its side: what it sent is still answered.
        if (Advance(held, i)) continue;
        if (closed) {
          CloseSocket(c.fd);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        if (now >= c.deadline) {
          if (c.started) SendWithoutWaiting(c.fd, Refusal(408, "Request Timeout"));
          CloseSocket(c.fd);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    }
    for (auto& c : held) CloseSocket(c.fd);
  }

  // Frames connection aIndex's buffer; true when it left the held list (handed on or refused).
  bool Advance(std::vector<Connection>& aHeld, std::size_t aIndex) {
    auto& c = aHeld[aIndex];
    if (c.buffer.empty()) return false;
    if (!c.started) {
      c.started = true;
      c.deadline = SteadyClock::now() + std::chrono::milliseconds(static_cast<long long>(requestTimeoutSeconds * 1000));
    }
    Frame frame = FrameRequest(c.buffer, kMaxPayloadBytes);
    if (frame.state == Frame::State::Incomplete) {
      if (frame.headersDone && frame.expectsContinue && !c.continueSent) {
        SendWithoutWaiting(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        c.continueSent = true;
      }
      return false;
    }
    if (frame.state == Frame::State::Refused) {
      SendWithoutWaiting(c.fd, Refusal(frame.status, frame.reason));
      CloseSocket(c.fd);
    } else {
      std::lock_guard lock(mutex);
      whole.push_back(std::move(c));
      workReady.notify_one();
    }
    aHeld.erase(aHeld.begin() + static_cast<std::ptrdiff_t>(aIndex));
    return true;
  }

  void WorkLoop() {
    for (;;) {
      Connection c;
      {
        std::unique_lock lock(mutex);
        workReady.wait(lock, [this] { return stopping || !whole.empty(); });
        if (stopping) return;
        c = std::move(whole.front());
        whole.pop_front();
      }
      Frame frame = FrameRequest(c.buffer, kMaxPayloadBytes);
      std::string request = c.buffer.substr(0, frame.size);
      c.buffer.erase(0, frame.size);
      BufferedSocketStream stream(c.fd, request);
      bool lastOne = ++c.served >= kMaxRequestsPerConnection;
      bool connectionClosed = false;
      bool answered = process_request(stream, lastOne, connectionClosed, nullptr);
      if (!answered || connectionClosed || lastOne) {
        CloseSocket(c.fd);
        continue;
      }
      c.started = false;
      c.continueSent = false;
      Hold(std::move(c), keepAliveSeconds);
    }
  }

  std::mutex mutex;
  std::condition_variable workReady;
  bool stopping = false;
  std::deque<Connection> incoming;  // accepted or handed back, for the reading thread
  std::deque<Connection> whole;     // requests read whole, for the workers
  std::thread reader;
  std::vector<std::thread> workers;
  int wakePipe[2] = {-1, -1};
};

struct BackendServer::Impl {
  BackendStore& store;
  BackendService& service;
  GuardedServer server;
  std::thread thread;
  int listenSocket = -1;
  Impl(BackendStore& aStore, BackendService& aService) : store(aStore), service(aService) {}
};

namespace {
// The content file for a key, or none when the key reaches it through a symbolic link (which
// could lead anywhere on the machine) or it is not a regular file.
std::optional<std::filesystem::path> ContentFile(const std::string& aFolder, const std::string& aKey) {
  std::error_code error;
  std::filesystem::path path(aFolder);
  if (aFolder.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return {};
  for (auto& part : std::filesystem::path(aKey)) {
    path /= part;
    auto status = std::filesystem::symlink_status(path, error);
    if (error || std::filesystem::is_symlink(status)) return {};
  }
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return {};
  return path;
}

// Answers with the file at aKey below aFolder, streamed in pieces so that a large bundle is never held
// whole in memory; 404 when there is no such regular file or the key reaches it through a link.
void ServeContentFile(const std::string& aFolder, const std::string& aKey, httplib::Response& aResponse) {
  std::error_code error;
  auto path = ContentFile(aFolder, aKey);
  auto size = path ? std::filesystem::file_size(*path, error) : 0;
  auto file = path ? std::make_shared<std::ifstream>(*path, std::ios::binary) : nullptr;
  if (!path || error || !*file) {
    aResponse.status = 404;
    aResponse.set_content("Not found.", "text/plain");
    return;
  }
  aResponse.set_content_provider(
      static_cast<size_t>(size), ContentType(aKey),
      [file](size_t aOffset, size_t aLength, httplib::DataSink& aSink) {
        char buffer[64 * 1024];
        file->seekg(static_cast<std::streamoff>(aOffset));
        size_t want = std::min(aLength, sizeof buffer);
        file->read(buffer, static_cast<std::streamsize>(want));
        std::streamsize got = file->gcount();
        if (got <= 0) return false;
        return aSink.write(buffer, static_cast<size_t>(got));
      });
}
}  // namespace

BackendServer::BackendServer(BackendStore& aStore, BackendService& aService)
    : impl(std::make_unique<Impl>(aStore, aService)) {
  auto& server = impl->server;
  server.set_socket_options([this](socket_t aSocket) {
    httplib::default_socket_options(aSocket);
    impl->listenSocket = static_cast<int>(aSocket);
  });
  server.set_payload_max_length(kMaxPayloadBytes);
  // Answers go out as headers then body: without this each one waits out the client's delayed ACK
  // (accepted sockets take the option from the listening one).
  server.set_tcp_nodelay(true);
  server.set_write_timeout(kWriteTimeoutMs / 1000, 0);
  server.Post(R"(/Client/([A-Za-z]+))", [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    std::string base = aRequest.has_header("Host") ? "http://" + aRequest.get_header_value("Host") : url();
    auto answer = impl->service.Handle(aRequest.matches[1], aRequest.get_header_value("X-Authorization"),
                                       aRequest.body, base, aRequest.remote_addr);
    aResponse.status = answer.httpStatus;
    aResponse.set_content(answer.body, "application/json");
  });
  server.Get(R"(/content/(.+))", [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    std::string key = NormalizeContentKey(aRequest.matches[1]);
    std::int64_t expires = 0;
    try {
      expires = std::stoll(aRequest.get_param_value("expires"));
    } catch (...) {
      expires = 0;
    }
    if (key.empty() || !impl->store.VerifyContent(key, expires, aRequest.get_param_value("sig"))) {
      aResponse.status = 403;
      aResponse.set_content("This address is not valid or has expired.", "text/plain");
      return;
    }
    ServeContentFile(impl->store.ContentFolder(), key, aResponse);
  });
  server.Get(R"(/files/(.+))", [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    std::string key = NormalizeContentKey(aRequest.matches[1]);
    if (!plainContent || key.empty()) {
      aResponse.status = 404;
      aResponse.set_content("Not found.", "text/plain");
      return;
    }
    ServeContentFile(impl->store.ContentFolder(), key, aResponse);
  });
}

BackendServer::~BackendServer() { Stop(); }

bool BackendServer::Start(int aPort, const std::string& aHost, int aThreads) {
  host = aHost;
  impl->server.requestTimeoutSeconds = requestTimeoutSeconds;
  boundPort = aPort == 0 ? impl->server.bind_to_any_port(aHost) : (impl->server.bind_to_port(aHost, aPort) ? aPort : -1);
  if (boundPort <= 0) {
    engine::Log::Error("[Backend Server] - Cannot listen on " + aHost + ":" + std::to_string(aPort) + ".");
    boundPort = 0;
    return false;
  }
  // The packaged library listens with a backlog of 5, which drops connection attempts under a burst
  // of clients; they then wait a whole TCP retransmission (a second or more). Listening again on the
  // bound socket raises the backlog.
  if (impl->listenSocket >= 0) ::listen(impl->listenSocket, 512);
  impl->server.StartWorkers(aThreads);
  impl->thread = std::thread([this] { impl->server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void BackendServer::Stop() {
  impl->server.stop();
  if (impl->thread.joinable()) impl->thread.join();
  impl->server.StopWorkers();
}

std::string BackendServer::url() const { return "http://" + host + ":" + std::to_string(boundPort); }

}  // namespace services::backend
