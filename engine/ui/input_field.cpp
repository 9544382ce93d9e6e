/*
 * Edits a UTF-8 string from keyboard input and lays out the label and caret that show it. While
 * focused, Update passes typed text and repeating keys to the editing methods; LateUpdate then
 * writes the value into the label and slides it to keep the caret in view. Focus follows the event
 * system's selection through OnSelect and OnDeselect. The caret index is a byte offset into the
 * value and has to stay on a character boundary, which the erase and move steps rely on.
 */
#include "engine/ui/input_field.h"

#include <SDL.h>

#include <cmath>
#include <vector>

#include "engine/display.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {
// A held key acts at once, waits out this delay and then repeats about 20 times a second.
constexpr float kRepeatDelaySeconds = 0.45f;
constexpr float kRepeatIntervalSeconds = 0.05f;
constexpr float kCaretBlinkSeconds = 0.5f;

// Text input on while a field has focus: touch devices show their keyboard, and an input method
// places its candidate window at the field. Headless there is no window and nothing to tell.
void StartSystemTextInput(const RectTransform* aRect) {
  if (!Display::Window()) return;
  if (aRect) {
    Rect r = aRect->ScreenRect();
    float ps = Display::Scale();
    SDL_Rect area{static_cast<int>(r.x * ps), static_cast<int>(r.y * ps), static_cast<int>(r.width * ps), static_cast<int>(r.height * ps)};
    SDL_SetTextInputRect(&area);
  }
  SDL_StartTextInput();
}

void StopSystemTextInput() {
  if (Display::Window()) SDL_StopTextInput();
}

// The longest prefix of aText made of whole characters for which aFits holds, found by halving; aFits
// must hold for every prefix shorter than one it holds for. Empty when no character fits.
template <typename F>
std::string LongestFittingPrefix(const std::string& aText, F aFits) {
  // Byte length of the first k characters is ends[k - 1].
  std::vector<size_t> ends;
  for (size_t i = 0; i < aText.size();) {
    // At least one byte is taken, so the loop ends even when the reported character length is 0.
    i += std::max(1, NextCharacterLength(aText, i));
    ends.push_back(std::min(i, aText.size()));
  }
  auto prefix = [&](size_t aCount) { return aCount == 0 ? std::string() : aText.substr(0, ends[aCount - 1]); };
  size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    // Rounding up keeps mid above lo; with lo 0 and hi 1, rounding down would test 0 for ever. If
    // 3 of 5 characters fit, 3 passes, 4 fails and the search ends at 3.
    size_t mid = (lo + hi + 1) / 2;
    if (aFits(prefix(mid))) lo = mid;
    else hi = mid - 1;
  }
  return prefix(lo);
}

size_t CountCharacters(const std::string& aText) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" with its two bytes
  // counts once.
  for (unsigned char c : aText) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}
}  // namespace

std::string InputField::Clipped(const std::string& aText) const {
  // Printable text: control characters (tabs; line breaks unless multi-line) are dropped.
  std::string out;
  for (unsigned char c : aText)
    if ((c >= 0x20 && c != 0x7F) || (multiLine && c == '\n')) out += static_cast<char>(c);
  if (characterLimit > 0) {
    size_t kept = 0, count = 0;
    // The limit counts characters while kept counts bytes: a limit of 3 cuts "aébc" to "aéb",
    // which is 4 bytes. A limit of zero or less means none.
    while (kept < out.size() && count < static_cast<size_t>(characterLimit)) {
      kept += std::max(1, NextCharacterLength(out, kept));
      ++count;
    }
    out.resize(kept);
  }
  return out;
}

void InputField::SetText(const std::string& aText) {
  std::string clipped = Clipped(aText);
  // Compared after clipping, so text that differs just in dropped characters changes nothing and
  // leaves the caret alone.
  if (clipped == value) return;
  value = clipped;
  caretIndex = value.size();
  // Run directly so the label already shows the new text when the listeners are called.
  LateUpdate();
  onValueChanged.Invoke(value);
}

void InputField::SetTextWithoutNotify(const std::string& aText) {
  value = Clipped(aText);
  caretIndex = value.size();
  LateUpdate();
}

