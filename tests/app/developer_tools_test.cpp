// A build for users (the default) carries none of the developer overlays' or cheats' texts in its
// executable; a developer build (POMZEE_DEBUG_CHEATS) carries them all.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

#ifdef POMZEE_DEBUG_CHEATS
constexpr bool kDeveloperBuild = true;
#else
constexpr bool kDeveloperBuild = false;
#endif

TEST(DeveloperToolsExecutable, TheExecutableCarriesTheirTextsOnlyInADeveloperBuild) {
  std::ifstream file(std::string(POMZEE_BINARY_DIR) + "/pomzee", std::ios::binary);
  ASSERT_TRUE(file.good()) << "the pomzee executable is not built";
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string binary = bytes.str();
  ASSERT_GT(binary.size(), 100000u);
  ASSERT_NE(binary.find("Pomzee Movie Maker"), std::string::npos) << "the search reads the executable's texts";
  for (const char* text : {"Add test device to use test ads.", "First Raycast Target: ", "Simulate Ad Watch", "Clear Consent",
                           "DebugMenuController", "DebugAdsMenuController", "DebugCheats", "Server Time +1h"})
    EXPECT_EQ(binary.find(text) != std::string::npos, kDeveloperBuild) << "\"" << text << "\"";
}

}  // namespace
