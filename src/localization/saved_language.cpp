#include "localization/localization_manager.h"
#include "playerdata/persistent_game_data.h"

// The save data pushes its language into the service when it reads the save file; this covers a
// service that starts after the save data already holds one.
SystemLanguage SavedLanguage() {
  auto* data = PersistentGameData::Instance();
  return data ? data->selectedLanguage : SystemLanguage::Unknown;
}
