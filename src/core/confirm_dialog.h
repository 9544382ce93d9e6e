// ConfirmDialog: a yes/no question over the whole screen, for the steps a grown-up would want asked
// first (deleting a movie, throwing a take away, leaving with unsaved work, quitting). A picture sits
// above the question and each answer carries its own picture (a tick, a cross), so a child who cannot
// read yet still sees which button does what.
//
// One dialog is open at a time, on its own canvas above every screen; opening another answers the
// first with "no". The back key (Escape) answers "no": the dialog pushes its close action on the
// back-key stack when it opens and pops it when it closes. Exactly one of the two callbacks runs, on
// the main thread, after the dialog has closed (so a callback may open another dialog or leave the
// scene). The dialog goes with its scene; a dialog destroyed unanswered runs neither callback.
// Texts are given already translated. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/object.h"

namespace engine {
class Sprite;
namespace ui {
class Button;
class Label;
}  // namespace ui
}  // namespace engine

class ConfirmDialog : public engine::Component {
 public:
  // Widget names, for screens and tests that find the answers by name.
  static constexpr const char* kYesButtonName = "Confirm Yes Button";
  static constexpr const char* kNoButtonName = "Confirm No Button";
  static constexpr int kSortingOrder = 900;

  struct Content {
    std::string question;
    std::string yes;
    std::string no;
    // A white symbol shown on a disc above the question; without one, the text symbol instead.
    std::shared_ptr<engine::Sprite> picture;
    std::string symbol = "?";
    // The yes button in the danger colour (deleting, throwing away) rather than the calm one.
    bool yesIsDestructive = false;
  };

  // Opens the dialog; aOnYes or aOnNo runs once it is answered. The dialog's component.
  static ConfirmDialog* Show(const Content& aContent, std::function<void()> aOnYes, std::function<void()> aOnNo = {});
  // The dialog now open, if any.
  static ConfirmDialog* Current();
  static bool IsAnyOpen() { return Current() != nullptr; }

  // Answers as the buttons do.
  void Answer(bool aYes);
  const std::string& Question() const { return question; }

  void OnDestroy() override;

 private:
  std::string question;
  std::function<void()> onYes, onNo;
  bool answered = false;
};
