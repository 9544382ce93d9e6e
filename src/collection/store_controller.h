// StoreController: the capsule store ("Store"). The child picks how many capsules to buy with plus
// and minus, sees the total price, and buys with coins; the capsules join the unopened count that the
// capsule scene spends. The plus control stops at what the coins pay for; when even one capsule costs
// more than the balance, the buy button is grey and a line says how many coins are missing, beside
// the free-coins button. Every purchase is saved at once. The back key returns to the hub.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/scene_controller.h"
#include "engine/audio/audio_clip.h"

namespace engine::ui {
class Button;
class Image;
class Label;
}  // namespace engine::ui

class MenuTranslator;

class StoreController : public SceneController {
 public:
  int CoinsPerCapsulePrice = 1000;
  int capsuleButtonQuantity = 1;
  engine::Ref<engine::ui::Button> capsuleButton;
  engine::Ref<engine::ui::Image> capsuleButtonImage;
  engine::Ref<engine::ui::Label> capsulePriceText;
  engine::Ref<engine::ui::Label> capsuleQuantityText;
  // Says how many coins are missing; hidden while the coins pay for the chosen quantity.
  engine::Ref<engine::ui::Label> shortOfCoinsText;
  // The scene's translator, for the texts composed at run time.
  engine::Ref<MenuTranslator> translator;
  engine::AudioClipPtr sfxPurchase;
  engine::AudioClipPtr sfxButtonPress;

  void ReportIncrementCapsuleQuantity();
  void ReportDecrementCapsuleQuantity();
  void ReportCapsulePurchasePressed();
  void ReportExitButtonPressed();
  void GoToTitleScreen();
  void GoToBlindBox();
  // Buys aQuantity capsules for aPrice coins; false (nothing changes) when the coins are short or the
  // request is not a purchase (a quantity below 1, a negative price).
  bool AttemptCapsulePurchase(int aQuantity, int64_t aPrice);
  // The price of the chosen quantity.
  int64_t TotalPrice() const { return static_cast<int64_t>(CoinsPerCapsulePrice) * capsuleButtonQuantity; }
  // "You need 500 more coins." in the current language.
  std::string ShortOfCoinsText(int64_t aMissing) const;

  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  void RefreshLabels();
  void Play(const engine::AudioClipPtr& aClip);
  void GoTo(const char* aScene);
  std::optional<engine::Color> buyColor;
};

// Builds the "Store" scene around a StoreController.
void BuildStoreScene();
