// Save uploads go one at a time, the newest waiting document after each answer, and a refusal is
// seen; with the real back-end the cloud ends up holding the last save of a burst.
#include "support/app_world.h"
#include "playerdata/cloud_save_uploader.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/log.h"
#include "online/online_fixture.h"
#include "playerdata/persistent_game_data.h"

namespace {

// Checks the order in which the uploader hands save documents to its sender. The first three cases
// use a sender that only records each document with its completion callback, so the test decides
// when an answer comes and whether it is a success. The last case uses the real upload hook and
// reads the result from the back-end's store.
struct FakeBackEnd {
  std::vector<std::string> sent;
  std::vector<CloudSaveUploader::Done> answers;
  CloudSaveUploader::Send Sender() {
    return [this](const std::string& aJson, CloudSaveUploader::Done aDone) {
      // The two lists grow together: answers[i] answers sent[i]. The sender keeps a pointer to
      // this object, so it is declared before the uploader and outlives it.
      sent.push_back(aJson);
      answers.push_back(std::move(aDone));
    };
  }
};

TEST(CloudSaveUploader, ABurstOfSavesSendsTheFirstThenOnlyTheNewest) {
  AppWorld world;
  FakeBackEnd backEnd;
  CloudSaveUploader uploader(backEnd.Sender());
  for (const char* json : {"1", "2", "3", "4"}) uploader.Upload(json);
  EXPECT_EQ(backEnd.sent, (std::vector<std::string>{"1"}));
  EXPECT_TRUE(uploader.InFlight());
  EXPECT_TRUE(uploader.HasWaiting());

  // "4" replaced "2" and "3" while waiting, and goes out inside this answer, with no frame in
  // between.
  backEnd.answers[0](true, "");
  ASSERT_EQ(backEnd.sent, (std::vector<std::string>{"1", "4"}));
  EXPECT_FALSE(uploader.HasWaiting());
  backEnd.answers[0](true, "");  // a second answer to the same call changes nothing
  EXPECT_EQ(backEnd.sent.size(), 2u);
  EXPECT_TRUE(uploader.InFlight());

  backEnd.answers[1](true, "");
  EXPECT_FALSE(uploader.InFlight());
  uploader.Upload("5");
  EXPECT_EQ(backEnd.sent.back(), "5") << "with nothing on its way a save goes at once";
  EXPECT_EQ(uploader.Failures(), 0);
}

TEST(CloudSaveUploader, ARefusalIsLoggedAndTheNextSaveGoesAgain) {
  AppWorld world;
  FakeBackEnd backEnd;
  CloudSaveUploader uploader(backEnd.Sender());
  uploader.Upload("a");
  // Opened after the upload, so the one warning counted can only come from the refusal.
  engine::ScopedLogCapture capture;
  backEnd.answers[0](false, "/Client/UpdateUserData: ServiceUnavailable");
  EXPECT_EQ(uploader.Failures(), 1);
  EXPECT_EQ(capture.Count(engine::LogType::Warning), 1);
  EXPECT_FALSE(uploader.InFlight());
  uploader.Upload("b");
  EXPECT_EQ(backEnd.sent, (std::vector<std::string>{"a", "b"}));
}

TEST(CloudSaveUploader, AnAnswerAfterTheUploaderIsGoneDoesNothing) {
  AppWorld world;
  FakeBackEnd backEnd;
  {
    CloudSaveUploader uploader(backEnd.Sender());
    uploader.Upload("a");
    uploader.Upload("b");
  }
  // "a" was on its way and "b" waiting when the uploader went; the late answer must not send "b".
  backEnd.answers[0](true, "");
  EXPECT_EQ(backEnd.sent, (std::vector<std::string>{"a"}));
}

class CloudSaveThroughTheBackEnd : public online_test::OnlineTest {
 protected:
  void TearDown() override {
    PersistentGameData::ResetHooks();
    OnlineTest::TearDown();
  }
};

TEST_F(CloudSaveThroughTheBackEnd, TheCloudHoldsTheLastSaveOfABurst) {
  ASSERT_TRUE(LoginDevice());
  // A reset leaves the default upload hook in place, not an empty one, which the assertion below
  // checks.
  PersistentGameData::ResetHooks();
  auto& upload = PersistentGameData::hooks().uploadSave;
  ASSERT_TRUE(upload);
  for (int i = 1; i <= 5; ++i) upload("{\"coins\":" + std::to_string(i) + "}");
  const std::string player = online_test::PlayFabManager::CurrentUser().ID();
  // Gives an empty string until a save has arrived, so it can be polled.
  auto stored = [&] {
    auto data = Backend().store().GetUserData(player, {PersistentGameData::PLAYFAB_SAVE_KEY});
    auto it = data.find(PersistentGameData::PLAYFAB_SAVE_KEY);
    return it == data.end() ? std::string() : it->second.value;
  };
  ASSERT_TRUE(PumpUntil([&] { return stored() == "{\"coins\":5}"; })) << stored();
  world->Frames(20);
  EXPECT_EQ(stored(), "{\"coins\":5}") << "no older document arrives after the newest";
}

}  // namespace
