// pomzee-backend: the game back-end's server, and its administration.
//   pomzee-backend --db FILE|postgresql://… [--port N] [--host ADDR] [--content-dir DIR]
//                  [--set-title-data KEY=VALUE]... [--signin-stand-in on|off]
//                  [--db-connections N] [--content-secret-file FILE] [--content-base-url URL]
//                  [--plain-content on|off] [--put-content KEY=FILE]... [--file-quota-bytes N]
//                  [--file-part-bytes N]
// --db FILE keeps everything in one SQLite file (one machine). --db postgresql://… keeps it on a
// PostgreSQL server: any number of instances can then serve the same players, since none keeps
// state of its own (sessions live in the database; content addresses are signed). Without --db the
// address comes from the environment variable POMZEE_BACKEND_DB: a password in a command line can
// be read by every user of the machine, one in the environment cannot (libpq's PGPASSFILE and
// PGPASSWORD work as well).
// Content addresses are signed with the secret in --content-secret-file or in the environment
// variable POMZEE_BACKEND_CONTENT_SECRET (the same for every instance, and for any front server that
// checks them); without either, with a random secret kept in the database.
// --content-dir publishes a folder the content builder wrote: it becomes the content storage (signed
// addresses under /content/) and, unless --plain-content off, a plain static folder under /files/;
// the title data its "title_data.json" names (the current release folder) is stored with it.
// --set-title-data KEY=@FILE takes the value from a file (the marketing messages, say:
// --set-title-data marketingMessages=@messages.json); the messages are read as the app reads them
// and refused when the app could not show them, with a line for each message it would leave out.
// --put-content KEY=FILE publishes a file into the content storage (after --content-dir), e.g. a
// message's picture: --put-content Marketing/new_series.png=new_series.png.
// Title data and the content folder are stored in the database. With --set-title-data or
// --content-dir alone the command stores them and exits; with --port it then serves (port 0: any
// free port, printed on the first line).
// --file-quota-bytes sets what each player may keep as files (the cloud copy of movies and dolls;
// 200 MiB unless told), --file-part-bytes the largest part one upload or download request moves.
// The Google sign-in stand-in (IssueGoogleServerAuthCode) is on when serving loopback only, unless
// told otherwise: on a reachable address it would let anyone claim any Google identity.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "services/backend/backend_server.h"
#include "services/backend/content_publishing.h"
#include "services/backend/embedded_backend.h"
#include "online/marketing_messages.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

const char* kUsage =
    "usage: pomzee-backend --db FILE|postgresql://... [--port N] [--host ADDR] [--content-dir DIR] "
    "[--set-title-data KEY=VALUE]... [--signin-stand-in on|off] [--db-connections N] "
    "[--content-secret-file FILE] [--content-base-url URL] [--plain-content on|off] [--put-content KEY=FILE]... "
    "[--file-quota-bytes N] [--file-part-bytes N]\n"
    "  --set-title-data KEY=@FILE reads the value from FILE\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// The first line of the file, without its line end; empty when it cannot be read.
std::string ReadSecretFile(const std::string& aPath) {
  std::ifstream file(aPath);
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}
// A title-data value kept in a file, read whole; none (with a line saying why) when it cannot be read
// or is bigger than title data is meant to be.
std::optional<std::string> ReadValueFile(const std::string& aPath) {
  constexpr std::int64_t kMaxValueBytes = 1 << 20;
  if (aPath.empty() || !engine::Files::Exists(aPath)) {
    std::cerr << "Cannot read the title-data file '" << aPath << "'.\n";
    return std::nullopt;
  }
  if (engine::Files::FileSize(aPath) > kMaxValueBytes) {
    std::cerr << "The title-data file '" << aPath << "' is bigger than " << kMaxValueBytes << " bytes.\n";
    return std::nullopt;
  }
  auto text = engine::Files::ReadText(aPath);
  if (!text) std::cerr << "Cannot read the title-data file '" << aPath << "'.\n";
  return text;
}

