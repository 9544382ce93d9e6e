#include "services/backend/backend_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/log.h"
#include "services/backend/backend_service.h"
#include "services/backend/backend_store.h"
#include "services/backend/content_publishing.h"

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

// Answers with the file at aKey below aFolder, streamed in pieces so that a large bundle is never held
// whole in memory; 404 when there is no such regular file.
void ServeContentFile(const std::string& aFolder, const std::string& aKey, httplib::Response& aResponse) {
  std::error_code error;
  std::string path = aFolder + "/" + aKey;
  auto size = std::filesystem::file_size(path, error);
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (aFolder.empty() || error || !std::filesystem::is_regular_file(path, error) || !*file) {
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
