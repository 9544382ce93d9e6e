// Dropdown: a selection list. A tap opens the list of options over everything else (its own canvas,
// with a shade behind that closes it when tapped); a tap on an option selects it, fires
// onValueChanged(index) when it differs and closes the list. Long lists scroll.
#pragma once

#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/ui/label.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Dropdown : public Selectable, public IPointerClickHandler {
 public:
  Ref<Label> captionText;
  Event<int> onValueChanged;
  float itemHeight = 60;
  int maxVisibleItems = 5;
  float itemFontSize = 28;

  const std::vector<std::string>& options() const { return entries; }
  void SetOptions(const std::vector<std::string>& aOptions);
  void AddOptions(const std::vector<std::string>& aOptions);
  void ClearOptions();
  int value() const { return selected; }
  // Clamped to the options; fires onValueChanged when it changes.
  void SetValue(int aIndex);
  void SetValueWithoutNotify(int aIndex);
  // The caption shows the selected option's text.
  void RefreshShownValue();

  void Show();
  void Hide();
  bool IsExpanded() const { return static_cast<bool>(list); }
  // The open list's object, for tests and styling (none when closed).
  GameObject* ListObject() const { return list.get(); }

  void OnPointerClick(PointerEventData& aData) override;
  void OnDisable() override;
  void OnDestroy() override;
  void Start() override {
    Selectable::Start();
    RefreshShownValue();
  }

 private:
  std::vector<std::string> entries;
  int selected = 0;
  Ref<GameObject> list;
};

}  // namespace engine::ui
