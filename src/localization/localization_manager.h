// LocalizationManager: the long-lived service that knows the language in use, the languages the app
// offers, and tells listeners when the language changes.
//
// A Singleton: the first copy registers and persists between scenes; its initialisation finishes in
// its first step (inside Awake), so any component created after it sees the language already set.
// The language comes from the save data; Unknown (nothing chosen) means the device's language, and a
// language the app does not offer means English. OnLanguageChange fires synchronously inside
// SetCurrentLanguage, so every open translated screen is refilled in the same frame. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "core/system_language.h"
#include "engine/events.h"

class LocalizationManager : public Singleton<LocalizationManager> {
 public:
  SystemLanguage CurrentLanguage() const { return currentLanguage; }
  const std::string& CurrentLanguageAbbreviation() const { return currentLanguageAbbreviation; }
  // The offered languages in the order the settings cycle them; always contains English.
  const std::vector<SystemLanguage>& AllowedLanguages() const { return allowedLanguages; }
  bool IsAllowed(SystemLanguage aLanguage) const;

  // Unknown becomes the device's language; a language not offered becomes English. Raises
  // OnLanguageChange (new language, its abbreviation) when the language differs from the last one.
  void SetCurrentLanguage(SystemLanguage aLanguage);

  // Listeners receive the new language and its abbreviation.
  engine::Event<SystemLanguage, std::string> OnLanguageChange;

  // Reads "Localization/LocalizationConfig" ({"allowedLanguages": [codes...]}) and sets the language
  // from the save data.
  engine::Task DoInitialize() override;

  // The offered languages of a configuration text: codes 0..41 in order, each once, English appended
  // when missing; [English] when the text is missing or unreadable (with a line saying why).
  static std::vector<SystemLanguage> ParseAllowedLanguages(const std::string* aConfigText);
  // The device's language (engine::Application::systemLanguage(), a two-letter code).
  static SystemLanguage DeviceLanguage();

 private:
  SystemLanguage currentLanguage = SystemLanguage::Unknown;
  std::string currentLanguageAbbreviation;
  std::vector<SystemLanguage> allowedLanguages{SystemLanguage::English};
};

// The language the save data holds (Unknown when there is no save-data service or nothing chosen).
// The save data installs the source when it registers.
SystemLanguage SavedLanguage();
void SetSavedLanguageSource(std::function<SystemLanguage()> aSource);
