/*
 * Builds and opens the hub's account panel and save conflict panel. BuildAccountPanels makes both
 * once, hidden, and wires their buttons to the login and save sync controllers; the two Show
 * functions later only switch a finished panel on. Texts come from a translator on each panel's
 * root, with a fallback when no translation is found. Opening the account panel puts one action on
 * the back button's stack, and either way of closing it takes one off, so the two have to stay
 * paired.
 */
#include "hub/account_panels.h"

#include "core/android_back_button_controller.h"
#include "core/screen_kit.h"
#include "engine/time.h"
#include "engine/ui/ui.h"
#include "localization/menu_translator.h"
#include "online/playfab_login_controller.h"
#include "playerdata/persistent_game_data.h"
#include "playerdata/save_sync_controller.h"
#include "services/signin/signin_client.h"

using namespace engine::ui;

namespace {

// Places a text line measured from the top of its parent, where a larger y lies lower. It is no
// raycast target, so it does not take taps meant for what lies under it.
Label* Line(engine::GameObject* aParent, const char* aName, const std::string& aText, float aSize, engine::Vector2 aAt,
            engine::Vector2 aBox) {
  Label* label = CreateLabel(aParent, aName, aText, aSize);
  RectOf(&label->gameObject())->Place(Anchor::Top, aAt, aBox);
  label->color = CurrentTheme().text;
  label->raycastTarget = false;
  return label;
}

// A translated text of the account panel, its English when there is no translation.
std::string Text(MenuTranslator* aTranslator, const std::string& aId, const std::string& aEnglish) {
  // A null translator and an empty translation both end in the English text.
  std::string text = aTranslator ? aTranslator->GetAltText(aId) : std::string();
  return text.empty() ? aEnglish : text;
}

std::string StatusText(MenuTranslator* aTranslator) {
  using Tessaro::PlayFab::PlayFabManager;
  // The login is checked first, so linked accounts are looked at only while logged in. Logged in
  // without a Google link gives the prompt to sign in.
  if (!PlayFabManager::IsLoggedIn())
    return Text(aTranslator, "SignIn_Offline", "Offline: your progress is kept on this device.");
  if (PlayFabManager::linkedAccounts.google) {
    // The account name may be empty even when linked; the colon is then left out as well.
    const std::string name = services::signin::SignInClient::Current().Account();
    return Text(aTranslator, "SignIn_SignedIn", "Signed in") + (name.empty() ? std::string() : ": " + name);
  }
  return Text(aTranslator, "SignIn_Prompt", "Sign in to keep your progress on every device.");
}

// The question before a Google account is taken from the progress it belongs to; the back key is "no".
void AskToMoveAccount(std::function<void(bool)> aAnswer) {
  ScreenKit::ConfirmDialog::Spec spec;
  spec.questionTextId = "SignIn_MoveAccount";
  spec.questionText = "This account already has other progress. Use it with this game's progress instead?";
  // Each closure holds its own copy of the answer callback, because the parameter is gone once
  // this function returns, before the player has chosen.
  spec.onYes = [aAnswer] { aAnswer(true); };
  spec.onNo = [aAnswer] { aAnswer(false); };
  ScreenKit::ConfirmDialog::Show(std::move(spec));
}

}  // namespace

