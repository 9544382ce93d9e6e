// The player-data subsystem's registration: the save-data service, created before every other service,
// the saved language handed to the language service, the notification service object, and the login's
// way to the save data (the cloud copy, the local re-read before a sign-in, the save after a login).
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterPlayerData();
// Provides the device's notification scheduler (entries kept in the data folder; desktop
// notifications when a display is there) and the push-token service. After the engine has started;
// the app does it, tests provide their own.
void ProvidePlayerDataServices();
