#include "services/backend/backend_store.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "engine/log.h"
#include "services/backend/backend_crypto.h"
#include "services/backend/sqlite_statement.h"

namespace services::backend {

namespace {
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS players(id TEXT PRIMARY KEY, display_name TEXT, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS identities(provider INTEGER NOT NULL, key_digest TEXT NOT NULL,
  player_id TEXT NOT NULL REFERENCES players(id), PRIMARY KEY(provider, key_digest));
CREATE INDEX IF NOT EXISTS identities_by_player ON identities(player_id, provider);
CREATE TABLE IF NOT EXISTS credentials(username TEXT PRIMARY KEY COLLATE NOCASE,
  player_id TEXT NOT NULL UNIQUE REFERENCES players(id), salt BLOB NOT NULL, hash BLOB NOT NULL,
  iterations INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(ticket_digest TEXT PRIMARY KEY, player_id TEXT NOT NULL REFERENCES players(id),
  expires_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions(expires_ms);
CREATE TABLE IF NOT EXISTS user_data(player_id TEXT NOT NULL REFERENCES players(id), key TEXT NOT NULL,
  value TEXT NOT NULL, permission INTEGER NOT NULL, updated_ms INTEGER NOT NULL, PRIMARY KEY(player_id, key));
CREATE TABLE IF NOT EXISTS title_data(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS player_events(id INTEGER PRIMARY KEY AUTOINCREMENT, player_id TEXT NOT NULL,
  name TEXT NOT NULL, body TEXT NOT NULL, time_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS player_events_by_player ON player_events(player_id);
CREATE TABLE IF NOT EXISTS push_tokens(player_id TEXT PRIMARY KEY REFERENCES players(id), token TEXT NOT NULL,
  updated_ms INTEGER NOT NULL);
)sql";

std::string Upper(std::string aText) {
  std::transform(aText.begin(), aText.end(), aText.begin(), [](unsigned char c) { return std::toupper(c); });
  return aText;
}

// Runs a group of statements as one transaction; rolls back when the body answers false.
template <typename F>
bool InTransaction(sqlite3* aDb, F aBody) {
  if (sqlite3_exec(aDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  if (!aBody()) {
    sqlite3_exec(aDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return sqlite3_exec(aDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}
}  // namespace

struct BackendStore::Impl {
  std::mutex mutex;
  sqlite3* db = nullptr;
  ~Impl() { sqlite3_close(db); }
};

BackendStore::BackendStore() : impl(std::make_unique<Impl>()) {
  clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

BackendStore::~BackendStore() = default;

bool BackendStore::Open(const std::string& aPath) {
  std::lock_guard lock(impl->mutex);
  databasePath = aPath;
  std::string error;
  impl->db = OpenDatabase(aPath, error);
  if (!impl->db || !ExecScript(impl->db, kSchema, error)) {
    engine::Log::Error("[Backend Store] - Cannot open the database " + aPath + ": " + error);
    sqlite3_close(impl->db);
    impl->db = nullptr;
    return false;
  }
  SqliteStatement read(impl->db, "SELECT value FROM meta WHERE key = 'secret'");
  if (read.Step()) {
    secret = read.Text(0);
  } else {
    secret = crypto::RandomHex(32);
    SqliteStatement write(impl->db, "INSERT INTO meta(key, value) VALUES('secret', ?1)");
    if (secret.empty() || !write.Bind(1, secret).Run()) {
      engine::Log::Error("[Backend Store] - Cannot set up the database " + aPath + ".");
      return false;
    }
  }
  return true;
}

std::string BackendStore::IdentityDigest(IdentityProvider aProvider, const std::string& aExternalId) const {
  return crypto::HmacSha256Hex(secret, std::to_string(static_cast<int>(aProvider)) + ":" + aExternalId);
}

std::string BackendStore::CreatePlayer() {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return {};
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string id = Upper(crypto::RandomHex(8));
    SqliteStatement insert(impl->db, "INSERT INTO players(id, created_ms) VALUES(?1, ?2)");
    if (!id.empty() && insert.Bind(1, id).Bind(2, NowMs()).Run()) return id;
  }
  return {};
}

bool BackendStore::PlayerExists(const std::string& aPlayerId) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return false;
  SqliteStatement q(impl->db, "SELECT 1 FROM players WHERE id = ?1");
  return q.Bind(1, aPlayerId).Step();
}

std::optional<std::string> BackendStore::FindIdentity(IdentityProvider aProvider, const std::string& aExternalId) {
  auto digest = IdentityDigest(aProvider, aExternalId);
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return std::nullopt;
  SqliteStatement q(impl->db, "SELECT player_id FROM identities WHERE provider = ?1 AND key_digest = ?2");
  q.Bind(1, static_cast<int>(aProvider)).Bind(2, digest);
  if (!q.Step()) return std::nullopt;
  return q.Text(0);
}

BackendStore::LinkOutcome BackendStore::LinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider,
                                                     const std::string& aExternalId, bool aForce,
                                                     bool aOnePerAccount) {
  auto digest = IdentityDigest(aProvider, aExternalId);
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return LinkOutcome::Failed;
  LinkOutcome outcome = LinkOutcome::Linked;
  bool ok = InTransaction(impl->db, [&] {
    SqliteStatement owner(impl->db, "SELECT player_id FROM identities WHERE provider = ?1 AND key_digest = ?2");
    owner.Bind(1, static_cast<int>(aProvider)).Bind(2, digest);
    std::optional<std::string> holder;
    if (owner.Step()) holder = owner.Text(0);
    if (holder == aPlayerId) {
      outcome = LinkOutcome::AlreadyLinkedHere;
      return true;
    }
    if (holder && !aForce) {
      outcome = LinkOutcome::ClaimedByOther;
      return false;
    }
    if (aOnePerAccount) {
      SqliteStatement other(impl->db, "SELECT 1 FROM identities WHERE player_id = ?1 AND provider = ?2");
      if (other.Bind(1, aPlayerId).Bind(2, static_cast<int>(aProvider)).Step()) {
        if (!aForce) {
          outcome = LinkOutcome::AccountHasOther;
          return false;
        }
        SqliteStatement drop(impl->db, "DELETE FROM identities WHERE player_id = ?1 AND provider = ?2");
        if (!drop.Bind(1, aPlayerId).Bind(2, static_cast<int>(aProvider)).Run()) return false;
      }
    }
    SqliteStatement put(impl->db,
                        "INSERT INTO identities(provider, key_digest, player_id) VALUES(?1, ?2, ?3) "
                        "ON CONFLICT(provider, key_digest) DO UPDATE SET player_id = excluded.player_id");
    return put.Bind(1, static_cast<int>(aProvider)).Bind(2, digest).Bind(3, aPlayerId).Run();
  });
  if (!ok && (outcome == LinkOutcome::Linked || outcome == LinkOutcome::AlreadyLinkedHere)) return LinkOutcome::Failed;
  return outcome;
}

bool BackendStore::UnlinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider,
                                  const std::string& aExternalId) {
  std::string digest = aExternalId.empty() ? std::string() : IdentityDigest(aProvider, aExternalId);
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return false;
  SqliteStatement drop(impl->db,
                       "DELETE FROM identities WHERE player_id = ?1 AND provider = ?2 AND (?3 = '' OR key_digest = ?3)");
  if (!drop.Bind(1, aPlayerId).Bind(2, static_cast<int>(aProvider)).Bind(3, digest).Run()) return false;
  return sqlite3_changes(impl->db) > 0;
}

std::vector<IdentityProvider> BackendStore::LinkedProviders(const std::string& aPlayerId) {
  std::vector<IdentityProvider> out;
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return out;
  SqliteStatement q(impl->db, "SELECT DISTINCT provider FROM identities WHERE player_id = ?1 ORDER BY provider");
  q.Bind(1, aPlayerId);
  while (q.Step()) out.push_back(static_cast<IdentityProvider>(q.Int(0)));
  SqliteStatement named(impl->db, "SELECT 1 FROM credentials WHERE player_id = ?1");
  if (named.Bind(1, aPlayerId).Step()) out.insert(out.begin(), IdentityProvider::PlayFab);
  return out;
}

std::optional<std::string> BackendStore::DisplayName(const std::string& aPlayerId) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return std::nullopt;
  SqliteStatement q(impl->db, "SELECT display_name FROM players WHERE id = ?1");
  if (!q.Bind(1, aPlayerId).Step() || q.IsNull(0)) return std::nullopt;
  return q.Text(0);
}

void BackendStore::SetDisplayName(const std::string& aPlayerId, const std::string& aName) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return;
  SqliteStatement q(impl->db, "UPDATE players SET display_name = ?2 WHERE id = ?1");
  q.Bind(1, aPlayerId).Bind(2, aName).Run();
}

std::optional<std::string> BackendStore::RegisterUsername(const std::string& aUsername, const std::string& aPassword) {
  auto salt = crypto::RandomBytes(16);
  int iterations = passwordIterations;
  auto hash = crypto::Pbkdf2(aPassword, salt, iterations);
  if (salt.empty() || hash.empty()) return std::nullopt;
  std::string id = CreatePlayer();
  if (id.empty()) return std::nullopt;
  std::lock_guard lock(impl->mutex);
  SqliteStatement insert(impl->db,
                         "INSERT INTO credentials(username, player_id, salt, hash, iterations) VALUES(?1,?2,?3,?4,?5)");
  insert.Bind(1, aUsername).Bind(2, id).BindBlob(3, salt).BindBlob(4, hash).Bind(5, iterations);
  if (!insert.Run()) {
    SqliteStatement drop(impl->db, "DELETE FROM players WHERE id = ?1");
    drop.Bind(1, id).Run();
    return std::nullopt;
  }
  SqliteStatement name(impl->db, "UPDATE players SET display_name = ?2 WHERE id = ?1");
  name.Bind(1, id).Bind(2, aUsername).Run();
  return id;
}

std::optional<std::string> BackendStore::CheckPassword(const std::string& aUsername, const std::string& aPassword) {
  std::string player;
  std::vector<unsigned char> salt, hash;
  int iterations = 0;
  {
    std::lock_guard lock(impl->mutex);
    if (!impl->db) return std::nullopt;
    SqliteStatement q(impl->db, "SELECT player_id, salt, hash, iterations FROM credentials WHERE username = ?1");
    if (q.Bind(1, aUsername).Step()) {
      player = q.Text(0);
      salt = q.Blob(1);
      hash = q.Blob(2);
      iterations = static_cast<int>(q.Int(3));
    }
  }
  // An unknown name costs the same hashing as a wrong password, so names cannot be probed by timing.
  if (player.empty()) {
    crypto::Pbkdf2(aPassword, std::vector<unsigned char>(16, 0), passwordIterations);
    return std::nullopt;
  }
  if (!crypto::ConstantTimeEquals(crypto::Pbkdf2(aPassword, salt, iterations), hash)) return std::nullopt;
  return player;
}

std::string BackendStore::CreateSession(const std::string& aPlayerId) {
  std::string ticket = aPlayerId + "-" + crypto::RandomHex(32);
  std::lock_guard lock(impl->mutex);
  if (!impl->db || ticket.size() < 64) return {};
  auto now = NowMs();
  SqliteStatement purge(impl->db, "DELETE FROM sessions WHERE expires_ms <= ?1");
  purge.Bind(1, now).Run();
  SqliteStatement insert(impl->db, "INSERT INTO sessions(ticket_digest, player_id, expires_ms) VALUES(?1, ?2, ?3)");
  insert.Bind(1, crypto::Sha256Hex(ticket)).Bind(2, aPlayerId);
  insert.Bind(3, now + static_cast<std::int64_t>(ticketLifetimeSeconds) * 1000);
  return insert.Run() ? ticket : std::string();
}

std::optional<std::string> BackendStore::SessionPlayer(const std::string& aTicket) {
  if (aTicket.empty()) return std::nullopt;
  auto digest = crypto::Sha256Hex(aTicket);
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return std::nullopt;
  SqliteStatement q(impl->db, "SELECT player_id FROM sessions WHERE ticket_digest = ?1 AND expires_ms > ?2");
  if (!q.Bind(1, digest).Bind(2, NowMs()).Step()) return std::nullopt;
  return q.Text(0);
}

UserDataMap BackendStore::GetUserData(const std::string& aPlayerId, const std::vector<std::string>& aKeys) {
  UserDataMap out;
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return out;
  SqliteStatement q(impl->db, "SELECT key, value, permission, updated_ms FROM user_data WHERE player_id = ?1");
  q.Bind(1, aPlayerId);
  while (q.Step()) {
    std::string key = q.Text(0);
    if (!aKeys.empty() && std::find(aKeys.begin(), aKeys.end(), key) == aKeys.end()) continue;
    out[key] = UserDataRecord{q.Text(1), q.Int(2) == 1 ? UserDataPermission::Public : UserDataPermission::Private,
                              q.Int(3)};
  }
  return out;
}

bool BackendStore::UpdateUserData(const std::string& aPlayerId, const std::map<std::string, std::string>& aData,
                                  UserDataPermission aPermission) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return false;
  auto now = NowMs();
  return InTransaction(impl->db, [&] {
    for (auto& [key, value] : aData) {
      SqliteStatement put(impl->db,
                          "INSERT INTO user_data(player_id, key, value, permission, updated_ms) VALUES(?1,?2,?3,?4,?5) "
                          "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value, "
                          "permission = excluded.permission, updated_ms = excluded.updated_ms");
      put.Bind(1, aPlayerId).Bind(2, key).Bind(3, value).Bind(4, aPermission == UserDataPermission::Public ? 1 : 0);
      if (!put.Bind(5, now).Run()) return false;
    }
    return true;
  });
}

std::map<std::string, std::string> BackendStore::GetTitleData(const std::vector<std::string>& aKeys) {
  std::map<std::string, std::string> out;
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return out;
  SqliteStatement q(impl->db, "SELECT key, value FROM title_data");
  while (q.Step()) {
    std::string key = q.Text(0);
    if (aKeys.empty() || std::find(aKeys.begin(), aKeys.end(), key) != aKeys.end()) out[key] = q.Text(1);
  }
  return out;
}

bool BackendStore::SetTitleData(const std::string& aKey, const std::string& aValue) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return false;
  SqliteStatement put(impl->db,
                      "INSERT INTO title_data(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  return put.Bind(1, aKey).Bind(2, aValue).Run();
}

std::int64_t BackendStore::AppendEvent(const std::string& aPlayerId, const std::string& aName,
                                       const std::string& aBodyJson) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return 0;
  SqliteStatement put(impl->db, "INSERT INTO player_events(player_id, name, body, time_ms) VALUES(?1,?2,?3,?4)");
  if (!put.Bind(1, aPlayerId).Bind(2, aName).Bind(3, aBodyJson).Bind(4, NowMs()).Run()) return 0;
  return sqlite3_last_insert_rowid(impl->db);
}

std::int64_t BackendStore::EventCount(const std::string& aPlayerId) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return 0;
  SqliteStatement q(impl->db, "SELECT COUNT(*) FROM player_events WHERE player_id = ?1");
  return q.Bind(1, aPlayerId).Step() ? q.Int(0) : 0;
}

bool BackendStore::SetPushToken(const std::string& aPlayerId, const std::string& aToken) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return false;
  SqliteStatement put(impl->db,
                      "INSERT INTO push_tokens(player_id, token, updated_ms) VALUES(?1,?2,?3) ON CONFLICT(player_id) "
                      "DO UPDATE SET token = excluded.token, updated_ms = excluded.updated_ms");
  return put.Bind(1, aPlayerId).Bind(2, aToken).Bind(3, NowMs()).Run();
}

std::optional<std::string> BackendStore::PushToken(const std::string& aPlayerId) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return std::nullopt;
  SqliteStatement q(impl->db, "SELECT token FROM push_tokens WHERE player_id = ?1");
  if (!q.Bind(1, aPlayerId).Step()) return std::nullopt;
  return q.Text(0);
}

std::string BackendStore::Meta(const std::string& aKey) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return {};
  SqliteStatement q(impl->db, "SELECT value FROM meta WHERE key = ?1");
  return q.Bind(1, aKey).Step() ? q.Text(0) : std::string();
}

std::string BackendStore::ContentFolder() { return Meta("content_folder"); }

bool BackendStore::SetContentFolder(const std::string& aFolder) {
  std::lock_guard lock(impl->mutex);
  if (!impl->db) return false;
  SqliteStatement put(impl->db,
                      "INSERT INTO meta(key, value) VALUES('content_folder', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  return put.Bind(1, aFolder).Run();
}

std::string BackendStore::SignContent(const std::string& aKey, std::int64_t aExpiresMs) {
  return crypto::HmacSha256Hex(secret, "content\n" + aKey + "\n" + std::to_string(aExpiresMs));
}

bool BackendStore::VerifyContent(const std::string& aKey, std::int64_t aExpiresMs, const std::string& aSignature) {
  return aExpiresMs > NowMs() && crypto::ConstantTimeEquals(SignContent(aKey, aExpiresMs), aSignature);
}

}  // namespace services::backend
