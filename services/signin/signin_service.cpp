#include "services/signin/signin_service.h"

#include <chrono>
#include <mutex>

#include "engine/log.h"
#include "services/backend/backend_crypto.h"
#include "services/backend/sqlite_statement.h"

namespace services::signin {
using services::backend::SqliteStatement;
namespace crypto = services::backend::crypto;

struct SignInService::Impl {
  std::mutex mutex;
  sqlite3* db = nullptr;
  ~Impl() { sqlite3_close(db); }
};

SignInService::SignInService() : impl(std::make_unique<Impl>()) {
  clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

SignInService::~SignInService() = default;

bool SignInService::Open(const std::string& aDatabasePath) {
  std::lock_guard lock(impl->mutex);
  std::string error;
  impl->db = services::backend::OpenDatabase(aDatabasePath, error);
  if (!impl->db ||
      !services::backend::ExecScript(impl->db,
                                     "CREATE TABLE IF NOT EXISTS signin_codes(code_hash TEXT PRIMARY KEY, "
                                     "google_id TEXT NOT NULL, display_name TEXT NOT NULL, expires_ms INTEGER NOT NULL);"
                                     "CREATE INDEX IF NOT EXISTS signin_codes_by_expiry ON signin_codes(expires_ms);",
                                     error)) {
    engine::Log::Error("[Sign In Service] - Cannot open " + aDatabasePath + ": " + error);
    return false;
  }
  return true;
}

std::string SignInService::IssueCode(const std::string& aGoogleId, const std::string& aDisplayName) {
  if (aGoogleId.empty()) return {};
  std::string code = "4/" + crypto::RandomHex(24);
  std::lock_guard lock(impl->mutex);
  if (!impl->db || code.size() < 10) return {};
  auto now = clock();
  SqliteStatement purge(impl->db, "DELETE FROM signin_codes WHERE expires_ms <= ?1");
  purge.Bind(1, now).Run();
  SqliteStatement insert(impl->db, "INSERT INTO signin_codes(code_hash, google_id, display_name, expires_ms) VALUES(?1,?2,?3,?4)");
  insert.Bind(1, crypto::Sha256Hex(code)).Bind(2, aGoogleId).Bind(3, aDisplayName);
  insert.Bind(4, now + static_cast<std::int64_t>(codeLifetimeSeconds) * 1000);
  return insert.Run() ? code : std::string();
}

std::optional<SignInService::GoogleIdentity> SignInService::RedeemCode(const std::string& aCode) {
  if (aCode.empty()) return std::nullopt;
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return std::nullopt;
  // Deleting and returning in one statement makes a code usable once even under concurrent redeems.
  SqliteStatement take(impl->db,
                       "DELETE FROM signin_codes WHERE code_hash = ?1 RETURNING google_id, display_name, expires_ms");
  take.Bind(1, crypto::Sha256Hex(aCode));
  if (!take.Step()) return std::nullopt;
  GoogleIdentity identity{take.Text(0), take.Text(1)};
  if (take.Int(2) <= clock()) return std::nullopt;
  return identity;
}

}  // namespace services::signin
