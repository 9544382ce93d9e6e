// The back-end's store in one SQLite file: one connection behind one mutex, writes in IMMEDIATE
// transactions (so a read-then-write step cannot interleave with another writer).
#include <algorithm>
#include <mutex>

#include "engine/log.h"
#include "services/backend/sqlite_statement.h"
#include "services/backend/store_backends.h"

namespace services::backend {

namespace {
// Each entry brings the schema from the version before it to its own; applied in order at start.
// Version 1 is written with IF NOT EXISTS so that files made before versions were kept take it too.
const char* const kMigrations[] = {
    R"sql(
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
CREATE TABLE IF NOT EXISTS signin_codes(code_hash TEXT PRIMARY KEY, google_id TEXT NOT NULL,
  display_name TEXT NOT NULL, expires_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS signin_codes_by_expiry ON signin_codes(expires_ms);
)sql",
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

class SqliteBackendStore final : public BackendStore {
 public:
  explicit SqliteBackendStore(std::string aPath) : path(std::move(aPath)) { databaseLocation = path; }
  ~SqliteBackendStore() override { sqlite3_close(db); }

  bool PlayerExists(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT 1 FROM players WHERE id = ?1");
    return Checked(q.Bind(1, aPlayerId).Step(), q);
  }

  std::vector<IdentityProvider> LinkedProviders(const std::string& aPlayerId) override {
    std::vector<IdentityProvider> out;
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT DISTINCT provider FROM identities WHERE player_id = ?1 ORDER BY provider");
    q.Bind(1, aPlayerId);
    while (q.Step()) out.push_back(static_cast<IdentityProvider>(q.Int(0)));
    Checked(false, q);
    SqliteStatement named(db, "SELECT 1 FROM credentials WHERE player_id = ?1");
    if (Checked(named.Bind(1, aPlayerId).Step(), named)) out.insert(out.begin(), IdentityProvider::PlayFab);
    return out;
  }

  std::optional<std::string> DisplayName(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT display_name FROM players WHERE id = ?1");
    if (!Checked(q.Bind(1, aPlayerId).Step(), q) || q.IsNull(0)) return std::nullopt;
    return q.Text(0);
  }

  void SetDisplayName(const std::string& aPlayerId, const std::string& aName) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "UPDATE players SET display_name = ?2 WHERE id = ?1");
    Ran(q.Bind(1, aPlayerId).Bind(2, aName));
  }

  UserDataMap GetUserData(const std::string& aPlayerId, const std::vector<std::string>& aKeys) override {
    UserDataMap out;
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT key, value, permission, updated_ms FROM user_data WHERE player_id = ?1");
    q.Bind(1, aPlayerId);
    while (q.Step()) {
      std::string key = q.Text(0);
      if (!aKeys.empty() && std::find(aKeys.begin(), aKeys.end(), key) == aKeys.end()) continue;
      out[key] = UserDataRecord{q.Text(1), q.Int(2) == 1 ? UserDataPermission::Public : UserDataPermission::Private,
                                q.Int(3)};
    }
    Checked(false, q);
    return out;
  }

  bool UpdateUserData(const std::string& aPlayerId, const std::map<std::string, std::string>& aData,
                      UserDataPermission aPermission) override {
    std::lock_guard lock(mutex);
    auto now = NowMs();
    return InTransaction([&] {
      for (auto& [key, value] : aData) {
        SqliteStatement put(db,
                            "INSERT INTO user_data(player_id, key, value, permission, updated_ms) VALUES(?1,?2,?3,?4,?5) "
                            "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value, "
                            "permission = excluded.permission, updated_ms = excluded.updated_ms");
        put.Bind(1, aPlayerId).Bind(2, key).Bind(3, value).Bind(4, aPermission == UserDataPermission::Public ? 1 : 0);
        if (!Ran(put.Bind(5, now))) return false;
      }
      return true;
    });
  }

  std::map<std::string, std::string> GetTitleData(const std::vector<std::string>& aKeys) override {
    std::map<std::string, std::string> out;
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT key, value FROM title_data");
    while (q.Step()) {
      std::string key = q.Text(0);
      if (aKeys.empty() || std::find(aKeys.begin(), aKeys.end(), key) != aKeys.end()) out[key] = q.Text(1);
    }
    Checked(false, q);
    return out;
  }

