#include "playerdata/playerdata_module.h"

#include "core/app_scenes.h"
#include "localization/localization_manager.h"
#include "playerdata/persistent_game_data.h"

void RegisterPlayerData() {
  RegisterServiceFactory("PersistentGameData", [] { PersistentGameData::CreateServiceObject(); },
                         ServiceOrder::kSaveData);
  // The save data pushes its language into the language service when it reads the save file; this
  // covers a language service that starts after the save data already holds one.
  SetSavedLanguageSource([] {
    auto* data = PersistentGameData::Instance();
    return data ? data->selectedLanguage : SystemLanguage::Unknown;
  });
}
