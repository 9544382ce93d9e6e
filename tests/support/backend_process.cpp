/*
 * Starts the pomzee-backend binary as a child process and gathers what it prints through a pipe.
 * Spawn does the launching for both uses: BackendProcess keeps a server alive and reads the pipe
 * only until the serving line names its address, while RunBackendAdministration reads to the end
 * and collects the exit code. In both, the parent closes its copy of the pipe's write end right
 * after spawning, because end-of-file arrives only once no process holds that end.
 */
#include "support/backend_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/log.h"

extern char** environ;

namespace test_backend {
namespace {

// This process's environment without POMZEE_BACKEND_* entries, plus aAdded.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& aAdded) {
  std::vector<std::string> environment(aAdded);
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "POMZEE_BACKEND_", 15) != 0) environment.emplace_back(*entry);
  return environment;
}

// The array ends in the null pointer that posix_spawn expects of argv and envp. It points into
// aStrings, which must stay alive and unchanged while the array is in use.
std::vector<char*> Pointers(std::vector<std::string>& aStrings) {
  std::vector<char*> pointers;
  for (auto& text : aStrings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns the binary with stdout on aStdout and stderr on aStderr (or /dev/null when aStderr is
// -1 and aStderrPath empty); -1 when it cannot be started.
pid_t Spawn(std::vector<std::string> aArguments, std::vector<std::string> aEnvironment, int aStdout, int aClose,
            int aStderr, const std::string& aStderrPath) {
  std::string binary = BackendBinary();
  // By convention argv[0] is the program itself, so the caller's arguments start at argv[1].
  aArguments.insert(aArguments.begin(), binary);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, aStdout, STDOUT_FILENO);
  // The child has no use for the pipe's read end; holding it would hide from the child that the
  // parent stopped reading.
  if (aClose >= 0) posix_spawn_file_actions_addclose(&actions, aClose);
  if (aStderr >= 0)
    posix_spawn_file_actions_adddup2(&actions, aStderr, STDERR_FILENO);
  else if (!aStderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, aStderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto argv = Pointers(aArguments);
  auto envp = Pointers(aEnvironment);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, not -1 with errno, so anything but 0 is a
  // failure.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

std::string BackendBinary() { return std::string(POMZEE_BINARY_DIR) + "/pomzee-backend"; }

BackendProcess::BackendProcess(const std::string& aDatabase, std::vector<std::string> aArguments)
    : BackendProcess([&] {
        // Only the arguments are filled in: the log path stays empty, so error output is
        // discarded, and the wait keeps its default of 20 seconds.
        Options options;
        options.arguments = {"--db", aDatabase};
        options.arguments.insert(options.arguments.end(), aArguments.begin(), aArguments.end());
        return options;
      }()) {}

BackendProcess::BackendProcess(Options aOptions) {
  int out[2];
  if (pipe(out) != 0) {
    engine::Log::Error("BackendProcess: no pipe for the server's output");
    // pid and output are still -1 here, so Running() is false and the destructor has nothing to
    // stop or close.
    return;
  }
  std::vector<std::string> arguments{"--port", "0"};
  arguments.insert(arguments.end(), aOptions.arguments.begin(), aOptions.arguments.end());
  pid = Spawn(arguments, ChildEnvironment(aOptions.environment), out[1], out[0], -1, aOptions.logPath);
  close(out[1]);
  output = out[0];
  // "pomzee-backend serving http://127.0.0.1:PORT from … (sign-in stand-in on)", after any
  // administration lines.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(aOptions.startSeconds));
  // The newline is required too, since a read may end in the middle of the line and cut the port
  // short.
  auto named = [&] {
    auto at = startOutput.find("serving http://");
    return at != std::string::npos && startOutput.find('\n', at) != std::string::npos;
  };
  while (pid > 0 && !named() && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{output, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop's checks, so the deadline is overrun
    // by about 200 ms at most.
    if (poll(&wait, 1, 200) <= 0) continue;
    char buffer[256];
    auto got = read(output, buffer, sizeof buffer);
    // End-of-file means the server has closed its output, usually by exiting, so waiting out the
    // deadline would gain nothing.
    if (got <= 0) break;
    startOutput.append(buffer, static_cast<std::size_t>(got));
  }
  if (named()) {
    auto at = startOutput.find("serving http://") + 8;
    url = startOutput.substr(at, startOutput.find(' ', at) - at);
  } else {
    engine::Log::Error("BackendProcess: pomzee-backend did not start serving; it printed: " + startOutput);
  }
}

BackendProcess::~BackendProcess() {
  Stop();
  if (output >= 0) close(output);
}

// With WNOHANG, waitpid gives 0 only while the child still runs. Its pid on exit, or -1 once it
// has been reaped, both count as not running.
bool BackendProcess::Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

void BackendProcess::Stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  bool exited = false;
  // 100 polls 50 ms apart make the five seconds of grace. The successful waitpid also reaps the
  // child, so no zombie is left.
  for (int i = 0; i < 100 && !exited; ++i) {
    exited = waitpid(pid, &status, WNOHANG) != 0;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Makes a second Stop(), such as the destructor's after an explicit one, return at once.
  pid = -1;
}

AdministrationRun RunBackendAdministration(const std::vector<std::string>& aArguments,
                                           const std::vector<std::string>& aEnvironment) {
  AdministrationRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  // Output and error share one pipe, so the text keeps the order in which it was written.
  pid_t pid = Spawn(aArguments, ChildEnvironment(aEnvironment), out[1], out[0], out[1], "");
  close(out[1]);
  char buffer[512];
  ssize_t got = 0;
  while (pid > 0 && (got = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  if (pid <= 0) return run;
  int status = 0;
  // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  // A run ended by a signal has no exit code and reports -1, as does one that never started.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace test_backend