  bool SetTitleData(const std::string& aKey, const std::string& aValue) override {
    std::lock_guard lock(mutex);
    SqliteStatement put(db,
                        "INSERT INTO title_data(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    return Ran(put.Bind(1, aKey).Bind(2, aValue));
  }

  std::int64_t AppendEvent(const std::string& aPlayerId, const std::string& aName, const std::string& aBodyJson) override {
    std::lock_guard lock(mutex);
    SqliteStatement put(db, "INSERT INTO player_events(player_id, name, body, time_ms) VALUES(?1,?2,?3,?4)");
    if (!Ran(put.Bind(1, aPlayerId).Bind(2, aName).Bind(3, aBodyJson).Bind(4, NowMs()))) return 0;
    return sqlite3_last_insert_rowid(db);
  }

  std::int64_t EventCount(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT COUNT(*) FROM player_events WHERE player_id = ?1");
    return Checked(q.Bind(1, aPlayerId).Step(), q) ? q.Int(0) : 0;
  }

  bool SetPushToken(const std::string& aPlayerId, const std::string& aToken) override {
    std::lock_guard lock(mutex);
    SqliteStatement put(db,
                        "INSERT INTO push_tokens(player_id, token, updated_ms) VALUES(?1,?2,?3) ON CONFLICT(player_id) "
                        "DO UPDATE SET token = excluded.token, updated_ms = excluded.updated_ms");
    return Ran(put.Bind(1, aPlayerId).Bind(2, aToken).Bind(3, NowMs()));
  }

  std::optional<std::string> PushToken(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT token FROM push_tokens WHERE player_id = ?1");
    if (!Checked(q.Bind(1, aPlayerId).Step(), q)) return std::nullopt;
    return q.Text(0);
  }

  bool PutSignInCode(const std::string& aCodeDigest, const SignInCode& aCode) override {
    std::lock_guard lock(mutex);
    SqliteStatement purge(db, "DELETE FROM signin_codes WHERE expires_ms <= ?1");
    Ran(purge.Bind(1, NowMs()));
    SqliteStatement insert(db,
                           "INSERT INTO signin_codes(code_hash, google_id, display_name, expires_ms) VALUES(?1,?2,?3,?4)");
    return Ran(insert.Bind(1, aCodeDigest).Bind(2, aCode.googleId).Bind(3, aCode.displayName).Bind(4, aCode.expiresMs));
  }

  std::optional<SignInCode> TakeSignInCode(const std::string& aCodeDigest) override {
    std::lock_guard lock(mutex);
    // Deleting and returning in one statement makes a code usable once even under concurrent redeems.
    SqliteStatement take(db, "DELETE FROM signin_codes WHERE code_hash = ?1 RETURNING google_id, display_name, expires_ms");
    if (!Checked(take.Bind(1, aCodeDigest).Step(), take)) return std::nullopt;
    return SignInCode{take.Text(0), take.Text(1), take.Int(2)};
  }

 protected:
  bool Setup(std::string& aError) override {
    std::lock_guard lock(mutex);
    db = OpenDatabase(path, aError);
    if (!db) return false;
    if (!ExecScript(db, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);", aError))
      return false;
    int version = 0;
    {
      SqliteStatement read(db, "SELECT value FROM meta WHERE key = 'schema_version'");
      if (read.Step()) version = std::atoi(read.Text(0).c_str());
    }
    if (version > kSchemaVersion) {
      aError = "the database was made by a newer back-end (schema " + std::to_string(version) + ")";
      return false;
    }
    for (int next = version; next < kSchemaVersion; ++next) {
      bool ok = InTransaction([&] {
        if (!ExecScript(db, kMigrations[next], aError)) return false;
        SqliteStatement mark(db,
                             "INSERT INTO meta(key, value) VALUES('schema_version', ?1) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        return mark.Bind(1, std::to_string(next + 1)).Run();
      });
      if (!ok) {
        if (aError.empty()) aError = "the schema could not be brought to version " + std::to_string(next + 1);
        return false;
      }
    }
    return true;
  }

  std::string Meta(const std::string& aKey) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT value FROM meta WHERE key = ?1");
    return Checked(q.Bind(1, aKey).Step(), q) ? q.Text(0) : std::string();
  }

  bool SetMeta(const std::string& aKey, const std::string& aValue) override {
    std::lock_guard lock(mutex);
    SqliteStatement put(db, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    return Ran(put.Bind(1, aKey).Bind(2, aValue));
  }

  std::string MetaOrInsert(const std::string& aKey, const std::string& aCandidate) override {
    std::lock_guard lock(mutex);
    if (!aCandidate.empty()) {
      SqliteStatement put(db, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO NOTHING");
      Ran(put.Bind(1, aKey).Bind(2, aCandidate));
    }
    SqliteStatement q(db, "SELECT value FROM meta WHERE key = ?1");
    return Checked(q.Bind(1, aKey).Step(), q) ? q.Text(0) : std::string();
  }

  bool InsertPlayer(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement insert(db, "INSERT INTO players(id, created_ms) VALUES(?1, ?2)");
    return insert.Bind(1, aPlayerId).Bind(2, NowMs()).Run();
  }

  std::optional<std::string> IdentityOwner(int aProvider, const std::string& aDigest) override {
    std::lock_guard lock(mutex);
    return OwnerLocked(aProvider, aDigest);
  }

  LinkOutcome LinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest, bool aForce,
                         bool aOnePerAccount) override {
    std::lock_guard lock(mutex);
    LinkOutcome outcome = LinkOutcome::Linked;
    bool ok = InTransaction([&] {
      auto holder = OwnerLocked(aProvider, aDigest);
      if (holder == aPlayerId) {
        outcome = LinkOutcome::AlreadyLinkedHere;
        return true;
      }
      if (holder && !aForce) {
        outcome = LinkOutcome::ClaimedByOther;
        return false;
      }
      if (aOnePerAccount) {
        SqliteStatement other(db, "SELECT 1 FROM identities WHERE player_id = ?1 AND provider = ?2");
        if (other.Bind(1, aPlayerId).Bind(2, aProvider).Step()) {
          if (!aForce) {
            outcome = LinkOutcome::AccountHasOther;
            return false;
          }
          SqliteStatement drop(db, "DELETE FROM identities WHERE player_id = ?1 AND provider = ?2");
          if (!Ran(drop.Bind(1, aPlayerId).Bind(2, aProvider))) return false;
        }
      }
      SqliteStatement put(db,
                          "INSERT INTO identities(provider, key_digest, player_id) VALUES(?1, ?2, ?3) "
                          "ON CONFLICT(provider, key_digest) DO UPDATE SET player_id = excluded.player_id");
      return Ran(put.Bind(1, aProvider).Bind(2, aDigest).Bind(3, aPlayerId));
    });
    if (!ok && (outcome == LinkOutcome::Linked || outcome == LinkOutcome::AlreadyLinkedHere)) return LinkOutcome::Failed;
    return outcome;
  }

  bool UnlinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest) override {
    std::lock_guard lock(mutex);
    SqliteStatement drop(db,
                         "DELETE FROM identities WHERE player_id = ?1 AND provider = ?2 AND (?3 = '' OR key_digest = ?3)");
    if (!Ran(drop.Bind(1, aPlayerId).Bind(2, aProvider).Bind(3, aDigest))) return false;
    return sqlite3_changes(db) > 0;
  }

  IdentityLogin LoginDigest(int aProvider, const std::string& aDigest, bool aCreate, const std::string& aNewPlayerId,
                            const std::string& aDisplayName) override {
    std::lock_guard lock(mutex);
    IdentityLogin login;
    bool ok = InTransaction([&] {
      if (auto holder = OwnerLocked(aProvider, aDigest)) {
        login = {IdentityLogin::Outcome::Found, *holder};
        return true;
      }
      if (!aCreate) {
        login.outcome = IdentityLogin::Outcome::NotFound;
        return true;
      }
      SqliteStatement player(db, "INSERT INTO players(id, display_name, created_ms) VALUES(?1, ?2, ?3)");
      player.Bind(1, aNewPlayerId).Bind(3, NowMs());
      if (!aDisplayName.empty()) player.Bind(2, aDisplayName);
      SqliteStatement link(db, "INSERT INTO identities(provider, key_digest, player_id) VALUES(?1, ?2, ?3)");
      if (!Ran(player) || !Ran(link.Bind(1, aProvider).Bind(2, aDigest).Bind(3, aNewPlayerId))) return false;
      login = {IdentityLogin::Outcome::Created, aNewPlayerId};
      return true;
    });
    if (!ok) return {};
    return login;
  }

  bool InsertCredentials(const std::string& aPlayerId, const std::string& aUsername,
                         const Credentials& aCredentials) override {
    std::lock_guard lock(mutex);
    return InTransaction([&] {
      SqliteStatement player(db, "INSERT INTO players(id, display_name, created_ms) VALUES(?1, ?2, ?3)");
      if (!Ran(player.Bind(1, aPlayerId).Bind(2, aUsername).Bind(3, NowMs()))) return false;
      // A taken name is an answer, not a failure of the store.
      SqliteStatement insert(db,
                             "INSERT INTO credentials(username, player_id, salt, hash, iterations) VALUES(?1,?2,?3,?4,?5)");
      insert.Bind(1, aUsername).Bind(2, aPlayerId).BindBlob(3, aCredentials.salt).BindBlob(4, aCredentials.hash);
      if (insert.Bind(5, aCredentials.iterations).Run()) return true;
      if (sqlite3_errcode(db) != SQLITE_CONSTRAINT) NoteFailure("SQLite: " + std::string(sqlite3_errmsg(db)));
      return false;
    });
  }

  std::optional<Credentials> FindCredentials(const std::string& aUsername) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT player_id, salt, hash, iterations FROM credentials WHERE username = ?1");
    if (!Checked(q.Bind(1, aUsername).Step(), q)) return std::nullopt;
    return Credentials{q.Text(0), q.Blob(1), q.Blob(2), static_cast<int>(q.Int(3))};
  }

  bool InsertSession(const std::string& aTicketDigest, const std::string& aPlayerId, std::int64_t aExpiresMs) override {
    std::lock_guard lock(mutex);
    SqliteStatement purge(db, "DELETE FROM sessions WHERE expires_ms <= ?1");
    Ran(purge.Bind(1, NowMs()));
    SqliteStatement insert(db, "INSERT INTO sessions(ticket_digest, player_id, expires_ms) VALUES(?1, ?2, ?3)");
    return Ran(insert.Bind(1, aTicketDigest).Bind(2, aPlayerId).Bind(3, aExpiresMs));
  }

  std::optional<std::string> SessionOwner(const std::string& aTicketDigest) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT player_id FROM sessions WHERE ticket_digest = ?1 AND expires_ms > ?2");
    if (!Checked(q.Bind(1, aTicketDigest).Bind(2, NowMs()).Step(), q)) return std::nullopt;
    return q.Text(0);
  }

