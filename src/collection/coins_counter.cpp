/*
 * Shows the player's coins and unopened capsules, and builds the two widgets that carry those
 * numbers. The coin label is driven by the balance's change event, while the capsule badge
 * compares the saved count with the last one it drew on every Update. The Create functions build
 * the shapes first and then attach the component, handing it the label or circle it has to write
 * to. Without save data both numbers read as zero.
 */
#include "collection/coins_counter.h"

#include "collection/collection_art.h"
#include "collection/number_counter.h"
#include "engine/ui/ui.h"
#include "playerdata/persistent_game_data.h"

void CoinsCounter::Start() {
  Refresh();
  // Refresh comes first because the listener hears only of later changes. If there is no save data
  // at this moment no listener is added, and nothing here tries again.
  if (auto* data = PersistentGameData::Instance())
    data->coins.OnValueChanged.AddListener(engine::OwnerToken(this), [this] { Refresh(); });
}

void CoinsCounter::Refresh() {
  auto* data = PersistentGameData::Instance();
  if (auto* label = coinsText.get()) label->text = std::to_string(data ? data->coins.Value() : 0);
}

void CapsuleButton::Start() {
  auto* data = PersistentGameData::Instance();
  prevValue = data ? data->capsulesCount : 0;
  // Needed even at zero: Update skips a count equal to prevValue, so without this call the circle
  // would stay visible as it was built, with a "0" on it.
  Refresh();
}

void CapsuleButton::Update() {
  auto* data = PersistentGameData::Instance();
  const int count = data ? data->capsulesCount : 0;
  if (count == prevValue) return;
  // Stored before Refresh, which draws prevValue and does not read the save data itself. Going
  // from 1 to 0 therefore hides the circle in the same call.
  prevValue = count;
  Refresh();
}

void CapsuleButton::Refresh() {
  const bool shown = prevValue > 0;
  if (auto* circle = numberCircleImage.get()) circle->gameObject().SetActive(shown);
  if (auto* label = quantityText.get()) {
    label->gameObject().SetActive(shown);
    label->text = std::to_string(prevValue);
  }
}

engine::GameObject* CreateCoinsPill(engine::GameObject* aParent, const std::string& aName, bool aCounting) {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  Image* pill = CreateImage(aParent, aName, theme.panel, 36);
  RectOf(&pill->gameObject())->Place(Anchor::Center, {0, 0}, {280, 72});
  pill->shadowOffset = {0, 4};
  pill->shadowColor = theme.panelShadow;
  pill->raycastTarget = false;
  engine::GameObject* coin = CreateCoinArt(&pill->gameObject(), "CoinIcon", 56);
  RectOf(coin)->Place(Anchor::Left, {12, 0}, {56, 56});
  Label* amount = CreateLabel(&pill->gameObject(), "CoinsText", "0", 40);
  // The coin takes up 12 to 68 from the left edge (12 + 56), so a text starting at 84 keeps a gap
  // of 16 to it.
  RectOf(&amount->gameObject())->Stretch(84, 4, 20, 4);
  amount->bold = true;
  amount->color = theme.text;
  amount->alignment = TextAlign::Left;
  amount->raycastTarget = false;
  if (aCounting) {
    auto* counter = pill->gameObject().AddComponent<NumberCounter>();
    counter->numberText.Reset(amount);
    counter->usePersistentGameData = false;
  } else {
    pill->gameObject().AddComponent<CoinsCounter>()->coinsText.Reset(amount);
  }
  return &pill->gameObject();
}

engine::ui::Button* CreateCapsuleEntryButton(engine::GameObject* aParent, const std::string& aName, const std::string& aText) {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  Button* button = CreateButton(aParent, aName, aText, ButtonStyle::Accent, {420, 120});
  if (auto* label = button->gameObject().transform.Find("Label")) RectOf(&label->gameObject())->Stretch(110, 4, 24, 4);
  engine::GameObject* capsule = CreateCapsuleArt(&button->gameObject(), "CapsuleIcon", 80, theme.primary);
  RectOf(capsule)->Place(Anchor::Left, {20, 0}, {90, 90});
  Image* circle = CreateImage(&button->gameObject(), "NumberCircle", theme.danger, 26);
  // Y grows downwards, so {14, -14} pushes the circle out over the button's top right corner. Its
  // size of 52 with a radius of 26 makes it round; change both together.
  RectOf(&circle->gameObject())->Place(Anchor::TopRight, {14, -14}, {52, 52});
  circle->outlineWidth = 4;
  circle->outlineColor = engine::Color::White();
  circle->raycastTarget = false;
  Label* quantity = CreateLabel(&circle->gameObject(), "Quantity", "0", 30);
  RectOf(&quantity->gameObject())->Stretch();
  quantity->bold = true;
  quantity->color = theme.textOnColor;
  quantity->raycastTarget = false;
  auto* badge = button->gameObject().AddComponent<CapsuleButton>();
  badge->numberCircleImage.Reset(circle);
  // The count sits on the circle, so hiding the circle hides both; the label is kept for the record.
  badge->quantityText.Reset(quantity);
  return button;
}
