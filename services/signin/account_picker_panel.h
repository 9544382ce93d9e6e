// The sign-in stand-in's account picker: a panel over the current screen that offers the named test
// identities and a field to type another name, with Cancel. Exactly one answer per panel: the name,
// or none when cancelled, closed by the back of the screen going away, or replaced by a new panel.
// Widget names: "AccountPicker", "PickAccount_<name>", "AccountName", "UseTypedAccount", "CancelSignIn".
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/object.h"

namespace services::signin {

class AccountPickerPanel : public engine::Component {
 public:
  using Answer = std::function<void(std::optional<std::string> aAccount)>;

  // Builds and shows a panel on a canvas of its own (sorting order aSortingOrder).
  static AccountPickerPanel* Show(Answer aOnPicked, int aSortingOrder = 80);
  // The panel on screen, if any.
  static AccountPickerPanel* Shown();

  void Pick(const std::string& aAccount);
  void PickTyped();
  void Cancel();

  void OnDestroy() override;

 private:
  void Finish(std::optional<std::string> aAccount);
  Answer onPicked;
  engine::Ref<engine::Component> nameField;
};

}  // namespace services::signin
