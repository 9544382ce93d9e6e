// SaveSyncController: the panel on the hub that lets the player pick the local or the cloud copy of
// the save while the two belong to different devices (PersistentGameData::MergedAccounts).
//
// Each copy is shown as three lines, "label: value", for the player id, the coins and the number of
// unlocked items; the labels come from the panel's translator under "SaveSync_ID", "SaveSync_Coins"
// and "SaveSync_Unlocks". The local copy is read again from the file whenever the panel opens and
// before it is applied, because the game goes on saving locally while the panel waits. The choice
// applies that copy, ends the conflict and saves (and uploads) at once. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "engine/anim/animator.h"
#include "engine/object.h"
#include "engine/ui/label.h"

class SaveSyncController : public engine::Component {
 public:
  void OnEnable() override;

  // Bound to the panel's buttons.
  void LoadLocalSave();
  void LoadCloudSave();
  void CloseMenu();

  // The lines last shown ("" when not shown).
  const std::array<std::string, 3>& LocalLines() const { return localLines; }
  const std::array<std::string, 3>& CloudLines() const { return cloudLines; }

  engine::Ref<engine::Animator> animator;
  // Hidden when the panel closes (a panel without an animator).
  engine::Ref<engine::GameObject> panelRoot;
  // The translated text of a key; none shows the key itself.
  std::function<std::string(const std::string& aKey)> translate;
  std::array<engine::Ref<engine::ui::Label>, 3> localTexts;
  std::array<engine::Ref<engine::ui::Label>, 3> cloudTexts;

 private:
  void Show();
  void SetTrigger(const std::string& aTrigger);
  std::array<std::string, 3> localLines;
  std::array<std::string, 3> cloudLines;
};
