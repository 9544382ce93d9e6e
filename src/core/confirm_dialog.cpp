/*
 * Builds a yes/no question in code and turns the way it is answered into a single callback. Show
 * closes any dialog still open, lays out the new one, then records it in two function-level
 * statics: the open dialog and its back-key depth. Both buttons, the back key and a later Show all
 * end in Answer, which undoes that record before it runs the chosen callback. Destruction from
 * outside goes through OnDestroy alone and runs no callback.
 */
#include "core/confirm_dialog.h"

#include "core/android_back_button_controller.h"
#include "core/ui_icons.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"

namespace {
engine::Ref<ConfirmDialog>& OpenDialog() {
  static engine::Ref<ConfirmDialog> open;
  return open;
}

// The back-key entry the open dialog pushed: its depth, so that only our own entry is popped.
int& PushedDepth() {
  static int depth = 0;
  return depth;
}

// An answer button: a big picture on the left, the word beside it.
engine::ui::Button* AnswerButton(engine::GameObject* aCard, const char* aName, const std::string& aText, const char* aIcon,
                                 const char* aSymbol, engine::ui::ButtonStyle aStyle, engine::ui::Anchor aAnchor, float aX) {
  using namespace engine::ui;
  Button* button = CreateButton(aCard, aName, "", aStyle, {250, 96});
  RectOf(&button->gameObject())->Place(aAnchor, {aX, -34}, {250, 96});
  if (auto* t = button->gameObject().transform.Find("Label")) {
    auto* label = t->gameObject().GetComponent<Label>();
    // The 84 on the left keeps the word clear of the picture: the icon ends at 18 + 56 = 74 and
    // the text symbol at 14 + 64 = 78.
    RectOf(&t->gameObject())->Stretch(84, 0, 14, 0);
    label->text = aText;
    label->bestFit = true;
    label->wrap = false;
    label->alignment = TextAlign::Left;
  }
  if (auto sprite = UiIcons::Icon(aIcon)) {
    Image* icon = CreateImage(&button->gameObject(), "Icon", CurrentTheme().textOnColor);
    RectOf(&icon->gameObject())->Place(Anchor::Left, {18, 0}, {56, 56});
    icon->sprite = sprite;
    icon->keepAspect = true;
    icon->raycastTarget = false;
    return button;
  }
  Label* symbol = CreateLabel(&button->gameObject(), "Symbol", aSymbol, 52);
  RectOf(&symbol->gameObject())->Place(Anchor::Left, {14, 0}, {64, 80});
  symbol->alignment = TextAlign::Center;
  symbol->bold = true;
  symbol->color = CurrentTheme().textOnColor;
  symbol->raycastTarget = false;
  return button;
}
}  // namespace

ConfirmDialog* ConfirmDialog::Current() { return OpenDialog().get(); }

ConfirmDialog* ConfirmDialog::Show(const Content& aContent, std::function<void()> aOnYes, std::function<void()> aOnNo) {
  using namespace engine::ui;
  // Must come before the new dialog is recorded: the statics hold one dialog, and a later answer
  // would compare the stack with the new dialog's depth.
  if (ConfirmDialog* previous = Current()) previous->Answer(false);
  const Theme& theme = CurrentTheme();

  Canvas* canvas = CreateCanvas("Confirm Dialog", kSortingOrder);
  engine::GameObject* root = &canvas->gameObject();
  auto* dialog = root->AddComponent<ConfirmDialog>();
  dialog->question = aContent.question;
  dialog->onYes = std::move(aOnYes);
  dialog->onNo = std::move(aOnNo);

  // The shade takes every tap meant for the screen below.
  Image* shade = CreateImage(root, "Shade", engine::Color{0.2f, 0.12f, 0.3f, 0.55f});
  RectOf(&shade->gameObject())->Stretch();
  Image* card = CreatePanel(root, "Confirm Card", {600, 400});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {600, 400});

  Image* picture = CreateImage(&card->gameObject(), "Picture", theme.accent, 60);
  RectOf(&picture->gameObject())->Place(Anchor::Top, {0, 22}, {120, 120});
  picture->raycastTarget = false;
  if (aContent.picture) {
    // A white symbol on a coloured disc.
    Image* symbol = CreateImage(&picture->gameObject(), "Symbol", engine::Color::White());
    RectOf(&symbol->gameObject())->Stretch(24, 24, 24, 24);
    symbol->sprite = aContent.picture;
    symbol->keepAspect = true;
    symbol->raycastTarget = false;
  } else {
    picture->color = theme.highlight;
    Label* symbol = CreateLabel(&picture->gameObject(), "Symbol", aContent.symbol, 72);
    RectOf(&symbol->gameObject())->Stretch();
    symbol->alignment = TextAlign::Center;
    symbol->bold = true;
    symbol->color = theme.text;
    symbol->raycastTarget = false;
  }
  // Down the 400 high card, the picture ends at 22 + 120 = 142, the question fills 150 to 250, and
  // the buttons start at 400 - 34 - 96 = 270.
  Label* text = CreateLabel(&card->gameObject(), "Question", aContent.question, 34);
  RectOf(&text->gameObject())->Place(Anchor::StretchTop, {0, 150}, {-60, 100});
  text->alignment = TextAlign::Center;
  text->bold = true;
  text->bestFit = true;
  text->color = theme.text;
  text->raycastTarget = false;

  Button* yes = AnswerButton(&card->gameObject(), kYesButtonName, aContent.yes, "yes", "✓",
                             aContent.yesIsDestructive ? ButtonStyle::Danger : ButtonStyle::Success, Anchor::BottomRight, -36);
  Button* no = AnswerButton(&card->gameObject(), kNoButtonName, aContent.no, "no", "✕", ButtonStyle::Secondary, Anchor::BottomLeft, 36);
  // The listeners hold a Ref, so a press after the dialog has gone finds null and does nothing.
  engine::Ref<ConfirmDialog> self(dialog);
  yes->onClick.AddListener([self] {
    if (auto* d = self.get()) d->Answer(true);
  });
  no->onClick.AddListener([self] {
    if (auto* d = self.get()) d->Answer(false);
  });

  OpenDialog() = dialog;
  if (auto* back = AndroidBackButtonController::Instance()) {
    back->AddBackButtonActionToStack(
        [self] {
          if (auto* d = self.get()) d->Answer(false);
        },
        dialog);
    PushedDepth() = back->Count();
  }
  return dialog;
}

void ConfirmDialog::Answer(bool aYes) {
  // A second press, or the back key after a press, must not run another callback.
  if (answered) return;
  answered = true;
  if (OpenDialog().get() == this) OpenDialog() = nullptr;
  // If the push made the stack 3 deep, the entry is popped only while the count is still 3. With a
  // fourth entry above it, it stays and is dropped later, once its owner has gone.
  if (auto* back = AndroidBackButtonController::Instance(); back && PushedDepth() > 0 && back->Count() == PushedDepth()) back->Pop();
  PushedDepth() = 0;
  // Moved to a local so that the call doesn't depend on the component outliving Destroy. It runs
  // last, when this dialog is no longer recorded, so it may call Show.
  std::function<void()> action = aYes ? std::move(onYes) : std::move(onNo);
  onYes = nullptr;
  onNo = nullptr;
  engine::Destroy(&gameObject());
  if (action) action();
}

// A newer dialog may already be recorded when this runs, so the pointer is cleared only if it is
// still this one. Setting answered makes a later Answer do nothing.
void ConfirmDialog::OnDestroy() {
  if (OpenDialog().get() == this) OpenDialog() = nullptr;
  answered = true;
}
