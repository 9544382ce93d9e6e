#include "services/backend/backend_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "engine/log.h"
#include "services/backend/backend_service.h"
#include "services/backend/backend_store.h"

namespace services::backend {

struct BackendServer::Impl {
  BackendStore& store;
  BackendService& service;
  httplib::Server server;
  std::thread thread;
  int listenSocket = -1;
  Impl(BackendStore& aStore, BackendService& aService) : store(aStore), service(aService) {}
};

namespace {
std::string ContentType(const std::string& aKey) {
  auto dot = aKey.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : aKey.substr(dot + 1);
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  return "application/octet-stream";
}
}  // namespace

BackendServer::BackendServer(BackendStore& aStore, BackendService& aService)
    : impl(std::make_unique<Impl>(aStore, aService)) {
  auto& server = impl->server;
  server.set_socket_options([this](socket_t aSocket) {
    httplib::default_socket_options(aSocket);
    impl->listenSocket = static_cast<int>(aSocket);
  });
  server.set_payload_max_length(4 * 1024 * 1024);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.Post(R"(/Client/([A-Za-z]+))", [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    std::string base = aRequest.has_header("Host") ? "http://" + aRequest.get_header_value("Host") : url();
    auto answer = impl->service.Handle(aRequest.matches[1], aRequest.get_header_value("X-Authorization"),
                                       aRequest.body, base);
    aResponse.status = answer.httpStatus;
    aResponse.set_content(answer.body, "application/json");
  });
  server.Get(R"(/content/(.+))", [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    std::string key = aRequest.matches[1];
    std::int64_t expires = 0;
    try {
      expires = std::stoll(aRequest.get_param_value("expires"));
    } catch (...) {
      expires = 0;
    }
    if (!BackendService::IsSafeContentKey(key) ||
        !impl->store.VerifyContent(key, expires, aRequest.get_param_value("sig"))) {
      aResponse.status = 403;
      aResponse.set_content("This address is not valid or has expired.", "text/plain");
      return;
    }
    std::string folder = impl->store.ContentFolder();
    std::ifstream file(folder + "/" + key, std::ios::binary);
    if (folder.empty() || !file) {
      aResponse.status = 404;
      aResponse.set_content("Not found.", "text/plain");
      return;
    }
    std::ostringstream data;
    data << file.rdbuf();
    aResponse.set_content(data.str(), ContentType(key));
  });
}

BackendServer::~BackendServer() { Stop(); }

bool BackendServer::Start(int aPort, const std::string& aHost, int aThreads) {
  host = aHost;
  impl->server.new_task_queue = [aThreads] { return new httplib::ThreadPool(static_cast<size_t>(aThreads)); };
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
  impl->thread = std::thread([this] { impl->server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void BackendServer::Stop() {
  impl->server.stop();
  if (impl->thread.joinable()) impl->thread.join();
}

std::string BackendServer::url() const { return "http://" + host + ":" + std::to_string(boundPort); }

}  // namespace services::backend
