// InputField: a line of text the user types into, or with multiLine a box of wrapped lines.
//
// A tap selects the field (the event system's selection); while selected it takes the text typed this
// frame (Input::InputString(), from SDL text input, so accents and other layouts arrive composed),
// Backspace and Delete (held keys repeat), Left/Right/Home/End for the caret, and Return, which ends
// the edit (a multi-line field starts a new line instead; the view follows the caret down), and Tab, which
// moves on to nextOnTab when one is set. The text is plain: tags typed by the user are shown, not read. onValueChanged fires per
// change, onEndEdit when the field loses the selection or Return is pressed.
#pragma once

#include <string>

#include "engine/events.h"
#include "engine/input.h"
#include "engine/ui/label.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class InputField : public Selectable, public IPointerClickHandler {
 public:
  Ref<Label> textComponent;
  Ref<Label> placeholder;
  Ref<Graphic> caret;
  // Outline of the target image while focused (none when clear).
  Color focusedOutlineColor = Color::Clear();
  bool multiLine = false;
  // Characters (not bytes); 0 is no limit.
  int characterLimit = 0;
  Event<std::string> onValueChanged;
  Event<std::string> onEndEdit;
  // Tab ends the edit here and starts it in this field (a form's next field); none: Tab is ignored.
  Ref<InputField> nextOnTab;

  const std::string& text() const { return value; }
  void SetText(const std::string& aText);
  void SetTextWithoutNotify(const std::string& aText);
  bool isFocused() const { return focused; }
  // Caret position in bytes from the start.
  size_t CaretPosition() const { return caretIndex; }
  void ActivateInputField();
  void DeactivateInputField();

  void OnPointerClick(PointerEventData& aData) override;
  void OnSelect() override;
  void OnDeselect() override;
  void OnDisable() override;
  void Update() override;
  void LateUpdate() override;
  void Start() override {
    Selectable::Start();
    LateUpdate();
  }

 private:
  void Insert(const std::string& aText);
  void EraseBefore();
  void EraseAfter();
  // How many times a held editing key acts this frame (once when pressed, then repeating).
  int KeyRepeats(KeyCode aKey);
  std::string Clipped(const std::string& aText) const;
  void LayoutMultiLine(Label& aLabel, RectTransform& aLabelRect, Vector2 aArea);
  std::string value;
  Color restingOutline;
  std::string restingKey;
  std::string restingText;
  bool outlineSwapped = false;
  size_t caretIndex = 0;
  bool focused = false;
  float caretClock = 0;
  KeyCode heldKey = KeyCode::None;
  float heldSeconds = 0;
  float repeatClock = 0;
};

}  // namespace engine::ui
