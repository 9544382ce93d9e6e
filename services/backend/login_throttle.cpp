#include "services/backend/login_throttle.h"

#include <cctype>

namespace services::backend {
namespace {
// Drops the attempts that fell out of the window; true when none is left.
bool Expire(std::deque<std::int64_t>& aTimes, std::int64_t aOldestMs) {
  while (!aTimes.empty() && aTimes.front() < aOldestMs) aTimes.pop_front();
  return aTimes.empty();
}
// User names are matched without regard to case, so their counts are too.
std::string NameKey(const std::string& aName) {
  std::string key = aName;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}
}  // namespace

void LoginThrottle::Prune(Attempts& aAttempts, std::int64_t aNowMs) {
  std::int64_t oldest = aNowMs - static_cast<std::int64_t>(windowSeconds) * 1000;
  for (auto it = aAttempts.begin(); it != aAttempts.end();) it = Expire(it->second, oldest) ? aAttempts.erase(it) : ++it;
}

bool LoginThrottle::TryBegin(const std::string& aName, const std::string& aAddress, std::int64_t aNowMs) {
  std::lock_guard lock(mutex);
  std::int64_t oldest = aNowMs - static_cast<std::int64_t>(windowSeconds) * 1000;
  // Names that stopped trying are forgotten now and then, so the tables stay as small as the
  // window allows.
  if (aNowMs - lastPruneMs > static_cast<std::int64_t>(windowSeconds) * 1000) {
    Prune(byName, aNowMs);
    Prune(byAddress, aNowMs);
    lastPruneMs = aNowMs;
  }
  auto& name = byName[NameKey(aName)];
  Expire(name, oldest);
  if (name.size() >= static_cast<std::size_t>(maxAttemptsPerName)) return false;
  if (!aAddress.empty()) {
    auto& address = byAddress[aAddress];
    Expire(address, oldest);
    if (address.size() >= static_cast<std::size_t>(maxAttemptsPerAddress)) return false;
    address.push_back(aNowMs);
  }
  name.push_back(aNowMs);
  return true;
}

void LoginThrottle::Succeeded(const std::string& aName, const std::string& aAddress) {
  std::lock_guard lock(mutex);
  byName.erase(NameKey(aName));
  if (aAddress.empty()) return;
  auto it = byAddress.find(aAddress);
  if (it == byAddress.end() || it->second.empty()) return;
  it->second.pop_back();
  if (it->second.empty()) byAddress.erase(it);
}

}  // namespace services::backend
