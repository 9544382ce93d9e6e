/*
 * Checks how translation XML becomes a table from ids to texts in one language. The same kind of
 * table is built from a string, from a resource file and from an asset bundle, and the language is
 * fixed when it is built. A text missing in that language is taken from English and reported,
 * while a document that cannot be accepted gives an empty table. Log captures around the calls
 * show which problems were reported and how severely.
 */
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "engine/bundles/asset_bundle.h"
#include "engine/bundles/bundle_writer.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "localization/localization_resources.h"
#include "localization/translation_container.h"

namespace {

// One document and one lookup in it. The errors field is the exact number of error lines expected,
// so an extra report fails the case as well as a missing one.
struct EntryCase {
  const char* name;
  const char* xml;
  const char* language;
  const char* id;
  const char* expected;
  int errors;
};

// GoogleTest finds this overload by argument type and prints the case's name; without it, a
// failure would show the struct as raw bytes.
void PrintTo(const EntryCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TranslationContainerEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TranslationContainerEntries, ReadsTheLanguageOrFallsBackToEnglish) {
  const auto& c = GetParam();
  engine::ScopedLogCapture capture;
  auto table = TranslationContainer::FromXml(c.xml, c.language);
  EXPECT_EQ(table[c.id], c.expected);
  EXPECT_EQ(capture.Count(engine::LogType::Error), c.errors);
}

// A fallback to English costs one error, and finding no English either still costs only one. In
// NamesAreCaseSensitive the lower-case id does not count as an Id, so the entry is dropped with
// one error and "Hi" reads empty. The inner <b> element loses its tags but keeps its text, whereas
// tags inside CDATA are text and stay. The function at the end turns the names into test names, so
// they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslationContainerEntries,
    ::testing::Values(
        EntryCase{"ChildrenInAnyOrder", "<r><string><pt>Olá</pt><Id>Hi</Id><en>Hello</en></string></r>", "pt", "Hi",
                  "Olá", 0},
        EntryCase{"EnglishAsItsOwnLanguage", "<r><string><Id>Hi</Id><es>Hola</es><en>Hello</en></string></r>", "en",
                  "Hi", "Hello", 0},
        EntryCase{"MissingSpanishUsesEnglish", "<r><string><Id>Hi</Id><en>Hello</en></string></r>", "es", "Hi", "Hello",
                  1},
        EntryCase{"NoEnglishEither", "<r><string><Id>Hi</Id><pt>Olá</pt></string></r>", "es", "Hi", "", 1},
        EntryCase{"AnyDepthAndOtherElementsIgnored",
                  "<a><b><string><Id>Deep</Id><es>Hondo</es></string></b><other><Id>X</Id></other></a>", "es", "Deep",
                  "Hondo", 0},
        EntryCase{"NamesAreCaseSensitive", "<r><string><id>Hi</id><ES>Hola</ES><en>Hello</en></string></r>", "es", "Hi",
                  "", 1},
        EntryCase{"EntitiesAndInnerMarkupBecomeText",
                  "<r><string><Id>Amp</Id><es>Pan &amp; queso &#233; <b>ya</b>!</es></string></r>", "es", "Amp",
                  "Pan & queso é ya!", 0},
        EntryCase{"ByteOrderMarkAccepted", "\xEF\xBB\xBF<r><string><Id>Hi</Id><es>Hola</es></string></r>", "es", "Hi",
                  "Hola", 0},
        EntryCase{"CdataIsText", "<r><string><Id>C</Id><en><![CDATA[<b>bold</b>]]></en></string></r>", "en", "C",
                  "<b>bold</b>", 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(TranslationContainer, EntryWithoutIdIsSkippedAndAbsentIdsReadEmpty) {
  engine::ScopedLogCapture capture;
  // The first entry has no Id element and the second an empty one. Both are skipped with an error,
  // which leaves one entry and two errors.
  auto table = TranslationContainer::FromXml(
      "<r><string><en>Orphan</en></string><string><Id></Id><en>Empty</en></string>"
      "<string><Id>Ok</Id><en>Fine</en></string></r>",
      "en");
  EXPECT_EQ(table.Count(), 1);
  EXPECT_TRUE(table.Contains("Ok"));
  // Reading an absent id gives an empty string and logs nothing: the error count checked next is
  // still the two from parsing.
  EXPECT_EQ(table["Nope"], "");
  EXPECT_EQ(capture.Count(engine::LogType::Error), 2);
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "Translation id:  does not exits."));
  table.Clear();
  EXPECT_TRUE(table.IsEmpty());
}

TEST(TranslationContainer, DuplicateIdKeepsTheFirstEntry) {
  engine::ScopedLogCapture capture;
  // The last argument names the source of the document, and the message about the repeated id
  // includes it.
  auto table = TranslationContainer::FromXml(
      "<r><string><Id>Hi</Id><en>First</en></string><string><Id>Hi</Id><en>Second</en></string></r>", "en", "Bundle");
  EXPECT_EQ(table["Hi"], "First");
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "more than once in Bundle"));
}

