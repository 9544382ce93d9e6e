// The back-end's store on a PostgreSQL server (libpq), shared by any number of pomzee-backend
// instances. Each instance keeps a small pool of connections; every statement has bound
// parameters. Multi-step changes run in one transaction each and are run again when the server
// reports a serialization failure or deadlock.
//
// Outages: a connection the server dropped (a restart, a network cut) is found out at the next
// statement on it. A transaction that fails on its BEGIN has changed nothing, so it is tried again
// on a fresh connection; a failure later in a transaction fails the call (the client sees the
// back-end's error answer and no acknowledgement), so nothing is ever applied twice. Broken
// connections are replaced when next needed, so the instance recovers once the server is back.
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine/log.h"
#include "services/backend/store_backends.h"

namespace services::backend {

namespace {

// Each entry brings the schema from the version before it to its own; applied in order at start,
// under an advisory lock so that instances starting together do not race.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE players(id TEXT PRIMARY KEY, display_name TEXT, created_ms BIGINT NOT NULL);
CREATE TABLE identities(provider INTEGER NOT NULL, key_digest TEXT NOT NULL,
  player_id TEXT NOT NULL REFERENCES players(id), PRIMARY KEY(provider, key_digest));
CREATE INDEX identities_by_player ON identities(player_id, provider);
CREATE TABLE credentials(username TEXT NOT NULL, player_id TEXT NOT NULL UNIQUE REFERENCES players(id),
  salt BYTEA NOT NULL, hash BYTEA NOT NULL, iterations INTEGER NOT NULL);
CREATE UNIQUE INDEX credentials_by_name ON credentials(lower(username));
CREATE TABLE sessions(ticket_digest TEXT PRIMARY KEY, player_id TEXT NOT NULL REFERENCES players(id),
  expires_ms BIGINT NOT NULL);
CREATE INDEX sessions_by_expiry ON sessions(expires_ms);
CREATE TABLE user_data(player_id TEXT NOT NULL REFERENCES players(id), key TEXT NOT NULL,
  value TEXT NOT NULL, permission INTEGER NOT NULL, updated_ms BIGINT NOT NULL, PRIMARY KEY(player_id, key));
CREATE TABLE title_data(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE player_events(id BIGSERIAL PRIMARY KEY, player_id TEXT NOT NULL,
  name TEXT NOT NULL, body TEXT NOT NULL, time_ms BIGINT NOT NULL);
CREATE INDEX player_events_by_player ON player_events(player_id);
CREATE TABLE push_tokens(player_id TEXT PRIMARY KEY REFERENCES players(id), token TEXT NOT NULL,
  updated_ms BIGINT NOT NULL);
CREATE TABLE signin_codes(code_hash TEXT PRIMARY KEY, google_id TEXT NOT NULL,
  display_name TEXT NOT NULL, expires_ms BIGINT NOT NULL);
CREATE INDEX signin_codes_by_expiry ON signin_codes(expires_ms);
)sql",
    R"sql(
CREATE TABLE player_files(player_id TEXT NOT NULL REFERENCES players(id), name TEXT NOT NULL, size BIGINT NOT NULL,
  sha256 TEXT NOT NULL, label TEXT NOT NULL, blob_id TEXT NOT NULL, updated_ms BIGINT NOT NULL,
  PRIMARY KEY(player_id, name));
CREATE TABLE file_uploads(upload_id TEXT PRIMARY KEY, player_id TEXT NOT NULL REFERENCES players(id),
  name TEXT NOT NULL, size BIGINT NOT NULL, sha256 TEXT NOT NULL, label TEXT NOT NULL, received BIGINT NOT NULL,
  updated_ms BIGINT NOT NULL);
CREATE INDEX file_uploads_by_player ON file_uploads(player_id, name);
CREATE TABLE file_chunks(blob_id TEXT NOT NULL, at_byte BIGINT NOT NULL, data BYTEA NOT NULL,
  PRIMARY KEY(blob_id, at_byte));
)sql",
};
// A new script at the end of the list raises this by one, and Migrate then runs it on databases
// that are behind. With the two scripts here it is 2. A script that a database has already applied
// is not run there again, so a schema change belongs in a new entry.
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
// Any fixed number, the same in every instance.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7266933501)";

// Bound parameters, sent as text except byte strings (binary).
class Params {
 public:
  // The order of the chained calls decides which value becomes $1, $2 and so on. Text goes to
  // libpq as a NUL-terminated string, which std::string::data() provides.
  Params& Text(const std::string& aValue) {
    Push(aValue, 0, false);
    return *this;
  }
  // Sent as decimal digits, so one call serves INTEGER and BIGINT columns alike: the server
  // converts the text to the type it infers. The binary format would need the exact width.
  Params& Int(std::int64_t aValue) {
    Push(std::to_string(aValue), 0, false);
    return *this;
  }
  // In binary format the bytes go as they are, zeros included, and the length says where they end.
  Params& Bytes(const std::vector<unsigned char>& aValue) {
    Push(std::string(aValue.begin(), aValue.end()), 1, false);
    return *this;
  }
  Params& Bytes(const std::string& aValue) {
    Push(aValue, 1, false);
    return *this;
  }
  // Marks the slot as SQL NULL, which Values passes as a null pointer. An empty string is
  // something else: its pointer is not null, so the server receives an empty value.
  Params& Null() {
    Push({}, 0, true);
    return *this;
  }
  int Count() const { return static_cast<int>(values.size()); }
  // Collects the pointers at the moment of the call, since adding a parameter may move the
  // strings, and a short string keeps its characters inside the object. The array is valid until
  // this Params changes or dies, so it must outlive the libpq call that uses it.
  const char* const* Values() {
    pointers.clear();
    for (std::size_t i = 0; i < values.size(); ++i) pointers.push_back(nulls[i] ? nullptr : values[i].data());
    return pointers.data();
  }
  const int* Lengths() const { return lengths.data(); }
  const int* Formats() const { return formats.data(); }

 private:
  // Keeps the four vectors in step, one entry per parameter at the same index. The length is taken
  // before the value is moved away, as a moved-from string has no known size.
  void Push(std::string aValue, int aFormat, bool aNull) {
    lengths.push_back(static_cast<int>(aValue.size()));
    values.push_back(std::move(aValue));
    formats.push_back(aFormat);
    nulls.push_back(aNull);
  }
  std::vector<std::string> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  std::vector<bool> nulls;
  std::vector<const char*> pointers;
};

