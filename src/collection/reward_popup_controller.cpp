/*
 * Shows the outcome of a rewarded advert on a card that fades in and out. Advert events arrive
 * through listeners held from OnEnable to OnDisable: a payment leads to ShowPopup, a miss to
 * ShowMessage, and both end in SetOpen. SetOpen switches input at once and sets the state that
 * Update then fades toward. CreateRewardPopup builds the objects and fills in the references,
 * which the methods check before use.
 */
#include "collection/reward_popup_controller.h"

#include <algorithm>

#include "audio/app_audio.h"
#include "audio/audio_manager_ui.h"
#include "collection/collection_art.h"
#include "core/ui_text.h"
#include "engine/time.h"
#include "engine/ui/ui.h"
#include "playerdata/ads_controller.h"
#include "playerdata/iron_source_controller.h"

void RewardPopupController::OnEnable() {
  auto owner = engine::OwnerToken(this);
  // The ids that AddListener returns are kept because OnDisable needs them to remove these same
  // listeners.
  if (auto* iron = IronSourceController::Instance())
    startListener = iron->OnRewardedAdStart.AddListener(owner, [this] {
      if (auto* ads = AdsController::Instance()) cachedRewardAmount = ads->CurrentAdRewardAmount();
    });
  if (auto* ads = AdsController::Instance()) {
    paidListener = ads->OnRewardPaid.AddListener(owner, [this](int aAmount) {
      // The paid amount replaces the one cached when the advert started, so the ShowPopup call
      // without an argument shows what was really paid.
      cachedRewardAmount = aAmount;
      ShowPopup();
    });
    missedListener = ads->OnRewardMissed.AddListener(owner, [this](AdsController::RewardMiss aWhy) {
      ShowMessage(aWhy == AdsController::RewardMiss::ClosedEarly);
    });
  }
}

void RewardPopupController::OnDisable() {
  if (auto* iron = IronSourceController::Instance()) iron->OnRewardedAdStart.RemoveListener(startListener);
  if (auto* ads = AdsController::Instance()) {
    ads->OnRewardPaid.RemoveListener(paidListener);
    ads->OnRewardMissed.RemoveListener(missedListener);
  }
}

void RewardPopupController::ShowPopup() { ShowPopup(cachedRewardAmount); }

// ShowPopup and ShowMessage share one card, so each of them sets the amount, the coin and all
// three lines. An element left out of either would keep its state from the previous result.
void RewardPopupController::ShowPopup(int aAmount) {
  if (auto* label = rewardText.get()) {
    label->text = std::to_string(aAmount);
    label->text.insert(label->text.begin(), '+');
    label->gameObject().SetActive(true);
  }
  if (auto* coin = coinPicture.get()) coin->SetActive(true);
  if (auto* label = messageText.get()) label->gameObject().SetActive(true);
  if (auto* label = noAdvertText.get()) label->gameObject().SetActive(false);
  if (auto* label = closedEarlyText.get()) label->gameObject().SetActive(false);
  if (auto* sound = GetComponent<AudioManagerUI>()) sound->Play(AppSounds::kReward);
  SetOpen(true);
}

void RewardPopupController::ShowMessage(bool aClosedEarly) {
  if (auto* label = rewardText.get()) label->gameObject().SetActive(false);
  if (auto* coin = coinPicture.get()) coin->SetActive(false);
  if (auto* label = messageText.get()) label->gameObject().SetActive(false);
  // Exactly one of the two explanations becomes active, chosen by aClosedEarly.
  if (auto* label = noAdvertText.get()) label->gameObject().SetActive(!aClosedEarly);
  if (auto* label = closedEarlyText.get()) label->gameObject().SetActive(aClosedEarly);
  SetOpen(true);
}

void RewardPopupController::ClosePopup() { SetOpen(false); }

void RewardPopupController::SetOpen(bool aOpen) {
  open = aOpen;
  // Input follows the open flag and not the fade: the card takes taps from the moment it opens,
  // and stops taking them as soon as closing starts, while it is still visible.
  if (auto* group = rewardCanvasGroup.get()) {
    group->blocksRaycasts = aOpen;
    group->interactable = aOpen;
  }
  if (auto* veil = background.get()) veil->raycastTarget = aOpen;
}

