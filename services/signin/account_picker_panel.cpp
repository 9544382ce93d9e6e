/*
 * Shows one account panel at a time and turns every way of leaving it into a single call of the
 * caller's callback. Show builds the widgets and records the panel in ShownPanel; the button
 * listeners hold a Ref and check it before use. Pick, PickTyped and Cancel all end in Finish,
 * while OnDestroy answers for a panel destroyed from elsewhere. A non-empty onPicked means the
 * answer is still owed.
 */
#include "services/signin/account_picker_panel.h"

#include "engine/ui/ui.h"
#include "services/signin/signin_client.h"

namespace services::signin {

namespace {
engine::Ref<AccountPickerPanel>& ShownPanel() {
  static engine::Ref<AccountPickerPanel> shown;
  return shown;
}
}  // namespace

AccountPickerPanel* AccountPickerPanel::Shown() { return ShownPanel().get(); }

AccountPickerPanel* AccountPickerPanel::Show(Answer aOnPicked, int aSortingOrder) {
  using namespace engine::ui;
  // The earlier caller gets its empty answer inside this call, before the new canvas is made.
  if (auto* old = Shown()) old->Cancel();
  const Theme& theme = CurrentTheme();
  Canvas* canvas = CreateCanvas("Account Picker Canvas", aSortingOrder);
  engine::GameObject* root = &canvas->gameObject();
  auto* panel = root->AddComponent<AccountPickerPanel>();
  panel->onPicked = std::move(aOnPicked);
  ShownPanel().Reset(panel);
  engine::Ref<AccountPickerPanel> self(panel);

  Image* veil = CreateImage(root, "Veil", theme.text.WithAlpha(0.55f));
  RectOf(&veil->gameObject())->Stretch();
  Image* card = CreatePanel(root, "AccountPicker", {760, 560});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {760, 560});
  Label* title = CreateTitle(&card->gameObject(), "Title", "Choose an account");
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 28}, {700, 70});
  title->raycastTarget = false;
  Label* hint = CreateLabel(&card->gameObject(), "Hint", "Sign in to keep your progress on every device.", 28);
  RectOf(&hint->gameObject())->Place(Anchor::Top, {0, 100}, {700, 44});
  hint->color = theme.textMuted;
  hint->raycastTarget = false;

  const auto& names = AccountPickerSignIn::TestIdentities();
  const float width = 200, gap = 24;
  // Centre of the first button, with the row centred on the card. Three names take 3 * 200 + 2 *
  // 24 = 648, so left is -324 + 100 = -224 and the centres fall at -224, 0 and 224.
  const float left = -(names.size() * width + (names.size() - 1) * gap) / 2 + width / 2;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i];
    Button* pick = CreateButton(&card->gameObject(), "PickAccount_" + name, name, ButtonStyle::Secondary, {width, 90});
    RectOf(&pick->gameObject())->Place(Anchor::Center, {left + i * (width + gap), -60}, {width, 90});
    pick->onClick.AddListener([self, name] {
      if (auto* p = self.get()) p->Pick(name);
    });
  }
  InputField* field = CreateInputField(&card->gameObject(), "AccountName", "or type a name", 420);
  RectOf(&field->gameObject())->Place(Anchor::Center, {-110, 70}, {420, 80});
  // The same limit that CleanAccountName applies.
  field->characterLimit = 32;
  panel->nameField.Reset(field);
  Button* use = CreateButton(&card->gameObject(), "UseTypedAccount", "Sign in", ButtonStyle::Success, {200, 80});
  RectOf(&use->gameObject())->Place(Anchor::Center, {230, 70}, {200, 80});
  use->onClick.AddListener([self] {
    if (auto* p = self.get()) p->PickTyped();
  });
  Button* cancel = CreateButton(&card->gameObject(), "CancelSignIn", "Cancel", ButtonStyle::Danger, {240, 84});
  RectOf(&cancel->gameObject())->Place(Anchor::Bottom, {0, -30}, {240, 84});
  cancel->onClick.AddListener([self] {
    if (auto* p = self.get()) p->Cancel();
  });
  return panel;
}

void AccountPickerPanel::Pick(const std::string& aAccount) { Finish(aAccount); }

void AccountPickerPanel::PickTyped() {
  auto* field = dynamic_cast<engine::ui::InputField*>(nameField.get());
  const std::string typed = field ? field->text() : std::string();
  // An empty or unusable name keeps the panel open for another try.
  if (!AccountPickerSignIn::CleanAccountName(typed)) {
    if (field) field->SetText("");
    return;
  }
  // Passes the text as typed, untrimmed; the callback made in AccountPickerSignIn::Authenticate
  // cleans it again.
  Finish(typed);
}

void AccountPickerPanel::Cancel() { Finish(std::nullopt); }

void AccountPickerPanel::Finish(std::optional<std::string> aAccount) {
  if (!onPicked) return;
  auto answer = std::move(onPicked);
  // Cleared before Destroy, so that OnDestroy finds nothing left to answer.
  onPicked = nullptr;
  if (ShownPanel().get() == this) ShownPanel().Reset();
  engine::Destroy(&gameObject());
  // Comes last and uses only locals, so the callback may open a new panel straight away.
  answer(std::move(aAccount));
}

void AccountPickerPanel::OnDestroy() {
  // The screen went away under the panel: that is a cancel.
  if (!onPicked) return;
  auto answer = std::move(onPicked);
  onPicked = nullptr;
  // Only this panel's own registration is removed; a newer panel stays registered.
  if (ShownPanel().get() == this) ShownPanel().Reset();
  answer(std::nullopt);
}

}  // namespace services::signin
