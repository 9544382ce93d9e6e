/*
 * Checks how a panel settles two differing saves after a sign-in. The fixture makes a local save
 * of 50 coins, then hands PersistentGameData a cloud copy with another player and device, which
 * leaves MergedAccounts() true. Each test opens the panel and either reads its two sets of lines
 * or picks one copy, then checks the live data and the JSON that the uploadSave hook collected in
 * uploads.
 */
#include "support/app_world.h"
#include "playerdata/save_sync_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "playerdata/persistent_game_data.h"

namespace {

class SaveSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& h = PersistentGameData::hooks();
    h.playerId = [] { return std::string("LOCAL-PLAYER"); };
    h.uploadSave = [this](const std::string& aJson) { uploads.push_back(aJson); };
    data = engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
    data->coins.value = 50;
    world.Frames(1);
    data->unlockedContent = {"a", "b"};
    data->Save();
    data->SetLocalSave();  // as before a sign-in
    // A copy from another device arrives with the login.
    nlohmann::json cloud{{"deviceId", "tablet"}, {"playerId", "CLOUD-PLAYER"}, {"coins", 900},
                         {"unlockedContent", {"x", "y", "z"}}};
    engine::ScopedLogCapture quiet;
    data->SetCloudSave(cloud.dump());
  }
  // The uploadSave hook captures this fixture, and uploads is destroyed before world, so the hooks
  // are reset here while both still exist.
  void TearDown() override { PersistentGameData::ResetHooks(); }

  SaveSyncController* OpenPanel() {
    engine::ConstructionScope scope;  // fields set before the panel is enabled, as a scene does
    auto* panel = engine::GameObject::Create("SaveSync")->AddComponent<SaveSyncController>();
    panel->translate = [](const std::string& aKey) { return aKey == "SaveSync_Coins" ? "Monedas" : aKey; };
    return panel;
  }

  AppWorld world;
  PersistentGameData* data = nullptr;
  std::vector<std::string> uploads;
};

}  // namespace

TEST_F(SaveSyncTest, ShowsBothCopiesWithTheNewestLocalState) {
  ASSERT_TRUE(data->MergedAccounts());
  // Play goes on while the panel waits: saved locally, not uploaded.
  uploads.clear();
  data->coins.AddValue(25);
  world.Frames(1);
  EXPECT_TRUE(uploads.empty());

  auto* panel = OpenPanel();
  // 50 coins plus the 25 just earned give 75, so the panel reads current data rather than the copy
  // saved at sign-in. "Monedas" shows that labels pass through translate; the other keys come back
  // unchanged.
  EXPECT_EQ(panel->LocalLines(), (std::array<std::string, 3>{"SaveSync_ID: LOCAL-PLAYER", "Monedas: 75", "SaveSync_Unlocks: 2"}));
  EXPECT_EQ(panel->CloudLines(), (std::array<std::string, 3>{"SaveSync_ID: CLOUD-PLAYER", "Monedas: 900", "SaveSync_Unlocks: 3"}));
}

TEST_F(SaveSyncTest, ChoosingLocalKeepsProgressMadeWhileWaiting) {
  auto* panel = OpenPanel();
  data->coins.AddValue(25);
  world.Frames(1);
  // Cleared after the frame has run, so the single upload counted below can only come from
  // LoadLocalSave().
  uploads.clear();
  panel->LoadLocalSave();
  EXPECT_FALSE(data->MergedAccounts());
  EXPECT_EQ(data->coins.Value(), 75);
  ASSERT_EQ(uploads.size(), 1u) << "saved and uploaded at once";
  EXPECT_EQ(nlohmann::json::parse(uploads[0])["deviceId"], PersistentGameData::DeviceMark(engine::Application::DeviceUniqueIdentifier()));
}

TEST_F(SaveSyncTest, ChoosingCloudAppliesItAndUploadsWithThisDevice) {
  auto* panel = OpenPanel();
  // Earned while the panel waits; the cloud copy does not carry these keys.
  data->capsulesCount = 6;
  data->hubVisits = 3;
  uploads.clear();
  panel->LoadCloudSave();
  EXPECT_FALSE(data->MergedAccounts());
  EXPECT_TRUE(data->IsLoaded());
  // The cloud balance replaces the local 50; the two are not added together.
  EXPECT_EQ(data->coins.Value(), 900);
  EXPECT_EQ(data->unlockedContent, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(data->capsulesCount, 6) << "keys the cloud copy lacks keep their current values";
  EXPECT_EQ(data->hubVisits, 3);
  ASSERT_GE(uploads.size(), 1u);
  // More than one upload is allowed, so the last one is checked: it must carry the chosen coins
  // under this device's mark, not the "tablet" that came with the cloud copy.
  auto uploaded = nlohmann::json::parse(uploads.back());
  EXPECT_EQ(uploaded["coins"], 900);
  EXPECT_EQ(uploaded["deviceId"], PersistentGameData::DeviceMark(engine::Application::DeviceUniqueIdentifier()));
}
