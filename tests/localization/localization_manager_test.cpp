/*
 * Checks how the language service chooses, limits and announces the current language. Most tests
 * build a temporary resource folder and a pretended device language, add the service to a fresh
 * object, and then read its language or what its listeners were told. The folder and the device
 * language are settings shared by the whole process, so they have to be in place before the
 * service is added and are put back afterwards. The later tests add a save file, whose language
 * wins over the device's when it can be used.
 */
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "core/app_scenes.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "localization/localization_manager.h"
#include "localization/localization_resources.h"
#include "playerdata/persistent_game_data.h"

namespace {

// A world whose built-in resources hold the given configuration (none when empty) and whose device
// speaks aSystemLanguage.
class LocalizationWorld {
 public:
  // An empty aConfig writes no file, so the service meets a missing resource and not an empty one.
  // Both settings are made here, before a test can add the service that reads them.
  LocalizationWorld(const std::string& aSystemLanguage, const std::string& aConfig) {
    root = engine::MakeTempDirectory("pomzee-l10n");
    if (!aConfig.empty()) {
      engine::Files::CreateDirectories(root + "/Localization");
      engine::Files::WriteAtomic(root + "/Localization/LocalizationConfig.json", aConfig);
    }
    LocalizationResources::SetRootForTests(root);
    engine::Application::SetSystemLanguageForTests(aSystemLanguage);
  }
  // Undoes the process-wide settings, which would otherwise carry over into the next test. The
  // body runs before the members are destroyed, so the world still exists while the folder is
  // deleted.
  ~LocalizationWorld() {
    LocalizationResources::SetRootForTests("");
    engine::Application::SetSystemLanguageForTests("en");
    engine::Files::DeleteDirectory(root);
  }
  AppWorld world;
  std::string root;
};

// The numbers are SystemLanguage values: 10 is English, 34 Spanish and 28 Portuguese, as the
// parsing cases below confirm. French is left out on purpose of the tests that ask for it.
constexpr const char* kThreeLanguages = R"({"allowedLanguages": [10, 34, 28]})";

TEST(LocalizationManager, UnchosenLanguageFollowsTheDeviceWhenOffered) {
  struct Case {
    const char* device;
    SystemLanguage expected;
    const char* abbreviation;
  };
  // Spanish and Portuguese are offered and so are taken as they are. French is a real language
  // that is not offered, and the empty string is no language; both end in English.
  for (const Case& c : {Case{"es", SystemLanguage::Spanish, "es"}, Case{"pt", SystemLanguage::Portuguese, "pt"},
                        Case{"fr", SystemLanguage::English, "en"}, Case{"", SystemLanguage::English, "en"}}) {
    LocalizationWorld env(c.device, kThreeLanguages);
    auto* manager = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
    EXPECT_EQ(manager->CurrentLanguage(), c.expected) << c.device;
    EXPECT_EQ(manager->CurrentLanguageAbbreviation(), c.abbreviation) << c.device;
  }
}

TEST(LocalizationManager, FrenchDeviceBecomesEnglishAndTellsListenersOnce) {
  LocalizationWorld env("fr", kThreeLanguages);
  auto* object = engine::GameObject::Create("LocalizationManager");
  std::vector<std::string> told;
  {
    // The listener has to be in place before the service announces its first choice. Adding both
    // inside the scope allows that: by the time the scope has closed, the list holds the one "en".
    engine::ConstructionScope scope;
    auto* manager = object->AddComponent<LocalizationManager>();
    manager->OnLanguageChange.AddListener([&](SystemLanguage, std::string aAbbreviation) { told.push_back(aAbbreviation); });
  }
  EXPECT_EQ(told, std::vector<std::string>{"en"});
  // The request for French resolves to English, which is already current, so the list stays at one
  // entry.
  LocalizationManager::Instance()->SetCurrentLanguage(SystemLanguage::French);
  EXPECT_EQ(told.size(), 1u) << "French is not offered: still English, nothing to tell";
}

TEST(LocalizationManager, SettingTheSameLanguageAgainRaisesNothing) {
  LocalizationWorld env("en", kThreeLanguages);
  auto* manager = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  std::vector<std::pair<SystemLanguage, std::string>> told;
  manager->OnLanguageChange.AddListener([&](SystemLanguage aLanguage, std::string aAbbreviation) {
    told.emplace_back(aLanguage, aAbbreviation);
  });
  // The service starts in English, so the first call is a change and raises the event; the second
  // finds Spanish already current and stays silent.
  manager->SetCurrentLanguage(SystemLanguage::Spanish);
  manager->SetCurrentLanguage(SystemLanguage::Spanish);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, SystemLanguage::Spanish);
  EXPECT_EQ(told[0].second, "es");
  manager->SetCurrentLanguage(SystemLanguage::Unknown);  // back to the device's English
  EXPECT_EQ(manager->CurrentLanguageAbbreviation(), "en");
  EXPECT_EQ(told.size(), 2u);
}

