// A throwaway PostgreSQL server for the back-end tests: started through scripts/pg-throwaway.sh
// the first time a test of the process asks for it (initdb and pg_ctl in a temporary folder, on a
// free loopback port, as an unprivileged user when the tests run as root), and stopped when the
// process ends. Each test takes a database of its own.
//
// Tests skip (with the reason) only when the machine has no PostgreSQL server binaries; a server
// that is installed but does not start fails them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace backend_test {

class PostgresCluster {
 public:
  // The process's cluster, started on first use; null when it is unavailable (see Unavailable()).
  static PostgresCluster* Get();
  // Why Get() answered null; empty when it did not.
  static const std::string& Unavailable();
  // True when Get() answered null because no server binaries are installed.
  static bool BinariesMissing();

  // The address of a new, empty database (with its password).
  std::string NewDatabase();
  // Restarts the server (fast shutdown, same port); false when it did not come back.
  bool Restart();
  // Every byte the server has stored (data files and write-ahead log), to check what sits in the clear.
  std::string StoredBytes() const;
  // Runs one statement on a database; the first column of each row, or an error text in aError.
  std::vector<std::string> Query(const std::string& aDatabase, const std::string& aSql, std::string* aError = nullptr);

  const std::string& folder() const { return clusterFolder; }

  ~PostgresCluster();

 private:
  friend class PostgresClusterStarter;
  PostgresCluster(std::string aFolder, std::string aAdminAddress)
      : clusterFolder(std::move(aFolder)), adminAddress(std::move(aAdminAddress)) {}
  std::string clusterFolder;
  std::string adminAddress;
  int databases = 0;
};

}  // namespace backend_test

// In a test body or SetUp: declares aName as the cluster; skips when no server is installed, fails
// when one is installed but did not start.
#define POMZEE_REQUIRE_POSTGRES(aName)                                                               \
  auto* aName = ::backend_test::PostgresCluster::Get();                                              \
  if (!aName) {                                                                                      \
    if (::backend_test::PostgresCluster::BinariesMissing())                                          \
      GTEST_SKIP() << "PostgreSQL server binaries are not installed (apt-get install postgresql): " \
                   << ::backend_test::PostgresCluster::Unavailable();                                \
    FAIL() << "the throwaway PostgreSQL server did not start: " << ::backend_test::PostgresCluster::Unavailable(); \
  }
