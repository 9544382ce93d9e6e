// The cloud copy's transfer thread over the embedded back-end: answers arrive through the frame
// loop (never inside the call), one job after another in the order queued; a download is checked
// against the digest it was asked for and leaves nothing at its target when the bytes differ; and
// without a session (signed out, or no consent) nothing runs.
#include <gtest/gtest.h>

#include <vector>

#include "online/cloud_file_transfer.h"
#include "online/online_fixture.h"
#include "engine/files.h"
#include "engine/log.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_crypto.h"

namespace online_test {
namespace {

class CloudFileTransferTest : public OnlineTest {
 protected:
  void Connect() {
    ASSERT_TRUE(LoginDevice());
    // The login's own look at the cloud copy (a device-only session: it stays off) goes first.
    world->Frames(3);
    auto& client = PlayFabManager::Client();
    CloudFileTransfer::Connection connection;
    connection.embeddedDatabasePath = client.settings().embeddedDatabasePath;
    connection.ticket = client.sessionTicket();
    connection.playerId = client.playFabId();
    CloudFileTransfer::Start(connection);
    Backend().store().maxFilePartBytes = 300;
  }
  std::string Path(const std::string& aName) { return engine::Files::Join(engine::Application::PersistentDataPath(), aName); }
  CloudFileTransfer::Result Wait(std::vector<CloudFileTransfer::Result>& aResults, std::size_t aCount) {
    EXPECT_TRUE(PumpUntil([&] { return aResults.size() >= aCount; }));
    return aResults.empty() ? CloudFileTransfer::Result{} : aResults.back();
  }
};

TEST_F(CloudFileTransferTest, JobsRunInTurnAndAnswerOnTheFrameLoop) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::string bytes(1000, 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(engine::Files::WriteAtomic(Path("out.bin"), bytes));
  std::vector<std::string> order;
  std::vector<CloudFileTransfer::Result> results;
  auto record = [&](const char* aWhat) {
    return [&, aWhat](const CloudFileTransfer::Result& aResult) {
      order.push_back(aWhat);
      results.push_back(aResult);
    };
  };
  bool prepared = false;
  CloudFileTransfer::Upload("movies/A.zip", Path("out.bin"), "A", [&](std::string&) { return prepared = true; }, record("upload"));
  CloudFileTransfer::List(record("list"));
  CloudFileTransfer::Download("movies/A.zip", services::backend::crypto::Sha256Hex(bytes), Path("in/A.zip"), nullptr,
                              record("download"));
  EXPECT_TRUE(order.empty()) << "no answer inside the call";
  EXPECT_EQ(CloudFileTransfer::PendingJobs(), 3);
  Wait(results, 3);
  EXPECT_TRUE(prepared);
  EXPECT_EQ(order, (std::vector<std::string>{"upload", "list", "download"}));
  for (auto& result : results) EXPECT_TRUE(result.ok) << result.error.errorName << ": " << result.error.errorMessage;
  ASSERT_EQ(results[1].files.size(), 1u);
  EXPECT_EQ(results[1].files[0].label, "A");
  EXPECT_EQ(engine::Files::ReadText(Path("in/A.zip")).value_or(""), bytes);
  EXPECT_FALSE(engine::Files::Exists(Path("in/A.zip.part")));
  EXPECT_EQ(CloudFileTransfer::PendingJobs(), 0);
}

TEST_F(CloudFileTransferTest, ADownloadThatDoesNotMatchItsDigestLeavesNothingInPlace) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  engine::ScopedLogCapture quiet;
  ASSERT_TRUE(engine::Files::WriteAtomic(Path("out.bin"), std::string(700, 'a')));
  std::vector<CloudFileTransfer::Result> results;
  auto record = [&](const CloudFileTransfer::Result& aResult) { results.push_back(aResult); };
  CloudFileTransfer::Upload("dolls/x.json", Path("out.bin"), "", nullptr, record);
  // Asked for other bytes than the account holds (the copy changed since it was listed).
  CloudFileTransfer::Download("dolls/x.json", std::string(64, '0'), Path("in/x.json"), nullptr, record);
  // A prepare step that fails fails its job; the next job still runs.
  CloudFileTransfer::Upload("dolls/y.json", Path("missing.bin"), "", [](std::string& aError) {
    aError = "nothing to pack";
    return false;
  }, record);
  CloudFileTransfer::Download("dolls/none.json", std::string(64, '0'), Path("in/none.json"), nullptr, record);
  Wait(results, 4);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[1].error.error, services::backend::ErrorCode::PlayerFileHashMismatch);
  EXPECT_FALSE(engine::Files::Exists(Path("in/x.json")));
  EXPECT_FALSE(engine::Files::Exists(Path("in/x.json.part")));
  EXPECT_FALSE(results[2].ok);
  EXPECT_NE(results[2].error.errorMessage.find("nothing to pack"), std::string::npos);
  EXPECT_EQ(results[3].error.error, services::backend::ErrorCode::PlayerFileNotFound);
}

TEST_F(CloudFileTransferTest, AStopAnswersEveryJobStillWaitingAndEndsTheThread) {
  engine::ScopedLogCapture quiet;
  ASSERT_TRUE(LoginDevice());
  // A back-end that is not reached: the first job waits to be tried again, the second waits behind it.
  CloudFileTransfer::Connection connection;
  connection.serverUrl = "http://127.0.0.1:1";
  connection.ticket = PlayFabManager::Client().sessionTicket();
  CloudFileTransfer::Start(connection);
  std::vector<CloudFileTransfer::Result> results;
  auto record = [&](const CloudFileTransfer::Result& aResult) { results.push_back(aResult); };
  CloudFileTransfer::List(record);
  CloudFileTransfer::List(record);
  CloudFileTransfer::Stop();
  EXPECT_FALSE(CloudFileTransfer::IsRunning());
  Wait(results, 2);
  ASSERT_EQ(results.size(), 2u) << "a stopped transfer left callers waiting";
  for (auto& result : results) EXPECT_FALSE(result.ok);
  EXPECT_EQ(CloudFileTransfer::PendingJobs(), 0);
}

TEST_F(CloudFileTransferTest, NothingRunsWithoutASignedInSessionAndConsent) {
  // No session at all: the job answers (on the frame loop) that it needs one.
  std::vector<CloudFileTransfer::Result> results;
  CloudFileTransfer::List([&](const CloudFileTransfer::Result& aResult) { results.push_back(aResult); });
  EXPECT_TRUE(results.empty());
  Wait(results, 1);
  EXPECT_EQ(results.back().error.error, services::backend::ErrorCode::NotAuthenticated);
  // A device-only session is not signed in; neither is a signed-in one without consent.
  ASSERT_TRUE(LoginDevice());
  EXPECT_FALSE(CloudFileTransfer::ConnectCurrentSession());
  EXPECT_FALSE(CloudFileTransfer::IsRunning());
  PlayFabManager::linkedAccounts.google = true;
  EXPECT_TRUE(CloudFileTransfer::ConnectCurrentSession());
  EXPECT_TRUE(CloudFileTransfer::IsRunning());
  SetConsentSource([] { return false; });
  EXPECT_FALSE(CloudFileTransfer::ConnectCurrentSession());
  EXPECT_FALSE(CloudFileTransfer::IsRunning()) << "the thread ends when the cloud copy may no longer run";
}

}  // namespace
}  // namespace online_test
