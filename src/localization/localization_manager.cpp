/*
 * Decides which language the app runs in and tells listeners when it changes. Initialisation
 * parses the offered languages first and then passes the saved language to SetCurrentLanguage,
 * which checks it against that list, so the two steps can't be swapped. Both the current language
 * and the parsed list are built so that English remains as the last resort. The saved language
 * comes from an installed function, which is asked at initialisation.
 */
#include "localization/localization_manager.h"

#include <algorithm>

#include "core/utilities.h"
#include "engine/application.h"
#include "engine/json_utility.h"
#include "engine/log.h"
#include "localization/localization_resources.h"

namespace {
constexpr const char* kPrefix = "[Localization Manager] - ";

// A language code read from data; Unknown for anything outside the table.
SystemLanguage LanguageFromCode(const nlohmann::json& aEntry) {
  if (!aEntry.is_number_integer()) return SystemLanguage::Unknown;
  auto code = aEntry.get<int64_t>();
  // The range is checked at 64 bits, before the cast: 4294967306 narrowed to 32 bits first would
  // pass as 10, English.
  if (code < 0 || code >= static_cast<int64_t>(SystemLanguage::Unknown)) return SystemLanguage::Unknown;
  return static_cast<SystemLanguage>(code);
}
}  // namespace

bool LocalizationManager::IsAllowed(SystemLanguage aLanguage) const {
  return std::find(allowedLanguages.begin(), allowedLanguages.end(), aLanguage) != allowedLanguages.end();
}

void LocalizationManager::SetCurrentLanguage(SystemLanguage aLanguage) {
  SystemLanguage previous = currentLanguage;
  // The device's language is filled in before the offered list is checked, so it must pass the
  // same test. With English and Spanish offered, Unknown on a French device becomes French and
  // then English.
  if (aLanguage == SystemLanguage::Unknown) aLanguage = DeviceLanguage();
  if (!IsAllowed(aLanguage)) aLanguage = SystemLanguage::English;
  currentLanguage = aLanguage;
  currentLanguageAbbreviation = Utilities::GetAbbreviationFromLanguage(aLanguage);
  // Both fields are already updated here, so a listener that asks the service gets the new
  // language. The resolved value is compared, not the requested one; the first call differs from
  // the initial Unknown and so raises the event.
  if (aLanguage != previous) OnLanguageChange.Invoke(currentLanguage, currentLanguageAbbreviation);
}

engine::Task LocalizationManager::DoInitialize() {
  auto config = LocalizationResources::ReadText(LocalizationResources::kConfigName);
  allowedLanguages = ParseAllowedLanguages(config ? &*config : nullptr);
  SetCurrentLanguage(SavedLanguage());
  co_return;
}

std::vector<SystemLanguage> LocalizationManager::ParseAllowedLanguages(const std::string* aConfigText) {
  std::vector<SystemLanguage> languages;
  if (!aConfigText) {
    engine::Log::Info(std::string(kPrefix) + "No " + LocalizationResources::kConfigName + "; offering English only.");
  } else {
    // With exceptions turned off, bad JSON gives a discarded value, which the test below catches.
    auto json = nlohmann::json::parse(*aConfigText, nullptr, false);
    auto list = json.is_object() ? json.find("allowedLanguages") : json.end();
    if (json.is_discarded() || !json.is_object() || list == json.end() || !list->is_array()) {
      engine::Log::Error(std::string(kPrefix) + LocalizationResources::kConfigName +
                         " has no readable \"allowedLanguages\" list; offering English only.");
    } else {
      for (const auto& entry : *list) {
        SystemLanguage language = LanguageFromCode(entry);
        if (language == SystemLanguage::Unknown) {
          engine::Log::Warning(std::string(kPrefix) + "Ignoring the language " + entry.dump() + " in " +
                               LocalizationResources::kConfigName + ".");
          continue;
        }
        // Codes 34, 99, 34, 14 give Spanish and French: 99 is logged and skipped, the second 34 is
        // dropped, and English is then appended.
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
      }
    }
  }
  if (std::find(languages.begin(), languages.end(), SystemLanguage::English) == languages.end())
    languages.push_back(SystemLanguage::English);
  return languages;
}

SystemLanguage LocalizationManager::DeviceLanguage() {
  return Utilities::GetLanguageFromAbbreviation(engine::Application::systemLanguage());
}

namespace {
std::function<SystemLanguage()>& SavedLanguageSource() {
  static std::function<SystemLanguage()> source;
  return source;
}
}  // namespace

void SetSavedLanguageSource(std::function<SystemLanguage()> aSource) { SavedLanguageSource() = std::move(aSource); }

// Calling an empty std::function throws, so a source that is not installed is answered with
// Unknown.
SystemLanguage SavedLanguage() { return SavedLanguageSource() ? SavedLanguageSource()() : SystemLanguage::Unknown; }
