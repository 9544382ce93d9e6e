// pomzee-backend: the game back-end's server, and its administration.
//   pomzee-backend --db FILE [--port N] [--host ADDR] [--content-dir DIR] [--set-title-data KEY=VALUE]...
//                  [--signin-stand-in on|off]
// Title data and the content folder are stored in the database. With --set-title-data or
// --content-dir alone the command stores them and exits; with --port it then serves.
// The Google sign-in stand-in (IssueGoogleServerAuthCode) is on when serving loopback only, unless
// told otherwise: on a reachable address it would let anyone claim any Google identity.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "services/backend/backend_server.h"
#include "services/backend/embedded_backend.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

const char* kUsage =
    "usage: pomzee-backend --db FILE [--port N] [--host ADDR] [--content-dir DIR] "
    "[--set-title-data KEY=VALUE]... [--signin-stand-in on|off]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string database = "pomzee-backend.sqlite";
  std::string host = "127.0.0.1";
  std::string contentDir;
  int port = -1;
  std::string signInStandIn;
  std::vector<std::pair<std::string, std::string>> titleData;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--db") {
      database = value();
    } else if (arg == "--port") {
      port = std::atoi(value().c_str());
    } else if (arg == "--host") {
      host = value();
    } else if (arg == "--content-dir") {
      contentDir = value();
    } else if (arg == "--signin-stand-in") {
      signInStandIn = value();
      if (signInStandIn != "on" && signInStandIn != "off") return Usage();
    } else if (arg == "--set-title-data") {
      std::string pair = value();
      auto eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) return Usage();
      titleData.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    } else {
      return Usage();
    }
  }
  if (database.empty()) return Usage();
  auto backend = services::backend::EmbeddedBackend::Open(database);
  if (!backend) return 1;
  for (auto& [key, value] : titleData) {
    if (!backend->store().SetTitleData(key, value)) {
      std::cerr << "Cannot store title data '" << key << "'.\n";
      return 1;
    }
    std::cout << "Title data '" << key << "' set.\n";
  }
  if (!contentDir.empty()) {
    std::error_code error;
    auto folder = std::filesystem::absolute(contentDir, error).lexically_normal().string();
    if (error || !std::filesystem::is_directory(folder)) {
      std::cerr << "Content folder '" << contentDir << "' does not exist.\n";
      return 1;
    }
    backend->store().SetContentFolder(folder);
    std::cout << "Content folder set to " << folder << ".\n";
  }
  if (port < 0) {
    if (!titleData.empty() || !contentDir.empty()) return 0;
    port = 8080;
  }
  bool loopback = host == "127.0.0.1" || host == "localhost" || host == "::1";
  backend->service().signInStandInEnabled = signInStandIn.empty() ? loopback : signInStandIn == "on";
  services::backend::BackendServer server(backend->store(), backend->service());
  if (!server.Start(port, host)) return 1;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::cout << "pomzee-backend serving " << server.url() << " from " << database << " (sign-in stand-in "
            << (backend->service().signInStandInEnabled ? "on" : "off") << ")" << std::endl;
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  return 0;
}
