// Stand-in for the Google sign-in service: it issues one-time server authorisation codes bound to a
// Google identity, and redeems them exactly once for the back-end. Codes expire after a few minutes
// and are kept hashed, so a copy of the database cannot be replayed.
// Thread-safe (one mutex around its own SQLite connection).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace services::signin {

class SignInService {
 public:
  struct GoogleIdentity {
    std::string googleId;
    std::string displayName;
  };

  SignInService();
  ~SignInService();
  // Opens (creating) its table in the database file; false with a log line when it cannot.
  bool Open(const std::string& aDatabasePath);

  // A fresh code for the identity (empty when the identity is empty or the store failed).
  std::string IssueCode(const std::string& aGoogleId, const std::string& aDisplayName);
  // The identity a code stands for; the code is used up. None when unknown, used or expired.
  std::optional<GoogleIdentity> RedeemCode(const std::string& aCode);

  int codeLifetimeSeconds = 300;
  // Milliseconds since the Unix epoch; tests move it.
  std::function<std::int64_t()> clock;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace services::signin