 private:
  std::optional<std::string> OwnerLocked(int aProvider, const std::string& aDigest) {
    SqliteStatement q(db, "SELECT player_id FROM identities WHERE provider = ?1 AND key_digest = ?2");
    if (!Checked(q.Bind(1, aProvider).Bind(2, aDigest).Step(), q)) return std::nullopt;
    return q.Text(0);
  }

  // Passes a query's answer through, noting a failure when the statement broke rather than ran out of rows.
  bool Checked(bool aRow, const SqliteStatement& aStatement) {
    if (!aRow && aStatement.failed()) NoteFailure("SQLite: " + std::string(db ? sqlite3_errmsg(db) : "not open"));
    return aRow;
  }
  bool Ran(SqliteStatement& aStatement) {
    if (aStatement.Run()) return true;
    NoteFailure("SQLite: " + std::string(db ? sqlite3_errmsg(db) : "not open"));
    return false;
  }

  // Runs a group of statements as one transaction; rolls back when the body answers false.
  template <typename F>
  bool InTransaction(F aBody) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      NoteFailure("SQLite: " + std::string(db ? sqlite3_errmsg(db) : "not open"));
      return false;
    }
    if (!aBody()) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    NoteFailure("SQLite: " + std::string(sqlite3_errmsg(db)));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

  std::string path;
  std::mutex mutex;
  sqlite3* db = nullptr;
};
}  // namespace

std::unique_ptr<BackendStore> MakeSqliteStore(const std::string& aPath) {
  return std::make_unique<SqliteBackendStore>(aPath);
}

}  // namespace services::backend
