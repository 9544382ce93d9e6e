// pomzee-backend in a process of its own, as the tests that need the real server start it: on a
// free loopback port ("--port 0"), with the address it prints on its first serving line. The
// process is stopped (SIGTERM, then SIGKILL after five seconds) when the object goes away.
// Used from the test's main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_backend {

// The built pomzee-backend executable.
std::string BackendBinary();

class BackendProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;    // after "--port 0", e.g. {"--db", FILE, "--content-dir", DIR}
    std::vector<std::string> environment;  // "KEY=VALUE" entries added to this process's environment
    std::string logPath;                   // the server's error output is appended here; empty: discarded
    double startSeconds = 20;              // how long to wait for the serving line
  };

  // Starts the server and waits until it serves; on failure url stays empty (with a log line).
  // Variables starting "POMZEE_BACKEND_" in this process's environment are not passed on, so a
  // developer's own settings never reach a test's server; give them in aOptions.environment.
  explicit BackendProcess(Options aOptions);
  // The usual case: a server over the SQLite file aDatabase, with further arguments.
  explicit BackendProcess(const std::string& aDatabase, std::vector<std::string> aArguments = {});
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  // True while the process has not exited.
  bool Running() const;
  // Stops the server now (as the destructor does); url stays as it was.
  void Stop();

  pid_t pid = -1;
  std::string url;  // "http://127.0.0.1:PORT"; empty when the server did not start
  std::string startOutput;  // what it printed before serving (administration lines and the serving line)

 private:
  int output = -1;
};

// One administration run of pomzee-backend (no --port): its exit code and what it printed on its
// standard output and error together.
struct AdministrationRun {
  int exitCode = -1;
  std::string output;
};
AdministrationRun RunBackendAdministration(const std::vector<std::string>& aArguments,
                                           const std::vector<std::string>& aEnvironment = {});

}  // namespace test_backend