// Owns one PGresult and frees it. A result is independent of its connection, so it can still be
// read after the connection went back to the pool or was closed. The readers that take a row and a
// column expect both to be in range, so check Rows first.
class Result {
 public:
  explicit Result(PGresult* aResult) : result(aResult) {}
  ~Result() { PQclear(result); }
  // The source is left null, and PQclear does nothing with null, so the result is not freed twice
  // when it is moved into Step.
  Result(Result&& aOther) noexcept : result(aOther.result) { aOther.result = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // A command without rows and a query both count as success, even a query that found nothing. A
  // null result, as libpq gives when it could not send the statement, counts as a fatal error.
  bool ok() const {
    auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  // Empty when the failure did not come from the server, as with a lost connection.
  // IsRetryableState then says no.
  std::string SqlState() const {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
  }
  std::string Message() const {
    const char* text = result ? PQresultErrorMessage(result) : nullptr;
    std::string out = text && *text ? text : "no answer from the server";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // A failed result has no rows, so callers may test Rows alone. Where failure and nothing found
  // must be told apart, they have to ask ok as well.
  int Rows() const { return result ? PQntuples(result) : 0; }
  // The server reports the count as text. An INSERT skipped by ON CONFLICT DO NOTHING gives 0
  // while ok stays true, which is how callers notice that a key was taken.
  int Changed() const { return result ? std::atoi(PQcmdTuples(result)) : 0; }
  // A NULL column reads as empty text and, through Int, as 0, so a column that may be NULL needs
  // this test first.
  bool IsNull(int aRow, int aColumn) const { return PQgetisnull(result, aRow, aColumn) != 0; }
  std::string Text(int aRow, int aColumn) const {
    return std::string(PQgetvalue(result, aRow, aColumn), static_cast<std::size_t>(PQgetlength(result, aRow, aColumn)));
  }
  std::int64_t Int(int aRow, int aColumn) const { return std::strtoll(PQgetvalue(result, aRow, aColumn), nullptr, 10); }
  std::string ByteText(int aRow, int aColumn) const {
    auto bytes = Bytes(aRow, aColumn);
    return std::string(bytes.begin(), bytes.end());
  }
  // Results are asked for in text format, in which the server writes a BYTEA escaped. libpq
  // decodes it into memory that PQfreemem has to release, so the bytes are copied out before that.
  // If decoding fails the pointer is null and the vector comes back empty.
  std::vector<unsigned char> Bytes(int aRow, int aColumn) const {
    std::size_t size = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result, aRow, aColumn)), &size);
    std::vector<unsigned char> out(raw, raw + (raw ? size : 0));
    PQfreemem(raw);
    return out;
  }

 private:
  PGresult* result;
};

// In both cases the server has cancelled the whole transaction, so nothing of it remains and it
// can be run again from BEGIN.
bool IsRetryableState(const std::string& aState) {
  return aState == "40001" /* serialization_failure */ || aState == "40P01" /* deadlock_detected */;
}

// One connection taken from the pool for one call.
class Session {
 public:
  explicit Session(PGconn* aConnection) : connection(aConnection) {}
  PGconn* connection;
  bool broken() const { return PQstatus(connection) != CONNECTION_OK; }
  // The parameters are taken by value, so the pointers from Values refer to this copy, which lives
  // until PQexecParams has returned. The null type list lets the server infer the types, and the
  // final 0 asks for text results, which the readers in Result rely on.
  Result Exec(const char* aSql, Params aParams = {}) {
    return Result(PQexecParams(connection, aSql, aParams.Count(), nullptr, aParams.Values(), aParams.Lengths(),
                               aParams.Formats(), 0));
  }
};

// Lends out at most size connections. The count in open covers the lent ones, the idle ones and
// those still being connected. Both open and idle change under mutex, and available wakes a
// waiting thread when a connection or a slot comes free. Connections are made when first needed,
// not in the constructor.
class Pool {
 public:
  // A size of zero or less would leave Acquire waiting forever, as no slot could open, so it is
  // raised to 1.
  Pool(std::string aAddress, int aSize) : address(std::move(aAddress)), size(std::max(1, aSize)) {}
  // Closes the idle connections. One that is lent out at this point is not known here, so calls
  // must have ended before the pool goes.
  ~Pool() {
    for (auto* connection : idle) PQfinish(connection);
  }

  // A connection (reconnecting when needed), or none with aError set when the server cannot be reached.
  PGconn* Acquire(std::string& aError) {
    {
      std::unique_lock lock(mutex);
      // With a size of 4, a fifth caller waits here until a connection is released or a connect
      // fails. The wait has no time limit, so a thread must not ask for a second connection while
      // it holds one: with the pool used up, it could wait for itself.
      available.wait(lock, [&] { return !idle.empty() || open < size; });
      if (!idle.empty()) {
        PGconn* connection = idle.back();
        idle.pop_back();
        // The status is what libpq knew after the last statement, so a connection cut while idle
        // still looks good here. The failure shows at the next statement, where Read and Write
        // deal with it.
        if (PQstatus(connection) == CONNECTION_OK) return connection;
        PQfinish(connection);
        --open;
      }
      // The slot is claimed before the lock is released, so that other threads cannot take the
      // pool past its size while this one connects. Connecting happens outside the lock, because
      // it can take seconds and would hold up Release too.
      ++open;
    }
    PGconn* connection = Connect(aError);
    if (!connection) {
      // Gives the claimed slot back. Without this, failed connects during an outage would use up
      // the pool for good.
      std::lock_guard lock(mutex);
      --open;
      available.notify_one();
    }
    return connection;
  }

  void Release(PGconn* aConnection) {
    std::lock_guard lock(mutex);
    // A connection still inside a transaction is closed instead of reused, or the next caller's
    // statements would join that transaction. Either branch makes room for one waiter, through an
    // idle connection or a free slot.
    if (PQstatus(aConnection) == CONNECTION_OK && PQtransactionStatus(aConnection) == PQTRANS_IDLE) {
      idle.push_back(aConnection);
    } else {
      PQfinish(aConnection);
      --open;
    }
    available.notify_one();
  }

 private:
  PGconn* Connect(std::string& aError) {
    // Later parameters override the address's own, so the address's connect_timeout still wins
    // over this default: the timeout comes first, the address after it.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "pomzee-backend", address.c_str(), nullptr};
    // The final 1 lets dbname hold a whole connection string or URI, which libpq expands in place.
    PGconn* connection = PQconnectdbParams(keys, values, 1);
    if (PQstatus(connection) != CONNECTION_OK) {
      // A failed connect still leaves an object that PQfinish has to free, and the error text
      // lives in it, so the text is copied first.
      aError = PQerrorMessage(connection);
      while (!aError.empty() && aError.back() == '\n') aError.pop_back();
      PQfinish(connection);
      return nullptr;
    }
    // Quiet the server's notices ("relation already exists, skipping" and the like) in our log.
    PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    return connection;
  }

  std::string address;
  int size;
  std::mutex mutex;
  std::condition_variable available;
  std::vector<PGconn*> idle;
  int open = 0;
};

// The data methods run a lambda through Read or Write, which supply the connection, the retries
// and the failure note. A lambda can run more than once, so it must leave its outputs correct on a
// second run. After a failed read, a method that returns a container or an optional gives an empty
// one, the same as for nothing found.
class PostgresBackendStore final : public BackendStore {
 public:
  PostgresBackendStore(const std::string& aAddress, const OpenOptions& aOptions)
      : pool(aAddress, aOptions.connections) {
    databaseLocation = RedactedAddress(aAddress);
  }

  bool PlayerExists(const std::string& aPlayerId) override {
    bool found = false;
    Read("PlayerExists", [&](Session& s) {
      auto r = s.Exec("SELECT 1 FROM players WHERE id = $1", Params().Text(aPlayerId));
      found = r.Rows() > 0;
      return r;
    });
    return found;
  }

  std::vector<IdentityProvider> LinkedProviders(const std::string& aPlayerId) override {
    std::vector<IdentityProvider> out;
    Read("LinkedProviders", [&](Session& s) {
      out.clear();
      // A password login has no row in identities; its row in credentials is reported as provider
      // 1 instead. UNION also removes duplicates, so a provider appears once.
      auto r = s.Exec(
          "SELECT provider FROM (SELECT DISTINCT provider FROM identities WHERE player_id = $1 "
          "UNION SELECT 1 FROM credentials WHERE player_id = $1) linked ORDER BY provider",
          Params().Text(aPlayerId));
      for (int i = 0; i < r.Rows(); ++i) out.push_back(static_cast<IdentityProvider>(r.Int(i, 0)));
      return r;
    });
    return out;
  }

