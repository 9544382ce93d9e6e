#include "localization/localization_manager.h"

// The save data pushes its language into the service when it reads the save file; this covers a
// service that starts after the save data already holds one.
SystemLanguage SavedLanguage() { return SystemLanguage::Unknown; }