TEST(LocalizationManager, AllowedLanguagesComeFromTheConfigurationWithEnglishAlways) {
  struct Case {
    const char* config;  // nullptr: no resource
    std::vector<SystemLanguage> expected;
    bool logsError;
  };
  using L = SystemLanguage;
  // The order of the configuration is kept, and English is added at the end when it is not listed.
  // In [34, 34, 99, "pt", 42, 28] the second 34 is a repeat, 99 and 42 add nothing and "pt" is not
  // a number, which leaves Spanish and Portuguese, then the added English. A missing key or broken
  // JSON logs an error, while an empty list does not.
  const std::vector<Case> cases = {
      {R"({"allowedLanguages": [10, 34, 28]})", {L::English, L::Spanish, L::Portuguese}, false},
      {R"({"allowedLanguages": [34, 28]})", {L::Spanish, L::Portuguese, L::English}, false},
      {R"({"allowedLanguages": [34, 34, 99, "pt", 42, 28]})", {L::Spanish, L::Portuguese, L::English}, false},
      {R"({"allowedLanguages": []})", {L::English}, false},
      {R"({"languages": [34]})", {L::English}, true},
      {"{ not json", {L::English}, true},
      {nullptr, {L::English}, false},
  };
  for (const auto& c : cases) {
    engine::ScopedLogCapture capture;
    std::string text = c.config ? c.config : "";
    // A null pointer stands for a missing resource, which gives English without an error; passing
    // an empty string instead would be a different case.
    EXPECT_EQ(LocalizationManager::ParseAllowedLanguages(c.config ? &text : nullptr), c.expected) << text;
    EXPECT_EQ(capture.Count(engine::LogType::Error) > 0, c.logsError) << text;
  }
}

TEST(LocalizationManager, MissingConfigurationOffersEnglishOnly) {
  LocalizationWorld env("es", "");
  auto* manager = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  EXPECT_EQ(manager->AllowedLanguages(), std::vector<SystemLanguage>{SystemLanguage::English});
  EXPECT_EQ(manager->CurrentLanguage(), SystemLanguage::English);
}

TEST(LocalizationManager, ShippedConfigurationOffersEnglishSpanishPortugueseInCycleOrder) {
  // Only the plain app world is used here, with no test folder set, so the service reads the
  // configuration that ships with the app. The comparison is of vectors, so the order counts too.
  AppWorld world;
  auto* manager = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  EXPECT_EQ(manager->AllowedLanguages(),
            (std::vector<SystemLanguage>{SystemLanguage::English, SystemLanguage::Spanish, SystemLanguage::Portuguese}));
}

}  // namespace

namespace {

TEST(LocalizationManager, EveryAppSceneCarriesTheServiceAndTheFirstCopyStays) {
  LocalizationWorld env("pt", kThreeLanguages);
  CreateServiceObjects();
  auto* first = LocalizationManager::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->CurrentLanguageAbbreviation(), "pt");
  // Spanish differs from the device's Portuguese, so a later copy that chose the language afresh
  // would show up in the last check.
  first->SetCurrentLanguage(SystemLanguage::Spanish);
  CreateServiceObjects();  // the next scene's copies
  env.world.Frames(2);
  EXPECT_EQ(LocalizationManager::Instance(), first);
  EXPECT_EQ(first->CurrentLanguage(), SystemLanguage::Spanish) << "a later copy does not reset the language";
}

// The save file as the save data reads it on its first frame; only the language key matters here.
void WriteSavedLanguage(const char* aAbbreviation) {
  // Null leaves the save file out altogether, while an empty string writes a file whose language
  // is empty. The cases below use both.
  if (!aAbbreviation) return;
  std::string json = std::string(R"({"selectedLanguageAbbreviation":")") + aAbbreviation + "\"}";
  engine::Files::WriteAtomic(PersistentGameData::SaveFilePath(), json);
}

TEST(LocalizationManager, LanguageComesFromTheSaveDataElseTheDeviceElseEnglish) {
  struct Case {
    const char* saved;  // nullptr: no save file
    const char* device;
    const char* expected;
  };
  // A saved language that is known but not offered gives English even when the device speaks
  // Spanish (saved "fr", device "es"). An abbreviation that names no language is passed over, so
  // saved "xx" on the same device gives Spanish.
  for (const Case& c : {Case{"es", "pt", "es"}, Case{"pt", "en", "pt"}, Case{"en", "es", "en"},
                        Case{"", "pt", "pt"}, Case{nullptr, "es", "es"}, Case{"", "fr", "en"},
                        Case{"fr", "es", "en"}, Case{"xx", "es", "es"}}) {
    std::string what = std::string("saved ") + (c.saved ? c.saved : "(none)") + ", device " + c.device;
    LocalizationWorld env(c.device, kThreeLanguages);
    WriteSavedLanguage(c.saved);
    // In scene order: the language service first, the save data reading its file on its first frame.
    auto* manager = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
    engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
    env.world.Frames(2);
    EXPECT_EQ(manager->CurrentLanguageAbbreviation(), c.expected) << what;
  }
  PersistentGameData::ResetHooks();
}

TEST(LocalizationManager, ServiceStartingAfterTheSaveWasReadTakesItsLanguage) {
  LocalizationWorld env("en", kThreeLanguages);
  WriteSavedLanguage("pt");
  auto* data = engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
  env.world.Frames(2);
  // Makes sure the save was read before the service exists. The device speaks English, so
  // Portuguese can then only have come from the save data.
  ASSERT_EQ(data->selectedLanguage, SystemLanguage::Portuguese);
  auto* manager = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  EXPECT_EQ(manager->CurrentLanguage(), SystemLanguage::Portuguese);
}

}  // namespace