AccountPanels BuildAccountPanels() {
  AccountPanels panels;
  const Theme& theme = CurrentTheme();

  // --- the account panel ---
  Canvas* canvas = CreateCanvas("Account Canvas", 60);
  engine::GameObject* root = &canvas->gameObject();
  auto* translator = root->AddComponent<MenuTranslator>();
  Image* veil = CreateImage(root, "Veil", theme.text.WithAlpha(0.45f));
  RectOf(&veil->gameObject())->Stretch();
  Image* card = CreatePanel(root, "AccountPanel", {700, 420});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {700, 420});
  Label* title = CreateTitle(&card->gameObject(), "Title", "Account");
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 30}, {600, 70});
  title->raycastTarget = false;
  translator->AddText(title, "Settings_Account");
  Label* status = Line(&card->gameObject(), "AccountStatus", "", 30, {0, 120}, {620, 90});
  Button* google = CreateButton(&card->gameObject(), "GoogleSignIn", "Sign in", ButtonStyle::Primary, {340, 100});
  RectOf(&google->gameObject())->Place(Anchor::Bottom, {0, -50}, {340, 100});
  auto* control = google->gameObject().AddComponent<Tessaro::PlayFab::PlayFabGoogleController>();
  // The button's caption is found by the child name "Label"; without that child the controller's
  // buttonText stays empty.
  if (auto* label = google->gameObject().transform.Find("Label")) control->buttonText.Reset(label->gameObject().GetComponent<Label>());
  // These ids belong to no fixed label. They are registered here because the code below asks for
  // them by id.
  for (const char* id : {"Sign in", "Sign out", "SignIn_Offline", "SignIn_SignedIn", "SignIn_Prompt", "SignIn_Cancelled",
                         "SignIn_Failed", "SignIn_NotMoved"})
    translator->AddExtraText(id);
  control->translate = [translator](const std::string& aId) {
    std::string text = translator->GetAltText(aId);
    // The fallback is the id itself, which for "Sign in" and "Sign out" is already readable
    // English.
    return text.empty() ? aId : text;
  };
  engine::Ref<Tessaro::PlayFab::PlayFabGoogleController> controlRef(control);
  google->onClick.AddListener([controlRef] {
    if (auto* c = controlRef.get()) c->ToggleGoogleButton();
  });
  engine::Ref<Label> statusRef(status);
  // Shared by the outcome handler below. The translator is a plain pointer, used only after the
  // label is found alive; both hang under the same root.
  auto refreshStatus = [statusRef, translator] {
    if (auto* s = statusRef.get()) s->text = StatusText(translator);
  };
  control->onOutcome = [statusRef, refreshStatus, translator](Tessaro::PlayFab::PlayFabLoginWithGoogle::Outcome aOutcome) {
    using Outcome = Tessaro::PlayFab::PlayFabLoginWithGoogle::Outcome;
    // The refresh comes first so that a message for a cancelled, failed or refused sign-in can
    // replace it. Other outcomes keep the refreshed status, and a message lasts until the status
    // is next written, for example when the panel is reopened.
    refreshStatus();
    auto* s = statusRef.get();
    if (!s) return;
    if (aOutcome == Outcome::Cancelled) s->text = Text(translator, "SignIn_Cancelled", "Nobody signed in.");
    if (aOutcome == Outcome::Failed) s->text = Text(translator, "SignIn_Failed", "That did not work. Please try again later.");
    if (aOutcome == Outcome::NotMoved)
      s->text = Text(translator, "SignIn_NotMoved", "That account stays with its own progress.");
  };
  Button* close = CreateRoundButton(&card->gameObject(), "CloseAccount", "X", ButtonStyle::Danger, 72);
  RectOf(&close->gameObject())->Place(Anchor::TopRight, {-20, 20}, {72, 72});
  engine::Ref<engine::GameObject> rootRef(root);
  close->onClick.AddListener([rootRef] {
    auto* r = rootRef.get();
    // A second tap on a closed panel must stop here, or Pop would take an entry off the back stack
    // that belongs to another screen.
    if (!r || !r->ActiveSelf()) return;
    r->SetActive(false);
    if (auto* back = AndroidBackButtonController::Instance()) back->Pop();
  });
  // ShowAccountPanel takes an active root for an open panel and returns early, so the panel has to
  // start inactive.
  root->SetActive(false);
  // The struct holds plain pointers into the built objects and owns none of them.
  panels.accountPanel = root;
  panels.google = control;
  // Refreshed whenever it opens.
  status->text = StatusText(translator);

  // --- the conflict panel ---
  Canvas* syncCanvas = CreateCanvas("Save Sync Canvas", 70);
  engine::GameObject* syncRoot = &syncCanvas->gameObject();
  auto* syncTranslator = syncRoot->AddComponent<MenuTranslator>();
  Image* syncVeil = CreateImage(syncRoot, "Veil", theme.text.WithAlpha(0.6f));
  RectOf(&syncVeil->gameObject())->Stretch();
  Image* syncCard = CreatePanel(syncRoot, "SaveSyncPanel", {1040, 560});
  RectOf(&syncCard->gameObject())->Place(Anchor::Center, {0, 0}, {1040, 560});
  Label* syncTitle = CreateTitle(&syncCard->gameObject(), "Title", "Which game do you want to keep?");
  RectOf(&syncTitle->gameObject())->Place(Anchor::Top, {0, 30}, {960, 70});
  syncTitle->raycastTarget = false;
  syncTranslator->AddText(syncTitle, "SaveSync_Title");
  auto* sync = syncRoot->AddComponent<SaveSyncController>();
  // The controller sits on the very root it is given as its panel, so switching that object shows
  // or hides the whole conflict screen.
  sync->panelRoot.Reset(syncRoot);
  for (const char* id : {"SaveSync_ID", "SaveSync_Coins", "SaveSync_Unlocks"}) syncTranslator->AddExtraText(id);
  sync->translate = [syncTranslator](const std::string& aKey) {
    std::string text = syncTranslator->GetAltText(aKey);
    return text.empty() ? aKey : text;
  };
  struct Column {
    const char* name;
    const char* heading;
    const char* headingId;
    float x;
    const char* button;
    const char* buttonText;
    const char* buttonId;
  };
  // The boxes are 470 wide and centred at -255 and 255, so they span -490 to -20 and 20 to 490: a
  // gap of 40 between them and 30 to each edge of the 1040 wide card. The name "Local" also picks
  // the text array, the button style and the action further down, so a rename has to reach those
  // comparisons too.
  const Column columns[] = {{"Local", "On this device", "SaveSync_Local", -255, "LoadLocalSave", "Keep this one", "SaveSync_LoadLocal"},
                            {"Cloud", "Saved online", "SaveSync_Cloud", 255, "LoadCloudSave", "Use the online one", "SaveSync_LoadCloud"}};
  engine::Ref<SaveSyncController> syncRef(sync);
  for (const auto& c : columns) {
    Image* box = CreateImage(&syncCard->gameObject(), c.name, theme.highlight, 24);
    RectOf(&box->gameObject())->Place(Anchor::Center, {c.x, -10}, {470, 260});
    box->raycastTarget = false;
    Label* heading = Line(&box->gameObject(), "Heading", c.heading, 34, {0, 16}, {440, 50});
    heading->bold = true;
    heading->color = theme.accent;
    syncTranslator->AddText(heading, c.headingId);
    for (int i = 0; i < 3; ++i) {
      // The three lines start at 80, 130 and 180; the last ends at 226, inside the 260 high box.
      Label* value = Line(&box->gameObject(), ("Line" + std::to_string(i)).c_str(), "", 28, {0, 80.0f + i * 50}, {440, 46});
      (std::string(c.name) == "Local" ? sync->localTexts : sync->cloudTexts)[i].Reset(value);
    }
    Button* choose = CreateButton(&syncCard->gameObject(), c.button, c.buttonText,
                                  std::string(c.name) == "Local" ? ButtonStyle::Secondary : ButtonStyle::Success, {400, 96});
    RectOf(&choose->gameObject())->Place(Anchor::Bottom, {c.x, -28}, {400, 96});
    if (auto* label = choose->gameObject().transform.Find("Label"))
      syncTranslator->AddText(label->gameObject().GetComponent<Label>(), c.buttonId);
    // Captured as a plain bool, since the column table is local and is gone by the time a button
    // is tapped.
    const bool local = std::string(c.name) == "Local";
    choose->onClick.AddListener([syncRef, local] {
      auto* s = syncRef.get();
      if (!s) return;
      if (local)
        s->LoadLocalSave();
      else
        s->LoadCloudSave();
    });
  }
  syncRoot->SetActive(false);
  panels.saveSync = sync;

  // The hook lives outside this function and stays set after it returns. AskToMoveAccount captures
  // nothing from the panels, so it does not depend on them being open.
  Tessaro::PlayFab::GetLoginHooks().askToMoveIdentity = AskToMoveAccount;
  return panels;
}

