// The hub's smaller menus, each built in code over the hub: the settings button (behind the age
// gate) and the settings menu with its legal links, feedback and game settings (volumes, language);
// the ratings prompt that counts hub entries; the cross-promotion pop-up for the sister app.
// Links out of the app go through the age gate (core/outbound_links.h). Main thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/object.h"

namespace engine::ui {
class Canvas;
class Label;
class Slider;
class Toggle;
class InputField;
}  // namespace engine::ui

class RatingsPrompts;
class GameSettingsController;

// The game settings: music and sound volumes and the language.
class GameSettingsController : public engine::Component {
 public:
  engine::Ref<engine::GameObject> thisCanvas;
  engine::Ref<engine::ui::Slider> musicSlider, uiSlider;
  engine::Ref<engine::ui::Label> currentLanguage;

  void OpenMenu();
  void CloseMenu();
  void NextLanguage();
  void PreviousLanguage();
  void UpdateMusicVolume(float aValue);
  void UpdateUIVolume(float aValue);
  bool IsOpen() const;

 private:
  void ShowLanguage();
  void StepLanguage(int aDirection);
};

// The settings menu (opened only through the age gate).
class TitleSettingsController : public engine::Component {
 public:
  engine::Ref<engine::GameObject> thiscanvas;
  engine::Ref<GameSettingsController> gameSettingsCtrl;
  engine::Ref<RatingsPrompts> RatingsCanvas;

  void OpenMenu();
  void CloseMenu();
  void ReportGameSettingsPressed();
  void ReportPrivacyPolicyPressed();
  void ReportTermsOfUsePressed();
  void TriggerFeedbackLoop();
  bool IsOpen() const;
};

// The hub's settings button.
class MiniMenu : public engine::Component {
 public:
  engine::Ref<TitleSettingsController> titleCtrl;
  void ReportSettingsButtonPressed();
};

// Asks on the tenth hub entry whether the child's grown-up enjoys the app.
class RatingsPrompts : public engine::Component {
 public:
  static constexpr const char* kTimesOpenedKey = "TimesOpened";
  static constexpr int kNeverAsk = 999;
  static constexpr int kAskAt = 10;
  engine::Ref<engine::GameObject> Prompt, AndroidPrompt, EmailForm;
  engine::Ref<engine::ui::InputField> EmailBody;
  engine::Ref<engine::ui::Toggle> DontAsk;

  void Start() override;
  void PromptRating();
  void Yes_Enjoying();
  void Not_Enjoying();
  void SendEmail();
  void CloseEmailCanvas();
  void ClosePrompt();
  void CloseAllPanels();
  bool IsPromptShown() const;
  bool IsEmailFormShown() const;

 private:
  void HideAll();
  void ResetCounter();
  // Which back action of ours is on the stack: the prompt's or the mail form's.
  bool backActionPushed = false;
  void PushBack(void (RatingsPrompts::*aAction)());
  void PopBack();
};

// The pop-up advertising the sister app; its link opens after the age gate.
class VexilCrossPromotionPopup : public engine::Component {
 public:
  bool isMenuActive = false;
  void ShowPopup();
  void ClosePopup();
  void OpenLink();
  // The sister app's store page, or empty (with a log line) when the deployment's address is not a
  // plain https page of the store: the pop-up then opens nothing.
  static std::string SisterAppUrl();
};

// Builds the settings button, the menus, the ratings prompt and the pop-up over the hub's canvas.
// aOpenAccount, when given, is the settings menu's "Account" entry (signing in and out).
// Returns the cross-promotion pop-up, which the hub shows on its own at some entries.
VexilCrossPromotionPopup* BuildTitleMenus(engine::GameObject* aHubRoot, std::function<void()> aOpenAccount = nullptr);
