#include "localization/localization_manager.h"
#include "playerdata/persistent_game_data.h"

// The save data also pushes its language into the service when it reads the save file, which covers a
// service that starts before the file is read.
SystemLanguage SavedLanguage() {
  auto* data = PersistentGameData::Instance();
  return data ? data->selectedLanguage : SystemLanguage::Unknown;
}
