// The player-data subsystem's registration: the save-data service, created before every other service, and the saved language handed to the language service.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterPlayerData();