TEST(TranslationContainer, HostileOrBrokenDocumentsGiveAnEmptyTableAndAnError) {
  // The first two documents hold a readable entry before the fault, and still nothing of them is
  // kept: there are no partial tables. The last two are well formed but declare entities, and they
  // are turned away as a whole, so no entity's content ends up in a text.
  const char* documents[] = {
      "<r><string><Id>Hi</Id><en>Hello</en></string>",  // unclosed root
      "<r><string><Id>Hi</Id><en>Hello</string></r>",   // mismatched tags
      "not xml at all \x01\xff",
      "",
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY big \"xxxxxxxxxx\">]>"
      "<r><string><Id>Hi</Id><en>&big;</en></string></r>",
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY file SYSTEM \"file:///etc/passwd\">]>"
      "<r><string><Id>Hi</Id><en>&file;</en></string></r>",
  };
  for (const char* document : documents) {
    engine::ScopedLogCapture capture;
    auto table = TranslationContainer::FromXml(document, "en", "download");
    EXPECT_TRUE(table.IsEmpty()) << document;
    // The empty document is allowed to pass without a report, while the others need at least one
    // error.
    EXPECT_GE(capture.Count(engine::LogType::Error), std::string(document).empty() ? 0 : 1) << document;
  }
}

TEST(TranslationContainer, DeeplyNestedDocumentDoesNotExhaustTheStack) {
  std::string xml;
  // A reader that called itself once per level would need 200000 nested calls here and run out of
  // stack. The entry sits at the innermost level, so it is found only if the whole depth is
  // walked.
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) xml += "<a>";
  xml += "<string><Id>Deep</Id><en>Down here</en></string>";
  for (int i = 0; i < depth; ++i) xml += "</a>";
  auto table = TranslationContainer::FromXml(xml, "en");
  EXPECT_EQ(table["Deep"], "Down here");
}

TEST(TranslationContainer, ResourceFilesAreReadFromTheTextFolder) {
  AppWorld world;
  std::string root = engine::MakeTempDirectory("pomzee-l10n");
  ASSERT_TRUE(engine::Files::CreateDirectories(root + "/Localization/Text"));
  ASSERT_TRUE(engine::Files::WriteAtomic(root + "/Localization/Text/Menu.xml",
                                         std::string("<r><string><Id>Play</Id><en>Play</en><es>Jugar</es></string></r>")));
  LocalizationResources::SetRootForTests(root);
  // This call passes the language as a SystemLanguage and the next one as an abbreviation, so both
  // forms are covered.
  EXPECT_EQ(TranslationContainer::FromResource("Menu", SystemLanguage::Spanish)["Play"], "Jugar");
  {
    engine::ScopedLogCapture capture;
    EXPECT_TRUE(TranslationContainer::FromResource("Nowhere", "es").IsEmpty());
    // A missing file is reported as a plain log line, not as an error.
    EXPECT_TRUE(capture.Contains(engine::LogType::Log, "Failed to load: Nowhere"));
  }
  LocalizationResources::SetRootForTests("");
  engine::Files::DeleteDirectory(root);
}

}  // namespace

namespace {

// A series bundle as the content builder makes it: an inventory and the display names of its items.
TEST(TranslationContainer, BundleTranslationGivesItemDisplayNames) {
  AppWorld world;
  std::string folder = engine::MakeTempDirectory("pomzee-l10n-bundle");
  engine::BundleWriter writer("series1_characters");
  // The inventory's translationBase and the suffix "_displayname" together make the id in the
  // translation file: "character_rosa" becomes "character_rosa_displayname".
  writer.AddText("assets/Inventory.json",
                 R"({"content": [{"myGuid": "g1", "contentName": "rosa", "translationBase": "character_rosa"}]})");
  writer.AddText("assets/Translation.xml",
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<translations>\n  <string>\n"
                 "    <Id>character_rosa_displayname</Id>\n    <en>Rosa the Baker</en>\n"
                 "    <es>Rosa la Panadera</es>\n    <pt>Rosa, a Padeira</pt>\n  </string>\n</translations>\n");
  ASSERT_TRUE(writer.Write(folder + "/series1_characters"));
  // The second bundle is valid but has no translation file, for the warning checked at the end.
  engine::BundleWriter bare("series1_props");
  bare.AddText("assets/Inventory.json", R"({"content": []})");
  ASSERT_TRUE(bare.Write(folder + "/series1_props"));

  auto bundle = engine::AssetBundle::LoadFromFile(folder + "/series1_characters");
  ASSERT_TRUE(bundle);
  const std::string displayNameId = std::string("character_rosa") + "_displayname";
  // The bundle is loaded once and read three times; the language is chosen per call and not when
  // the bundle is loaded.
  EXPECT_EQ(TranslationContainer::FromBundle(*bundle, SystemLanguage::Spanish)[displayNameId], "Rosa la Panadera");
  EXPECT_EQ(TranslationContainer::FromBundle(*bundle, SystemLanguage::Portuguese)[displayNameId], "Rosa, a Padeira");
  EXPECT_EQ(TranslationContainer::FromBundle(*bundle, SystemLanguage::English)[displayNameId], "Rosa the Baker");

  auto withoutNames = engine::AssetBundle::LoadFromFile(folder + "/series1_props");
  ASSERT_TRUE(withoutNames);
  engine::ScopedLogCapture capture;
  EXPECT_TRUE(TranslationContainer::FromBundle(*withoutNames, SystemLanguage::Spanish).IsEmpty());
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "series1_props has no \"Translation\""));
  // The bundles are unloaded before the folder that holds their files is deleted.
  bundle->Unload(true);
  withoutNames->Unload(true);
  engine::Files::DeleteDirectory(folder);
}

}  // namespace