void InputField::ActivateInputField() {
  if (!IsInteractable()) return;
  // Selecting the object leads back through OnSelect, which does the focusing. The branch below
  // serves a field that is selected but not focused, for instance because it was not interactable
  // when selected.
  if (EventSystem::CurrentSelectedGameObject() != &gameObject()) {
    EventSystem::SetSelectedGameObject(&gameObject());
    return;  // OnSelect focuses.
  }
  if (!focused) {
    focused = true;
    caretIndex = value.size();
    caretClock = 0;
    StartSystemTextInput(GetComponent<RectTransform>());
  }
}

void InputField::DeactivateInputField() {
  if (!focused) return;
  // Cleared before the selection is dropped: that call comes back here through OnDeselect, and the
  // early return then keeps onEndEdit from firing twice.
  focused = false;
  StopSystemTextInput();
  heldKey = KeyCode::None;
  if (EventSystem::CurrentSelectedGameObject() == &gameObject()) EventSystem::SetSelectedGameObject(nullptr);
  LateUpdate();
  onEndEdit.Invoke(value);
}

void InputField::OnPointerClick(PointerEventData& aData) { ActivateInputField(); }

void InputField::OnSelect() {
  if (!IsInteractable()) return;
  if (!focused) {
    focused = true;
    caretIndex = value.size();
    caretClock = 0;
    StartSystemTextInput(GetComponent<RectTransform>());
  }
}

void InputField::OnDeselect() { DeactivateInputField(); }

void InputField::OnDisable() {
  Selectable::OnDisable();
  DeactivateInputField();
}

void InputField::Insert(const std::string& aText) {
  std::string typed = Clipped(aText);
  if (typed.empty()) return;
  std::string next = value.substr(0, caretIndex) + typed + value.substr(caretIndex);
  if (characterLimit > 0 && CountCharacters(next) > static_cast<size_t>(characterLimit)) {
    // Text that does not fit is cut, not refused: with a limit of 10 and 8 characters present,
    // typing "abcd" inserts "ab". With no room left nothing changes and no event is fired.
    size_t room = characterLimit > static_cast<int>(CountCharacters(value)) ? characterLimit - CountCharacters(value) : 0;
    if (room == 0) return;
    size_t kept = 0;
    for (size_t n = 0; n < room && kept < typed.size(); ++n) kept += std::max(1, NextCharacterLength(typed, kept));
    typed.resize(kept);
    next = value.substr(0, caretIndex) + typed + value.substr(caretIndex);
  }
  value = next;
  caretIndex += typed.size();
  onValueChanged.Invoke(value);
}

void InputField::EraseBefore() {
  int length = PreviousCharacterLength(value, caretIndex);
  if (length == 0) return;
  // Lengths are in bytes, so a two-byte character goes as a whole; the caret then moves back by
  // the same amount to stay on a boundary.
  value.erase(caretIndex - length, length);
  caretIndex -= length;
  onValueChanged.Invoke(value);
}

void InputField::EraseAfter() {
  int length = NextCharacterLength(value, caretIndex);
  if (length == 0) return;
  value.erase(caretIndex, length);
  onValueChanged.Invoke(value);
}

// Returns how many steps the key makes in this frame. One key repeats at a time: pressing another
// takes over heldKey, and the earlier one stops even if still held.
int InputField::KeyRepeats(KeyCode aKey) {
  if (Input::GetKeyDown(aKey)) {
    heldKey = aKey;
    heldSeconds = 0;
    repeatClock = 0;
    return 1;
  }
  if (heldKey != aKey || !Input::GetKey(aKey)) return 0;
  heldSeconds += Time::UnscaledDeltaTime();
  if (heldSeconds < kRepeatDelaySeconds) return 0;
  repeatClock += Time::UnscaledDeltaTime();
  int times = static_cast<int>(repeatClock / kRepeatIntervalSeconds);
  // The remainder is carried over, so the rate does not depend on the frame rate: 0.12 s on the
  // clock gives 2 steps and leaves 0.02 s.
  repeatClock -= times * kRepeatIntervalSeconds;
  return times;
}

