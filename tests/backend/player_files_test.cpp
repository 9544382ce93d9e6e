// The player files behind the cloud copy, over every transport and store: a file goes up in parts
// and becomes visible only when whole and matching its SHA-256; an upload cut off resumes where it
// stood; the quota refuses with a clear message; and one player can neither list, fetch, continue
// nor delete another's files, asked over HTTP with the other's own ticket.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "backend/backend_fixture.h"
#include "services/backend/backend_crypto.h"
#include "services/backend/player_file_link.h"

namespace backend_test {
namespace {

using json = nlohmann::json;

std::string Bytes(std::size_t aSize, unsigned aSeed) {
  std::string out(aSize, '\0');
  unsigned x = aSeed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

class PlayerFilesTest : public testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (GetParam().store == Store::Postgres) {
      POMZEE_REQUIRE_POSTGRES(cluster);
    }
    ASSERT_TRUE(h.ready());
    h.backend->store().maxFilePartBytes = 1000;
    h.backend->store().fileQuotaBytes = 20000;
  }

  // A new player's link (and its id).
  std::unique_ptr<PlayerFileLink> Player(const std::string& aDevice, std::string* aId = nullptr) {
    auto& client = h.NewClient();
    auto login = h.DeviceLogin(client, aDevice);
    EXPECT_TRUE(login.result.has_value());
    if (aId) *aId = client.playFabId();
    PlayerFileLink::Settings settings;
    if (h.mode == Mode::Http) settings.serverUrl = h.server->url();
    settings.embeddedDatabasePath = h.databasePath;
    tickets.push_back(client.sessionTicket());
    return std::make_unique<PlayerFileLink>(settings, client.sessionTicket());
  }

  // Sends aBytes from where the server says the upload stands; stops after aParts parts (all when -1).
  PlayerFileLink::Answer Send(PlayerFileLink& aLink, const PlayerFileLink::File& aFile, const std::string& aBytes,
                              int aParts = -1) {
    std::string id;
    std::int64_t received = 0, maxPart = 0;
    auto begin = aLink.BeginUpload(aFile, id, received, maxPart);
    if (!begin.ok) return begin;
    for (int sent = 0; received < aFile.size && sent != aParts; ++sent) {
      auto part = aBytes.substr(static_cast<std::size_t>(received), static_cast<std::size_t>(maxPart));
      auto answer = aLink.UploadPart(id, received, part);
      if (!answer.ok) return answer;
      received += static_cast<std::int64_t>(part.size());
    }
    if (received < aFile.size) return begin;
    return aLink.FinishUpload(id);
  }

  std::string Fetch(PlayerFileLink& aLink, const std::string& aName) {
    std::string whole, part;
    PlayerFileLink::File file;
    do {
      auto answer = aLink.DownloadPart(aName, static_cast<std::int64_t>(whole.size()), 700, part, file);
      if (!answer.ok) return "<" + answer.error.errorName + ">";
      whole += part;
    } while (!part.empty() && static_cast<std::int64_t>(whole.size()) < file.size);
    return whole;
  }

