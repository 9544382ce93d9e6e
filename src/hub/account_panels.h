// The hub's account screens: the account panel with the "Sign in" / "Sign out" control (opened from
// the settings menu's "Account" entry, behind the age gate), the question before a
// Google account is moved from other progress, and the conflict panel that lets the player keep this
// device's progress or the one saved online. Main thread only.
#pragma once

#include <functional>

#include "engine/object.h"

class SaveSyncController;
namespace Tessaro::PlayFab {
class PlayFabGoogleController;
}

struct AccountPanels {
  engine::GameObject* accountPanel = nullptr;
  Tessaro::PlayFab::PlayFabGoogleController* google = nullptr;
  SaveSyncController* saveSync = nullptr;
};

// Builds the panels (hidden) and wires the login's question about moving a Google account to a
// dialog of this screen. Widget names: "AccountPanel", "GoogleSignIn", "CloseAccount", "AccountStatus",
// "SaveSyncPanel", "LoadLocalSave", "LoadCloudSave"; the question is the screen kit's dialog.
AccountPanels BuildAccountPanels();
// Opens the account panel.
void ShowAccountPanel(const AccountPanels& aPanels);
// Shows the conflict panel when the save data's copies are in conflict.
void ShowSaveSyncIfMerged(const AccountPanels& aPanels);
