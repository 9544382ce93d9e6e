// The screen kit: the few pieces every app screen is made of, so screens look and behave alike.
//   - CreateScreen: a full-screen canvas of its own, with a group to fade it and gate its taps.
//   - CreatePanel: the rounded card a menu sits on, centred on its parent.
//   - CreateIconButton: a button with a picture (a symbol) beside its label, the label translated.
//   - ConfirmDialog: a yes/no question with pictures, over everything, the back key answering "no".
//   - Toast: a short message that appears at the bottom of the screen and goes by itself.
//   - PushBackAction / PopBackAction: the back key (escape) for a menu that opens over a screen.
// Object names are stable ("<name> Label", "Confirm Yes", "Confirm No", "Toast") so that tests find
// widgets by name (tests/support/ui_driver.h). Built on engine/ui; main thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui/theme.h"

namespace engine::ui {
class Button;
class Canvas;
class Image;
class Label;
}  // namespace engine::ui

namespace ScreenKit {

// Sorting orders: screens below dialogs, dialogs below toasts, all below the loading veil.
inline constexpr int kDialogOrder = 30000;
inline constexpr int kToastOrder = 31000;

// A full-screen canvas named aName with a CanvasGroup.
engine::ui::Canvas* CreateScreen(const std::string& aName, int aOrder);
// A rounded card of aSize centred on aParent.
engine::ui::Image* CreatePanel(engine::GameObject* aParent, const std::string& aName, engine::Vector2 aSize);

struct IconButtonSpec {
  std::string name;       // object name, also what tests tap
  std::string symbol;     // the picture: a symbol drawn large (a font symbol, e.g. "⌂")
  std::string textId;     // translation id of the label; empty for a picture-only button
  std::string text;       // the English text, shown until (or without) a translation
  engine::ui::ButtonStyle style = engine::ui::ButtonStyle::Primary;
  engine::Vector2 size{};  // zero: the theme's button size (wide enough for picture and label)
};
// A button with its picture on the left and its label beside it; picture-only buttons are round.
engine::ui::Button* CreateIconButton(engine::GameObject* aParent, const IconButtonSpec& aSpec);
// The label of a button made by the kit or the theme (its child named "Label"), or null.
engine::ui::Label* LabelOf(engine::ui::Button* aButton);

// Runs aAction on the back key while aOwner lives; the menu that closes calls PopBackAction.
void PushBackAction(const engine::Component* aOwner, std::function<void()> aAction);
void PopBackAction();

// A yes/no question. Show() builds it over every screen; each answer runs its action once and closes it.
class ConfirmDialog : public engine::Component {
 public:
  struct Spec {
    std::string questionTextId;
    std::string questionText;  // English, until (or without) a translation
    std::string yesSymbol = "✔";
    std::string noSymbol = "✖";
    std::function<void()> onYes;
    std::function<void()> onNo;
    // Words under each answer (none: the symbol alone), translated by id like the question.
    std::string yesTextId, yesText, noTextId, noText;
    // A picture of what is asked about ("Icons/<name>", see core/ui_icons.h) above the question.
    std::string pictureIcon;
    // Yes throws something away (a take, a movie): it is drawn in the danger colour, no in a calm one.
    bool yesIsDestructive = false;
  };
  static ConfirmDialog* Show(Spec aSpec);
  // The open dialog, if any (one at a time: showing another replaces it).
  static ConfirmDialog* Current();

  void Yes();
  void No();
  bool IsOpen() const { return open; }

  void OnDestroy() override;

 private:
  void Close();
  Spec spec;
  bool open = false;
};

// A short message at the bottom of the screen that fades after aSeconds.
// On a card: when its parent is narrower than the card (a 4:3 screen), the card shrinks as a whole,
// words and buttons with it, to keep `margin` free on each side. It never grows.
class FitToWidth : public engine::Component {
 public:
  float margin = 24;
  void Update() override;
};

class Toast : public engine::Component {
 public:
  static Toast* Show(const std::string& aText, float aSeconds = 2.5f);
  static Toast* ShowTextId(const std::string& aTextId, const std::string& aEnglish, float aSeconds = 2.5f);
  const std::string& Text() const { return text; }
  void Update() override;

 private:
  std::string text;
  float remaining = 0;
  float total = 0;
};

}  // namespace ScreenKit
