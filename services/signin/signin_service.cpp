/*
 * Issues expiring sign-in codes and exchanges them for an identity, giving the store only each
 * code's SHA-256, so both methods must hash alike.
 */
#include "services/signin/signin_service.h"

#include <chrono>

#include "services/backend/backend_crypto.h"
#include "services/backend/backend_store.h"

namespace services::signin {
namespace crypto = services::backend::crypto;

SignInService::SignInService(services::backend::BackendStore& aStore) : store(aStore) {
  clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

std::string SignInService::IssueCode(const std::string& aGoogleId, const std::string& aDisplayName) {
  if (aGoogleId.empty()) return {};
  std::string code = "4/" + crypto::RandomHex(24);
  // The prefix takes 2 characters, so fewer than 8 random ones, including none, means no code is
  // issued.
  if (code.size() < 10) return {};
  auto expires = clock() + static_cast<std::int64_t>(codeLifetimeSeconds) * 1000;
  return store.PutSignInCode(crypto::Sha256Hex(code), {aGoogleId, aDisplayName, expires}) ? code : std::string();
}

std::optional<SignInService::GoogleIdentity> SignInService::RedeemCode(const std::string& aCode) {
  if (aCode.empty()) return std::nullopt;
  auto taken = store.TakeSignInCode(crypto::Sha256Hex(aCode));
  // Unknown and expired codes look the same to the caller, and a code expires at the very
  // millisecond stored.
  if (!taken || taken->expiresMs <= clock()) return std::nullopt;
  return GoogleIdentity{taken->googleId, taken->displayName};
}

}  // namespace services::signin