  std::optional<std::string> DisplayName(const std::string& aPlayerId) override {
    std::optional<std::string> out;
    Read("DisplayName", [&](Session& s) {
      auto r = s.Exec("SELECT display_name FROM players WHERE id = $1", Params().Text(aPlayerId));
      // An unknown player and a player without a name both give no value.
      if (r.Rows() > 0 && !r.IsNull(0, 0)) out = r.Text(0, 0);
      return r;
    });
    return out;
  }

  void SetDisplayName(const std::string& aPlayerId, const std::string& aName) override {
    // An id without a player changes no row and still counts as success. A failed write is noted
    // inside Write, as there is no return value to carry it.
    Write("SetDisplayName", [&](Session& s) {
      return Step(s.Exec("UPDATE players SET display_name = $2 WHERE id = $1", Params().Text(aPlayerId).Text(aName)));
    });
  }

  UserDataMap GetUserData(const std::string& aPlayerId, const std::vector<std::string>& aKeys) override {
    UserDataMap out;
    Read("GetUserData", [&](Session& s) {
      out.clear();
      auto r = s.Exec("SELECT key, value, permission, updated_ms FROM user_data WHERE player_id = $1",
                      Params().Text(aPlayerId));
      for (int i = 0; i < r.Rows(); ++i) {
        std::string key = r.Text(i, 0);
        // An empty list of keys asks for everything. Otherwise unwanted rows are skipped here
        // after the fetch, and a key the player does not have is simply absent from the map.
        if (!aKeys.empty() && std::find(aKeys.begin(), aKeys.end(), key) == aKeys.end()) continue;
        out[key] = UserDataRecord{r.Text(i, 1),
                                  r.Int(i, 2) == 1 ? UserDataPermission::Public : UserDataPermission::Private,
                                  r.Int(i, 3)};
      }
      return r;
    });
    return out;
  }

  bool UpdateUserData(const std::string& aPlayerId, const std::map<std::string, std::string>& aData,
                      UserDataPermission aPermission) override {
    // Taken once, so the pairs of one call share a time, also when the transaction is run again.
    auto now = NowMs();
    return Write("UpdateUserData", [&](Session& s) -> StepResult {
      // The pairs share one transaction, so a failure on the third leaves the first two unwritten
      // too. The map gives its keys in sorted order, so two calls for one player lock their shared
      // rows in the same order and do not deadlock over them. An empty map changes nothing and
      // returns true.
      for (auto& [key, value] : aData) {
        auto step = Step(s.Exec(
            "INSERT INTO user_data(player_id, key, value, permission, updated_ms) VALUES($1,$2,$3,$4,$5) "
            "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value, "
            "permission = excluded.permission, updated_ms = excluded.updated_ms",
            Params().Text(aPlayerId).Text(key).Text(value).Int(aPermission == UserDataPermission::Public ? 1 : 0).Int(now)));
        if (step.status != StepStatus::Ok) return step;
      }
      return {};
    });
  }

  std::map<std::string, std::string> GetTitleData(const std::vector<std::string>& aKeys) override {
    std::map<std::string, std::string> out;
    Read("GetTitleData", [&](Session& s) {
      out.clear();
      auto r = s.Exec("SELECT key, value FROM title_data");
      for (int i = 0; i < r.Rows(); ++i) {
        std::string key = r.Text(i, 0);
        if (aKeys.empty() || std::find(aKeys.begin(), aKeys.end(), key) != aKeys.end()) out[key] = r.Text(i, 1);
      }
      return r;
    });
    return out;
  }

