// The player-data subsystem's part of the app's start-up: its services in the list every scene
// creates, and the outside services it talks to.
#pragma once

// Adds the notification service object to the services every scene creates.
void RegisterPlayerData();
// Provides the device's notification scheduler (entries kept in the data folder; desktop
// notifications when a display is there) and the push-token service. After the engine has started.
void ProvidePlayerDataServices();
