// A small wrapper over SQLite for the back-end's stores: one connection, prepared statements with
// bound parameters only (no value is ever pasted into SQL text). Include from .cpp files of
// services/ only. Not thread-safe by itself: each store holds its own mutex around its connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace services::backend {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* aDb, const char* aSql) {
    if (sqlite3_prepare_v2(aDb, aSql, -1, &statement, nullptr) != SQLITE_OK) statement = nullptr;
  }
  ~SqliteStatement() { sqlite3_finalize(statement); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool ok() const { return statement != nullptr; }

  SqliteStatement& Bind(int aIndex, const std::string& aText) {
    if (statement) sqlite3_bind_text(statement, aIndex, aText.data(), static_cast<int>(aText.size()), SQLITE_TRANSIENT);
    return *this;
  }
  SqliteStatement& Bind(int aIndex, std::int64_t aValue) {
    if (statement) sqlite3_bind_int64(statement, aIndex, aValue);
    return *this;
  }
  SqliteStatement& Bind(int aIndex, int aValue) { return Bind(aIndex, static_cast<std::int64_t>(aValue)); }
  SqliteStatement& BindBlob(int aIndex, const std::vector<unsigned char>& aBlob) {
    if (statement) sqlite3_bind_blob(statement, aIndex, aBlob.data(), static_cast<int>(aBlob.size()), SQLITE_TRANSIENT);
    return *this;
  }

  SqliteStatement& BindBlob(int aIndex, const std::string& aBytes) {
    if (statement) sqlite3_bind_blob(statement, aIndex, aBytes.data(), static_cast<int>(aBytes.size()), SQLITE_TRANSIENT);
    return *this;
  }

  // True while a row is available.
  bool Step() {
    if (!statement) return false;
    lastCode = sqlite3_step(statement);
    return lastCode == SQLITE_ROW;
  }
  // Runs a statement that returns no rows; true when it succeeded.
  bool Run() {
    if (!statement) return false;
    lastCode = sqlite3_step(statement);
    return lastCode == SQLITE_DONE || lastCode == SQLITE_ROW;
  }
  // The statement could not be prepared, or its last step broke (rather than ran out of rows).
  bool failed() const { return !statement || (lastCode != SQLITE_ROW && lastCode != SQLITE_DONE); }

  std::string Text(int aColumn) const {
    auto* p = sqlite3_column_text(statement, aColumn);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(statement, aColumn)) : std::string();
  }
  bool IsNull(int aColumn) const { return sqlite3_column_type(statement, aColumn) == SQLITE_NULL; }
  std::int64_t Int(int aColumn) const { return sqlite3_column_int64(statement, aColumn); }
  std::string BlobBytes(int aColumn) const {
    auto* p = static_cast<const char*>(sqlite3_column_blob(statement, aColumn));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(statement, aColumn))) : std::string();
  }
  std::vector<unsigned char> Blob(int aColumn) const {
    auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(statement, aColumn));
    return p ? std::vector<unsigned char>(p, p + sqlite3_column_bytes(statement, aColumn)) : std::vector<unsigned char>();
  }

 private:
  sqlite3_stmt* statement = nullptr;
  int lastCode = SQLITE_OK;
};

// Opens (creating) a database file set up for several connections and short transactions.
inline sqlite3* OpenDatabase(const std::string& aPath, std::string& aError) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(aPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    aError = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr, nullptr,
               nullptr);
  return db;
}

inline bool ExecScript(sqlite3* aDb, const char* aSql, std::string& aError) {
  char* message = nullptr;
  if (sqlite3_exec(aDb, aSql, nullptr, nullptr, &message) != SQLITE_OK) {
    aError = message ? message : "unknown error";
    sqlite3_free(message);
    return false;
  }
  return true;
}

}  // namespace services::backend