  bool SetTitleData(const std::string& aKey, const std::string& aValue) override {
    return Write("SetTitleData", [&](Session& s) {
      return Step(s.Exec("INSERT INTO title_data(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         Params().Text(aKey).Text(aValue)));
    });
  }

  std::int64_t AppendEvent(const std::string& aPlayerId, const std::string& aName, const std::string& aBodyJson) override {
    std::int64_t id = 0;
    bool ok = Write("AppendEvent", [&](Session& s) {
      auto r = s.Exec("INSERT INTO player_events(player_id, name, body, time_ms) VALUES($1,$2,$3,$4) RETURNING id",
                      Params().Text(aPlayerId).Text(aName).Text(aBodyJson).Int(NowMs()));
      // The id has to be read before the result is moved into Step, which leaves it empty.
      if (r.ok() && r.Rows() > 0) id = r.Int(0, 0);
      return Step(std::move(r));
    });
    // The lambda sets id before the COMMIT, so an id from a transaction that failed afterwards is
    // replaced by 0 here.
    return ok ? id : 0;
  }

  std::int64_t EventCount(const std::string& aPlayerId) override {
    std::int64_t count = 0;
    Read("EventCount", [&](Session& s) {
      auto r = s.Exec("SELECT COUNT(*) FROM player_events WHERE player_id = $1", Params().Text(aPlayerId));
      if (r.Rows() > 0) count = r.Int(0, 0);
      return r;
    });
    return count;
  }

  bool SetPushToken(const std::string& aPlayerId, const std::string& aToken) override {
    return Write("SetPushToken", [&](Session& s) {
      return Step(s.Exec("INSERT INTO push_tokens(player_id, token, updated_ms) VALUES($1,$2,$3) ON CONFLICT(player_id) "
                         "DO UPDATE SET token = excluded.token, updated_ms = excluded.updated_ms",
                         Params().Text(aPlayerId).Text(aToken).Int(NowMs())));
    });
  }

  std::optional<std::string> PushToken(const std::string& aPlayerId) override {
    std::optional<std::string> out;
    Read("PushToken", [&](Session& s) {
      auto r = s.Exec("SELECT token FROM push_tokens WHERE player_id = $1", Params().Text(aPlayerId));
      if (r.Rows() > 0) out = r.Text(0, 0);
      return r;
    });
    return out;
  }

  bool PutSignInCode(const std::string& aCodeDigest, const SignInCode& aCode) override {
    auto now = NowMs();
    return Write("PutSignInCode", [&](Session& s) -> StepResult {
      // Now and then, not every time: many instances purging the same rows would wait on each other.
      if (++purgeCounter % 32 == 0) {
        // The counter is shared with InsertSession and counts the runs of both lambdas. The run
        // that brings it to a multiple of 32 purges its own method's table, in the same
        // transaction as the insert, so a failed purge fails the call.
        auto purge = Step(s.Exec("DELETE FROM signin_codes WHERE expires_ms <= $1", Params().Int(now)));
        if (purge.status != StepStatus::Ok) return purge;
      }
      return Step(s.Exec("INSERT INTO signin_codes(code_hash, google_id, display_name, expires_ms) VALUES($1,$2,$3,$4)",
                         Params().Text(aCodeDigest).Text(aCode.googleId).Text(aCode.displayName).Int(aCode.expiresMs)));
    });
  }

  std::optional<SignInCode> TakeSignInCode(const std::string& aCodeDigest) override {
    std::optional<SignInCode> out;
    Write("TakeSignInCode", [&](Session& s) {
      out.reset();
      // Reading and removing are one statement, so of two callers with the same digest one gets
      // the row, while the other waits for it and then finds nothing. Expiry is not tested here;
      // expiresMs goes back to the caller with the rest.
      auto r = s.Exec("DELETE FROM signin_codes WHERE code_hash = $1 RETURNING google_id, display_name, expires_ms",
                      Params().Text(aCodeDigest));
      if (r.ok() && r.Rows() > 0) out = SignInCode{r.Text(0, 0), r.Text(0, 1), r.Int(0, 2)};
      return Step(std::move(r));
    });
    return out;
  }

 protected:
  // Takes a connection directly instead of going through Read or Write, since Migrate controls its
  // own transaction.
  bool Setup(std::string& aError) override {
    std::string connectError;
    PGconn* connection = pool.Acquire(connectError);
    if (!connection) {
      aError = connectError;
      return false;
    }
    Session s(connection);
    bool ok = Migrate(s, aError);
    // Migrate leaves its transaction open when it fails. Ending it here drops the half-done schema
    // changes and the advisory lock, and lets Release keep the connection.
    if (!ok) s.Exec("ROLLBACK");
    pool.Release(connection);
    return ok;
  }

  std::string Meta(const std::string& aKey) override {
    std::string out;
    Read("Meta", [&](Session& s) {
      auto r = s.Exec("SELECT value FROM meta WHERE key = $1", Params().Text(aKey));
      if (r.Rows() > 0) out = r.Text(0, 0);
      return r;
    });
    return out;
  }

  bool SetMeta(const std::string& aKey, const std::string& aValue) override {
    return Write("SetMeta", [&](Session& s) {
      return Step(s.Exec("INSERT INTO meta(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         Params().Text(aKey).Text(aValue)));
    });
  }

  std::string MetaOrInsert(const std::string& aKey, const std::string& aCandidate) override {
    std::string out;
    Write("MetaOrInsert", [&](Session& s) -> StepResult {
      // An empty candidate skips the insert and makes this a plain lookup.
      if (!aCandidate.empty()) {
        auto put = Step(s.Exec("INSERT INTO meta(key, value) VALUES($1, $2) ON CONFLICT(key) DO NOTHING",
                               Params().Text(aKey).Text(aCandidate)));
        if (put.status != StepStatus::Ok) return put;
      }
      // DO NOTHING above keeps a value that is already there, and this reads whichever value won.
      // Instances that start with different candidates therefore end up with the same one.
      auto r = s.Exec("SELECT value FROM meta WHERE key = $1", Params().Text(aKey));
      if (r.ok() && r.Rows() > 0) out = r.Text(0, 0);
      return Step(std::move(r));
    });
    return out;
  }

  bool InsertPlayer(const std::string& aPlayerId) override {
    auto now = NowMs();
    bool inserted = false;
    Write("InsertPlayer", [&](Session& s) {
      auto r = s.Exec("INSERT INTO players(id, created_ms) VALUES($1, $2) ON CONFLICT(id) DO NOTHING",
                      Params().Text(aPlayerId).Int(now));
      // A taken id is skipped without an error, so the row count is what tells a new player from
      // an existing one.
      inserted = r.ok() && r.Changed() == 1;
      return Step(std::move(r));
    });
    return inserted;
  }

  std::optional<std::string> IdentityOwner(int aProvider, const std::string& aDigest) override {
    std::optional<std::string> out;
    Read("IdentityOwner", [&](Session& s) {
      auto r = s.Exec("SELECT player_id FROM identities WHERE provider = $1 AND key_digest = $2",
                      Params().Int(aProvider).Text(aDigest));
      out.reset();
      if (r.Rows() > 0) out = r.Text(0, 0);
      return r;
    });
    return out;
  }

  // Links one identity to an account, testing in this order: already here, held by another
  // account, account has a different one of this provider. Without aForce the last two refuse the
  // link. With it the identity is taken from its holder and, if aOnePerAccount is set, the
  // account's others of that provider are deleted in the same transaction.
  LinkOutcome LinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest, bool aForce,
                         bool aOnePerAccount) override {
    LinkOutcome outcome = LinkOutcome::Failed;
    bool ok = Write("LinkIdentity", [&](Session& s) -> StepResult {
      // Links to one account wait for each other, so the one-per-account rule holds under races.
      auto account = s.Exec("SELECT 1 FROM players WHERE id = $1 FOR UPDATE", Params().Text(aPlayerId));
      if (!account.ok()) return Step(std::move(account));
      // The lock keeps the identity's owner from changing until this transaction ends. Where there
      // is no row there is nothing to lock, which is why the unforced insert below has to handle a
      // conflict again.
      auto holderRow = s.Exec("SELECT player_id FROM identities WHERE provider = $1 AND key_digest = $2 FOR UPDATE",
                              Params().Int(aProvider).Text(aDigest));
      if (!holderRow.ok()) return Step(std::move(holderRow));
      std::optional<std::string> holder;
      if (holderRow.Rows() > 0) holder = holderRow.Text(0, 0);
      // An empty optional does not equal a string, so an identity that nobody holds passes on.
      if (holder == aPlayerId) {
        outcome = LinkOutcome::AlreadyLinkedHere;
        return {};
      }
      if (holder && !aForce) {
        outcome = LinkOutcome::ClaimedByOther;
        return {StepStatus::Refused};
      }
      if (aOnePerAccount) {
        auto other = s.Exec("SELECT 1 FROM identities WHERE player_id = $1 AND provider = $2 AND key_digest <> $3 LIMIT 1",
                            Params().Text(aPlayerId).Int(aProvider).Text(aDigest));
        if (!other.ok()) return Step(std::move(other));
        if (other.Rows() > 0) {
          if (!aForce) {
            outcome = LinkOutcome::AccountHasOther;
            return {StepStatus::Refused};
          }
          auto drop = Step(s.Exec("DELETE FROM identities WHERE player_id = $1 AND provider = $2 AND key_digest <> $3",
                                  Params().Text(aPlayerId).Int(aProvider).Text(aDigest)));
          if (drop.status != StepStatus::Ok) return drop;
        }
      }
      if (aForce) {
        // The upsert covers both cases: a free identity gets a new row, and a held one has its
        // player_id changed in place.
        auto put = Step(s.Exec("INSERT INTO identities(provider, key_digest, player_id) VALUES($1, $2, $3) "
                               "ON CONFLICT(provider, key_digest) DO UPDATE SET player_id = excluded.player_id",
                               Params().Int(aProvider).Text(aDigest).Text(aPlayerId)));
        if (put.status == StepStatus::Ok) outcome = LinkOutcome::Linked;
        return put;
      }
      // Not forced: another transaction may have linked it since we looked; then it is theirs.
      auto put = s.Exec("INSERT INTO identities(provider, key_digest, player_id) VALUES($1, $2, $3) "
                        "ON CONFLICT(provider, key_digest) DO NOTHING",
                        Params().Int(aProvider).Text(aDigest).Text(aPlayerId));
      if (!put.ok()) return Step(std::move(put));
      if (put.Changed() == 0) {
        outcome = LinkOutcome::ClaimedByOther;
        return {StepStatus::Refused};
      }
      outcome = LinkOutcome::Linked;
      return {};
    });
    // The lambda sets these two outcomes before the COMMIT, so they hold just when Write
    // succeeded. A refusal comes with a false from Write by design and is passed on as it is.
    if (!ok && (outcome == LinkOutcome::Linked || outcome == LinkOutcome::AlreadyLinkedHere)) return LinkOutcome::Failed;
    return outcome;
  }

  bool UnlinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest) override {
    int removed = 0;
    bool ok = Write("UnlinkIdentity", [&](Session& s) {
      // With an empty digest the player's links of this provider go whatever their digest;
      // otherwise just the matching one does.
      auto r = s.Exec("DELETE FROM identities WHERE player_id = $1 AND provider = $2 AND ($3 = '' OR key_digest = $3)",
                      Params().Text(aPlayerId).Int(aProvider).Text(aDigest));
      removed = r.ok() ? r.Changed() : 0;
      return Step(std::move(r));
    });
    return ok && removed > 0;
  }

  IdentityLogin LoginDigest(int aProvider, const std::string& aDigest, bool aCreate, const std::string& aNewPlayerId,
                            const std::string& aDisplayName) override {
    // Most logins find their player: answer those without a transaction.
    auto known = IdentityOwner(aProvider, aDigest);
    if (known) return {IdentityLogin::Outcome::Found, *known};
    if (!aCreate) return {IdentityLogin::Outcome::NotFound, {}};
    IdentityLogin login;
    auto now = NowMs();
    bool ok = Write("LoginWithIdentity", [&](Session& s) -> StepResult {
      Params player;
      player.Text(aNewPlayerId);
      // An empty name is stored as NULL, so that DisplayName reports no name rather than an empty
      // one.
      if (aDisplayName.empty()) player.Null(); else player.Text(aDisplayName);
      // The player goes in first because identities.player_id refers to it. If the identity then
      // turns out to be taken, the rollback removes this player too, and no account without a
      // login is left behind.
      auto created = Step(s.Exec("INSERT INTO players(id, display_name, created_ms) VALUES($1, $2, $3)",
                                 std::move(player.Int(now))));
      if (created.status != StepStatus::Ok) return created;
      // A concurrent login for the same new identity waits here until the other commits, then
      // inserts nothing: this one then takes the other's player and drops its own.
      auto link = s.Exec("INSERT INTO identities(provider, key_digest, player_id) VALUES($1, $2, $3) "
                         "ON CONFLICT(provider, key_digest) DO NOTHING",
                         Params().Int(aProvider).Text(aDigest).Text(aNewPlayerId));
      if (!link.ok()) return Step(std::move(link));
      if (link.Changed() == 0) {
        // Refused makes Write roll back and return false without noting a failure. The outcome set
        // here tells the code after Write why.
        login.outcome = IdentityLogin::Outcome::Found;
        return {StepStatus::Refused};
      }
      login = {IdentityLogin::Outcome::Created, aNewPlayerId};
      return {};
    });
    if (ok) return login;
    if (login.outcome == IdentityLogin::Outcome::Found) {
      // The other login has committed by now, so a new read finds its player. If the link is gone
      // again or the read fails, the default result is returned.
      if (auto holder = IdentityOwner(aProvider, aDigest)) return {IdentityLogin::Outcome::Found, *holder};
    }
    return {};
  }

  bool InsertCredentials(const std::string& aPlayerId, const std::string& aUsername,
                         const Credentials& aCredentials) override {
    auto now = NowMs();
    return Write("RegisterUsername", [&](Session& s) -> StepResult {
      // Created in the same transaction as the login, so a refused name takes the new player with
      // it.
      auto created = Step(s.Exec("INSERT INTO players(id, display_name, created_ms) VALUES($1, $2, $3)",
                                 Params().Text(aPlayerId).Text(aUsername).Int(now)));
      if (created.status != StepStatus::Ok) return created;
      // Without a named target, ON CONFLICT covers both unique rules of the table: the name
      // without regard to case, and one login per player. With Fox registered, an attempt for fox
      // changes 0 rows and is refused.
      auto put = s.Exec(
          "INSERT INTO credentials(username, player_id, salt, hash, iterations) VALUES($1,$2,$3,$4,$5) "
          "ON CONFLICT DO NOTHING",
          Params().Text(aUsername).Text(aPlayerId).Bytes(aCredentials.salt).Bytes(aCredentials.hash).Int(aCredentials.iterations));
      if (!put.ok()) return Step(std::move(put));
      // A taken name is an answer, not a failure of the store.
      return {put.Changed() == 1 ? StepStatus::Ok : StepStatus::Refused};
    });
  }

  std::optional<Credentials> FindCredentials(const std::string& aUsername) override {
    std::optional<Credentials> out;
    Read("CheckPassword", [&](Session& s) {
      out.reset();
      // Applying lower to both sides matches the unique index credentials_by_name, so the lookup
      // can use that index and finds at most one row, whatever case the name was typed in.
      auto r = s.Exec("SELECT player_id, salt, hash, iterations FROM credentials WHERE lower(username) = lower($1)",
                      Params().Text(aUsername));
      if (r.Rows() > 0) out = Credentials{r.Text(0, 0), r.Bytes(0, 1), r.Bytes(0, 2), static_cast<int>(r.Int(0, 3))};
      return r;
    });
    return out;
  }

  bool InsertSession(const std::string& aTicketDigest, const std::string& aPlayerId, std::int64_t aExpiresMs) override {
    auto now = NowMs();
    return Write("CreateSession", [&](Session& s) -> StepResult {
      // Expired rows may stay until a purge comes round. SessionOwner tests the time itself, so
      // such a row does not count as a session.
      if (++purgeCounter % 32 == 0) {
        auto purge = Step(s.Exec("DELETE FROM sessions WHERE expires_ms <= $1", Params().Int(now)));
        if (purge.status != StepStatus::Ok) return purge;
      }
      return Step(s.Exec("INSERT INTO sessions(ticket_digest, player_id, expires_ms) VALUES($1, $2, $3)",
                         Params().Text(aTicketDigest).Text(aPlayerId).Int(aExpiresMs)));
    });
  }

  std::optional<std::string> SessionOwner(const std::string& aTicketDigest) override {
    std::optional<std::string> out;
    auto now = NowMs();
    Read("SessionPlayer", [&](Session& s) {
      // A session is over at the very millisecond of expires_ms: this asks for a later time, and
      // the purge in InsertSession takes times up to and including now.
      auto r = s.Exec("SELECT player_id FROM sessions WHERE ticket_digest = $1 AND expires_ms > $2",
                      Params().Text(aTicketDigest).Int(now));
      out.reset();
      if (r.Rows() > 0) out = r.Text(0, 0);
      return r;
    });
    return out;
  }

  std::vector<PlayerFile> ListPlayerFiles(const std::string& aPlayerId) override {
    std::vector<PlayerFile> out;
    Read("ListPlayerFiles", [&](Session& s) {
      out.clear();
      auto r = s.Exec("SELECT name, size, sha256, label, updated_ms FROM player_files WHERE player_id = $1 ORDER BY name",
                      Params().Text(aPlayerId));
      for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Text(i, 0), r.Int(i, 1), r.Text(i, 2), r.Text(i, 3), r.Int(i, 4)});
      return r;
    });
    return out;
  }