void InputField::Update() {
  Selectable::Update();
  if (!focused) return;
  if (!IsInteractable()) {
    DeactivateInputField();
    return;
  }
  size_t before = caretIndex;
  std::string previous = value;
  const std::string& typed = Input::InputString();
  if (!typed.empty()) Insert(typed);
  for (int i = KeyRepeats(KeyCode::Backspace); i > 0; --i) EraseBefore();
  for (int i = KeyRepeats(KeyCode::Delete); i > 0; --i) EraseAfter();
  for (int i = KeyRepeats(KeyCode::Left); i > 0; --i) caretIndex -= PreviousCharacterLength(value, caretIndex);
  for (int i = KeyRepeats(KeyCode::Right); i > 0; --i) caretIndex += NextCharacterLength(value, caretIndex);
  if (Input::GetKeyDown(KeyCode::Home)) caretIndex = 0;
  if (Input::GetKeyDown(KeyCode::End)) caretIndex = value.size();
  // Any edit or caret move restarts the blink, which keeps the caret visible while the user types.
  if (before != caretIndex || previous != value) caretClock = 0;
  caretClock += Time::UnscaledDeltaTime();
  if (InputField* next = nextOnTab.get(); next && next != this && Input::GetKeyDown(KeyCode::Tab)) {
    // This field ends first, so its request to stop system text input comes before the next
    // field's start and does not switch that off.
    DeactivateInputField();
    next->ActivateInputField();
    return;
  }
  if (Input::GetKeyDown(KeyCode::Return)) {
    if (!multiLine) {
      DeactivateInputField();
      return;
    }
    Insert("\n");
    caretClock = 0;
  }
}

void InputField::LayoutMultiLine(Label& aLabel, RectTransform& aLabelRect, Vector2 aArea) {
  aLabel.wrap = true;
  aLabel.alignment = TextAlign::TopLeft;
  auto caretAt = [&](const std::string& aText, size_t aIndex) {
    return CaretAt(aText, aIndex, aLabel.fontSize, aArea.x, aLabel.bold, aLabel.italic, aLabel.lineSpacing);
  };
  if (!focused) {
    // At rest a text longer than the box ends in an ellipsis on the last whole line that fits.
    TextCaret end = caretAt(value, value.size());
    if (end.y + end.lineHeight > aArea.y + 0.5f) {
      std::string key = value + "|" + std::to_string(aArea.x) + "x" + std::to_string(aArea.y) + "|" + std::to_string(aLabel.fontSize);
      // The search measures the text several times, so its result is kept until the text, box or
      // font size changes.
      if (key != restingKey) {
        restingKey = key;
        const std::string ellipsis = "…";
        restingText = LongestFittingPrefix(value, [&](const std::string& aPrefix) {
          std::string trial = aPrefix + ellipsis;
          TextCaret at = caretAt(trial, trial.size());
          return at.y + at.lineHeight <= aArea.y + 0.5f;
        });
        while (!restingText.empty() && (restingText.back() == ' ' || restingText.back() == '\n')) restingText.pop_back();
        restingText += ellipsis;
      }
      // LateUpdate has just put the full value into the label, so the shortened text is set again
      // on each pass, even when the key has not changed.
      aLabel.text = restingText;
    }
  }
  TextCaret at = caretAt(value, caretIndex);
  // The text slides up by whole lines so the caret's line stays inside the box.
  float overflow = at.y + at.lineHeight - aArea.y;
  // The lower bound of 1 keeps the division below from dividing by zero.
  float lineStep = std::max(1.0f, LineHeight(aLabel.fontSize) * aLabel.lineSpacing);
  // With lines of 30 and an overflow of 50, 1.67 rounds up to 2 lines and a shift of 60. The 0.01
  // keeps a rounding error on an exact 2 lines from adding a third.
  float shift = focused && overflow > 0 ? std::ceil(overflow / lineStep - 0.01f) * lineStep : 0.0f;
  float needed = focused ? aLabel.PreferredSize(aArea.x).y : aArea.y;
  aLabelRect.anchorMin = {0, 0};
  aLabelRect.anchorMax = {1, 0};
  aLabelRect.pivot = {0.5f, 0};
  aLabelRect.sizeDelta = {0, std::max(aArea.y, needed + at.lineHeight)};
  aLabelRect.anchoredPosition = {0, -shift};
  if (auto* c = caret.get()) {
    c->SetEnabled(focused && std::fmod(caretClock, 2 * kCaretBlinkSeconds) < kCaretBlinkSeconds);
    if (auto* caretRect = c->GetComponent<RectTransform>()) {
      caretRect->anchorMin = caretRect->anchorMax = {0, 0};
      caretRect->pivot = {0, 0};
      caretRect->anchoredPosition = {at.x, at.y - shift};
      caretRect->sizeDelta = {3, at.lineHeight};
    }
  }
}

