#include "services/backend/backend_store.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "engine/log.h"
#include "services/backend/backend_crypto.h"
#include "services/backend/store_backends.h"

namespace services::backend {

namespace {
thread_local std::uint64_t threadFailures = 0;

bool StartsWith(const std::string& aText, const char* aPrefix) { return aText.rfind(aPrefix, 0) == 0; }
}  // namespace

bool BackendStore::IsPostgresAddress(const std::string& aDatabase) {
  return StartsWith(aDatabase, "postgresql://") || StartsWith(aDatabase, "postgres://");
}

std::string BackendStore::RedactedAddress(const std::string& aDatabase) {
  if (!IsPostgresAddress(aDatabase)) return aDatabase;
  // postgresql://user:password@host…: the password sits between the first ':' after the scheme and '@'.
  auto scheme = aDatabase.find("://") + 3;
  auto at = aDatabase.find('@', scheme);
  auto colon = aDatabase.find(':', scheme);
  std::string out = aDatabase;
  if (at != std::string::npos && colon != std::string::npos && colon < at)
    out = aDatabase.substr(0, colon + 1) + "***" + aDatabase.substr(at);
  // A password may also come as a parameter.
  auto password = out.find("password=");
  if (password != std::string::npos) {
    auto end = out.find('&', password);
    out = out.substr(0, password + 9) + "***" + (end == std::string::npos ? std::string() : out.substr(end));
  }
  return out;
}

std::unique_ptr<BackendStore> BackendStore::Open(const std::string& aDatabase, const OpenOptions& aOptions) {
  if (aDatabase.empty()) {
    engine::Log::Error("[Backend Store] - No database was named.");
    return nullptr;
  }
  std::unique_ptr<BackendStore> store =
      IsPostgresAddress(aDatabase) ? MakePostgresStore(aDatabase, aOptions) : MakeSqliteStore(aDatabase);
  std::string error;
  if (!store || !store->Setup(error) || !store->ReadSecrets()) {
    engine::Log::Error("[Backend Store] - Cannot open the database " + RedactedAddress(aDatabase) + ": " +
                       (error.empty() ? std::string("its secrets could not be read or stored") : error));
    return nullptr;
  }
  return store;
}

BackendStore::BackendStore() {
  clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

BackendStore::~BackendStore() = default;

std::uint64_t BackendStore::ThreadFailures() { return threadFailures; }

void BackendStore::NoteFailure(const std::string& aWhat) {
  ++threadFailures;
  engine::Log::Error("[Backend Store] - " + aWhat);
}

bool BackendStore::ReadSecrets() {
  // Whichever instance comes first stores the secret; every other one reads that one.
  secret = MetaOrInsert("secret", crypto::RandomHex(32));
  if (contentSecret.empty()) contentSecret = secret;
  return !secret.empty();
}

void BackendStore::SetContentSecret(const std::string& aSecret) { contentSecret = aSecret.empty() ? secret : aSecret; }

std::string BackendStore::NewPlayerId() {
  std::string id = crypto::RandomHex(8);
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
  return id;
}

std::string BackendStore::IdentityDigest(IdentityProvider aProvider, const std::string& aExternalId) const {
  return crypto::HmacSha256Hex(secret, std::to_string(static_cast<int>(aProvider)) + ":" + aExternalId);
}

std::string BackendStore::CreatePlayer() {
  // A clash of 64 random bits is not expected; the retries only cover it in principle.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string id = NewPlayerId();
    if (!id.empty() && InsertPlayer(id)) return id;
  }
  return {};
}

std::optional<std::string> BackendStore::FindIdentity(IdentityProvider aProvider, const std::string& aExternalId) {
  return IdentityOwner(static_cast<int>(aProvider), IdentityDigest(aProvider, aExternalId));
}

BackendStore::LinkOutcome BackendStore::LinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider,
                                                     const std::string& aExternalId, bool aForce,
                                                     bool aOnePerAccount) {
  return LinkDigest(aPlayerId, static_cast<int>(aProvider), IdentityDigest(aProvider, aExternalId), aForce,
                    aOnePerAccount);
}

bool BackendStore::UnlinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider,
                                  const std::string& aExternalId) {
  return UnlinkDigest(aPlayerId, static_cast<int>(aProvider),
                      aExternalId.empty() ? std::string() : IdentityDigest(aProvider, aExternalId));
}

BackendStore::IdentityLogin BackendStore::LoginWithIdentity(IdentityProvider aProvider, const std::string& aExternalId,
                                                            bool aCreate, const std::string& aDisplayName) {
  std::string newId = aCreate ? NewPlayerId() : std::string();
  if (aCreate && newId.empty()) return {};
  return LoginDigest(static_cast<int>(aProvider), IdentityDigest(aProvider, aExternalId), aCreate, newId,
                     aDisplayName);
}

std::optional<std::string> BackendStore::RegisterUsername(const std::string& aUsername, const std::string& aPassword) {
  Credentials credentials;
  credentials.salt = crypto::RandomBytes(16);
  credentials.iterations = passwordIterations;
  credentials.hash = crypto::Pbkdf2(aPassword, credentials.salt, credentials.iterations);
  if (credentials.salt.empty() || credentials.hash.empty()) return std::nullopt;
  std::string id = NewPlayerId();
  if (id.empty() || !InsertCredentials(id, aUsername, credentials)) return std::nullopt;
  return id;
}

std::optional<std::string> BackendStore::CheckPassword(const std::string& aUsername, const std::string& aPassword) {
  auto found = FindCredentials(aUsername);
  // An unknown name costs the same hashing as a wrong password, so names cannot be probed by timing.
  if (!found) {
    crypto::Pbkdf2(aPassword, std::vector<unsigned char>(16, 0), passwordIterations);
    return std::nullopt;
  }
  if (!crypto::ConstantTimeEquals(crypto::Pbkdf2(aPassword, found->salt, found->iterations), found->hash))
    return std::nullopt;
  return found->playerId;
}

std::string BackendStore::CreateSession(const std::string& aPlayerId) {
  std::string ticket = aPlayerId + "-" + crypto::RandomHex(32);
  if (ticket.size() < 64) return {};
  auto expires = NowMs() + static_cast<std::int64_t>(ticketLifetimeSeconds) * 1000;
  return InsertSession(crypto::Sha256Hex(ticket), aPlayerId, expires) ? ticket : std::string();
}

std::optional<std::string> BackendStore::SessionPlayer(const std::string& aTicket) {
  if (aTicket.empty()) return std::nullopt;
  return SessionOwner(crypto::Sha256Hex(aTicket));
}

std::string BackendStore::SignContent(const std::string& aKey, std::int64_t aExpiresMs) const {
  return crypto::HmacSha256Hex(contentSecret, "content\n" + aKey + "\n" + std::to_string(aExpiresMs));
}

bool BackendStore::VerifyContent(const std::string& aKey, std::int64_t aExpiresMs, const std::string& aSignature) const {
  return !contentSecret.empty() && aExpiresMs > NowMs() &&
         crypto::ConstantTimeEquals(SignContent(aKey, aExpiresMs), aSignature);
}

}  // namespace services::backend
