// The title hub, as far as the app has features: the movie maker, the saved movies, the capsules and
// the store, with the coins and the free-coins advert button. Each feature
// is a scene change away; the back key leaves the app. When the back-end reports this app version as
// no longer supported, the hub stops at its update-required panel, whose button opens the store page.
#pragma once

#include "core/scene_controller.h"
#include "hub/account_panels.h"

class DailyLoginMenuController;

class TitleController : public SceneController {
 public:
  void GoToRecording();
  void GoToSavedMovies();
  void GoToStore();
  void GoToBlindBox();
  // The gift button: today's gift when it waits, else a word to come back tomorrow.
  void ShowDailyGift();

  void Awake() override;
  void Start() override;

  // Shown over everything, taking every tap, when the version check fails.
  engine::Ref<engine::GameObject> updateRequiredPanel;
  engine::Ref<DailyLoginMenuController> dailyLoginMenu;
  // The account panel (a long press on the title opens it) and the conflict panel.
  AccountPanels accountPanels;
  void ShowAccount();

 private:
  void GoTo(const char* aScene);
  // The resets that fell due, the daily notifications, then the daily menu.
  void RunDailyChecks();
  // The advert steps of each hub entry: a due session reset, and the interstitial once it is due.
  void RunAdvertChecks(bool aVersionSupported);
};
