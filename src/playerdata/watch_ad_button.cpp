/*
 * Turns two services into one button state: AdsController gives the amount the next advert pays,
 * IronSourceController tells whether one is ready. The service events carry no state into the
 * button; each leads to Refresh, which reads both services again and either hides the object or
 * rewrites the amount. Refresh never activates the object, so WakeUpObj is the one path here that
 * shows it again. A press goes the other way, through WatchAd to AdsController.
 */
#include "playerdata/watch_ad_button.h"

#include "core/ui_text.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "playerdata/ads_controller.h"
#include "playerdata/iron_source_controller.h"

void WatchAdButton::Awake() {
  // For the button's whole life, also while it is hidden: these are what bring it back.
  auto owner = engine::OwnerToken(this);
  if (auto* iron = IronSourceController::Instance()) {
    iron->OnRewardedAdLoaded.AddListener(owner, [this] { WakeUpObj(); });
    iron->OnRewardedAdUnavailable.AddListener(owner, [this] { Refresh(); });
  }
  if (auto* ads = AdsController::Instance()) ads->OnRewardPaid.AddListener(owner, [this](int) { Refresh(); });
  Refresh();
}

void WatchAdButton::OnEnable() {
  if (auto* iron = IronSourceController::Instance())
    completedListener = iron->OnRewardedAdCompleted.AddListener(engine::OwnerToken(this), [this] { Refresh(); });
  Refresh();
}

void WatchAdButton::OnDisable() {
  if (auto* iron = IronSourceController::Instance()) iron->OnRewardedAdCompleted.RemoveListener(completedListener);
  // Zero marks that no completion listener is held until the next OnEnable stores a new handle.
  completedListener = 0;
}

void WatchAdButton::WakeUpObj() {
  // Activated before the check, because Refresh can only hide: with no advert ready or nothing to
  // pay, it switches the object straight off again.
  gameObject().SetActive(true);
  Refresh();
}

void WatchAdButton::Refresh() {
  auto* ads = AdsController::Instance();
  auto* iron = IronSourceController::Instance();
  // Without an ads controller the amount is 0, which takes the hiding branch below.
  const int amount = ads ? ads->CurrentAdRewardAmount() : 0;
  const bool ready = iron && iron->freeCoinsRewardedAdAvalible();
  if (amount <= 0 || !ready) {
    if (gameObject().ActiveSelf()) gameObject().SetActive(false);
    return;
  }
  // With no label bound the button still shows and hides; only the amount is missing.
  if (auto* label = rewardText.get()) {
    label->text = std::to_string(amount);
    // The amount is above zero here, so the plus never meets a minus sign: 150 becomes "+150".
    label->text.insert(label->text.begin(), '+');
  }
}

void WatchAdButton::WatchAd() {
  if (auto* ads = AdsController::Instance()) ads->WatchAd();
}

engine::ui::Button* CreateWatchAdButton(engine::GameObject* aParent, const std::string& aName) {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  engine::ConstructionScope scope;
  Button* button = CreateButton(aParent, aName, "Free coins", ButtonStyle::Success, {400, 110});
  if (auto* label = button->gameObject().transform.Find("Label")) {
    // The 116 keeps the text off the badge, which takes 100 plus an inset of 12 on the right.
    RectOf(&label->gameObject())->Stretch(64, 4, 116, 4);
    auto* text = label->gameObject().GetComponent<Label>();
    text->fontSize = 34;
    text->wrap = false;
    BindText(text, "WatchAd_FreeCoins");
  }
  // A play symbol on the left and the amount on a coin-coloured badge on the right.
  Label* play = CreateLabel(&button->gameObject(), "Play", "▶", 44);
  RectOf(&play->gameObject())->Place(Anchor::Left, {14, 0}, {60, 90});
  play->color = theme.textOnColor;
  // The symbol, badge and amount lie over the button, so they give up raycasts to let a tap on
  // them reach it.
  play->raycastTarget = false;
  Image* badge = CreateImage(&button->gameObject(), "RewardBadge", engine::Color::FromBytes(0xFF, 0xD2, 0x3F), 30);
  RectOf(&badge->gameObject())->Place(Anchor::Right, {-12, 0}, {100, 60});
  badge->raycastTarget = false;
  // "+0" is a placeholder until a Refresh finds rewardText set and an advert to offer.
  Label* amount = CreateLabel(&badge->gameObject(), "RewardText", "+0", 32);
  RectOf(&amount->gameObject())->Stretch();
  amount->bold = true;
  amount->color = theme.text;
  amount->raycastTarget = false;
  auto* watch = button->gameObject().AddComponent<WatchAdButton>();
  watch->rewardText.Reset(amount);
  button->onClick.AddListener(engine::OwnerToken(watch), [watch] { watch->WatchAd(); });
  return button;
}
