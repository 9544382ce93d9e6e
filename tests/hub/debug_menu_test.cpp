// The developer overlays belong to developer builds only. A build for users (the default) has no debug
// menu, log or advert panel and no cheat in any scene (the executable's texts: tests/app); a developer
// build (POMZEE_DEBUG_CHEATS) has the menu over every scene, and its operations do what their buttons
// say.
#include <gtest/gtest.h>

#include <string>

#include "core/scene_names.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "support/app_world.h"

#ifdef POMZEE_DEBUG_CHEATS
#include "core/date_time.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/ui/label.h"
#include "hub/debug_menu_controller.h"
#include "online/playfab_manager.h"
#include "playerdata/persistent_game_data.h"
#include "support/ui_driver.h"
#endif

namespace {

#ifdef POMZEE_DEBUG_CHEATS
constexpr bool kDeveloperBuild = true;
#else
constexpr bool kDeveloperBuild = false;
#endif

// Names of the developer objects the scenes would hold.
bool IsDeveloperObject(const std::string& aName) {
  // A name counts when it begins with one of these prefixes: rfind with position 0 can match only
  // at the start, so "DebugMenu (copy)" is a developer object and "My DebugMenu" is not.
  for (const char* prefix : {"DebugMenu", "Debug Canvas", "Debug Menu Panel", "Debug Ads Panel", "Debug Log Panel", "DebugCheats",
                             "DebugGamePhaseLabel", "DebugJamLabel"})
    if (aName.rfind(prefix, 0) == 0) return true;
  return false;
}

// The scene list comes from SceneManager itself, so a scene registered there is covered without a
// change here. The same loop serves both builds: kDeveloperBuild decides whether a scene must hold
// at least one developer object or none.
TEST(DeveloperTools, EveryScenesObjectsMatchTheBuild) {
  AppWorld world;
  engine::ScopedLogCapture quiet;
  for (const std::string& scene : engine::SceneManager::SceneNames()) {
    world.LoadScene(scene);
    world.Frames(30);
    int developerObjects = 0;
    for (auto* o : engine::AllObjects()) developerObjects += IsDeveloperObject(o->name) ? 1 : 0;
    if (kDeveloperBuild)
      EXPECT_GT(developerObjects, 0) << scene << ": a developer build shows its debug menu everywhere";
    else
      EXPECT_EQ(developerObjects, 0) << scene << " holds a developer object in a build for users";
  }
}

#ifdef POMZEE_DEBUG_CHEATS
// The steps share one app and build on each other: the menu found on the title screen is the one
// driven in the store scene, and the pointer stays usable only because the object survives the
// scene change.
TEST(DeveloperTools, TheMenuStaysAcrossScenesAndItsOperationsDoWhatTheySay) {
  AppWorld world;
  engine::ScopedLogCapture quiet;
  world.LoadScene(SceneNames::kTitleScreen);
  world.Frames(30);
  DebugMenuController* menu = DebugMenuController::Instance();
  ASSERT_NE(menu, nullptr);
  world.LoadScene(SceneNames::kStore);
  world.Frames(10);
  EXPECT_EQ(DebugMenuController::Instance(), menu) << "the menu persists between scenes";
  int menus = 0;
  // Counting by exact name catches a second menu that the store scene might bring along, which the
  // pointer comparison above would miss.
  for (auto* o : engine::AllObjects()) menus += o->name == "DebugMenu" ? 1 : 0;
  EXPECT_EQ(menus, 1) << "a later copy removes itself";

  auto* data = PersistentGameData::Instance();
  ASSERT_NE(data, nullptr);
  const auto before = Tessaro::PlayFab::PlayFabManager::ServerTime();
  for (int i = 0; i < 24; ++i) menu->IncreaseServerTime();
  const auto shifted = Tessaro::PlayFab::PlayFabManager::ServerTime() - before;
  // The two readings are taken at different moments, so the difference is the 24 one-hour steps
  // plus the time spent between them. A range of 24 to 25 hours allows for that and still catches
  // a step too many.
  EXPECT_GE(shifted, std::chrono::hours(24));
  EXPECT_LT(shifted, std::chrono::hours(25));
  // The same number of steps back, so the rest of the test does not run on a clock a day ahead.
  for (int i = 0; i < 24; ++i) menu->DecreaseServerTime();

  data->dailyResetTimestamp = UtcNow();
  // A copy, because the menu changes the field in place and the expected value is worked out from
  // the old one.
  const DateTime reset = data->dailyResetTimestamp;
  menu->DecreaseDailyResetTime();
  EXPECT_EQ(data->dailyResetTimestamp, reset - std::chrono::days(1));
  menu->ResetDailyResetTimestamp();
  EXPECT_EQ(data->dailyResetTimestamp, EarliestDateTime());

  // Set to true first; otherwise the check below would pass even if the operation did nothing.
  data->userConsented = true;
  menu->ManualForceSave();
  EXPECT_FALSE(data->userConsented) << "the cheat clears the consent";

  const int coins = data->Coins().Value();
  data->Coins().AddValue(5);
  world.Frames(1);
  EXPECT_EQ(menu->coinText->text, "Coins: " + std::to_string(coins + 5));
  world.Frames(1);
  // Only the beginning is compared, since the time behind it moves on.
  EXPECT_EQ(menu->serverTimeText->text.rfind("Server Time: ", 0), 0u);

  UiDriver ui(world);
  EXPECT_FALSE(UiDriver::IsShown("Debug Menu Panel"));
  ASSERT_TRUE(ui.Tap("Debug Toggle"));
  EXPECT_TRUE(UiDriver::IsShown("Debug Menu Panel"));
  ASSERT_TRUE(ui.Tap("Debug Log"));
  EXPECT_TRUE(UiDriver::IsShown("Debug Log Panel"));
  world.Frames(5);
  engine::Files::CreateDirectories(std::string(POMZEE_BINARY_DIR) + "/screens");
  engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/screens/debug-menu.png");
  ASSERT_TRUE(ui.Tap("Debug Go Gallery"));
  world.Frames(5);
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kGallery);
}
#endif

}  // namespace
