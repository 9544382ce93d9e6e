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
// Written with IF NOT EXISTS so that files made before versions were kept (which hold every table
// of their time but no version) take them too.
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
    R"sql(
CREATE TABLE IF NOT EXISTS player_files(player_id TEXT NOT NULL REFERENCES players(id), name TEXT NOT NULL, size INTEGER NOT NULL,
  sha256 TEXT NOT NULL, label TEXT NOT NULL, blob_id TEXT NOT NULL, updated_ms INTEGER NOT NULL,
  PRIMARY KEY(player_id, name));
CREATE TABLE IF NOT EXISTS file_uploads(upload_id TEXT PRIMARY KEY, player_id TEXT NOT NULL REFERENCES players(id),
  name TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL, label TEXT NOT NULL, received INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS file_uploads_by_player ON file_uploads(player_id, name);
CREATE TABLE IF NOT EXISTS file_chunks(blob_id TEXT NOT NULL, at_byte INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(blob_id, at_byte));
)sql",
};
// Counts the entries, so appending a migration raises the version by itself. Entries already
// applied to a file are skipped there, so a schema change needs a new entry at the end, not an
// edit to an old one.
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

// Setup has to open and migrate the file before the other methods can use db. Each store operation
// then takes the mutex once and builds its statements as locals; the private helpers expect the
// mutex to be held already, because std::mutex cannot be locked twice by one thread. Steps that
// must succeed together go through InTransaction. Errors are passed to NoteFailure by Checked and
// Ran, while the caller gets a plain false, empty or Failed answer. Uploaded bytes live in
// file_chunks under the upload's id, which becomes the file's blob_id on commit.
class SqliteBackendStore final : public BackendStore {
 public:
  explicit SqliteBackendStore(std::string aPath) : path(std::move(aPath)) { databaseLocation = path; }
  // Closing a null handle does nothing in SQLite, so a store whose Setup never ran or could not
  // open the file can be destroyed too.
  ~SqliteBackendStore() override { sqlite3_close(db); }

  bool PlayerExists(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT 1 FROM players WHERE id = ?1");
    // False means either no such player or a broken query; Checked records only the second.
    return Checked(q.Bind(1, aPlayerId).Step(), q);
  }

  std::vector<IdentityProvider> LinkedProviders(const std::string& aPlayerId) override {
    std::vector<IdentityProvider> out;
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT DISTINCT provider FROM identities WHERE player_id = ?1 ORDER BY provider");
    q.Bind(1, aPlayerId);
    while (q.Step()) out.push_back(static_cast<IdentityProvider>(q.Int(0)));
    // Step answers false both at the last row and on an error. This call tells them apart and
    // records the error; the rows read so far are still returned.
    Checked(false, q);
    SqliteStatement named(db, "SELECT 1 FROM credentials WHERE player_id = ?1");
    // A credentials row counts as a provider of its own. It has no row in identities, so it is
    // looked up separately and put in front of the sorted list.
    if (Checked(named.Bind(1, aPlayerId).Step(), named)) out.insert(out.begin(), IdentityProvider::PlayFab);
    return out;
  }

  std::optional<std::string> DisplayName(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT display_name FROM players WHERE id = ?1");
    // A missing player and a NULL name give the same answer. The row test comes first because the
    // column may be read only when there is a row.
    if (!Checked(q.Bind(1, aPlayerId).Step(), q) || q.IsNull(0)) return std::nullopt;
    return q.Text(0);
  }

  void SetDisplayName(const std::string& aPlayerId, const std::string& aName) override {
    std::lock_guard lock(mutex);
    // An unknown id matches no row, which SQLite does not treat as an error, so nothing is
    // recorded for it.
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
      // An empty aKeys selects every key. A requested key that is not stored is simply absent from
      // the result.
      if (!aKeys.empty() && std::find(aKeys.begin(), aKeys.end(), key) == aKeys.end()) continue;
      // Only 1 is read as Public, so any other stored number falls back to Private. Rows of both
      // kinds are returned with their permission; nothing is filtered by it here.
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
    // Either all pairs are stored or none, and they share one timestamp. An empty map commits an
    // empty transaction and answers true.
    return InTransaction([&] {
      for (auto& [key, value] : aData) {
        SqliteStatement put(db,
                            "INSERT INTO user_data(player_id, key, value, permission, updated_ms) VALUES(?1,?2,?3,?4,?5) "
                            "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value, "
                            "permission = excluded.permission, updated_ms = excluded.updated_ms");
        // The 1 and 0 written here must match the test in GetUserData. An existing key takes the
        // new permission along with the new value.
        put.Bind(1, aPlayerId).Bind(2, key).Bind(3, value).Bind(4, aPermission == UserDataPermission::Public ? 1 : 0);
        if (!Ran(put.Bind(5, now))) return false;
      }
      return true;
    });
  }

