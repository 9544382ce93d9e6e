// CoinsCounter: a plain label of the player's coins (digits without grouping), kept up to date with
// every change of the balance. CapsuleButton: the badge on a capsule button, showing how many unopened
// capsules the player has, hidden at none. Both read the save data; they keep no copies.
// Main thread only.
#pragma once

#include <string>

#include "engine/object.h"

namespace engine::ui {
class Button;
class Image;
class Label;
}  // namespace engine::ui

class CoinsCounter : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> coinsText;

  void Refresh();
  void Start() override;
};

class CapsuleButton : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> numberCircleImage;
  engine::Ref<engine::ui::Label> quantityText;
  int prevValue = 0;

  void Refresh();
  void Start() override;
  void Update() override;
};

// A coin picture with the balance beside it on a rounded pill, named aName, under aParent: a
// CoinsCounter, or with aCounting a NumberCounter that the screen drives (it does not follow the balance).
engine::GameObject* CreateCoinsPill(engine::GameObject* aParent, const std::string& aName = "Coins", bool aCounting = false);
// A capsule button: a capsule picture, a text and a CapsuleButton badge, named aName, under aParent.
engine::ui::Button* CreateCapsuleEntryButton(engine::GameObject* aParent, const std::string& aName, const std::string& aText);