void ShowAccountPanel(const AccountPanels& aPanels) {
  auto* root = aPanels.accountPanel;
  // Returning when the panel is already open keeps a second call from pushing a second back
  // action.
  if (!root || root->ActiveSelf()) return;
  root->SetActive(true);
  // The path repeats the widget names given in BuildAccountPanels; renaming either there would
  // leave the text unrefreshed. Writing it on each opening picks up a login that changed meanwhile
  // and clears an old outcome message.
  if (auto* status = root->transform.Find("AccountPanel/AccountStatus"))
    if (auto* label = status->gameObject().GetComponent<Label>())
      label->text = StatusText(root->GetComponent<MenuTranslator>());
  engine::Ref<engine::GameObject> rootRef(root);
  if (auto* back = AndroidBackButtonController::Instance())
    back->AddBackButtonActionToStack(
        [rootRef] {
          // The same check and Pop as the close button, so whichever closes the panel first
          // removes the single entry and the other does nothing.
          if (auto* r = rootRef.get(); r && r->ActiveSelf()) {
            r->SetActive(false);
            if (auto* b = AndroidBackButtonController::Instance()) b->Pop();
          }
        },
        root->GetComponent<Canvas>());
}

void ShowSaveSyncIfMerged(const AccountPanels& aPanels) {
  auto* data = PersistentGameData::Instance();
  auto* sync = aPanels.saveSync;
  // Nothing is shown without save data, without a built panel or when no conflict is pending, so
  // this can be called after a sign-in without checking first.
  if (!data || !sync || !data->MergedAccounts()) return;
  // Over the account panel, which the sign-in started from.
  sync->gameObject().SetActive(true);
}
