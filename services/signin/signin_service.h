// Stand-in for the Google sign-in service: it issues one-time server authorisation codes bound to a
// Google identity, and redeems them exactly once for the back-end. Codes expire after a few minutes
// and are kept hashed in the back-end's store, so a copy of the database cannot be replayed, and a
// code issued by one back-end instance is redeemed by any other over the same database.
// Thread-safe (the store locks itself).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace services::backend {
class BackendStore;
}

namespace services::signin {

class SignInService {
 public:
  explicit SignInService(services::backend::BackendStore& aStore);

  struct GoogleIdentity {
    std::string googleId;
    std::string displayName;
  };

  // A fresh code for the identity (empty when the identity is empty or the store failed).
  std::string IssueCode(const std::string& aGoogleId, const std::string& aDisplayName);
  // The identity a code stands for; the code is used up. None when unknown, used or expired.
  std::optional<GoogleIdentity> RedeemCode(const std::string& aCode);

  int codeLifetimeSeconds = 300;
  // Milliseconds since the Unix epoch; tests move it.
  std::function<std::int64_t()> clock;

 private:
  services::backend::BackendStore& store;
};

}  // namespace services::signin
