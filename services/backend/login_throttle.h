// Limits password login attempts, which cost a deliberately slow hash each: per user name (so a
// password cannot be guessed) and per network address (so one client cannot keep the server's
// processors busy). An attempt counts from when it starts, so parallel attempts count too; a
// successful login takes its own attempt back and clears the name. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace services::backend {

class LoginThrottle {
 public:
  int maxAttemptsPerName = 5;
  int maxAttemptsPerAddress = 20;
  int windowSeconds = 300;

  // Starts an attempt; false (and nothing counted) while the name or the address has had too many
  // attempts within the window. An empty address is not limited by address (in-process callers).
  bool TryBegin(const std::string& aName, const std::string& aAddress, std::int64_t aNowMs);
  // The attempt started with TryBegin succeeded.
  void Succeeded(const std::string& aName, const std::string& aAddress);

 private:
  using Attempts = std::unordered_map<std::string, std::deque<std::int64_t>>;
  void Prune(Attempts& aAttempts, std::int64_t aNowMs);

  std::mutex mutex;
  Attempts byName;
  Attempts byAddress;
  std::int64_t lastPruneMs = 0;
};

}  // namespace services::backend
