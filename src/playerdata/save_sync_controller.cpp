/*
 * Shows the local and cloud saves side by side and carries out the player's pick. Both button
 * handlers work through the PersistentGameData singleton in one order: apply a copy, clear the
 * merged flag, save, close.
 */
#include "playerdata/save_sync_controller.h"

#include "playerdata/persistent_game_data.h"

namespace {

std::array<std::string, 3> LinesOf(const PersistentGameData::SaveFile& aFile,
                                   const std::function<std::string(const std::string&)>& aTranslate) {
  // Without a translator the key itself is the label, so 500 coins read "SaveSync_Coins: 500".
  auto label = [&](const std::string& aKey) { return aTranslate ? aTranslate(aKey) : aKey; };
  return {label("SaveSync_ID") + ": " + aFile.playerId, label("SaveSync_Coins") + ": " + std::to_string(aFile.coins),
          label("SaveSync_Unlocks") + ": " + std::to_string(aFile.unlockedContent.size())};
}

void ShowLines(const std::array<std::string, 3>& aLines, const std::array<engine::Ref<engine::ui::Label>, 3>& aTexts) {
  for (size_t i = 0; i < aLines.size(); ++i)
    if (auto* text = aTexts[i].get()) text->text = aLines[i];
}

}  // namespace

void SaveSyncController::OnEnable() {
  SetTrigger("AgeGateON");
  Show();
}

void SaveSyncController::Show() {
  localLines = {};
  cloudLines = {};
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  data->SetLocalSave();
  // With no readable local file the cloud lines stay empty too.
  if (!data->LocalFile()) return;
  localLines = LinesOf(*data->LocalFile(), translate);
  ShowLines(localLines, localTexts);
  if (data->CloudFile()) {
    cloudLines = LinesOf(*data->CloudFile(), translate);
    ShowLines(cloudLines, cloudTexts);
  }
}

void SaveSyncController::LoadLocalSave() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  data->SetLocalSave();
  data->LoadLocalSave();
  // Must come before Save, which skips the upload while the accounts count as merged.
  data->SetMergedAccounts(false);
  data->Save();
  CloseMenu();
}

void SaveSyncController::LoadCloudSave() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  // Keys the cloud copy lacks keep their live values, and Save then writes that combined state.
  data->LoadCloudSave();
  data->SetMergedAccounts(false);
  data->Save();
  CloseMenu();
}

void SaveSyncController::CloseMenu() {
  SetTrigger("AgeGateOFF");
  if (auto* root = panelRoot.get()) root->SetActive(false);
}

void SaveSyncController::SetTrigger(const std::string& aTrigger) {
  if (auto* a = animator.get()) a->SetTrigger(aTrigger);
}