  std::int64_t PlayerFileBytes(const std::string& aPlayerId) override {
    // Stands for a failed read, because 0 is a real answer for a player without files.
    std::int64_t out = -1;
    Read("PlayerFileBytes", [&](Session& s) {
      auto r = BytesQuery(s, aPlayerId, {});
      if (r.ok() && r.Rows() > 0) out = r.Int(0, 0);
      return r;
    });
    return out;
  }

  // Prepares an upload in one transaction: it locks the player, drops stale and superseded
  // uploads, then resumes a matching one or checks the quota and starts a new one. aOut is set for
  // Started and Resumed. The upload id is also the blob id its chunks are stored under, which
  // CommitFileUpload relies on.
  UploadStart BeginFileUpload(const std::string& aPlayerId, const PlayerFile& aFile, const std::string& aNewUploadId,
                              std::int64_t aQuotaBytes, FileUpload& aOut) override {
    auto now = NowMs();
    UploadStart start = UploadStart::Failed;
    bool ok = Write("BeginFileUpload", [&](Session& s) -> StepResult {
      // Set again on each run, so that a result from an attempt that was rolled back does not
      // survive into this one.
      start = UploadStart::Failed;
      // One upload start per player at a time, so that two racing starts cannot both fit the quota.
      auto lockPlayer = s.Exec("SELECT 1 FROM players WHERE id = $1 FOR UPDATE", Params().Text(aPlayerId));
      if (!lockPlayer.ok()) return Step(std::move(lockPlayer));
      // Takes in the player's uploads under other names too, so that abandoned ones stop counting
      // against the quota.
      auto stale = s.Exec("SELECT upload_id FROM file_uploads WHERE player_id = $1 AND updated_ms < $2",
                          Params().Text(aPlayerId).Int(now - staleUploadMs));
      if (!stale.ok()) return Step(std::move(stale));
      std::vector<std::string> drop;
      for (int i = 0; i < stale.Rows(); ++i) drop.push_back(stale.Text(i, 0));
      auto same = s.Exec("SELECT upload_id, size, sha256, received FROM file_uploads WHERE player_id = $1 AND name = $2",
                         Params().Text(aPlayerId).Text(aFile.name));
      if (!same.ok()) return Step(std::move(same));
      std::optional<FileUpload> resumed;
      for (int i = 0; i < same.Rows(); ++i) {
        std::string id = same.Text(i, 0);
        // A stale upload is already in drop, so it is neither resumed nor added a second time.
        bool isStale = std::find(drop.begin(), drop.end(), id) != drop.end();
        // With the same name, size and hash the bytes already stored can be kept: with 40 of 100
        // received, the caller goes on at offset 40. An upload of this name that does not match is
        // dropped.
        if (!resumed && !isStale && same.Int(i, 1) == aFile.size && same.Text(i, 2) == aFile.sha256) {
          resumed = FileUpload{id, aFile, same.Int(i, 3)};
        } else if (!isStale) {
          drop.push_back(id);
        }
      }
      for (auto& id : drop) {
        auto step = DropStep(s, id);
        if (step.status != StepStatus::Ok) return step;
      }
      if (resumed) {
        // The new time keeps the resumed upload from going stale. The label is not part of the
        // match, so it is brought up to date here.
        auto touch = Step(s.Exec("UPDATE file_uploads SET updated_ms = $2, label = $3 WHERE upload_id = $1",
                                 Params().Text(resumed->uploadId).Int(now).Text(aFile.label)));
        if (touch.status != StepStatus::Ok) return touch;
        aOut = *resumed;
        start = UploadStart::Resumed;
        return {};
      }
      // The current file of this name is left out of the sum, because the upload will replace it.
      // With a quota of 100, 70 bytes in other files and 25 in the old version, a new version of
      // 30 gives 70 + 30 = 100 and fits, while 31 is refused.
      auto used = BytesQuery(s, aPlayerId, aFile.name);
      if (!used.ok() || used.Rows() == 0) return Step(std::move(used));
      if (used.Int(0, 0) + aFile.size > aQuotaBytes) {
        start = UploadStart::OverQuota;
        return {};  // commits the dropped uploads; the answer is the refusal
      }
      // The full size is recorded at the start and BytesQuery counts it, so the space is reserved
      // before the first part arrives.
      auto put = Step(s.Exec("INSERT INTO file_uploads(upload_id, player_id, name, size, sha256, label, received, updated_ms) "
                             "VALUES($1,$2,$3,$4,$5,$6,0,$7)",
                             Params().Text(aNewUploadId).Text(aPlayerId).Text(aFile.name).Int(aFile.size)
                                 .Text(aFile.sha256).Text(aFile.label).Int(now)));
      if (put.status != StepStatus::Ok) return put;
      aOut = FileUpload{aNewUploadId, aFile, 0};
      start = UploadStart::Started;
      return {};
    });
    // start may have been set before a COMMIT that failed, so it counts just together with ok.
    return ok ? start : UploadStart::Failed;
  }