  std::map<std::string, std::string> GetTitleData(const std::vector<std::string>& aKeys) override {
    std::map<std::string, std::string> out;
    std::lock_guard lock(mutex);
    // Reads the whole table and filters in memory, with an empty aKeys meaning all keys, as in
    // GetUserData.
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
    // The last row id belongs to the connection, so it must be read before the mutex is released,
    // or another thread's insert could replace it. Ids from AUTOINCREMENT start at 1 here, which
    // leaves 0 free to mean failure.
    return sqlite3_last_insert_rowid(db);
  }

  std::int64_t EventCount(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT COUNT(*) FROM player_events WHERE player_id = ?1");
    // Zero also stands for a failed query, which is then recorded.
    return Checked(q.Bind(1, aPlayerId).Step(), q) ? q.Int(0) : 0;
  }

  bool SetPushToken(const std::string& aPlayerId, const std::string& aToken) override {
    std::lock_guard lock(mutex);
    // player_id is the primary key, so a player has one token and a new one replaces it.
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
    // Expired codes are cleared whenever a new one is stored, which keeps the table from growing
    // without a separate cleanup job. A failed purge is recorded but does not stop the insert.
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
    // SQLite carries out the whole delete during the first step, so this one Step both removes the
    // code and delivers its columns. The expiry is not compared with the clock here but handed
    // back in expiresMs.
    if (!Checked(take.Bind(1, aCodeDigest).Step(), take)) return std::nullopt;
    return SignInCode{take.Text(0), take.Text(1), take.Int(2)};
  }

