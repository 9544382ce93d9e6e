// The app's own translation file: complete in every offered language, and holding every id the code
// asks for.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/app_world.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "localization/localization_resources.h"
#include "localization/translation_container.h"

namespace {

// Both table tests load the translation file once per code listed here, so a language added to
// this list is held to the same completeness checks.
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
  // In each pattern the first group is the id. The escaped quote after that group matches a plain
  // quote; unescaped, it would follow the closing bracket and end the raw string early. The second
  // pattern takes a literal only as the last argument, and excluding semicolons and quotes before
  // it keeps a match from running into a later statement or past another literal.
  static const std::regex patterns[] = {
      std::regex(R"(GetAltText\(\s*"([^"]*)\")"),
      std::regex(R"((?:AddText|AddRichText|AddImage|BindText)\([^;"]*,\s*"([^"]*)\"\s*\))"),
      std::regex(R"(AddExtraText\(\s*"([^"]*)\")"),
      std::regex(R"(\btextId\s*=\s*"([^"]*)\")"),
  };
  std::stringstream in(aCode), code;
  // Kept lines are joined again before matching, so a call split over several lines is still
  // found. Only lines that begin with two slashes are dropped; a comment after code on the same
  // line is still scanned.
  for (std::string line; std::getline(in, line);) {
    auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
    code << line << '\n';
  }
  std::string text = code.str();
  // An id already in the map keeps its first location, so a failure names one file even when
  // several use the id.
  for (const auto& pattern : patterns)
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
      aIds.emplace((*it)[1].str(), aWhere);
}

// Literals shaped like the table's screen-prefixed ids ("Recording_Stop", "Hub_Record"), wherever they
// stand: ids handed on through a screen's own helpers are found too. A prefix counts when the table
// has ids under it, so environment names and other constants are left out.
void CollectPrefixedLiterals(const std::string& aCode, const std::string& aWhere, const std::set<std::string>& aPrefixes,
                             std::map<std::string, std::string>& aIds) {
  // The first group cannot hold an underscore, so it is the part before the first one:
  // "OverlayController_GoToRecording" gives "OverlayController". The raw string needs its own
  // delimiter because the pattern contains a closing bracket followed by a quote.
  static const std::regex literal(R"re("([A-Z][A-Za-z]*)_([A-Za-z0-9_]+)")re");
  for (std::sregex_iterator it(aCode.begin(), aCode.end(), literal), end; it != end; ++it)
    if (aPrefixes.count((*it)[1].str())) aIds.emplace((*it)[1].str() + "_" + (*it)[2].str(), aWhere);
}

std::set<std::string> PrefixesOf(const TranslationContainer& aTable) {
  std::set<std::string> prefixes;
  for (const auto& [id, text] : aTable.TextTable()) {
    // "Recording_Stop" is cut at 9 and gives "Recording". Ids without an underscore, or starting
    // with one, give no prefix. The cast is needed because isupper is undefined for negative char
    // values.
    auto cut = id.find('_');
    if (cut != std::string::npos && cut > 0 && std::isupper(static_cast<unsigned char>(id[0])))
      prefixes.insert(id.substr(0, cut));
  }
  return prefixes;
}

// With the default empty set the prefixed scan adds nothing, leaving only the ids found at lookup
// calls.
std::map<std::string, std::string> IdsUsedInSource(const std::set<std::string>& aPrefixes = {}) {
  std::map<std::string, std::string> ids;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(POMZEE_SOURCE_DIR) + "/src")) {
    auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    std::ifstream file(entry.path());
    std::stringstream code;
    code << file.rdbuf();
    CollectIds(code.str(), entry.path().filename().string(), ids);
    CollectPrefixedLiterals(code.str(), entry.path().filename().string(), aPrefixes, ids);
  }
  return ids;
}

TEST(AppText, EveryEntryReadsCleanlyInEveryLanguage) {
  AppWorld world;
  for (const char* language : kLanguages) {
    engine::ScopedLogCapture capture;
    auto table = TranslationContainer::FromResource(LocalizationResources::kAppTextFile, language);
    // The minimum size keeps the loop over the texts below from passing on an empty table.
    EXPECT_GT(table.Count(), 200) << language;
    EXPECT_EQ(capture.Count(engine::LogType::Error), 0) << language << ": missing texts or repeated ids";
    EXPECT_EQ(capture.Count(engine::LogType::Log), 0) << language << ": the file did not load";
    for (const auto& [id, text] : table.TextTable()) EXPECT_FALSE(text.empty()) << language << " " << id;
  }
}

TEST(AppText, EveryIdTheCodeAsksForExistsInEveryLanguage) {
  AppWorld world;
  auto english = TranslationContainer::FromResource(LocalizationResources::kAppTextFile, "en");
  // Prefixes come from the English table alone, but the ids found with them are checked in all the
  // languages.
  auto used = IdsUsedInSource(PrefixesOf(english));
  for (const char* id : kIdsLookedUpThroughTables) used.emplace(id, "a screen's table");
  // None of these three is in the hand-kept list, so finding them shows that the source scan
  // itself delivered ids.
  for (const char* id : {"Recording_Stop", "Hub_Record", "Playback_TheEnd"}) EXPECT_EQ(used.count(id), 1u) << id;
  ASSERT_GT(used.size(), std::size(kIdsLookedUpThroughTables) - 1);
  for (const char* language : kLanguages) {
    auto table = TranslationContainer::FromResource(LocalizationResources::kAppTextFile, language);
    for (const auto& [id, where] : used)
      EXPECT_TRUE(table.Contains(id)) << "\"" << id << "\" (used in " << where << ") is missing in " << language;
  }
}

TEST(AppText, TheScanFindsIdsAtEveryKindOfLookup) {
  std::map<std::string, std::string> found;
  // The last two sample lines must yield nothing: one is a comment, the other passes a variable
  // instead of a literal.
  CollectIds(
      "translator->GetAltText(\"A\");\n  translator->AddText(label, \"B\");\n  AddRichText(titleLabel, \"C\");\n"
      "  t.AddImage(flag, \"D\");\n  AddExtraText(\"E\");\n  element->textId = \"F\";\n  BindText(label, \"G\");\n"
      "  // GetAltText(\"InAComment\")\n  GetAltText(key);\n",
      "sample", found);
  std::set<std::string> ids;
  for (const auto& [id, where] : found) ids.insert(id);
  EXPECT_EQ(ids, (std::set<std::string>{"A", "B", "C", "D", "E", "F", "G"}));

  std::map<std::string, std::string> prefixed;
  // "XDG_DATA_HOME" has the right shape, but "XDG" is not among the given prefixes, so it is left
  // out.
  CollectPrefixedLiterals("Translate(t, stop, \"Recording_Stop\"); getenv(\"XDG_DATA_HOME\"); \"Hub_Record\"",
                          "sample", {"Recording", "Hub"}, prefixed);
  std::set<std::string> prefixedIds;
  for (const auto& [id, where] : prefixed) prefixedIds.insert(id);
  EXPECT_EQ(prefixedIds, (std::set<std::string>{"Recording_Stop", "Hub_Record"}));
  // The patterns accept a literal with nothing between its quotes, so a lookup written that way in
  // the real source is reported here with its file.
  for (const auto& [id, where] : IdsUsedInSource()) EXPECT_FALSE(id.empty()) << "an empty id in " << where;
}

}  // namespace