  std::optional<FileUpload> FindFileUpload(const std::string& aPlayerId, const std::string& aUploadId) override {
    std::optional<FileUpload> out;
    Read("FindFileUpload", [&](Session& s) {
      // No lock is taken, so the state may have changed by the time the caller acts on it.
      // AppendFileUploadPart and CommitFileUpload look again under a lock.
      auto r = UploadQuery(s, aPlayerId, aUploadId, false);
      out = UploadFrom(r, aUploadId);
      return r;
    });
    return out;
  }

  PartOutcome AppendFileUploadPart(const std::string& aPlayerId, const std::string& aUploadId, std::int64_t aOffset,
                                   const std::string& aBytes) override {
    PartOutcome outcome = PartOutcome::Failed;
    bool ok = Write("AppendFileUploadPart", [&](Session& s) -> StepResult {
      // The row stays locked until the transaction ends, so two parts of one upload are handled
      // one after the other, and the second sees the count the first one left.
      auto r = UploadQuery(s, aPlayerId, aUploadId, true);
      if (!r.ok()) return Step(std::move(r));
      auto upload = UploadFrom(r, aUploadId);
      if (!upload) {
        outcome = PartOutcome::NotFound;
        return {StepStatus::Refused};
      }
      // Parts must follow on without gaps or overlaps and stay within the announced size. With
      // size 100 and 40 received, offset 40 takes up to 60 bytes; offset 30, or 61 bytes at 40, is
      // WrongOffset. A part sent again because its answer was lost is refused too, as received has
      // moved on, so its bytes are not stored twice.
      if (upload->received != aOffset || aOffset + static_cast<std::int64_t>(aBytes.size()) > upload->file.size) {
        outcome = PartOutcome::WrongOffset;
        return {StepStatus::Refused};
      }
      auto chunk = Step(s.Exec("INSERT INTO file_chunks(blob_id, at_byte, data) VALUES($1, $2, $3)",
                               Params().Text(aUploadId).Int(aOffset).Bytes(aBytes)));
      if (chunk.status != StepStatus::Ok) return chunk;
      // The chunk and the new count commit together, so received matches the stored bytes, which
      // the next offset check depends on.
      auto grow = Step(s.Exec("UPDATE file_uploads SET received = $2, updated_ms = $3 WHERE upload_id = $1",
                              Params().Text(aUploadId).Int(aOffset + static_cast<std::int64_t>(aBytes.size())).Int(NowMs())));
      if (grow.status != StepStatus::Ok) return grow;
      outcome = PartOutcome::Appended;
      return {};
    });
    // Appended is set before the COMMIT, so it is taken back if the transaction did not go
    // through.
    if (!ok && outcome == PartOutcome::Appended) outcome = PartOutcome::Failed;
    return outcome;
  }

  bool ReadFileUpload(const std::string& aUploadId, const std::function<bool(const std::string&)>& aSink) override {
    // Chunk by chunk, so that a large file never sits whole in memory.
    std::int64_t next = 0;
    for (;;) {
      std::optional<std::string> chunk;
      std::int64_t at = 0;
      // A separate read per chunk, so a retry after a dropped connection repeats one chunk and not
      // the whole file.
      bool ok = Read("ReadFileUpload", [&](Session& s) {
        chunk.reset();
        auto r = s.Exec("SELECT at_byte, data FROM file_chunks WHERE blob_id = $1 AND at_byte >= $2 ORDER BY at_byte LIMIT 1",
                        Params().Text(aUploadId).Int(next));
        if (r.ok() && r.Rows() > 0) {
          at = r.Int(0, 0);
          chunk = r.ByteText(0, 1);
        }
        return r;
      });
      if (!ok) return false;
      if (!chunk) return true;
      // A chunk of 10 bytes at 0 moves next to 10. An empty chunk at 10 moves it to 11; without
      // the extra 1 the query would return that same row forever.
      next = at + static_cast<std::int64_t>(chunk->size()) + (chunk->empty() ? 1 : 0);
      // The sink runs outside the lambda, so a retried read does not hand it the same chunk twice.
      // When it returns false the reading stops early, and that is not a failure.
      if (!aSink(*chunk)) return true;
    }
  }

