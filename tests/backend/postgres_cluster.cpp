/*
 * Drives a shell script that starts, restarts and stops a PostgreSQL server, and talks to that
 * server through libpq. The first call to Get, Unavailable or BinariesMissing runs the start, and
 * its outcome, good or bad, is kept for the rest of the process. The script's output supplies the
 * admin address, from which NewDatabase derives the address of each test database. The server is
 * stopped when the kept cluster is destroyed at normal process exit.
 */
#include "backend/postgres_cluster.h"

#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace backend_test {
namespace {

const std::string kScript = std::string(POMZEE_SOURCE_DIR) + "/scripts/pg-throwaway.sh";

// Outcome of the one start attempt: either the cluster is set, or the reason says why not.
struct Started {
  std::unique_ptr<PostgresCluster> cluster;
  std::string reason;
  bool binariesMissing = false;
};

// Runs a command; its standard output and error together, and its exit status.
std::string Run(const std::string& aCommand, int& aStatus) {
  std::string output;
  // The command goes through a shell, which is why callers put paths in single quotes.
  FILE* pipe = popen((aCommand + " 2>&1").c_str(), "r");
  if (!pipe) {
    aStatus = -1;
    return "cannot run " + aCommand;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int raw = pclose(pipe);
  // A command killed by a signal has no exit status; -1 keeps it apart from 0 and from the 3 that
  // Start looks for.
  aStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// Replaces what follows the last slash: an address ending in /postgres with the name test_42_1
// ends in /test_42_1. The admin address must therefore end in its database name.
std::string DatabaseAddress(const std::string& aAdmin, const std::string& aName) {
  return aAdmin.substr(0, aAdmin.rfind('/') + 1) + aName;
}

}  // namespace

class PostgresClusterStarter {
 public:
  static Started& State() {
    // A function-local static is initialised once, even when threads race for it. A failed start
    // is remembered too and not tried again.
    static Started started = Start();
    return started;
  }

 private:
  static Started Start() {
    Started out;
    std::error_code error;
    // The process id in the folder name keeps test processes running side by side apart.
    std::string folder = (std::filesystem::temp_directory_path(error) /
                          ("pomzee-pg.test-" + std::to_string(getpid())))
                             .string();
    int status = 0;
    std::string output = Run("bash '" + kScript + "' start '" + folder + "' --owner " + std::to_string(getpid()), status);
    std::string address;
    // The output mixes messages with the address, so the last match is taken, through to the end
    // of the text; the line end is trimmed below.
    auto at = output.rfind("postgresql://");
    if (at != std::string::npos) {
      address = output.substr(at);
      while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    }
    if (status != 0 || address.empty()) {
      out.reason = output.empty() ? "the start script failed" : output;
      // Exit status 3 is taken to mean missing binaries, which makes tests skip; other failures
      // make them fail.
      out.binariesMissing = status == 3;
      return out;
    }
    // The constructor is private and the friendship covers this class only, so std::make_unique
    // could not call it.
    out.cluster.reset(new PostgresCluster(folder, address));
    return out;
  }
};

PostgresCluster* PostgresCluster::Get() { return PostgresClusterStarter::State().cluster.get(); }
const std::string& PostgresCluster::Unavailable() { return PostgresClusterStarter::State().reason; }
bool PostgresCluster::BinariesMissing() { return PostgresClusterStarter::State().binariesMissing; }

PostgresCluster::~PostgresCluster() {
  if (clusterFolder.empty()) return;
  int status = 0;
  Run("bash '" + kScript + "' stop '" + clusterFolder + "'", status);
}

std::string PostgresCluster::NewDatabase() {
  static std::mutex mutex;
  // Guards the counter, so two threads cannot get the same name. The first database of process 42
  // is test_42_1.
  std::lock_guard lock(mutex);
  std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++databases);
  std::string error;
  Query(adminAddress, "CREATE DATABASE " + name, &error);
  if (!error.empty()) {
    ADD_FAILURE() << "cannot create a test database: " << error;
    return {};
  }
  return DatabaseAddress(adminAddress, name);
}

bool PostgresCluster::Restart() {
  int status = 0;
  std::string output = Run("bash '" + kScript + "' restart '" + clusterFolder + "'", status);
  if (status != 0) ADD_FAILURE() << "restart failed: " << output;
  return status == 0;
}

std::string PostgresCluster::StoredBytes() const {
  std::string bytes;
  std::error_code error;
  // The server may remove files during the walk, so the error_code forms are used instead of
  // throwing ones. An unreadable entry is skipped, but a failed step to the next entry ends the
  // walk.
  for (auto it = std::filesystem::recursive_directory_iterator(clusterFolder + "/data", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream file(it->path(), std::ios::binary);
    auto size = static_cast<std::size_t>(it->file_size(error));
    if (error) continue;
    auto at = bytes.size();
    bytes.resize(at + size);
    file.read(bytes.data() + at, static_cast<std::streamsize>(size));
    // Cuts the buffer to what was really read: if 8192 bytes were reserved and 8000 came, the 192
    // zero bytes are dropped.
    bytes.resize(at + static_cast<std::size_t>(file.gcount()));
  }
  return bytes;
}

std::vector<std::string> PostgresCluster::Query(const std::string& aDatabase, const std::string& aSql,
                                                std::string* aError) {
  std::vector<std::string> rows;
  PGconn* connection = PQconnectdb(aDatabase.c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    if (aError) *aError = PQerrorMessage(connection);
    // libpq requires PQfinish even when the connection failed; the error text is copied first
    // because it belongs to the connection.
    PQfinish(connection);
    return rows;
  }
  PGresult* result = PQexec(connection, aSql.c_str());
  auto status = PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    if (aError) *aError = PQresultErrorMessage(result);
  } else {
    // A statement without a result set has zero rows and skips the loop. A NULL value arrives as
    // an empty string. On success aError is left untouched, so callers pass in an empty one.
    for (int i = 0; i < PQntuples(result); ++i) rows.emplace_back(PQgetvalue(result, i, 0));
  }
  PQclear(result);
  PQfinish(connection);
  return rows;
}

}  // namespace backend_test