// Also called directly by the setters and on losing focus, so it rebuilds the whole display from
// the value and the focus flag, and tolerates a missing label, placeholder or caret.
void InputField::LateUpdate() {
  auto* label = textComponent.get();
  if (label) {
    // Markup typed by the user is shown as plain characters.
    label->richText = false;
    label->wrap = multiLine;
    label->alignment = multiLine ? TextAlign::TopLeft : TextAlign::Left;
    label->text = value;
  }
  if (auto* p = placeholder.get()) p->SetEnabled(value.empty() && !focused);
  if (auto* frame = dynamic_cast<Image*>(targetGraphic.get()); frame && focusedOutlineColor.a > 0) {
    bool wanted = focused;
    if (wanted && !outlineSwapped) {
      // The resting colour is saved just at the change; without the outlineSwapped flag the next
      // pass would save the focused colour as the resting one.
      restingOutline = frame->outlineColor;
      frame->outlineColor = focusedOutlineColor;
    } else if (!wanted && outlineSwapped) {
      frame->outlineColor = restingOutline;
    }
    outlineSwapped = wanted;
  }
  if (!label) return;
  auto* labelRect = label->GetComponent<RectTransform>();
  auto* area = labelRect ? labelRect->ParentRect() : nullptr;
  if (!labelRect || !area) return;
  if (multiLine) {
    LayoutMultiLine(*label, *labelRect, area->size());
    return;
  }
  // The text slides left so the caret stays inside the field.
  float areaWidth = area->size().x;
  float caretX = MeasureTextWidth(value.substr(0, std::min(caretIndex, value.size())), label->fontSize, label->bold, label->italic);
  float fullWidth = MeasureTextWidth(value, label->fontSize, label->bold, label->italic);
  float shift = 0;
  // The 4 px leave room for the 3 px caret: in a field 200 wide with the caret at 250, the shift
  // is 54 and the caret lands at 196.
  if (focused && caretX > areaWidth - 4) shift = caretX - areaWidth + 4;
  if (!focused && fullWidth > areaWidth) {
    // At rest a long text ends in an ellipsis rather than a glyph cut in half.
    std::string key = value + "|" + std::to_string(areaWidth) + "|" + std::to_string(label->fontSize);
    if (key != restingKey) {
      restingKey = key;
      const std::string ellipsis = "…";
      // In a field narrower than the ellipsis this is negative; no prefix fits then and the
      // ellipsis stands alone.
      float room = areaWidth - MeasureTextWidth(ellipsis, label->fontSize, label->bold, label->italic);
      restingText = LongestFittingPrefix(value, [&](const std::string& aPrefix) {
        return MeasureTextWidth(aPrefix, label->fontSize, label->bold, label->italic) <= room;
      });
      while (!restingText.empty() && restingText.back() == ' ') restingText.pop_back();
      restingText += ellipsis;
    }
    label->text = restingText;
    fullWidth = areaWidth;
  }
  labelRect->anchorMin = {0, 0};
  labelRect->anchorMax = {0, 1};
  labelRect->pivot = {0, 0.5f};
  labelRect->sizeDelta = {std::max(areaWidth, fullWidth + 8), 0};
  labelRect->anchoredPosition = {-shift, 0};
  if (auto* c = caret.get()) {
    // Shown in the first half second of each one-second cycle, so a clock set to 0 shows the caret
    // at once.
    bool visible = focused && std::fmod(caretClock, 2 * kCaretBlinkSeconds) < kCaretBlinkSeconds;
    c->SetEnabled(visible);
    if (auto* caretRect = c->GetComponent<RectTransform>()) {
      caretRect->anchorMin = caretRect->anchorMax = {0, 0.5f};
      caretRect->pivot = {0, 0.5f};
      // The caret takes the same shift as the label, which keeps it at its place in the text.
      caretRect->anchoredPosition = {caretX - shift, 0};
      caretRect->sizeDelta = {3, label->fontSize * 1.15f};
    }
  }
}

}  // namespace engine::ui