  BackendHarness h{GetParam().mode, GetParam().store};
  std::vector<std::string> tickets;
};

TEST_P(PlayerFilesTest, AFileGoesUpInPartsResumesAfterACutAndComesBackWhole) {
  auto a = Player("device-a");
  std::string movie = Bytes(4500, 1);
  PlayerFileLink::File file{"movies/SavedRecording_1.zip", 4500, services::backend::crypto::Sha256Hex(movie), "Our trip"};

  // Two parts, then the line goes: nothing is listed yet, but the bytes count against the quota.
  ASSERT_TRUE(Send(*a, file, movie, 2).ok);
  PlayerFileLink::Listing listing;
  ASSERT_TRUE(a->List(listing).ok);
  EXPECT_TRUE(listing.files.empty()) << "a half upload must not be visible";
  EXPECT_EQ(listing.usedBytes, 4500);
  EXPECT_EQ(Fetch(*a, file.name), "<PlayerFileNotFound>");

  // Resumed: the server says where it stands and the rest follows.
  std::string id;
  std::int64_t received = 0, maxPart = 0;
  ASSERT_TRUE(a->BeginUpload(file, id, received, maxPart).ok);
  EXPECT_EQ(received, 2000);
  EXPECT_EQ(a->UploadPart(id, 1000, movie.substr(1000, 1000)).error.error, services::backend::ErrorCode::UploadOffsetMismatch)
      << "a part sent twice must not be stored twice";
  ASSERT_TRUE(Send(*a, file, movie).ok);

  ASSERT_TRUE(a->List(listing).ok);
  ASSERT_EQ(listing.files.size(), 1u);
  EXPECT_EQ(listing.files[0].name, file.name);
  EXPECT_EQ(listing.files[0].sha256, file.sha256);
  EXPECT_EQ(listing.files[0].label, "Our trip");
  EXPECT_EQ(listing.usedBytes, 4500);
  EXPECT_EQ(listing.quotaBytes, 20000);
  EXPECT_EQ(Fetch(*a, file.name), movie);

  // Replacing a file counts only the new bytes; deleting gives them back and is safe to repeat.
  std::string newer = Bytes(3000, 2);
  ASSERT_TRUE(Send(*a, {file.name, 3000, services::backend::crypto::Sha256Hex(newer), "Our trip"}, newer).ok);
  ASSERT_TRUE(a->List(listing).ok);
  EXPECT_EQ(listing.usedBytes, 3000);
  EXPECT_EQ(Fetch(*a, file.name), newer);
  EXPECT_TRUE(a->Delete(file.name).ok);
  EXPECT_TRUE(a->Delete(file.name).ok);
  ASSERT_TRUE(a->List(listing).ok);
  EXPECT_TRUE(listing.files.empty());
  EXPECT_EQ(listing.usedBytes, 0);
}

TEST_P(PlayerFilesTest, BytesThatDoNotMatchTheirDigestAreDroppedAndTheQuotaRefusesClearly) {
  auto a = Player("device-a");
  std::string movie = Bytes(1500, 3);
  PlayerFileLink::File lying{"movies/Lying.zip", 1500, services::backend::crypto::Sha256Hex("something else"), ""};
  auto finished = Send(*a, lying, movie);
  EXPECT_EQ(finished.error.error, services::backend::ErrorCode::PlayerFileHashMismatch);
  PlayerFileLink::Listing listing;
  ASSERT_TRUE(a->List(listing).ok);
  EXPECT_TRUE(listing.files.empty());
  EXPECT_EQ(listing.usedBytes, 0) << "a refused upload must give its bytes back";

  std::string big = Bytes(15000, 4);
  ASSERT_TRUE(Send(*a, {"movies/Big.zip", 15000, services::backend::crypto::Sha256Hex(big), ""}, big).ok);
  std::string more = Bytes(6000, 5);
  auto refused = Send(*a, {"movies/More.zip", 6000, services::backend::crypto::Sha256Hex(more), ""}, more);
  EXPECT_EQ(refused.error.error, services::backend::ErrorCode::PlayerFileQuotaExceeded);
  EXPECT_NE(refused.error.errorMessage.find("15000 of 20000 bytes are used"), std::string::npos) << refused.error.errorMessage;
  // A file too large to begin with is refused before any byte is sent.
  EXPECT_EQ(Send(*a, {"movies/Huge.zip", 30000, std::string(64, 'a'), ""}, "").error.error,
            services::backend::ErrorCode::PlayerFileQuotaExceeded);
  ASSERT_TRUE(a->List(listing).ok);
  ASSERT_EQ(listing.files.size(), 1u);
  EXPECT_EQ(listing.usedBytes, 15000);
}

TEST_P(PlayerFilesTest, NamesThatAreNotPlainFileNamesAreRefused) {
  auto a = Player("device-a");
  for (const std::string& name : std::vector<std::string>{"", "/etc/passwd", "movies/../x", "movies//x", "movies/a b", "movies/x\\y", "movies/",
                           std::string(201, 'a')}) {
    PlayerFileLink::File file{name, 1, services::backend::crypto::Sha256Hex("x"), ""};
    EXPECT_EQ(Send(*a, file, "x").error.error, services::backend::ErrorCode::InvalidParams) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(AllSetups, PlayerFilesTest, AllSetups(), SetupName);

// Player B, with B's own ticket, over plain HTTP: A's files stay A's.
class PlayerFilesPrivacyTest : public PlayerFilesTest {};

TEST_P(PlayerFilesPrivacyTest, AnotherPlayerCanNeitherListNorFetchNorTouchTheFiles) {
  std::string aId;
  auto a = Player("device-a", &aId);
  auto b = Player("device-b");
  std::string movie = Bytes(2500, 6);
  PlayerFileLink::File file{"movies/Secret.zip", 2500, services::backend::crypto::Sha256Hex(movie), "A's movie"};
  std::string uploadId;
  std::int64_t received = 0, maxPart = 0;
  ASSERT_TRUE(a->BeginUpload(file, uploadId, received, maxPart).ok);
  ASSERT_TRUE(a->UploadPart(uploadId, 0, movie.substr(0, 1000)).ok);

  httplib::Client http(h.server->url());
  auto ask = [&](const std::string& aOperation, const json& aBody) {
    auto reply = http.Post("/Client/" + aOperation, {{"X-Authorization", tickets[1]}}, aBody.dump(), "application/json");
    EXPECT_TRUE(reply);
    return reply ? std::make_pair(reply->status, json::parse(reply->body, nullptr, false)) : std::make_pair(0, json());
  };
  // A's unfinished upload cannot be continued, finished or dropped by B.
  auto part = ask("UploadPlayerFilePart", {{"UploadId", uploadId}, {"Offset", 1000},
                                           {"Data", services::backend::crypto::Base64Encode(movie.substr(1000, 1000))}});
  EXPECT_EQ(part.second.value("error", ""), "PlayerFileNotFound");
  EXPECT_EQ(ask("FinishPlayerFileUpload", {{"UploadId", uploadId}}).second.value("error", ""), "PlayerFileNotFound");
  ASSERT_TRUE(a->UploadPart(uploadId, 1000, movie.substr(1000, 1000)).ok);
  ASSERT_TRUE(a->UploadPart(uploadId, 2000, movie.substr(2000)).ok);
  ASSERT_TRUE(a->FinishUpload(uploadId).ok);

  // B's listing is B's own; naming A is refused outright.
  auto listing = ask("ListPlayerFiles", json::object());
  EXPECT_EQ(listing.first, 200);
  EXPECT_TRUE(listing.second["data"]["Files"].empty()) << listing.second.dump();
  EXPECT_EQ(listing.second["data"].value("UsedBytes", -1), 0);
  EXPECT_EQ(ask("ListPlayerFiles", {{"PlayFabId", aId}}).first, 403);
  // Fetching by A's name finds nothing of B's; naming A is refused.
  EXPECT_EQ(ask("GetPlayerFilePart", {{"Name", file.name}}).second.value("error", ""), "PlayerFileNotFound");
  EXPECT_EQ(ask("GetPlayerFilePart", {{"Name", file.name}, {"PlayFabId", aId}}).first, 403);
  // B's delete of that name deletes nothing of A's.
  EXPECT_FALSE(ask("DeletePlayerFile", {{"Name", file.name}}).second["data"].value("Deleted", true));
  // Without a ticket, nothing at all.
  auto anonymous = http.Post("/Client/ListPlayerFiles", "{}", "application/json");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);

  EXPECT_EQ(Fetch(*a, file.name), movie) << "A's file is untouched";
}

INSTANTIATE_TEST_SUITE_P(OverHttp, PlayerFilesPrivacyTest,
                         testing::Values(Setup{Mode::Http, Store::Sqlite}, Setup{Mode::Http, Store::Postgres}), SetupName);

}  // namespace
}  // namespace backend_test