 protected:
  bool Setup(std::string& aError) override {
    std::lock_guard lock(mutex);
    db = OpenDatabase(path, aError);
    if (!db) return false;
    // The version is kept in meta, so this table has to exist before any migration can be chosen.
    if (!ExecScript(db, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);", aError))
      return false;
    // Stays 0 for a new file and for one that has no version row, so all migrations are run on it.
    int version = 0;
    {
      SqliteStatement read(db, "SELECT value FROM meta WHERE key = 'schema_version'");
      if (read.Step()) version = std::atoi(read.Text(0).c_str());
    }
    // Refuses a file whose schema this code does not know, before anything in its other tables is
    // touched.
    if (version > kSchemaVersion) {
      aError = "the database was made by a newer back-end (schema " + std::to_string(version) + ")";
      return false;
    }
    // The version is also the index of the next entry to run. A file at version 1 skips
    // kMigrations[0], runs kMigrations[1] and is marked 2; a file already at 2 does not enter the
    // loop.
    for (int next = version; next < kSchemaVersion; ++next) {
      // The script and its version mark commit together. If the step is cut short, the file keeps
      // its former version and the next start runs the same entry again.
      bool ok = InTransaction([&] {
        if (!ExecScript(db, kMigrations[next], aError)) return false;
        SqliteStatement mark(db,
                             "INSERT INTO meta(key, value) VALUES('schema_version', ?1) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        return mark.Bind(1, std::to_string(next + 1)).Run();
      });
      if (!ok) {
        // ExecScript fills aError itself; this text covers a failed mark, BEGIN or COMMIT, which
        // leave it empty.
        if (aError.empty()) aError = "the schema could not be brought to version " + std::to_string(next + 1);
        return false;
      }
    }
    return true;
  }

  std::string Meta(const std::string& aKey) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT value FROM meta WHERE key = ?1");
    // A missing key and a failed read both give an empty string.
    return Checked(q.Bind(1, aKey).Step(), q) ? q.Text(0) : std::string();
  }

  bool SetMeta(const std::string& aKey, const std::string& aValue) override {
    std::lock_guard lock(mutex);
    SqliteStatement put(db, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    return Ran(put.Bind(1, aKey).Bind(2, aValue));
  }

  // The first value stored wins. The insert leaves an existing row alone and the value is then
  // read back, so with "a" stored and "b" offered the answer is "a". Reading back also gives the
  // right value when another connection to the file inserted first. An empty candidate turns the
  // call into a plain read.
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
    // Run is used instead of Ran, so a refused insert, such as an id already in use, answers false
    // without being noted as a store failure. The display name stays NULL.
    return insert.Bind(1, aPlayerId).Bind(2, NowMs()).Run();
  }

  std::optional<std::string> IdentityOwner(int aProvider, const std::string& aDigest) override {
    std::lock_guard lock(mutex);
    return OwnerLocked(aProvider, aDigest);
  }

  // Reading the present holder and writing the new link share one transaction, so the decision
  // cannot be overtaken by another writer. aForce allows two things: taking the identity from
  // another player, and replacing this player's own identity of the same provider when
  // aOnePerAccount is set.
  LinkOutcome LinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest, bool aForce,
                         bool aOnePerAccount) override {
    std::lock_guard lock(mutex);
    LinkOutcome outcome = LinkOutcome::Linked;
    bool ok = InTransaction([&] {
      auto holder = OwnerLocked(aProvider, aDigest);
      // An empty optional never equals a string, so an identity without a holder passes on to the
      // checks below.
      if (holder == aPlayerId) {
        outcome = LinkOutcome::AlreadyLinkedHere;
        return true;
      }
      // A refusal returns false to roll back, but outcome is set first so that the caller learns
      // the reason.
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
          // Removes all of this player's identities for the provider, so that the insert below
          // leaves exactly one.
          SqliteStatement drop(db, "DELETE FROM identities WHERE player_id = ?1 AND provider = ?2");
          if (!Ran(drop.Bind(1, aPlayerId).Bind(2, aProvider))) return false;
        }
      }
      // The conflict branch is the forced takeover: the existing row changes its player_id, and
      // the former holder loses the identity.
      SqliteStatement put(db,
                          "INSERT INTO identities(provider, key_digest, player_id) VALUES(?1, ?2, ?3) "
                          "ON CONFLICT(provider, key_digest) DO UPDATE SET player_id = excluded.player_id");
      return Ran(put.Bind(1, aProvider).Bind(2, aDigest).Bind(3, aPlayerId));
    });
    // The two refusals set their own outcome before returning false. If outcome is still Linked or
    // AlreadyLinkedHere, the false came from a broken statement or from BEGIN or COMMIT, and must
    // not be reported as success.
    if (!ok && (outcome == LinkOutcome::Linked || outcome == LinkOutcome::AlreadyLinkedHere)) return LinkOutcome::Failed;
    return outcome;
  }

  bool UnlinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest) override {
    std::lock_guard lock(mutex);
    SqliteStatement drop(db,
                         "DELETE FROM identities WHERE player_id = ?1 AND provider = ?2 AND (?3 = '' OR key_digest = ?3)");
    if (!Ran(drop.Bind(1, aPlayerId).Bind(2, aProvider).Bind(3, aDigest))) return false;
    // Counts the rows of the latest delete on this connection, so it must be read before any other
    // statement and under the same lock. False therefore also means that there was nothing to
    // unlink.
    return sqlite3_changes(db) > 0;
  }

  // Looks up and, if asked, creates in one transaction, so two first logins with the same identity
  // cannot both create a player. aNewPlayerId is used only when a player is created.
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
        // Not finding the identity is a normal answer, so the body returns true and the outcome
        // survives the check at the end.
        login.outcome = IdentityLogin::Outcome::NotFound;
        return true;
      }
      SqliteStatement player(db, "INSERT INTO players(id, display_name, created_ms) VALUES(?1, ?2, ?3)");
      player.Bind(1, aNewPlayerId).Bind(3, NowMs());
      // A parameter left unbound is NULL in SQLite, so an empty name is stored as no name, and
      // DisplayName then returns nullopt.
      if (!aDisplayName.empty()) player.Bind(2, aDisplayName);
      SqliteStatement link(db, "INSERT INTO identities(provider, key_digest, player_id) VALUES(?1, ?2, ?3)");
      // The player row goes in first because the identity row refers to it. If the second insert
      // fails, the rollback takes the new player away again.
      if (!Ran(player) || !Ran(link.Bind(1, aProvider).Bind(2, aDigest).Bind(3, aNewPlayerId))) return false;
      login = {IdentityLogin::Outcome::Created, aNewPlayerId};
      return true;
    });
    // login may already say Created when COMMIT fails, so a default result is returned instead of
    // it.
    if (!ok) return {};
    return login;
  }

  // The player and the credentials are inserted together, so a refused username leaves no player
  // without a login behind. The username column ignores ASCII case, so "Anna" clashes with a
  // stored "anna".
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
      // The error code has to be read here, before the rollback in InTransaction runs another call
      // on the connection and replaces it.
      if (sqlite3_errcode(db) != SQLITE_CONSTRAINT) NoteFailure("SQLite: " + std::string(sqlite3_errmsg(db)));
      return false;
    });
  }

  std::optional<Credentials> FindCredentials(const std::string& aUsername) override {
    std::lock_guard lock(mutex);
    // The comparison uses the column's NOCASE collation, so the name may be typed in other ASCII
    // case than at registration.
    SqliteStatement q(db, "SELECT player_id, salt, hash, iterations FROM credentials WHERE username = ?1");
    if (!Checked(q.Bind(1, aUsername).Step(), q)) return std::nullopt;
    return Credentials{q.Text(0), q.Blob(1), q.Blob(2), static_cast<int>(q.Int(3))};
  }

  bool InsertSession(const std::string& aTicketDigest, const std::string& aPlayerId, std::int64_t aExpiresMs) override {
    std::lock_guard lock(mutex);
    // Removes expired sessions on each new login. The bound matches SessionOwner: a session
    // expiring at 1000 is still accepted at 999, and at 1000 it is both refused and open to
    // deletion.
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

  std::vector<PlayerFile> ListPlayerFiles(const std::string& aPlayerId) override {
    std::vector<PlayerFile> out;
    std::lock_guard lock(mutex);
    // Lists committed files only; an upload shows up here after CommitFileUpload.
    SqliteStatement q(db, "SELECT name, size, sha256, label, updated_ms FROM player_files WHERE player_id = ?1 ORDER BY name");
    q.Bind(1, aPlayerId);
    while (q.Step()) out.push_back({q.Text(0), q.Int(1), q.Text(2), q.Text(3), q.Int(4)});
    Checked(false, q);
    return out;
  }

  std::int64_t PlayerFileBytes(const std::string& aPlayerId) override {
    std::lock_guard lock(mutex);
    return BytesLocked(aPlayerId, {});
  }

  // Cleans up old uploads, then resumes a matching one or starts a new one if the quota allows.
  // All of it is one transaction, so the quota sum cannot change before the new row is in. aOut is
  // meaningful only with Resumed or Started.
  UploadStart BeginFileUpload(const std::string& aPlayerId, const PlayerFile& aFile, const std::string& aNewUploadId,
                              std::int64_t aQuotaBytes, FileUpload& aOut) override {
    std::lock_guard lock(mutex);
    auto now = NowMs();
    UploadStart start = UploadStart::Failed;
    bool ok = InTransaction([&] {
      // Uploads abandoned long ago give their bytes back.
      SqliteStatement stale(db, "SELECT upload_id FROM file_uploads WHERE player_id = ?1 AND updated_ms < ?2");
      stale.Bind(1, aPlayerId).Bind(2, now - staleUploadMs);
      // The ids are collected first and deleted later, so that rows are not removed from the table
      // while a query is still walking it.
      std::vector<std::string> drop;
      while (stale.Step()) drop.push_back(stale.Text(0));
      SqliteStatement same(db, "SELECT upload_id, size, sha256, received FROM file_uploads WHERE player_id = ?1 AND name = ?2");
      same.Bind(1, aPlayerId).Bind(2, aFile.name);
      std::optional<FileUpload> resumed;
      while (same.Step()) {
        // Size and digest must both match, since the stored chunks are a part of exactly that
        // content. The label may differ and is updated below. Other uploads under the same name
        // are dropped, so at most one per name remains.
        if (!resumed && same.Int(1) == aFile.size && same.Text(2) == aFile.sha256) {
          resumed = FileUpload{same.Text(0), aFile, same.Int(3)};
        } else {
          drop.push_back(same.Text(0));
        }
      }
      // The query by name also returns stale uploads. Without this check, one that is about to be
      // deleted could be handed back as resumable.
      if (resumed && std::find(drop.begin(), drop.end(), resumed->uploadId) != drop.end()) resumed.reset();
      // An id can be listed twice, as stale and as not matching. The second drop deletes no rows
      // and still succeeds.
      for (auto& id : drop)
        if (!DropLocked(id)) return false;
      if (resumed) {
        SqliteStatement touch(db, "UPDATE file_uploads SET updated_ms = ?2, label = ?3 WHERE upload_id = ?1");
        if (!Ran(touch.Bind(1, resumed->uploadId).Bind(2, now).Bind(3, aFile.label))) return false;
        aOut = *resumed;
        start = UploadStart::Resumed;
        return true;
      }
      // The same name is left out because the new file will replace the old one. With a quota of
      // 100 and files a of 60 and b of 30, replacing a by 65 bytes counts 30 + 65 = 95 and fits.
      std::int64_t used = BytesLocked(aPlayerId, aFile.name);
      if (used < 0) return false;
      if (used + aFile.size > aQuotaBytes) {
        start = UploadStart::OverQuota;
        // Returns true so that the uploads dropped above stay dropped; a rollback would bring
        // their bytes back.
        return true;
      }
      SqliteStatement put(db,
                          "INSERT INTO file_uploads(upload_id, player_id, name, size, sha256, label, received, updated_ms) "
                          "VALUES(?1,?2,?3,?4,?5,?6,0,?7)");
      put.Bind(1, aNewUploadId).Bind(2, aPlayerId).Bind(3, aFile.name).Bind(4, aFile.size).Bind(5, aFile.sha256);
      if (!Ran(put.Bind(6, aFile.label).Bind(7, now))) return false;
      aOut = FileUpload{aNewUploadId, aFile, 0};
      start = UploadStart::Started;
      return true;
    });
    // start may already say Started or Resumed when COMMIT fails, so ok decides first.
    return ok ? start : UploadStart::Failed;
  }

  std::optional<FileUpload> FindFileUpload(const std::string& aPlayerId, const std::string& aUploadId) override {
    std::lock_guard lock(mutex);
    return UploadLocked(aPlayerId, aUploadId);
  }

  // Parts must arrive in order without gaps: aOffset has to equal the bytes received so far. With
  // a size of 100 and 40 received, 60 bytes at offset 40 complete the upload, while 61 bytes
  // there, or any part at offset 0, give WrongOffset. A part sent twice is therefore refused and
  // not stored again.
  PartOutcome AppendFileUploadPart(const std::string& aPlayerId, const std::string& aUploadId, std::int64_t aOffset,
                                   const std::string& aBytes) override {
    std::lock_guard lock(mutex);
    PartOutcome outcome = PartOutcome::Failed;
    bool ok = InTransaction([&] {
      auto upload = UploadLocked(aPlayerId, aUploadId);
      if (!upload) {
        outcome = PartOutcome::NotFound;
        return true;
      }
      if (upload->received != aOffset || aOffset + static_cast<std::int64_t>(aBytes.size()) > upload->file.size) {
        outcome = PartOutcome::WrongOffset;
        return true;
      }
      SqliteStatement chunk(db, "INSERT INTO file_chunks(blob_id, at_byte, data) VALUES(?1, ?2, ?3)");
      if (!Ran(chunk.Bind(1, aUploadId).Bind(2, aOffset).BindBlob(3, aBytes))) return false;
      // The counter moves in the same transaction as the chunk, so received always matches the
      // bytes stored.
      SqliteStatement grow(db, "UPDATE file_uploads SET received = ?2, updated_ms = ?3 WHERE upload_id = ?1");
      if (!Ran(grow.Bind(1, aUploadId).Bind(2, aOffset + static_cast<std::int64_t>(aBytes.size())).Bind(3, NowMs())))
        return false;
      outcome = PartOutcome::Appended;
      return true;
    });
    return ok ? outcome : PartOutcome::Failed;
  }

  // The mutex stays locked while aSink runs, so the sink must not call back into this store. The
  // upload is found by id alone, without a check of the player, and an unknown id gives true with
  // no data passed.
  bool ReadFileUpload(const std::string& aUploadId, const std::function<bool(const std::string&)>& aSink) override {
    std::lock_guard lock(mutex);
    SqliteStatement q(db, "SELECT data FROM file_chunks WHERE blob_id = ?1 ORDER BY at_byte");
    q.Bind(1, aUploadId);
    while (q.Step())
      if (!aSink(q.BlobBytes(0))) return true;
    // Checked is called here to record a failure; with false passed in, its negated result is
    // true, and q.failed() decides the answer.
    return !Checked(false, q) && !q.failed();
  }

  // Turns a complete upload into the player's file without copying bytes: the new player_files row
  // takes the upload id as its blob_id. False covers an unknown or incomplete upload as well as a
  // failure.
  bool CommitFileUpload(const std::string& aPlayerId, const std::string& aUploadId) override {
    std::lock_guard lock(mutex);
    return InTransaction([&] {
      auto upload = UploadLocked(aPlayerId, aUploadId);
      if (!upload || upload->received != upload->file.size) return false;
      // The chunks of the replaced file must go before the upsert overwrites blob_id, since that
      // column is the only link to them.
      SqliteStatement old(db, "SELECT blob_id FROM player_files WHERE player_id = ?1 AND name = ?2");
      if (Checked(old.Bind(1, aPlayerId).Bind(2, upload->file.name).Step(), old)) {
        SqliteStatement chunks(db, "DELETE FROM file_chunks WHERE blob_id = ?1");
        if (!Ran(chunks.Bind(1, old.Text(0)))) return false;
      }
      SqliteStatement put(db,
                          "INSERT INTO player_files(player_id, name, size, sha256, label, blob_id, updated_ms) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(player_id, name) DO UPDATE SET size = excluded.size, "
                          "sha256 = excluded.sha256, label = excluded.label, blob_id = excluded.blob_id, "
                          "updated_ms = excluded.updated_ms");
      put.Bind(1, aPlayerId).Bind(2, upload->file.name).Bind(3, upload->file.size).Bind(4, upload->file.sha256);
      if (!Ran(put.Bind(5, upload->file.label).Bind(6, aUploadId).Bind(7, NowMs()))) return false;
      // Only the upload row is deleted. DropLocked would also delete the chunks, which now belong
      // to the file.
      SqliteStatement done(db, "DELETE FROM file_uploads WHERE upload_id = ?1");
      return Ran(done.Bind(1, aUploadId));
    });
  }

  bool DropFileUpload(const std::string& aPlayerId, const std::string& aUploadId) override {
    std::lock_guard lock(mutex);
    // UploadLocked confirms that the upload belongs to this player, because DropLocked goes by the
    // id alone.
    return InTransaction([&] { return UploadLocked(aPlayerId, aUploadId) && DropLocked(aUploadId); });
  }

  // Returns the file's details and puts the requested range into aBytes, cut off at the end of the
  // file. An offset past the end gives the details with no bytes. nullopt means that the file is
  // missing or a query failed.
  std::optional<PlayerFile> ReadPlayerFile(const std::string& aPlayerId, const std::string& aName, std::int64_t aOffset,
                                           std::int64_t aLength, std::string& aBytes) override {
    std::lock_guard lock(mutex);
    aBytes.clear();
    SqliteStatement q(db, "SELECT size, sha256, label, updated_ms, blob_id FROM player_files WHERE player_id = ?1 AND name = ?2");
    if (!Checked(q.Bind(1, aPlayerId).Bind(2, aName).Step(), q)) return std::nullopt;
    PlayerFile file{aName, q.Int(0), q.Text(1), q.Text(2), q.Int(3)};
    std::int64_t end = std::min(file.size, aOffset + aLength);
    // Chunks are as long as the parts that were sent, so the query picks by overlap with the range
    // and not by a computed index.
    SqliteStatement chunks(db,
                           "SELECT at_byte, data FROM file_chunks WHERE blob_id = ?1 AND at_byte < ?3 "
                           "AND at_byte + length(data) > ?2 ORDER BY at_byte");
    chunks.Bind(1, q.Text(4)).Bind(2, aOffset).Bind(3, end);
    while (chunks.Step()) {
      std::int64_t at = chunks.Int(0);
      std::string data = chunks.BlobBytes(1);
      // from and to are positions inside this chunk. For bytes 50 to 150 of a file stored as two
      // chunks of 100, the first gives 50 to 100 and the second, starting at 100, gives 0 to 50.
      std::int64_t from = std::max<std::int64_t>(aOffset, at) - at;
      std::int64_t to = std::min<std::int64_t>(end, at + static_cast<std::int64_t>(data.size())) - at;
      if (to > from) aBytes.append(data, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    }
    // aBytes may hold part of the range at this point, so it counts only when a file is returned.
    if (chunks.failed()) {
      Checked(false, chunks);
      return std::nullopt;
    }
    return file;
  }

  bool DeletePlayerFile(const std::string& aPlayerId, const std::string& aName) override {
    std::lock_guard lock(mutex);
    bool found = false;
    bool ok = InTransaction([&] {
      SqliteStatement old(db, "SELECT blob_id FROM player_files WHERE player_id = ?1 AND name = ?2");
      // A missing file ends the transaction normally and leaves found false, so the method answers
      // false without a failure being recorded.
      if (!Checked(old.Bind(1, aPlayerId).Bind(2, aName).Step(), old)) return !old.failed();
      SqliteStatement chunks(db, "DELETE FROM file_chunks WHERE blob_id = ?1");
      SqliteStatement row(db, "DELETE FROM player_files WHERE player_id = ?1 AND name = ?2");
      found = Ran(chunks.Bind(1, old.Text(0))) && Ran(row.Bind(1, aPlayerId).Bind(2, aName));
      return found;
    });
    return ok && found;
  }

 private:
  // Bytes of the player's files and unfinished uploads, leaving out those named aExcept; -1 when it failed.
  std::int64_t BytesLocked(const std::string& aPlayerId, const std::string& aExcept) {
    // Unfinished uploads count with their full announced size, not the bytes received, so that
    // several started at once cannot exceed the quota later. SUM over no rows is NULL, which
    // COALESCE turns into 0.
    SqliteStatement q(db,
                      "SELECT (SELECT COALESCE(SUM(size), 0) FROM player_files WHERE player_id = ?1 AND name <> ?2) + "
                      "(SELECT COALESCE(SUM(size), 0) FROM file_uploads WHERE player_id = ?1 AND name <> ?2)");
    if (!Checked(q.Bind(1, aPlayerId).Bind(2, aExcept).Step(), q)) return -1;
    return q.Int(0);
  }
  // Needs the mutex held. An upload of another player looks the same as one that does not exist.
  std::optional<FileUpload> UploadLocked(const std::string& aPlayerId, const std::string& aUploadId) {
    SqliteStatement q(db,
                      "SELECT name, size, sha256, label, updated_ms, received FROM file_uploads "
                      "WHERE upload_id = ?1 AND player_id = ?2");
    if (!Checked(q.Bind(1, aUploadId).Bind(2, aPlayerId).Step(), q)) return std::nullopt;
    return FileUpload{aUploadId, PlayerFile{q.Text(0), q.Int(1), q.Text(2), q.Text(3), q.Int(4)}, q.Int(5)};
  }
  // Removes an unfinished upload with its chunks. Callers run it inside a transaction, so that one
  // is not deleted without the other.
  bool DropLocked(const std::string& aUploadId) {
    SqliteStatement chunks(db, "DELETE FROM file_chunks WHERE blob_id = ?1");
    SqliteStatement row(db, "DELETE FROM file_uploads WHERE upload_id = ?1");
    return Ran(chunks.Bind(1, aUploadId)) && Ran(row.Bind(1, aUploadId));
  }

  // Needs the mutex held, which lets LinkDigest and LoginDigest call it inside their transactions.
  // nullopt means no holder or a failed query, and the failure is recorded.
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
  // Meant for statements whose failure is a fault of the store. Where a refused insert is an
  // expected answer, callers use Run directly.
  bool Ran(SqliteStatement& aStatement) {
    if (aStatement.Run()) return true;
    NoteFailure("SQLite: " + std::string(db ? sqlite3_errmsg(db) : "not open"));
    return false;
  }

  // Runs a group of statements as one transaction; rolls back when the body answers false.
  template <typename F>
  bool InTransaction(F aBody) {
    // IMMEDIATE takes SQLite's write lock before the body reads anything; the mutex alone holds
    // back only threads using this object. SQLite does not nest BEGIN, so a body must not call
    // InTransaction again.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      NoteFailure("SQLite: " + std::string(db ? sqlite3_errmsg(db) : "not open"));
      return false;
    }
    if (!aBody()) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // The message is read before ROLLBACK, which would replace it. The rollback is needed because
    // a failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
    NoteFailure("SQLite: " + std::string(sqlite3_errmsg(db)));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

  std::string path;
  // Guards db and also the connection-wide results read after a statement, such as the last row
  // id, the change count and the error message.
  std::mutex mutex;
  // Null until Setup opens the file; owned by this object and closed in the destructor.
  sqlite3* db = nullptr;
};
}  // namespace

// Only remembers the path. The file is opened or created later, in Setup.
std::unique_ptr<BackendStore> MakeSqliteStore(const std::string& aPath) {
  return std::make_unique<SqliteBackendStore>(aPath);
}

}  // namespace services::backend
