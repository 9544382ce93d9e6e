// The developer overlays for testing on a device: a debug menu (account, back-end environment,
// coins and server time, with buttons that shift the server clock, force the daily reset, trigger
// adverts, log a test event, jump to any scene and clear the consent), an on-screen log panel, and an
// advert status panel that shows whether the rewarded and interstitial adverts are ready.
//
// Developer builds only: everything here is compiled in by the CMake option POMZEE_DEBUG_CHEATS
// (off by default), so a build for users has none of these objects, buttons or texts. Its cheats pay
// coins, skip flows and clear the consent; they must never reach a child. Once created the menu
// lives across scenes (a service object, the first copy wins). Main thread only.
#pragma once

#ifdef POMZEE_DEBUG_CHEATS

#include <string>
#include <utility>
#include <vector>

#include "core/singleton.h"
#include "engine/events.h"
#include "engine/object.h"

namespace engine::ui {
class CanvasGroup;
class Label;
}  // namespace engine::ui
namespace services::backend {
struct LoginResultBase;
}

class DebugMenuController : public Singleton<DebugMenuController> {
 public:
  bool logPointerRaycast = false;
  engine::Ref<engine::GameObject> debugMenuPanel, loggerPanel;
  // The log panel's group: while it blocks, touches stop at the panel.
  engine::Ref<engine::ui::CanvasGroup> loggerGroup;
  // The whole overlay (the toggle button included).
  engine::Ref<engine::GameObject> debugOverlay;
  engine::Ref<engine::ui::Label> playFabIdText, playFabEnvText, coinText, serverTimeText, testAdsText;

  void ToggleDebugMenu();
  void ToggleDebugLog();
  void ToggleDebugLogRaycast();
  void DisableDebugUI();
  // Loads the scene at once, without the loading overlay.
  void GoToScene(const std::string& aScene);
  void LogDebugEvent();
  void LoadRewardAd();
  void WatchRewardAd();
  void SimulateAdWatch();
  void LoadInterstitial();
  void WatchInterstitial();
  void IncreaseServerTime();
  void DecreaseServerTime();
  void DecreaseDailyResetTime();
  void ResetDailyResetTimestamp();
  // Clears the consent (the consent screen shows again on the next start) and marks the save dirty.
  void ManualForceSave();
  void OnPlayFabLogin(const services::backend::LoginResultBase& aResult);
  void RefreshCoins();

  void Awake() override;
  void Update() override;

 private:
  bool coinsHooked = false;
};

class IronSourceController;

class DebugAdsMenuController : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> freeCoinsAdStatus, movieAdStatus;
  engine::Ref<engine::GameObject> panel;

  void Refresh();
  void ToggleMenu();
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Ref<IronSourceController> heard;
  std::vector<std::pair<engine::Event<>*, int>> listening;
};

// Creates the debug overlay (unless it runs already); registered as a service object.
void CreateDebugMenu();

#endif