  // Turns a finished upload into the player's file without copying its bytes: the upload id
  // becomes the file's blob_id, so the chunks stay where they are. The old chunks, the file row
  // and the upload row change in one transaction, so a reader sees either the old file or the new
  // one.
  bool CommitFileUpload(const std::string& aPlayerId, const std::string& aUploadId) override {
    return Write("CommitFileUpload", [&](Session& s) -> StepResult {
      auto r = UploadQuery(s, aPlayerId, aUploadId, true);
      if (!r.ok()) return Step(std::move(r));
      auto upload = UploadFrom(r, aUploadId);
      // An unknown upload, one of another player and an incomplete one are refused alike. A file
      // of size 0 passes without a part, as received starts at 0.
      if (!upload || upload->received != upload->file.size) return {StepStatus::Refused};
      auto old = s.Exec("SELECT blob_id FROM player_files WHERE player_id = $1 AND name = $2 FOR UPDATE",
                        Params().Text(aPlayerId).Text(upload->file.name));
      if (!old.ok()) return Step(std::move(old));
      if (old.Rows() > 0) {
        // No foreign key ties chunks to files, so the old bytes have to be deleted explicitly.
        // Once the upsert below has overwritten blob_id, no file row would name them any more.
        auto chunks = Step(s.Exec("DELETE FROM file_chunks WHERE blob_id = $1", Params().Text(old.Text(0, 0))));
        if (chunks.status != StepStatus::Ok) return chunks;
      }
      auto put = Step(s.Exec("INSERT INTO player_files(player_id, name, size, sha256, label, blob_id, updated_ms) "
                             "VALUES($1,$2,$3,$4,$5,$6,$7) ON CONFLICT(player_id, name) DO UPDATE SET size = excluded.size, "
                             "sha256 = excluded.sha256, label = excluded.label, blob_id = excluded.blob_id, "
                             "updated_ms = excluded.updated_ms",
                             Params().Text(aPlayerId).Text(upload->file.name).Int(upload->file.size)
                                 .Text(upload->file.sha256).Text(upload->file.label).Text(aUploadId).Int(NowMs())));
      if (put.status != StepStatus::Ok) return put;
      // The upload's row goes but not its chunks, unlike in DropStep, because they now belong to
      // the file. If the row stayed, BytesQuery would count the file twice.
      return Step(s.Exec("DELETE FROM file_uploads WHERE upload_id = $1", Params().Text(aUploadId)));
    });
  }

  bool DropFileUpload(const std::string& aPlayerId, const std::string& aUploadId) override {
    return Write("DropFileUpload", [&](Session& s) -> StepResult {
      auto r = UploadQuery(s, aPlayerId, aUploadId, true);
      if (!r.ok()) return Step(std::move(r));
      // The query asks for this player's uploads, so an id that belongs to someone else is refused
      // like an unknown one.
      if (!UploadFrom(r, aUploadId)) return {StepStatus::Refused};
      return DropStep(s, aUploadId);
    });
  }