// The marketing messages as the app will read them: refused when unreadable; each message the app
// would leave out, and each picture the content storage does not hold, is named.
bool CheckMarketingMessages(const std::string& aValue, const std::string& aContentFolder) {
  std::vector<std::string> problems;
  // The reader's own log lines would repeat the problems printed below.
  engine::Log::SetStderrEnabled(false);
  auto payload = MarketingMessagePayload::FromJson(aValue, &problems);
  engine::Log::SetStderrEnabled(true);
  if (!payload) {
    std::cerr << "The marketingMessages value is refused: " << (problems.empty() ? "unreadable" : problems.front()) << "\n";
    return false;
  }
  for (const auto& problem : problems) std::cerr << "Warning: " << problem << "\n";
  for (const auto& message : payload->messages) {
    if (!message.textByLanguageCode.count("en"))
      std::cerr << "Warning: message '" << message.id << "' has no English text, which players of other languages fall back to.\n";
    if (aContentFolder.empty() || !engine::Files::Exists(engine::Files::Join(aContentFolder, message.ImageContentKey())))
      std::cerr << "Warning: the picture " << message.ImageContentKey() << " of message '" << message.id
                << "' is not in the content storage; publish it with --put-content " << message.ImageContentKey() << "=FILE.\n";
  }
  std::cout << payload->messages.size() << " marketing message(s) to show.\n";
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::string database;
  std::string host = "127.0.0.1";
  std::string contentDir;
  int port = -1;
  std::string signInStandIn;
  std::string secretFile;
  std::string contentBaseUrl;
  std::string plainContent = "on";
  services::backend::BackendStore::OpenOptions options;
  std::vector<std::pair<std::string, std::string>> titleData;
  std::vector<std::pair<std::string, std::string>> contentFiles;
  long long fileQuotaBytes = -1, filePartBytes = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--db") {
      database = value();
      if (database.empty()) return Usage();
    } else if (arg == "--port") {
      port = std::atoi(value().c_str());
    } else if (arg == "--host") {
      host = value();
    } else if (arg == "--content-dir") {
      contentDir = value();
    } else if (arg == "--signin-stand-in") {
      signInStandIn = value();
      if (signInStandIn != "on" && signInStandIn != "off") return Usage();
    } else if (arg == "--db-connections") {
      options.connections = std::atoi(value().c_str());
      if (options.connections < 1 || options.connections > 256) return Usage();
    } else if (arg == "--content-secret-file") {
      secretFile = value();
      if (secretFile.empty()) return Usage();
    } else if (arg == "--content-base-url") {
      contentBaseUrl = value();
      while (!contentBaseUrl.empty() && contentBaseUrl.back() == '/') contentBaseUrl.pop_back();
      if (contentBaseUrl.empty()) return Usage();
    } else if (arg == "--plain-content") {
      plainContent = value();
      if (plainContent != "on" && plainContent != "off") return Usage();
    } else if (arg == "--file-quota-bytes") {
      fileQuotaBytes = std::atoll(value().c_str());
      if (fileQuotaBytes < 0) return Usage();
    } else if (arg == "--file-part-bytes") {
      filePartBytes = std::atoll(value().c_str());
      if (filePartBytes < 1 || filePartBytes > (2 << 20)) return Usage();
    } else if (arg == "--set-title-data") {
      std::string pair = value();
      auto eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) return Usage();
      std::string key = pair.substr(0, eq), text = pair.substr(eq + 1);
      if (!text.empty() && text.front() == '@') {
        auto read = ReadValueFile(text.substr(1));
        if (!read) return 1;
        text = *read;
      }
      titleData.emplace_back(key, text);
    } else if (arg == "--put-content") {
      std::string pair = value();
      auto eq = pair.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size()) return Usage();
      contentFiles.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    } else {
      return Usage();
    }
  }
  bool databaseOnCommandLine = !database.empty();
  if (database.empty()) {
    const char* fromEnvironment = std::getenv("POMZEE_BACKEND_DB");
    database = fromEnvironment && *fromEnvironment ? fromEnvironment : "pomzee-backend.sqlite";
  }
  if (databaseOnCommandLine && services::backend::BackendStore::RedactedAddress(database) != database)
    std::cerr << "Warning: the database password is on the command line, where every user of this machine can read "
                 "it; pass the address in POMZEE_BACKEND_DB instead.\n";
  std::string contentSecret;
  if (!secretFile.empty()) {
    contentSecret = ReadSecretFile(secretFile);
    if (contentSecret.size() < 16) {
      std::cerr << "The content secret file '" << secretFile << "' is unreadable or holds fewer than 16 characters.\n";
      return 1;
    }
  } else if (const char* fromEnvironment = std::getenv("POMZEE_BACKEND_CONTENT_SECRET")) {
    contentSecret = fromEnvironment;
    if (contentSecret.size() < 16) {
      std::cerr << "POMZEE_BACKEND_CONTENT_SECRET holds fewer than 16 characters.\n";
      return 1;
    }
  }
  auto backend = services::backend::EmbeddedBackend::Open(database, options);
  if (!backend) return 1;
  if (!contentSecret.empty()) backend->store().SetContentSecret(contentSecret);
  backend->service().contentBaseUrl = contentBaseUrl;
  if (fileQuotaBytes >= 0) backend->store().fileQuotaBytes = fileQuotaBytes;
  if (filePartBytes > 0) backend->store().maxFilePartBytes = filePartBytes;
  if (!contentDir.empty()) {
    std::error_code error;
    auto folder = std::filesystem::absolute(contentDir, error).lexically_normal().string();
    if (error || !std::filesystem::is_directory(folder)) {
      std::cerr << "Content folder '" << contentDir << "' does not exist.\n";
      return 1;
    }
    if (!services::backend::PublishContentFolder(backend->store(), folder)) {
      std::cerr << "Content folder '" << folder << "' cannot be published.\n";
      return 1;
    }
    std::cout << "Content folder set to " << folder << ".\n";
  }
  for (auto& [key, file] : contentFiles) {
    std::string error;
    if (!services::backend::PutContentFile(backend->store(), key, file, error)) {
      std::cerr << "Cannot publish '" << key << "': " << error << ".\n";
      return 1;
    }
    std::cout << "Content '" << key << "' published.\n";
  }
  for (auto& [key, value] : titleData) {
    if (key == "marketingMessages" && !CheckMarketingMessages(value, backend->store().ContentFolder())) return 1;
    if (!backend->store().SetTitleData(key, value)) {
      std::cerr << "Cannot store title data '" << key << "'.\n";
      return 1;
    }
    std::cout << "Title data '" << key << "' set.\n";
  }
  if (port < 0) {
    if (!titleData.empty() || !contentDir.empty() || !contentFiles.empty()) return 0;
    port = 8080;
  }
  bool loopback = host == "127.0.0.1" || host == "localhost" || host == "::1";
  backend->service().signInStandInEnabled = signInStandIn.empty() ? loopback : signInStandIn == "on";
  services::backend::BackendServer server(backend->store(), backend->service());
  server.plainContent = plainContent == "on";
  if (!server.Start(port, host)) return 1;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::cout << "pomzee-backend serving " << server.url() << " from " << backend->store().location() << " (sign-in stand-in "
            << (backend->service().signInStandInEnabled ? "on" : "off") << ")" << std::endl;
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  return 0;
}
