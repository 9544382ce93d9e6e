/*
 * Plugs the localization into core's hooks: a factory that creates the language service, a binder
 * that attaches a label to a translator, and a lookup for single texts. The binder gives text that
 * follows language changes, while the lookup returns a plain copy for the moment of the call.
 */
#include "localization/localization_module.h"

#include "core/app_scenes.h"
#include "core/ui_text.h"
#include "engine/ui/label.h"
#include "localization/localization_manager.h"
#include "localization/menu_translator.h"

void RegisterLocalization() {
  RegisterServiceFactory(
      "LocalizationManager",
      [] { engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>(); },
      ServiceOrder::kLanguage);
  SetTextBinder([](engine::ui::Label* aLabel, const std::string& aTextId) {
    auto& object = aLabel->gameObject();
    auto* translator = object.GetComponent<MenuTranslator>();
    if (!translator) translator = object.AddComponent<MenuTranslator>();
    translator->AddText(aLabel, aTextId);
  });
  SetTextLookup([](const std::string& aTextId, const std::string& aFallback) {
    auto* languages = LocalizationManager::Instance();
    // English stands in both when there is no service and when its abbreviation is still empty.
    const std::string language = languages ? languages->CurrentLanguageAbbreviation() : std::string("en");
    auto table = TranslationContainer::FromResource(LocalizationResources::kAppTextFile, language.empty() ? "en" : language);
    // Contains is asked first because indexing an absent id gives an empty text, which would hide
    // the fallback.
    return table.Contains(aTextId) ? table[aTextId] : aFallback;
  });
}