void RewardPopupController::Update() {
  // A quick fade and pop, in real time: the pop-up may open while game time stands still.
  const float target = open ? 1.0f : 0.0f;
  // A full fade lasts 0.2 seconds, so a frame of 0.05 seconds moves shown by 0.25.
  const float step = engine::Time::UnscaledDeltaTime() / 0.2f;
  // Stopping at the target keeps shown between 0 and 1. Reopening during a fade-out continues from
  // the current value instead of jumping.
  shown = shown < target ? std::min(target, shown + step) : std::max(target, shown - step);
  if (auto* group = rewardCanvasGroup.get()) group->alpha = shown;
  // The card is looked up by name, so this must match the name CreateRewardPopup gives it.
  if (auto* card = gameObject().transform.Find("RewardCard")) {
    // The scale runs from 0.85 when hidden to 1 when fully shown; halfway it is 0.925.
    const float s = 0.85f + 0.15f * shown;
    card->localScale = {s, s, 1};
  }
}

RewardPopupController* CreateRewardPopup() {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  Canvas* canvas = CreateCanvas("Reward Popup Canvas", 200);
  engine::GameObject* root = &canvas->gameObject();
  auto* group = root->AddComponent<CanvasGroup>();
  // These three values match a controller that starts with open false and shown 0, so the pop-up
  // is invisible and takes no input before the first result.
  group->alpha = 0;
  group->blocksRaycasts = false;
  group->interactable = false;
  auto* popup = root->AddComponent<RewardPopupController>();
  auto* sound = root->AddComponent<AudioManagerUI>();
  sound->channel = "ui";
  Image* veil = CreateImage(root, "Background", theme.text.WithAlpha(0.5f));
  RectOf(&veil->gameObject())->Stretch();
  veil->raycastTarget = false;
  Image* card = CreatePanel(root, "RewardCard", {620, 440});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {620, 440});
  engine::GameObject* coin = CreateCoinArt(&card->gameObject(), "RewardCoin", 110);
  RectOf(coin)->Place(Anchor::Top, {-110, 70}, {110, 110});
  Label* amount = CreateLabel(&card->gameObject(), "RewardAmount", "+0", 80);
  RectOf(&amount->gameObject())->Place(Anchor::Top, {70, 60}, {260, 130});
  amount->bold = true;
  amount->color = theme.primary;
  amount->raycastTarget = false;
  auto line = [&](const char* aName, const char* aEnglish, const char* aTextId, engine::Vector2 aPosition, engine::Vector2 aSize) {
    Label* label = CreateLabel(&card->gameObject(), aName, aEnglish, 38);
    RectOf(&label->gameObject())->Place(Anchor::Center, aPosition, aSize);
    label->color = theme.text;
    label->raycastTarget = false;
    BindText(label, aTextId);
    return label;
  };
  Label* message = line("RewardMessage", "You earned coins!", "RewardPopup_Title", {0, 30}, {540, 130});
  Label* noAdvert = line("NoAdvertMessage", "No videos right now. Try again later!", "WatchAd_NotReady", {0, -40}, {540, 230});
  Label* closedEarly = line("ClosedEarlyMessage", "The video stopped before the end, so no coins this time.", "WatchAd_ClosedEarly", {0, -40}, {540, 230});
  // Both explanations sit at the same position and would overlap, so they start hidden and
  // ShowMessage activates one.
  noAdvert->gameObject().SetActive(false);
  closedEarly->gameObject().SetActive(false);
  Button* ok = CreateButton(&card->gameObject(), "RewardOk", "Yay!", ButtonStyle::Success, {240, 96});
  if (auto* label = ok->gameObject().transform.Find("Label")) BindText(label->gameObject().GetComponent<Label>(), "RewardPopup_Close");
  RectOf(&ok->gameObject())->Place(Anchor::Bottom, {0, -36}, {240, 96});
  ok->onClick.AddListener(engine::OwnerToken(popup), [popup] { popup->ClosePopup(); });
  popup->rewardText.Reset(amount);
  popup->messageText.Reset(message);
  popup->noAdvertText.Reset(noAdvert);
  popup->closedEarlyText.Reset(closedEarly);
  popup->background.Reset(veil);
  popup->rewardCanvasGroup.Reset(group);
  popup->coinPicture.Reset(coin);
  return popup;
}
