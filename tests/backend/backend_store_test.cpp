// Opening a store: the schema is brought up to date at start, a database made by a newer back-end
// is refused rather than written to, and a SQLite file from before schema versions keeps its data.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "backend/backend_fixture.h"
#include "engine/log.h"

namespace backend_test {
namespace {

// Gives each test a database of its own in the store under test, and a way to change it without
// going through BackendStore.
class BackendStoreSchemaTest : public testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (GetParam() == Store::Postgres) {
      // The macro returns from SetUp when there is no server, so the lines after it can rely on a
      // cluster.
      POMZEE_REQUIRE_POSTGRES(found);
      cluster = found;
      database = cluster->NewDatabase();
    } else {
      database = world.dataPath() + "/schema-test.sqlite";
    }
    // NewDatabase answers an empty address when it fails; stopping here keeps the test body from
    // opening a store on it.
    ASSERT_FALSE(database.empty());
  }

  // Runs SQL on the database beside the store.
  void Exec(const std::string& aSql) {
    // The pointer is set only for PostgreSQL, so it also tells which store is in use.
    if (cluster) {
      std::string error;
      cluster->Query(database, aSql, &error);
      ASSERT_TRUE(error.empty()) << error;
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, aSql.c_str(), nullptr, nullptr, &error);
    // The message is copied before SQLite frees it. The connection is closed before the result is
    // asserted, since a failing ASSERT returns at once and would leave it open.
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  AppWorld world;
  PostgresCluster* cluster = nullptr;
  std::string database;
};

TEST_P(BackendStoreSchemaTest, ReopeningKeepsDataAndANewerSchemaIsRefused) {
  std::string player;
  {
    // The block ends this store's life before the database is opened again, so what is read later
    // comes from the database and not from this object.
    auto store = BackendStore::Open(database);
    ASSERT_TRUE(store);
    player = store->CreatePlayer();
    ASSERT_EQ(store->LinkIdentity(player, IdentityProvider::AndroidDevice, "device-1", false, false),
              BackendStore::LinkOutcome::Linked);
    ASSERT_TRUE(store->UpdateUserData(player, {{"Save", "kept"}}, UserDataPermission::Public));
  }
  {
    auto again = BackendStore::Open(database);
    ASSERT_TRUE(again);
    // The identity digests are keyed by the database's own secret, so the device is found again.
    EXPECT_EQ(again->FindIdentity(IdentityProvider::AndroidDevice, "device-1").value_or(""), player);
    // The key list is empty here, and Save is still expected in the answer: no keys means no
    // filter.
    EXPECT_EQ(again->GetUserData(player, {})["Save"].value, "kept");
  }
  // 99 stands for a schema version higher than this code knows. It is written beside the store,
  // after both earlier stores are closed.
  Exec("UPDATE meta SET value = '99' WHERE key = 'schema_version'");
  engine::ScopedLogCapture quiet;
  EXPECT_FALSE(BackendStore::Open(database)) << "a database of a newer back-end must not be written to";
}

INSTANTIATE_TEST_SUITE_P(EveryStore, BackendStoreSchemaTest, testing::Values(Store::Sqlite, Store::Postgres),
                         [](const testing::TestParamInfo<Store>& aInfo) {
                           // The returned text becomes the end of the test's name, as in
                           // EveryStore/BackendStoreSchemaTest.ReopeningKeepsDataAndANewerSchemaIsRefused/Sqlite.
                           return aInfo.param == Store::Postgres ? "Postgres" : "Sqlite";
                         });

// Files written before the schema carried a version (and before sign-in codes moved into the store).
TEST(BackendStoreSqliteTest, AFileFromBeforeSchemaVersionsIsBroughtUpToDate) {
  AppWorld world;
  std::string path = world.dataPath() + "/old.sqlite";
  std::string player;
  {
    // The old file is made by creating a current one and then taking away what older files lacked,
    // so the player and the identity are real rows that the update has to keep.
    auto store = BackendStore::Open(path);
    ASSERT_TRUE(store);
    player = store->CreatePlayer();
    ASSERT_EQ(store->LinkIdentity(player, IdentityProvider::AndroidDevice, "device-1", false, false),
              BackendStore::LinkOutcome::Linked);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Only the version row leaves meta; its other rows stay. The missing table must then be created
  // again on opening, or issuing a code below fails.
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM meta WHERE key = 'schema_version'; DROP TABLE signin_codes;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // Opened as a whole back-end and not just a store, because the codes are issued and redeemed
  // through its signIn().
  auto backend = EmbeddedBackend::Open(path);
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->store().FindIdentity(IdentityProvider::AndroidDevice, "device-1").value_or(""), player);
  std::string code = backend->signIn().IssueCode("g-1", "Player");
  ASSERT_FALSE(code.empty()) << "the sign-in codes' table was not made";
  auto identity = backend->signIn().RedeemCode(code);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->googleId, "g-1");
  EXPECT_FALSE(backend->signIn().RedeemCode(code)) << "a code serves once";
}

// A file of the first versioned schema (before player files) takes the player files' tables.
TEST(BackendStoreSqliteTest, AFileOfTheFirstSchemaGainsPlayerFiles) {
  AppWorld world;
  std::string path = world.dataPath() + "/v1.sqlite";
  std::string player;
  {
    auto store = BackendStore::Open(path);
    ASSERT_TRUE(store);
    player = store->CreatePlayer();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The version goes back to 1 and the three tables are dropped together. With the version left as
  // it was, opening would have no sign that the tables are due.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE meta SET value = '1' WHERE key = 'schema_version'; DROP TABLE player_files; "
                             "DROP TABLE file_uploads; DROP TABLE file_chunks;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto store = BackendStore::Open(path);
  ASSERT_TRUE(store);
  // The size 3 is the length of "abc", but the digest is just 64 letters and not that text's
  // SHA-256. The commit is expected to succeed all the same, so this test covers the tables and
  // not the digest check.
  BackendStore::PlayerFile file{"movies/M.zip", 3, std::string(64, 'a'), "", 0};
  BackendStore::FileUpload upload;
  EXPECT_EQ(store->BeginFileUpload(player, file, "upload-1", 1000, upload), BackendStore::UploadStart::Started);
  EXPECT_EQ(store->AppendFileUploadPart(player, "upload-1", 0, "abc"), BackendStore::PartOutcome::Appended);
  EXPECT_TRUE(store->CommitFileUpload(player, "upload-1"));
  std::string bytes;
  // Asks for up to 10 bytes of a 3 byte file; the read is expected to stop at the file's end and
  // return just those 3.
  ASSERT_TRUE(store->ReadPlayerFile(player, "movies/M.zip", 0, 10, bytes));
  EXPECT_EQ(bytes, "abc");
}

}  // namespace
}  // namespace backend_test
