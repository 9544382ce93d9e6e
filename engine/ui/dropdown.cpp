/*
 * Holds option strings and a chosen index, and builds a canvas of buttons from them when the list
 * opens. The setters adjust the strings or the index and then refresh the caption. A click toggles
 * between Show and Hide, and the item buttons lead back into SetValue and Hide. The reference to
 * the list's root object doubles as the open state, so closing destroys that object and clears the
 * reference.
 */
#include "engine/ui/dropdown.h"

#include <algorithm>

#include "engine/display.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/theme.h"

namespace engine::ui {
namespace {
// Above every screen's canvases.
constexpr int kListSortingOrder = 30000;
}

void Dropdown::SetOptions(const std::vector<std::string>& aOptions) {
  entries = aOptions;
  // The old index survives when it still fits: with 5 selected, three new options give 2 and an
  // empty list gives 0. No event is fired for such a shift.
  selected = std::clamp(selected, 0, std::max(0, static_cast<int>(entries.size()) - 1));
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& aOptions) {
  entries.insert(entries.end(), aOptions.begin(), aOptions.end());
  // If the list was empty before, index 0 now names a real entry and the caption has to be filled
  // in.
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  entries.clear();
  selected = 0;
  RefreshShownValue();
}

void Dropdown::SetValue(int aIndex) {
  // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs a range
  // that is not reversed.
  int index = std::clamp(aIndex, 0, std::max(0, static_cast<int>(entries.size()) - 1));
  if (index == selected) return;
  selected = index;
  RefreshShownValue();
  onValueChanged.Invoke(selected);
}

void Dropdown::SetValueWithoutNotify(int aIndex) {
  selected = std::clamp(aIndex, 0, std::max(0, static_cast<int>(entries.size()) - 1));
  RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
  // With no entries the index is still 0, so the bounds check is what turns the caption blank.
  if (auto* caption = captionText.get())
    caption->text = selected < static_cast<int>(entries.size()) ? entries[selected] : std::string();
}

void Dropdown::OnPointerClick(PointerEventData& aData) {
  if (!IsInteractable()) return;
  if (IsExpanded()) Hide();
  else Show();
}

void Dropdown::Show() {
  if (IsExpanded() || entries.empty() || !IsInteractable()) return;
  const Theme& t = CurrentTheme();
  auto* own = GetComponent<RectTransform>();
  Rect anchor = own ? own->ScreenRect() : Rect{};
  Vector2 screen = Display::LogicalSize();

  // Above everything, and above the dropdown's own canvas when that is itself a high dialog.
  int order = kListSortingOrder;
  if (Canvas* owner = CanvasOf(&gameObject())) {
    Canvas* top = owner->RootCanvas() ? owner->RootCanvas() : owner;
    // An owner at order 100 leaves the list at 30000; one at 30000 pushes it to 30001.
    order = std::max(order, top->sortingOrder + 1);
  }
  Canvas* canvas = CreateCanvas(gameObject().name + " List", order);
  GameObject* root = &canvas->gameObject();
  list.Reset(root);
  // The shade takes every tap outside the list and closes it.
  auto* shade = CreateImage(root, "Blocker", Color{0.15f, 0.08f, 0.2f, 0.18f});
  RectOf(&shade->gameObject())->Stretch();
  auto* shadeButton = shade->gameObject().AddComponent<Button>();
  shadeButton->pressedScale = 1;
  shadeButton->onClick.AddListener(OwnerToken(this), [this] { Hide(); });

  int count = static_cast<int>(entries.size());
  int visible = std::min(count, std::max(1, maxVisibleItems));
  constexpr float kPadding = 10, kSpacing = 4;
  float height = visible * itemHeight + (visible - 1) * kSpacing + 2 * kPadding;
  float width = std::max(anchor.width, 200.0f);
  float below = anchor.YMax() + 6;
  // Opens below when 8 px stay free at the bottom, otherwise above but no higher than 8. With a
  // height of 336 on a 720 px screen, a field at y 500 and 60 high would end at 902, so the list
  // goes to 500 - 6 - 336 = 158.
  float y = below + height <= screen.y - 8 ? below : std::max(8.0f, anchor.y - 6 - height);
  float x = std::clamp(anchor.x, 8.0f, std::max(8.0f, screen.x - width - 8));

  auto* panel = CreatePanel(root, "Panel", {width, height});
  RectOf(&panel->gameObject())->Place(Anchor::TopLeft, {x, y}, {width, height});
  panel->cornerRadius = t.cornerRadius * 0.75f;
  panel->outlineWidth = 3;
  panel->outlineColor = t.fieldOutline;
  auto* scroll = CreateScrollView(&panel->gameObject(), "Scroll", {width, height});
  RectOf(&scroll->gameObject())->Stretch();
  if (auto* bg = scroll->GetComponent<Image>()) bg->color = Color::Clear();
  RectOf(&scroll->viewport->gameObject())->Stretch(kPadding / 2, kPadding / 2, kPadding / 2, kPadding / 2);
  GameObject* content = &scroll->content->gameObject();
  if (auto* column = content->GetComponent<LayoutGroup>()) {
    column->spacing = kSpacing;
    column->padding = {kPadding / 2, kPadding / 2, kPadding / 2, kPadding / 2};
  }
  for (int i = 0; i < count; ++i) {
    auto* item = CreateButton(content, "Item " + std::to_string(i), entries[i], ButtonStyle::Plain, {width - 2 * kPadding, itemHeight});
    auto* image = item->GetComponent<Image>();
    image->shadowOffset = {};
    image->outlineWidth = 0;
    image->cornerRadius = t.cornerRadius * 0.5f;
    image->color = i == selected ? t.highlight : t.panel;
    item->pressedScale = 0.98f;
    if (auto* label = item->gameObject().GetComponentInChildren<Label>()) {
      label->alignment = TextAlign::Left;
      label->fontSize = itemFontSize;
      label->bold = i == selected;
      label->text = (i == selected ? "✓ " : "") + entries[i];
    }
    item->onClick.AddListener(OwnerToken(this), [this, i] {
      SetValue(i);
      Hide();
    });
  }
  // The chosen entry is in view when the list opens.
  float contentHeight = count * itemHeight + (count - 1) * kSpacing + kPadding;
  float viewHeight = height - kPadding;
  // Aims to centre the chosen entry, then stops at the ends of the content. With ten 60 px items
  // and five visible, entry 6 gives (6 - 2) * 64 = 256, while entry 9 gives 448 and is held to 646
  // - 326 = 320.
  float offset = std::clamp((selected - (visible - 1) / 2.0f) * (itemHeight + kSpacing), 0.0f, std::max(0.0f, contentHeight - viewHeight));
  scroll->content->anchoredPosition = {0, -offset};
}

void Dropdown::Hide() {
  if (auto* root = list.get()) Destroy(root);
  list.Reset();
}

void Dropdown::OnDisable() {
  Selectable::OnDisable();
  Hide();
}

void Dropdown::OnDestroy() { Hide(); }

}  // namespace engine::ui