  // Reads a range that may cross chunk borders, together with the file's details. aBytes comes
  // back shorter than aLength where the file ends first, and empty for an offset past the end.
  std::optional<PlayerFile> ReadPlayerFile(const std::string& aPlayerId, const std::string& aName, std::int64_t aOffset,
                                           std::int64_t aLength, std::string& aBytes) override {
    std::optional<PlayerFile> out;
    Read("ReadPlayerFile", [&](Session& s) {
      out.reset();
      aBytes.clear();
      // One statement, so the file row and its chunks are read from one snapshot.
      auto r = s.Exec(
          "SELECT f.size, f.sha256, f.label, f.updated_ms, c.at_byte, c.data FROM player_files f "
          "LEFT JOIN file_chunks c ON c.blob_id = f.blob_id AND c.at_byte < LEAST(f.size, $3::bigint + $4::bigint) "
          "AND c.at_byte + length(c.data) > $3::bigint WHERE f.player_id = $1 AND f.name = $2 ORDER BY c.at_byte",
          Params().Text(aPlayerId).Text(aName).Int(aOffset).Int(aLength));
      if (!r.ok() || r.Rows() == 0) return r;
      PlayerFile file{aName, r.Int(0, 0), r.Text(0, 1), r.Text(0, 2), r.Int(0, 3)};
      std::int64_t end = std::min(file.size, aOffset + aLength);
      for (int i = 0; i < r.Rows(); ++i) {
        // The left join gives one row with NULL chunk columns when no chunk overlaps the range, as
        // for an empty file. The file is then returned without bytes.
        if (r.IsNull(i, 4)) continue;
        std::int64_t at = r.Int(i, 4);
        std::string data = r.ByteText(i, 5);
        // Cuts the chunk down to the part inside the range. For offset 10 and length 20 in a file
        // of 32 bytes, end is 30. A 16-byte chunk at 0 gives 10 to 16, which is 6 bytes; the next
        // one at 16 gives 0 to 14, the other 14.
        std::int64_t from = std::max<std::int64_t>(aOffset, at) - at;
        std::int64_t to = std::min<std::int64_t>(end, at + static_cast<std::int64_t>(data.size())) - at;
        if (to > from) aBytes.append(data, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
      }
      out = file;
      return r;
    });
    return out;
  }

  bool DeletePlayerFile(const std::string& aPlayerId, const std::string& aName) override {
    return Write("DeletePlayerFile", [&](Session& s) -> StepResult {
      // RETURNING hands back the blob id of the row just removed, which is needed to find its
      // chunks. A repeated delete finds no row and is refused.
      auto old = s.Exec("DELETE FROM player_files WHERE player_id = $1 AND name = $2 RETURNING blob_id",
                        Params().Text(aPlayerId).Text(aName));
      if (!old.ok()) return Step(std::move(old));
      if (old.Rows() == 0) return {StepStatus::Refused};
      return Step(s.Exec("DELETE FROM file_chunks WHERE blob_id = $1", Params().Text(old.Text(0, 0))));
    });
  }

 private:
  // Ok leads to COMMIT and the others to ROLLBACK. Of those, Retry starts the transaction over,
  // Failed ends the call with a failure note, and Refused ends it without one.
  enum class StepStatus { Ok, Refused, Failed, Retry };
  struct StepResult {
    StepResult(StepStatus aStatus = StepStatus::Ok, std::string aMessage = {})
        : status(aStatus), message(std::move(aMessage)) {}
    StepStatus status;
    std::string message;
  };
  // Takes over the result and frees it, so rows must be read before. A lambda has to pass on the
  // step of a failed statement: PostgreSQL answers the COMMIT of a failed transaction with a
  // rollback that still looks like a successful command, and Write would return true.
  static StepResult Step(Result aResult) {
    if (aResult.ok()) return {};
    return {IsRetryableState(aResult.SqlState()) ? StepStatus::Retry : StepStatus::Failed, aResult.Message()};
  }

  // The player's bytes in files and unfinished uploads, leaving out those named aExcept.
  static Result BytesQuery(Session& s, const std::string& aPlayerId, const std::string& aExcept) {
    // SUM over no rows is NULL, and NULL plus a number is NULL, so COALESCE makes it 0. Uploads
    // count with their announced size, not with what has arrived.
    return s.Exec(
        "SELECT (SELECT COALESCE(SUM(size), 0) FROM player_files WHERE player_id = $1 AND name <> $2) + "
        "(SELECT COALESCE(SUM(size), 0) FROM file_uploads WHERE player_id = $1 AND name <> $2)",
        Params().Text(aPlayerId).Text(aExcept));
  }
  // With aLock the row is held until the transaction ends, so that form belongs inside Write. Both
  // forms list the columns in the order UploadFrom reads them.
  static Result UploadQuery(Session& s, const std::string& aPlayerId, const std::string& aUploadId, bool aLock) {
    return s.Exec(aLock ? "SELECT name, size, sha256, label, updated_ms, received FROM file_uploads "
                          "WHERE upload_id = $1 AND player_id = $2 FOR UPDATE"
                        : "SELECT name, size, sha256, label, updated_ms, received FROM file_uploads "
                          "WHERE upload_id = $1 AND player_id = $2",
                  Params().Text(aUploadId).Text(aPlayerId));
  }
  // A failed query and a missing upload both give no value, so the callers inside a transaction
  // test ok on the result first.
  static std::optional<FileUpload> UploadFrom(const Result& r, const std::string& aUploadId) {
    if (!r.ok() || r.Rows() == 0) return std::nullopt;
    return FileUpload{aUploadId, PlayerFile{r.Text(0, 0), r.Int(0, 1), r.Text(0, 2), r.Text(0, 3), r.Int(0, 4)}, r.Int(0, 5)};
  }
  // Must run inside Write, so that both deletes commit together. A row left without its chunks
  // would promise a resume offset whose bytes are gone.
  StepResult DropStep(Session& s, const std::string& aUploadId) {
    auto chunks = Step(s.Exec("DELETE FROM file_chunks WHERE blob_id = $1", Params().Text(aUploadId)));
    if (chunks.status != StepStatus::Ok) return chunks;
    return Step(s.Exec("DELETE FROM file_uploads WHERE upload_id = $1", Params().Text(aUploadId)));
  }

  // Brings the schema up to date in a single transaction, which PostgreSQL allows for these table
  // changes: the scripts and their version marks are kept together or not at all. On failure the
  // transaction is left open for Setup to roll back.
  bool Migrate(Session& s, std::string& aError) {
    auto fail = [&](const Result& aResult) {
      aError = aResult.Message();
      return false;
    };
    // The order matters. The lock lasts as long as its transaction, so BEGIN comes first, and the
    // lock comes before the first look at the schema. A second instance waits there until the
    // first commits, and then finds the version already raised.
    for (const char* sql : {"BEGIN", kMigrationLock,
                            "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)"}) {
      auto r = s.Exec(sql);
      if (!r.ok()) return fail(r);
    }
    auto read = s.Exec("SELECT value FROM meta WHERE key = 'schema_version'");
    if (!read.ok()) return fail(read);
    // No row means a new database: version 0, so the loop below starts with the first script.
    int version = read.Rows() > 0 ? std::atoi(read.Text(0, 0).c_str()) : 0;
    // Without this check the loop below would simply not run, and the program would work on tables
    // it does not know.
    if (version > kSchemaVersion) {
      aError = "the database was made by a newer back-end (schema " + std::to_string(version) + ")";
      return false;
    }
    // Version n means that the first n scripts have been applied, so the version is also the index
    // of the next one to run. A database at 1 runs the entry at index 1 and is marked 2.
    for (int next = version; next < kSchemaVersion; ++next) {
      // Several statements in one string need the simple protocol (no parameters).
      Result script(PQexec(s.connection, kMigrations[next]));
      if (!script.ok()) return fail(script);
      auto mark = s.Exec(
          "INSERT INTO meta(key, value) VALUES('schema_version', $1) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          Params().Text(std::to_string(next + 1)));
      if (!mark.ok()) return fail(mark);
      engine::Log::Info("[Backend Store] - Database schema brought to version " + std::to_string(next + 1) + ".");
    }
    auto commit = s.Exec("COMMIT");
    if (!commit.ok()) return fail(commit);
    return true;
  }

  // Runs a read on a pooled connection; a dropped connection is replaced and the read tried again.
  template <typename F>
  bool Read(const char* aWhat, F aBody) {
    std::string error;
    // Another attempt follows when the connection was lost. An error reported over a working
    // connection ends the loop, as does a failure to connect.
    for (int attempt = 0; attempt < 3; ++attempt) {
      PGconn* connection = pool.Acquire(error);
      if (!connection) break;
      Session s(connection);
      Result r = aBody(s);
      // Asked before Release, which may close the connection and leave the pointer dangling.
      bool broken = s.broken();
      if (!r.ok()) error = r.Message();
      pool.Release(connection);
      if (r.ok()) return true;
      if (!broken) break;
    }
    NoteFailure(std::string("PostgreSQL, ") + aWhat + ": " + error);
    return false;
  }

  // Runs aBody inside one transaction. The body answers Ok (commit), Refused (roll back: an answer,
  // not a failure), Failed, or Retry (roll back and run the whole transaction again).
  template <typename F>
  bool Write(const char* aWhat, F aBody) {
    std::string error;
    // The limit counts lost connections at BEGIN and repeated runs of the body together. A
    // rollback undoes what the body did in the database but not what it wrote to captured
    // variables, so the body must set those afresh or its caller must check the return value.
    for (int attempt = 0; attempt < 6; ++attempt) {
      PGconn* connection = pool.Acquire(error);
      if (!connection) break;
      Session s(connection);
      auto begin = s.Exec("BEGIN");
      if (!begin.ok()) {
        // Nothing was sent but the BEGIN: safe to try again on a fresh connection.
        error = begin.Message();
        bool broken = s.broken();
        pool.Release(connection);
        // Release has closed the broken connection, so the next attempt takes another one from the
        // pool or opens a new one.
        if (broken) continue;
        break;
      }
      StepResult step = aBody(s);
      if (step.status == StepStatus::Ok) {
        auto commit = s.Exec("COMMIT");
        if (commit.ok()) {
          pool.Release(connection);
          return true;
        }
        // A conflict reported at COMMIT leads to another run, as the server has rolled back. A
        // connection lost here carries no retryable state, so it becomes Failed and is not
        // repeated: the commit may have gone through, and a second run could apply the change
        // twice.
        step = Step(std::move(commit));
      } else {
        // The answer is not looked at: if the rollback fails, Release finds the connection broken
        // or still in a transaction and closes it.
        s.Exec("ROLLBACK");
      }
      pool.Release(connection);
      if (step.status == StepStatus::Refused) return false;
      error = step.message;
      if (step.status != StepStatus::Retry) break;
    }
    NoteFailure(std::string("PostgreSQL, ") + aWhat + ": " + error);
    return false;
  }

  Pool pool;
  // Atomic because lambdas on different connections can run at the same time.
  std::atomic<unsigned> purgeCounter{0};
};

}  // namespace

// The pool connects on demand, so an unreachable server shows up in Setup and not here.
std::unique_ptr<BackendStore> MakePostgresStore(const std::string& aAddress, const BackendStore::OpenOptions& aOptions) {
  return std::make_unique<PostgresBackendStore>(aAddress, aOptions);
}

}  // namespace services::backend
