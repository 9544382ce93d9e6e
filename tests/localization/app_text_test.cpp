// The app's own translation file: complete in every offered language, and holding every id the code
// asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "engine/log.h"
#include "engine/test_world.h"
#include "localization/localization_resources.h"
#include "localization/translation_container.h"

namespace {

const char* const kLanguages[] = {"en", "es", "pt"};

// Ids that screens look up through tables of their own rather than as literals at the call.
const char* const kIdsLookedUpThroughTables[] = {
    // the movie-maker and boutique tours
    "TutorialText0", "TutorialText1", "TutorialText2", "TutorialText3", "TutorialText4", "TutorialText5",
    "TutorialText6",
    // boutique categories
    "skin", "eyes", "hair", "eyebrows", "clothes", "lips", "makeup",
    // age-gate months
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
    "December",
    // texts the screens compose at run time
    "Series", "ROUND_TEXT", "PROMPT_WATCH", "PROMPT_REPEAT", "UserId", "OverlayController_GoToRecording",
    "OverlayController_GoToCapsuleOpen", "SaveSync_ID", "SaveSync_Coins", "SaveSync_Unlocks", "Sign out", "Sign in",
    "DownloadStarting", "Downloading", "UpdateComplete", "OneMoment", "DownloadSize", "AssetBundleManager_Removing",
    "AssetBundleManager_Downloading", "AssetBundleManager_Finishing"};

// Literal ids at the lookup calls in a piece of code (comment lines skipped), with where they are.
void CollectIds(const std::string& aCode, const std::string& aWhere, std::map<std::string, std::string>& aIds) {
  static const std::regex patterns[] = {
      std::regex(R"(GetAltText\(\s*"([^"]*)\")"),
      std::regex(R"((?:AddText|AddRichText|AddImage)\([^;"]*,\s*"([^"]*)\"\s*\))"),
      std::regex(R"(AddExtraText\(\s*"([^"]*)\")"),
      std::regex(R"(\btextId\s*=\s*"([^"]*)\")"),
  };
  std::stringstream in(aCode), code;
  for (std::string line; std::getline(in, line);) {
    auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
    code << line << '\n';
  }
  std::string text = code.str();
  for (const auto& pattern : patterns)
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
      aIds.emplace((*it)[1].str(), aWhere);
}

std::map<std::string, std::string> IdsUsedInSource() {
  std::map<std::string, std::string> ids;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(POMZEE_SOURCE_DIR) + "/src")) {
    auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    std::ifstream file(entry.path());
    std::stringstream code;
    code << file.rdbuf();
    CollectIds(code.str(), entry.path().filename().string(), ids);
  }
  return ids;
}

TEST(AppText, EveryEntryReadsCleanlyInEveryLanguage) {
  engine::TestWorld world;
  for (const char* language : kLanguages) {
    engine::ScopedLogCapture capture;
    auto table = TranslationContainer::FromResource(LocalizationResources::kAppTextFile, language);
    EXPECT_GT(table.Count(), 200) << language;
    EXPECT_EQ(capture.Count(engine::LogType::Error), 0) << language << ": missing texts or repeated ids";
    EXPECT_EQ(capture.Count(engine::LogType::Log), 0) << language << ": the file did not load";
    for (const auto& [id, text] : table.TextTable()) EXPECT_FALSE(text.empty()) << language << " " << id;
  }
}

TEST(AppText, EveryIdTheCodeAsksForExistsInEveryLanguage) {
  engine::TestWorld world;
  auto used = IdsUsedInSource();
  for (const char* id : kIdsLookedUpThroughTables) used.emplace(id, "a screen's table");
  ASSERT_GT(used.size(), std::size(kIdsLookedUpThroughTables) - 1);
  for (const char* language : kLanguages) {
    auto table = TranslationContainer::FromResource(LocalizationResources::kAppTextFile, language);
    for (const auto& [id, where] : used)
      EXPECT_TRUE(table.Contains(id)) << "\"" << id << "\" (used in " << where << ") is missing in " << language;
  }
}

TEST(AppText, TheScanFindsIdsAtEveryKindOfLookup) {
  std::map<std::string, std::string> found;
  CollectIds(
      "translator->GetAltText(\"A\");\n  translator->AddText(label, \"B\");\n  AddRichText(titleLabel, \"C\");\n"
      "  t.AddImage(flag, \"D\");\n  AddExtraText(\"E\");\n  element->textId = \"F\";\n"
      "  // GetAltText(\"InAComment\")\n  GetAltText(key);\n",
      "sample", found);
  std::set<std::string> ids;
  for (const auto& [id, where] : found) ids.insert(id);
  EXPECT_EQ(ids, (std::set<std::string>{"A", "B", "C", "D", "E", "F"}));
  for (const auto& [id, where] : IdsUsedInSource()) EXPECT_FALSE(id.empty()) << "an empty id in " << where;
}

}  // namespace
