/*
 * Builds the shared widgets of the app's screens and runs the two that float above them, the
 * yes/no dialog and the toast. Each of those two is a component on its own canvas, and a static
 * reference remembers the latest one so that a new one replaces it. A dialog pushes a back action
 * when shown and pops it when closed, so pushes and pops have to stay paired. Toasts count
 * themselves down in Update, while a dialog waits for an answer, a replacement or the end of its
 * scene.
 */
#include "core/screen_kit.h"

#include <algorithm>

#include "core/android_back_button_controller.h"
#include "core/ui_icons.h"
#include "core/ui_text.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"

namespace ScreenKit {
using namespace engine::ui;

namespace {
constexpr float kToastFadeSeconds = 0.3f;
// The reference may point to a dialog that is closed or already destroyed, so callers go through
// get() and test the result.
engine::Ref<ConfirmDialog>& OpenDialog() {
  static engine::Ref<ConfirmDialog> dialog;
  return dialog;
}
engine::Ref<Toast>& ShownToast() {
  static engine::Ref<Toast> toast;
  return toast;
}
}  // namespace

Canvas* CreateScreen(const std::string& aName, int aOrder) {
  Canvas* canvas = CreateCanvas(aName, aOrder);
  canvas->gameObject().AddComponent<CanvasGroup>();
  return canvas;
}

Image* CreatePanel(engine::GameObject* aParent, const std::string& aName, engine::Vector2 aSize) {
  // The namespace has to be spelled out: a plain CreatePanel would find this function first and
  // call itself without end.
  Image* panel = engine::ui::CreatePanel(aParent, aName, aSize);
  RectOf(&panel->gameObject())->Place(Anchor::Center, {0, 0}, aSize);
  return panel;
}

Label* LabelOf(Button* aButton) {
  if (!aButton) return nullptr;
  auto* t = aButton->gameObject().transform.Find("Label");
  return t ? t->gameObject().GetComponent<Label>() : nullptr;
}

Button* CreateIconButton(engine::GameObject* aParent, const IconButtonSpec& aSpec) {
  const Theme& theme = CurrentTheme();
  if (aSpec.text.empty() && aSpec.textId.empty()) {
    // A round button has one side length: the larger of the two requested sizes, but at least the
    // theme's touch size plus 24. A zero size therefore still gives a button that can be tapped.
    float side = std::max({aSpec.size.x, aSpec.size.y, theme.minTouchSize + 24});
    return CreateRoundButton(aParent, aSpec.name, aSpec.symbol, aSpec.style, side);
  }
  engine::Vector2 size = aSpec.size;
  // One missing dimension discards both: {400, 0} gives the theme's size, at least 300 wide, and
  // not a width of 400.
  if (size.x <= 0 || size.y <= 0) size = {std::max(theme.buttonSize.x, 300.0f), theme.buttonSize.y};
  Button* button = CreateButton(aParent, aSpec.name, aSpec.text, aSpec.style, size);
  Label* label = LabelOf(button);
  if (!aSpec.symbol.empty() && label) {
    // The picture takes a square at the left; the label the rest.
    const float pictureSide = size.y;
    Label* picture = CreateLabel(&button->gameObject(), "Icon", aSpec.symbol, size.y * 0.55f);
    RectOf(&picture->gameObject())->Place(Anchor::Left, {pictureSide * 0.5f - 44, 0}, {pictureSide, size.y});
    picture->color = label->color;
    picture->raycastTarget = false;
    // The label moves right by half of what it loses in width, so the room is taken from the
    // picture's side only. For a button 100 high it is 80 narrower and shifted by 40.
    RectOf(&label->gameObject())->Place(Anchor::StretchAll, {pictureSide * 0.4f, 0}, {-pictureSide * 0.8f, -8});
  }
  if (label) {
    label->wrap = false;
    if (!aSpec.textId.empty()) BindText(label, aSpec.textId);
  }
  return button;
}

void PushBackAction(const engine::Component* aOwner, std::function<void()> aAction) {
  if (auto* back = AndroidBackButtonController::Instance())
    back->AddBackButtonActionToStack(std::move(aAction), aOwner);
}

// Takes no owner and simply pops the stack, so menus must close in the reverse order of opening,
// and each push may be popped once only.
void PopBackAction() {
  if (auto* back = AndroidBackButtonController::Instance()) back->Pop();
}

namespace {
constexpr float kQuestionWidth = 640;
// The tallest card that stays on the logical screen (720 high) with a margin.
constexpr float kTallestPanel = 700;

// The height the question's words need at the title size, in the language shown, between the
// usual box and what the card can give.
float QuestionHeight(const ConfirmDialog::Spec& aSpec, float aTheRest) {
  std::string text = aSpec.questionText;
  if (!aSpec.questionTextId.empty()) text = LookUpText(aSpec.questionTextId, aSpec.questionText);
  // The caret position after the last character tells how far down the wrapped text reaches. It
  // must be measured with the same width and font size that Show gives the question label.
  const engine::ui::TextCaret end = engine::ui::CaretAt(text, text.size(), CurrentTheme().titleFontSize, kQuestionWidth);
  const float needed = end.y + end.lineHeight + 8;
  // The upper bound must not fall below 150, or the clamp is undefined. The fullest layout, with
  // picture and captions, passes 146 + 214 = 360, which leaves 340.
  return std::clamp(needed, 150.0f, kTallestPanel - aTheRest);
}
}  // namespace

ConfirmDialog* ConfirmDialog::Show(Spec aSpec) {
  // The old dialog closes without running either of its actions. This must come before the new
  // back action is pushed, or the old dialog's pop would remove the new one.
  if (auto* old = OpenDialog().get()) old->Close();
  const Theme& theme = CurrentTheme();
  Canvas* canvas = CreateScreen("Confirm Dialog", kDialogOrder);
  engine::GameObject* root = &canvas->gameObject();
  auto* dialog = root->AddComponent<ConfirmDialog>();
  dialog->spec = std::move(aSpec);
  dialog->open = true;
  OpenDialog() = engine::Ref<ConfirmDialog>(dialog);

  // A veil that takes every tap, so nothing behind the question can be pressed.
  Image* veil = CreateImage(root, "Confirm Veil", engine::Color{0, 0, 0, 0.45f});
  RectOf(&veil->gameObject())->Stretch();
  const Spec& spec = dialog->spec;
  auto picture = spec.pictureIcon.empty() ? nullptr : UiIcons::Icon(spec.pictureIcon);
  const bool captions = !spec.yesText.empty() || !spec.yesTextId.empty() || !spec.noText.empty() || !spec.noTextId.empty();
  // From the top: the picture, the question, the answers, their words. The question takes the
  // height its words need (a translation can be twice the English), so the answers never cover it;
  // only what would not fit on the screen even then is shrunk.
  const float questionTop = picture ? 146 : 40;
  // Must add up to the same distances as answersTop, captionsTop and height below, since it
  // decides how tall the question may grow. With captions and no picture, the shortest card is 40
  // + 150 + 214 = 404 high.
  const float belowQuestion = 14 + (captions ? 138 + 62 : 132 + 36);
  const float questionHeight = QuestionHeight(spec, questionTop + belowQuestion);
  const float answersTop = questionTop + questionHeight + 14, captionsTop = answersTop + 138;
  const float height = captions ? captionsTop + 62 : answersTop + 132 + 36;
  Image* panel = CreatePanel(root, "Confirm Panel", {720, height});
  if (picture) {
    Image* disc = CreateImage(&panel->gameObject(), "Confirm Picture", theme.accent, 56);
    RectOf(&disc->gameObject())->Place(Anchor::Top, {0, 24}, {112, 112});
    disc->raycastTarget = false;
    Image* symbol = CreateImage(&disc->gameObject(), "Symbol", engine::Color::White());
    RectOf(&symbol->gameObject())->Stretch(22, 22, 22, 22);
    symbol->sprite = picture;
    symbol->keepAspect = true;
    symbol->raycastTarget = false;
  }
  Label* question = CreateLabel(&panel->gameObject(), "Confirm Question", spec.questionText, theme.titleFontSize);
  RectOf(&question->gameObject())->Place(Anchor::Top, {0, questionTop}, {kQuestionWidth, questionHeight});
  question->color = theme.text;
  question->bestFit = true;
  question->raycastTarget = false;
  if (!spec.questionTextId.empty()) BindText(question, spec.questionTextId);

  engine::Ref<ConfirmDialog> self(dialog);
  // Captures locals by reference, which is fine only because it is called before Show returns. The
  // click listeners outlive Show, so they copy self instead.
  auto answer = [&](const char* aName, const std::string& aSymbol, ButtonStyle aStyle, float aX, const std::string& aTextId,
                    const std::string& aText) {
    Button* button = CreateRoundButton(&panel->gameObject(), aName, aSymbol, aStyle, 132);
    RectOf(&button->gameObject())->Place(Anchor::Top, {aX, answersTop}, {132, 132});
    if (!aText.empty() || !aTextId.empty()) {
      Label* caption = CreateLabel(&panel->gameObject(), std::string(aName) + " Label", aText, 32);
      // The answers' centres are 300 apart, at -150 and 150, so captions 300 wide meet in the
      // middle without overlapping.
      RectOf(&caption->gameObject())->Place(Anchor::Top, {aX, captionsTop}, {300, 48});
      caption->bold = true;
      caption->color = theme.text;
      caption->wrap = false;
      caption->bestFit = true;
      caption->alignment = TextAlign::Center;
      caption->raycastTarget = false;
      if (!aTextId.empty()) BindText(caption, aTextId);
    }
    return button;
  };
  Button* yes = answer("Confirm Yes", spec.yesSymbol, spec.yesIsDestructive ? ButtonStyle::Danger : ButtonStyle::Success, -150,
                       spec.yesTextId, spec.yesText);
  yes->onClick.AddListener([self] {
    if (auto* d = self.get()) d->Yes();
  });
  Button* no = answer("Confirm No", spec.noSymbol, spec.yesIsDestructive ? ButtonStyle::Secondary : ButtonStyle::Danger, 150, spec.noTextId,
                      spec.noText);
  no->onClick.AddListener([self] {
    if (auto* d = self.get()) d->No();
  });
  // The pictures of the answers, where they were shipped (the symbols stay otherwise).
  UiIcons::SetButtonIcon(yes, "yes");
  UiIcons::SetButtonIcon(no, "no");
  // The back key goes through No, so it runs onNo just as the button does.
  PushBackAction(dialog, [self] {
    if (auto* d = self.get()) d->No();
  });
  return dialog;
}

ConfirmDialog* ConfirmDialog::Current() {
  // A closed dialog can still be reachable until its object is really gone, so the flag is tested
  // as well as the reference.
  auto* d = OpenDialog().get();
  return d && d->open ? d : nullptr;
}

void ConfirmDialog::Yes() {
  if (!open) return;
  // The action is copied out because Close gives up the object that holds spec. Closing comes
  // first so that the action may open another dialog or menu: its back action is then pushed after
  // this dialog's has been popped.
  auto action = spec.onYes;
  Close();
  if (action) action();
}

void ConfirmDialog::No() {
  if (!open) return;
  auto action = spec.onNo;
  Close();
  if (action) action();
}

void ConfirmDialog::Close() {
  if (!open) return;
  // Cleared before anything else, so a second tap or a repeated Close returns early and cannot pop
  // another menu's back action.
  open = false;
  PopBackAction();
  engine::Destroy(&gameObject());
}

void ConfirmDialog::OnDestroy() {
  // Gone with its scene: its back action goes with it (it is owned by this component).
  open = false;
}

Toast* Toast::Show(const std::string& aText, float aSeconds) {
  if (auto* old = ShownToast().get()) engine::Destroy(&old->gameObject());
  const Theme& theme = CurrentTheme();
  Canvas* canvas = CreateCanvas("Toast", kToastOrder);
  engine::GameObject* root = &canvas->gameObject();
  auto* toast = root->AddComponent<Toast>();
  // Lets taps through to the screen below while the message is showing.
  root->AddComponent<CanvasGroup>()->blocksRaycasts = false;
  toast->text = aText;
  // Half a second is the minimum, so even a toast asked to last 0 seconds stays fully visible for
  // about 0.2 before its 0.3 second fade.
  toast->remaining = toast->total = std::max(aSeconds, 0.5f);
  Image* card = CreateImage(root, "Toast Card", theme.text.WithAlpha(0.88f), 36);
  RectOf(&card->gameObject())->Place(Anchor::Bottom, {0, -150}, {900, 96});
  card->raycastTarget = false;
  Label* label = CreateLabel(&card->gameObject(), "Toast Label", aText, theme.bodyFontSize);
  RectOf(&label->gameObject())->Stretch();
  label->color = engine::Color::White();
  label->raycastTarget = false;
  ShownToast() = engine::Ref<Toast>(toast);
  return toast;
}

Toast* Toast::ShowTextId(const std::string& aTextId, const std::string& aEnglish, float aSeconds) {
  Toast* toast = Show(aEnglish, aSeconds);
  // Finds the label by the object names Show gives it, so the names must change together. Only the
  // label is bound to the translation; Text() keeps returning the English words.
  if (auto* t = toast->gameObject().transform.Find("Toast Card"))
    if (auto* l = t->Find("Toast Label")) BindText(l->gameObject().GetComponent<Label>(), aTextId);
  return toast;
}

void Toast::Update() {
  // Unscaled time keeps the countdown going when game time is slowed or paused.
  remaining -= engine::Time::UnscaledDeltaTime();
  // Opacity stays at 1 until the last 0.3 seconds, then falls in a straight line: with 0.15 left
  // it is 0.5.
  if (auto* group = gameObject().GetComponent<CanvasGroup>())
    group->alpha = std::clamp(remaining / kToastFadeSeconds, 0.0f, 1.0f);
  if (remaining <= 0) engine::Destroy(&gameObject());
}

void FitToWidth::Update() {
  auto* rect = engine::ui::RectOf(&gameObject());
  auto* parent = rect ? rect->ParentRect() : nullptr;
  if (!rect || !parent) return;
  const float width = rect->size().x, room = parent->size().x - 2 * margin;
  // Skips sizes that would divide by zero or give a zero or negative scale, keeping the last
  // scale.
  if (width <= 0 || room <= 0) return;
  // A card 720 wide in a parent 624 wide has 624 - 48 = 576 of room, so it is scaled to 0.8. With
  // room to spare the ratio passes 1 and is capped there.
  const float scale = std::min(1.0f, room / width);
  gameObject().transform.localScale = {scale, scale, 1};
}

}  // namespace ScreenKit
