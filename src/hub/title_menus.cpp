/*
 * Builds the hub's smaller menus in code and runs what they do. BuildTitleMenus creates the
 * objects, stores references to them in the controllers and wires the buttons; from then on the
 * controllers show and hide their own panels. Opening a panel pushes a back action and closing it
 * pops one without naming an owner, so the two must stay strictly paired. Volumes go to the audio
 * channels, the language to the localization service and then the save data, and the ratings count
 * to PlayerPrefs. Callbacks that reach back to a controller hold an engine::Ref and check it
 * before use, as the controller may be gone by then.
 */
#include "hub/title_menus.h"

#include <cctype>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "audio/audio_manager_ui.h"
#include "core/age_gate.h"
#include "core/app_settings.h"
#include "core/outbound_links.h"
#include "core/screen_kit.h"
#include "core/ui_text.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/ui/ui.h"
#include "localization/localization_manager.h"
#include "online/analytics_manager.h"
#include "online/marketing_messages.h"
#include "playerdata/notification_controller.h"
#include "playerdata/persistent_game_data.h"

namespace {
using namespace engine::ui;

// The language cycle of the game settings, with each language's own name.
struct LanguageStep {
  // The links must mirror each other: if A's next is B, B's previous is A. Adding a language
  // therefore means changing both neighbouring rows as well as adding its own.
  SystemLanguage language, next, previous;
  const char* label;
};
const LanguageStep kLanguages[] = {
    {SystemLanguage::Spanish, SystemLanguage::Portuguese, SystemLanguage::English, "Español"},
    {SystemLanguage::Portuguese, SystemLanguage::English, SystemLanguage::Spanish, "Português"},
    {SystemLanguage::English, SystemLanguage::Spanish, SystemLanguage::Portuguese, "English"},
};
// Gives null for a language that has no row, which both callers check. The pointer leads into the
// constant table, so it can be kept without ownership.
const LanguageStep* StepOf(SystemLanguage aLanguage) {
  for (const auto& step : kLanguages)
    if (step.language == aLanguage) return &step;
  return nullptr;
}

// A menu: its own canvas over the hub with a veil and a card; hidden until opened.
engine::GameObject* MakeMenu(const std::string& aName, int aOrder, engine::Vector2 aSize, const char* aTitleId,
                             const char* aTitle, engine::GameObject*& aCard) {
  // The canvas object doubles as the menu's on/off switch: the controllers keep it as their canvas
  // reference, and IsOpen reads its active flag.
  Canvas* canvas = ScreenKit::CreateScreen(aName, aOrder);
  engine::GameObject* root = &canvas->gameObject();
  Image* veil = CreateImage(root, aName + " Veil", CurrentTheme().text.WithAlpha(0.5f));
  RectOf(&veil->gameObject())->Stretch();
  Image* card = ScreenKit::CreatePanel(root, aName + " Card", aSize);
  // Handed out so that the caller can fill the card; the returned root is what gets shown and
  // hidden.
  aCard = &card->gameObject();
  Label* title = CreateTitle(aCard, aName + " Title", aTitle);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 60}, {aSize.x - 80, 80});
  BindText(title, aTitleId);
  root->SetActive(false);
  return root;
}

// Looks the target up through a Ref at each click, so a button that outlives its controller does
// nothing instead of calling into a dead object.
template <typename T, typename F>
void OnClick(Button* aButton, T* aTarget, F aAction) {
  aButton->onClick.AddListener([ref = engine::Ref<T>(aTarget), aAction] {
    if (auto* t = ref.get()) (t->*aAction)();
  });
}

// The size in the spec is used for creating the button and again for placing it, so a caller sets
// it in one place.
Button* MenuButton(engine::GameObject* aCard, const ScreenKit::IconButtonSpec& aSpec, engine::Vector2 aAt) {
  Button* b = ScreenKit::CreateIconButton(aCard, aSpec);
  RectOf(&b->gameObject())->Place(Anchor::Center, aAt, aSpec.size);
  return b;
}

Button* CloseButton(engine::GameObject* aCard, const std::string& aName) {
  Button* close = CreateRoundButton(aCard, aName, "✖", ButtonStyle::Danger, 80);
  RectOf(&close->gameObject())->Place(Anchor::TopRight, {-20, 20}, {80, 80});
  return close;
}

// The sound component is added on the first press and found again on later ones, so repeated
// presses don't pile up components on the object.
void PlayButtonSound(engine::GameObject& aObject) {
  auto* sound = aObject.GetComponent<AudioManagerUI>();
  if (!sound) sound = aObject.AddComponent<AudioManagerUI>();
  sound->Play(AppSounds::kButton);
}
}  // namespace

// --- game settings -------------------------------------------------------------------------

bool GameSettingsController::IsOpen() const { return thisCanvas && thisCanvas->ActiveSelf(); }

// The sliders and the language label are refilled on every opening, because nothing here keeps
// them in step while the menu is closed.
void GameSettingsController::OpenMenu() {
  if (auto* c = thisCanvas.get()) c->SetActive(true);
  auto* audio = AudioManager::Instance();
  engine::Ref<GameSettingsController> self(this);
  // The old listeners go first, so setting the values below runs no stale handler.
  if (auto* s = musicSlider.get()) {
    s->onValueChanged.RemoveAllListeners();
    // Set without notifying, so showing the current volume isn't taken for a change by the user.
    // With no audio manager the slider shows 1.
    s->SetValueWithoutNotify(audio ? audio->GetChannelVolumne("music") : 1);
    s->onValueChanged.AddListener([self](float aValue) {
      if (auto* c = self.get()) c->UpdateMusicVolume(aValue);
    });
  }
  if (auto* s = uiSlider.get()) {
    // Same order as for the music slider: drop the listeners, set the value, then listen. Without
    // the removal, each opening would add one more handler.
    s->onValueChanged.RemoveAllListeners();
    s->SetValueWithoutNotify(audio ? audio->GetChannelVolumne("ui") : 1);
    s->onValueChanged.AddListener([self](float aValue) {
      if (auto* c = self.get()) c->UpdateUIVolume(aValue);
    });
  }
  ShowLanguage();
  ScreenKit::PushBackAction(this, [self] {
    if (auto* c = self.get()) c->CloseMenu();
  });
}

// The early return matters because PopBackAction doesn't say whose action it removes: a second
// close would take away one that belongs to another screen.
void GameSettingsController::CloseMenu() {
  if (!IsOpen()) return;
  thisCanvas->SetActive(false);
  ScreenKit::PopBackAction();
}

// Writes to the channel only when the value differs, so a slider event that repeats the current
// volume has no effect.
void GameSettingsController::UpdateMusicVolume(float aValue) {
  if (auto* audio = AudioManager::Instance(); audio && audio->GetChannelVolumne("music") != aValue)
    audio->SetChannelVolumne("music", aValue);
}

void GameSettingsController::UpdateUIVolume(float aValue) {
  if (auto* audio = AudioManager::Instance(); audio && audio->GetChannelVolumne("ui") != aValue)
    audio->SetChannelVolumne("ui", aValue);
}

// For a language outside the cycle the label keeps its last text, which before any match is the
// "English" it was built with.
void GameSettingsController::ShowLanguage() {
  auto* languages = LocalizationManager::Instance();
  if (!languages) return;
  if (const auto* step = StepOf(languages->CurrentLanguage()); step && currentLanguage)
    currentLanguage->SetText(step->label);
}

// Only the sign of the direction counts. From English, +1 takes next and gives Spanish, while -1
// takes previous and gives Portuguese; the table wraps round, so there is no end to check for.
void GameSettingsController::StepLanguage(int aDirection) {
  auto* languages = LocalizationManager::Instance();
  if (!languages) return;
  const auto* step = StepOf(languages->CurrentLanguage());
  if (!step) return;  // a language outside the cycle stays as it is
  const SystemLanguage chosen = aDirection > 0 ? step->next : step->previous;
  // Set on the service at once, so every open translated screen refills now; then kept in the save.
  languages->SetCurrentLanguage(chosen);
  // Reads the language back from the service, so it has to come after SetCurrentLanguage or the
  // label would show the old one.
  ShowLanguage();
  // Without save data the new language still applies on the service, but it is not recorded.
  // MarkDirty follows the assignment so that the change is flagged for saving.
  if (auto* data = PersistentGameData::Instance()) {
    data->selectedLanguage = chosen;
    data->MarkDirty();
  }
}

void GameSettingsController::NextLanguage() { StepLanguage(+1); }
void GameSettingsController::PreviousLanguage() { StepLanguage(-1); }

// --- settings menu -------------------------------------------------------------------------

bool TitleSettingsController::IsOpen() const { return thiscanvas && thiscanvas->ActiveSelf(); }

void TitleSettingsController::OpenMenu() {
  // A second call while the menu is open would push a second back action, and CloseMenu pops just
  // one.
  if (IsOpen()) return;
  if (auto* c = thiscanvas.get()) c->SetActive(true);
  // Once a capsule has been opened, a grown-up in the settings is asked about the daily reminders.
  auto* data = PersistentGameData::Instance();
  if (auto* notifications = NotificationController::Instance(); data && notifications && data->readyForPushNotifications)
    notifications->RequestAuthorization();
  engine::Ref<TitleSettingsController> self(this);
  ScreenKit::PushBackAction(this, [self] {
    if (auto* c = self.get()) c->CloseMenu();
  });
}

// Does nothing when already closed, which keeps the pop matched to the push in OpenMenu.
void TitleSettingsController::CloseMenu() {
  if (!IsOpen()) return;
  thiscanvas->SetActive(false);
  ScreenKit::PopBackAction();
}

// The settings menu stays open underneath, and its back action stays below the one pushed here, so
// closing the game settings returns to it.
void TitleSettingsController::ReportGameSettingsPressed() {
  if (auto* g = gameSettingsCtrl.get()) g->OpenMenu();
}

void TitleSettingsController::ReportPrivacyPolicyPressed() { OpenOutboundLink(OutboundLink::PrivacyPolicy); }
void TitleSettingsController::ReportTermsOfUsePressed() { OpenOutboundLink(OutboundLink::TermsOfUse); }

// Goes straight to the prompt without looking at the count, so feedback can be given from the
// settings even after the stored count has become kNeverAsk.
void TitleSettingsController::TriggerFeedbackLoop() {
  if (auto* r = RatingsCanvas.get()) r->PromptRating();
}

void MiniMenu::ReportSettingsButtonPressed() {
  engine::Ref<MiniMenu> self(this);
  // The work sits in a callback because the age gate decides whether and when it runs. The sound
  // is inside too, so it plays when the settings open and not on the bare tap.
  GuardGrownUpAction("Settings", [self] {
    auto* menu = self.get();
    if (!menu) return;
    PlayButtonSound(menu->gameObject());
    if (auto* settings = menu->titleCtrl.get()) settings->OpenMenu();
  });
}

// --- ratings prompt ------------------------------------------------------------------------

void RatingsPrompts::Start() {
  // The veil and both cards are built active, so they have to be hidden before the count decides
  // whether to ask.
  HideAll();
  int times = engine::PlayerPrefs::GetInt(kTimesOpenedKey, 0);
  // kNeverAsk is a marker and not a count, so it is kept as it is. Otherwise a stored 9 becomes
  // 10, equals kAskAt and brings up the prompt; a stored 3 becomes 4 and nothing shows.
  times = times == kNeverAsk ? kNeverAsk : times + 1;
  engine::PlayerPrefs::SetInt(kTimesOpenedKey, times);
  if (times == kAskAt) PromptRating();
}

// Looks at the question card and not at Prompt, because Prompt is the veil and is also active
// behind the mail form.
bool RatingsPrompts::IsPromptShown() const { return AndroidPrompt && AndroidPrompt->ActiveSelf(); }
bool RatingsPrompts::IsEmailFormShown() const { return EmailForm && EmailForm->ActiveSelf(); }

// Switches off the veil and both cards, so whoever shows a card afterwards must switch the veil on
// again too.
void RatingsPrompts::HideAll() {
  for (auto* panel : {Prompt.get(), AndroidPrompt.get(), EmailForm.get()})
    if (panel) panel->SetActive(false);
}

// Removes our earlier action first, so this component has at most one on the stack. Moving from
// the question to the mail form thus replaces ClosePrompt with CloseEmailCanvas instead of
// stacking them.
void RatingsPrompts::PushBack(void (RatingsPrompts::*aAction)()) {
  PopBack();
  engine::Ref<RatingsPrompts> self(this);
  ScreenKit::PushBackAction(this, [self, aAction] {
    if (auto* r = self.get()) (r->*aAction)();
  });
  backActionPushed = true;
}

// The flag makes this harmless when nothing of ours was pushed, so the closing methods can call it
// without checking. It assumes that our action is the top one when it is set.
void RatingsPrompts::PopBack() {
  if (!backActionPushed) return;
  backActionPushed = false;
  ScreenKit::PopBackAction();
}

// Also switches the mail form off, so the question can be brought up from either state with just
// one card showing.
void RatingsPrompts::PromptRating() {
  if (auto* p = Prompt.get()) p->SetActive(true);
  if (auto* p = AndroidPrompt.get()) p->SetActive(true);
  if (auto* p = EmailForm.get()) p->SetActive(false);
  // The back key is a dismissal, and a dismissal restarts the count like a "no".
  PushBack(&RatingsPrompts::ClosePrompt);
}

// Starts the count over: 10 becomes 0, and the question returns on the tenth entry after that. A
// stored kNeverAsk survives, and a ticked "Don't ask me again" turns any count into it; unticking
// the box later doesn't bring the count back.
void RatingsPrompts::ResetCounter() {
  int times = engine::PlayerPrefs::GetInt(kTimesOpenedKey, 0);
  if (times != kNeverAsk) times = 0;
  if (auto* dontAsk = DontAsk.get(); dontAsk && dontAsk->IsOn()) times = kNeverAsk;
  engine::PlayerPrefs::SetInt(kTimesOpenedKey, times);
  engine::PlayerPrefs::Save();
}

void RatingsPrompts::Yes_Enjoying() {
  HideAll();
  PopBack();
  // Written directly and not through ResetCounter, since a "yes" ends the asking whatever the
  // toggle says. It is saved before the link is opened, as that may take the user out of the app.
  engine::PlayerPrefs::SetInt(kTimesOpenedKey, kNeverAsk);
  engine::PlayerPrefs::Save();
  Tessaro::Analytics::AnalyticsManager::LogEvent("prompted_ratings", Tessaro::Analytics::AnalyticsParameter("answer", "yes"));
  OpenOutboundLink(OutboundLink::StorePage);
}

// A "no" restarts the count at once, so leaving the mail form later, by sending or closing, has no
// need to touch it.
void RatingsPrompts::Not_Enjoying() {
  ResetCounter();
  HideAll();
  // HideAll has just switched off the veil, which is the parent of the form; the form would stay
  // invisible without this.
  if (auto* p = Prompt.get()) p->SetActive(true);
  if (auto* f = EmailForm.get()) f->SetActive(true);
  PushBack(&RatingsPrompts::CloseEmailCanvas);
  Tessaro::Analytics::AnalyticsManager::LogEvent("prompted_ratings", Tessaro::Analytics::AnalyticsParameter("answer", "no"));
}

void RatingsPrompts::SendEmail() {
  // Copied into a local string before the form is hidden; a missing input field gives an empty
  // message.
  const std::string body = EmailBody ? EmailBody->text() : std::string();
  HideAll();
  PopBack();
  OpenOutboundLink(OutboundLink::FeedbackMail, body);
}

void RatingsPrompts::CloseEmailCanvas() {
  HideAll();
  PopBack();
}

// Closing counts as an answer, unlike CloseAllPanels: the toggle is honoured and the count
// restarts before the panels go.
void RatingsPrompts::ClosePrompt() {
  ResetCounter();
  HideAll();
  PopBack();
}

// Takes the panels down without an answer: the stored count is left as it was and the toggle is
// not read.
void RatingsPrompts::CloseAllPanels() {
  HideAll();
  PopBack();
}

// --- cross-promotion -----------------------------------------------------------------------

void VexilCrossPromotionPopup::ShowPopup() {
  // The flag, not the object's active state, tells whether the pop-up is open. It changes together
  // with the push and the pop, so repeated calls leave the back stack alone.
  if (isMenuActive) return;
  gameObject().SetActive(true);
  isMenuActive = true;
  engine::Ref<VexilCrossPromotionPopup> self(this);
  ScreenKit::PushBackAction(this, [self] {
    if (auto* p = self.get()) p->ClosePopup();
  });
}

void VexilCrossPromotionPopup::ClosePopup() {
  if (!isMenuActive) return;
  isMenuActive = false;
  gameObject().SetActive(false);
  ScreenKit::PopBackAction();
}

// Checks the configured package id first, then the finished address. Each failure logs its reason
// and returns an empty string, which OpenLink takes as "open nothing".
std::string VexilCrossPromotionPopup::SisterAppUrl() {
  const AppSettings& s = AppSettings::Get();
  // The package id goes into the address as it stands: only a plain package name may.
  const std::string& id = s.sisterAppPackageId;
  // Accepts 1 to 150 characters with no dot at either end. With the loop below, "com.example.app"
  // passes, while "com.example.app&x=1" fails at the "&", which could otherwise add a parameter to
  // the address.
  bool plain = !id.empty() && id.size() <= 150 && id.front() != '.' && id.back() != '.';
  // The unsigned type is needed: std::isalnum has undefined behaviour for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (unsigned char c : id) plain = plain && (std::isalnum(c) || c == '.' || c == '_');
  if (!plain) {
    engine::Log::Warning("VexilCrossPromotionPopup: the sister app's package id \"" + id + "\" is not a package name; no link is opened.");
    return {};
  }
  // The page must be an https page on the store's own host.
  std::string host = s.storeBaseUrl;
  const std::string scheme = "https://";
  if (host.compare(0, scheme.size(), scheme) == 0) host = host.substr(scheme.size());
  // Cuts off path, query and fragment, so a base made of scheme, host and "/apps?x=1" leaves just
  // the host. With none of the three marks present, find_first_of gives npos and the whole string
  // is kept.
  host = host.substr(0, host.find_first_of("/?#"));
  const std::string url = OutboundLinkUrl(OutboundLink::SisterAppStorePage);
  std::string reason;
  // An empty host is tested first, so the address check is then skipped and the reason stays
  // empty; the log line below says "no store host" in that case.
  if (host.empty() || !IsAllowedMarketingUrl(url, {host}, &reason)) {
    engine::Log::Warning("VexilCrossPromotionPopup: the sister app's page \"" + url + "\" is not opened (" +
                         (reason.empty() ? std::string("no store host") : reason) + ").");
    return {};
  }
  return url;
}

void VexilCrossPromotionPopup::OpenLink() {
  // Closed before the age gate is asked, so the pop-up and its back action are gone whatever the
  // answer is.
  ClosePopup();
  // Captures nothing, because SisterAppUrl is static; the callback works even if the pop-up no
  // longer exists. The address is worked out only once the gate lets the action run.
  GuardGrownUpAction("Sister app", [] {
    const std::string url = SisterAppUrl();
    if (url.empty()) return;
    engine::Log::Info("OPENING LINK");
    engine::Application::OpenURL(url);
  });
}

// --- building ------------------------------------------------------------------------------

VexilCrossPromotionPopup* BuildTitleMenus(engine::GameObject* aHubRoot, std::function<void()> aOpenAccount) {
  const Theme& theme = CurrentTheme();
  // Reused by both MakeMenu calls, the second of which overwrites it. Everything for the game
  // settings card must be added before the settings menu is made, or it lands on the wrong card.
  engine::GameObject* card = nullptr;

  // Game settings.
  engine::GameObject* gameRoot = MakeMenu("Game Settings", 60, {860, 560}, "GameSettings_Title", "Game settings", card);
  auto* game = gameRoot->AddComponent<GameSettingsController>();
  game->thisCanvas.Reset(gameRoot);
  struct SliderRow {
    const char* name;
    const char* symbol;
    const char* textId;
    const char* text;
    float y;
    // Points at the controller's own reference, so the loop can fill musicSlider and uiSlider
    // without a branch for each row.
    engine::Ref<Slider>* slot;
  } rows[] = {{"Music Volume", "♫", "GameSettings_Music", "Music", -90, &game->musicSlider},
              {"Sound Volume", "♪", "GameSettings_Sounds", "Sounds", 20, &game->uiSlider}};
  for (auto& r : rows) {
    Label* label = CreateLabel(card, std::string(r.name) + " Label", std::string(r.symbol) + " " + r.text, theme.bodyFontSize);
    RectOf(&label->gameObject())->Place(Anchor::Center, {-250, r.y}, {260, 70});
    label->color = theme.text;
    BindText(label, r.textId);
    // No listener is attached here; OpenMenu adds it together with the current volume.
    Slider* slider = CreateSlider(card, r.name, 1, 420);
    RectOf(&slider->gameObject())->Place(Anchor::Center, {120, r.y}, {420, 60});
    r.slot->Reset(slider);
  }
  Button* previous = CreateRoundButton(card, "Previous Language", "◀", ButtonStyle::Secondary, 80);
  RectOf(&previous->gameObject())->Place(Anchor::Center, {-220, 150}, {80, 80});
  OnClick(previous, game, &GameSettingsController::PreviousLanguage);
  // Not bound to a text id like the other labels: ShowLanguage writes the language's own name into
  // it, which isn't translated.
  Label* language = CreateLabel(card, "Current Language", "English", theme.buttonFontSize);
  RectOf(&language->gameObject())->Place(Anchor::Center, {0, 150}, {320, 80});
  language->color = theme.text;
  game->currentLanguage.Reset(language);
  Button* next = CreateRoundButton(card, "Next Language", "▶", ButtonStyle::Secondary, 80);
  RectOf(&next->gameObject())->Place(Anchor::Center, {220, 150}, {80, 80});
  OnClick(next, game, &GameSettingsController::NextLanguage);
  OnClick(CloseButton(card, "Close Game Settings"), game, &GameSettingsController::CloseMenu);

  // Ratings prompt: the enjoying question and the feedback form.
  Canvas* ratingsCanvas = ScreenKit::CreateScreen("Ratings", 70);
  engine::GameObject* ratingsRoot = &ratingsCanvas->gameObject();
  // The component sits on the canvas root, which stays active, while showing and hiding happens on
  // the veil below it. Start can therefore run and count the entry with no panel visible.
  auto* ratings = ratingsRoot->AddComponent<RatingsPrompts>();
  Image* ratingsVeil = CreateImage(ratingsRoot, "Ratings Veil", theme.text.WithAlpha(0.5f));
  RectOf(&ratingsVeil->gameObject())->Stretch();
  ratings->Prompt.Reset(&ratingsVeil->gameObject());
  // Both cards are children of the veil, so a card is visible only while the veil is active as
  // well.
  Image* ask = ScreenKit::CreatePanel(&ratingsVeil->gameObject(), "Ratings Prompt", {860, 460});
  ratings->AndroidPrompt.Reset(&ask->gameObject());
  Label* question = CreateTitle(&ask->gameObject(), "Ratings Question", "Are you enjoying Pomzee Movie Maker?");
  RectOf(&question->gameObject())->Place(Anchor::Top, {0, 70}, {760, 140});
  BindText(question, "Ratings_Question");
  OnClick(MenuButton(&ask->gameObject(), {"Ratings Yes", "♥", "Ratings_Yes", "Yes, I love it!", ButtonStyle::Success, {340, 100}}, {-190, 60}),
          ratings, &RatingsPrompts::Yes_Enjoying);
  OnClick(MenuButton(&ask->gameObject(), {"Ratings No", "✎", "Ratings_No", "Not really", ButtonStyle::Secondary, {340, 100}}, {190, 60}),
          ratings, &RatingsPrompts::Not_Enjoying);
  Toggle* dontAsk = CreateToggle(&ask->gameObject(), "Ratings Dont Ask", "Don't ask me again");
  RectOf(&dontAsk->gameObject())->Place(Anchor::Bottom, {0, -40}, {460, 64});
  // The caption is found by its child name. If there is no such child, the binding is skipped and
  // the toggle keeps the words it was created with.
  if (auto* l = dontAsk->gameObject().transform.Find("Label")) BindText(l->gameObject().GetComponent<Label>(), "Ratings_DontAsk");
  ratings->DontAsk.Reset(dontAsk);
  OnClick(CloseButton(&ask->gameObject(), "Ratings Close"), ratings, &RatingsPrompts::ClosePrompt);
  Image* form = ScreenKit::CreatePanel(&ratingsVeil->gameObject(), "Ratings Email", {900, 560});
  ratings->EmailForm.Reset(&form->gameObject());
  Label* formTitle = CreateTitle(&form->gameObject(), "Ratings Email Title", "Tell us how we can make it better!");
  RectOf(&formTitle->gameObject())->Place(Anchor::Top, {0, 60}, {800, 90});
  BindText(formTitle, "Ratings_EmailTitle");
  InputField* body = CreateTextArea(&form->gameObject(), "Ratings Email Body", "Write your message here...", {780, 220});
  RectOf(&body->gameObject())->Place(Anchor::Center, {0, 10}, {780, 220});
  ratings->EmailBody.Reset(body);
  OnClick(MenuButton(&form->gameObject(), {"Ratings Send", "✉", "Ratings_Send", "Send", ButtonStyle::Success, {300, 96}}, {0, 190}),
          ratings, &RatingsPrompts::SendEmail);
  OnClick(CloseButton(&form->gameObject(), "Ratings Email Close"), ratings, &RatingsPrompts::CloseEmailCanvas);

  // Settings menu.
  engine::GameObject* settingsRoot = MakeMenu("Settings", 55, {860, 720}, "Settings_Title", "Settings", card);
  // Made after the game settings and the ratings prompt because it keeps references to both.
  auto* settings = settingsRoot->AddComponent<TitleSettingsController>();
  settings->thiscanvas.Reset(settingsRoot);
  settings->gameSettingsCtrl.Reset(game);
  settings->RatingsCanvas.Reset(ratings);
  const ScreenKit::IconButtonSpec entries[] = {
      {"Settings Game", "⚙", "Settings_GameSettings", "Game settings", ButtonStyle::Primary, {520, 90}},
      {"Settings Feedback", "✉", "Settings_Feedback", "Send us a message", ButtonStyle::Secondary, {520, 90}},
      {"Settings Privacy", "☂", "Settings_PrivacyPolicy", "Privacy Policy", ButtonStyle::Plain, {520, 90}},
      {"Settings Terms", "⚖", "Settings_TermsOfUse", "Terms of Use", ButtonStyle::Plain, {520, 90}},
  };
  // Matched to the entries above by index, so the two lists must keep the same order and length;
  // swapping rows in one alone would make buttons run each other's actions.
  void (TitleSettingsController::*actions[])() = {
      &TitleSettingsController::ReportGameSettingsPressed, &TitleSettingsController::TriggerFeedbackLoop,
      &TitleSettingsController::ReportPrivacyPolicyPressed, &TitleSettingsController::ReportTermsOfUsePressed};
  // Rows are 110 apart and 90 high, which leaves a gap of 20. The four entries land at -170, -60,
  // 50 and 160.
  for (size_t i = 0; i < std::size(entries); ++i)
    OnClick(MenuButton(card, entries[i], {0, -170.0f + 110.0f * static_cast<float>(i)}), settings, actions[i]);
  // The optional entry takes the next free row: -170 + 110 * 4 = 270. Without a callback no button
  // is made, so there is no dead entry.
  if (aOpenAccount) {
    Button* account = MenuButton(card, {"Settings Account", "☺", "Settings_Account", "Account", ButtonStyle::Accent, {520, 90}},
                                 {0, -170.0f + 110.0f * static_cast<float>(std::size(entries))});
    // Added as it stands, with no Ref check, so the caller's function must itself cope with its
    // owner being gone. The parameter has been moved from and must not be used after this.
    account->onClick.AddListener(std::move(aOpenAccount));
  }
  OnClick(CloseButton(card, "Close Settings"), settings, &TitleSettingsController::CloseMenu);

  // The settings button: a gear at the hub's top right.
  auto* mini = aHubRoot->AddComponent<MiniMenu>();
  mini->titleCtrl.Reset(settings);
  Button* gear = CreateRoundButton(aHubRoot, "Settings Button", "⚙", ButtonStyle::Secondary, 96);
  RectOf(&gear->gameObject())->Place(Anchor::TopRight, {-30, 30}, {96, 96});
  OnClick(gear, mini, &MiniMenu::ReportSettingsButtonPressed);

  // Cross-promotion pop-up, opened by its button at the hub's top left.
  Canvas* promoCanvas = ScreenKit::CreateScreen("Cross Promotion", 58);
  engine::GameObject* promoRoot = &promoCanvas->gameObject();
  // Sits on the pop-up's own canvas root, since ShowPopup and ClosePopup switch the component's
  // own object on and off.
  auto* promo = promoRoot->AddComponent<VexilCrossPromotionPopup>();
  Image* promoVeil = CreateImage(promoRoot, "Cross Promotion Veil", theme.text.WithAlpha(0.5f));
  RectOf(&promoVeil->gameObject())->Stretch();
  Image* promoCard = ScreenKit::CreatePanel(promoRoot, "Cross Promotion Card", {820, 460});
  Label* promoTitle = CreateTitle(&promoCard->gameObject(), "Cross Promotion Title", "Try our other app!");
  RectOf(&promoTitle->gameObject())->Place(Anchor::Top, {0, 60}, {740, 80});
  BindText(promoTitle, "CrossPromo_Title");
  Label* promoBody = CreateLabel(&promoCard->gameObject(), "Cross Promotion Body", "More fun from the Pomzee friends is waiting for you.", theme.bodyFontSize);
  RectOf(&promoBody->gameObject())->Place(Anchor::Center, {0, -20}, {700, 120});
  promoBody->color = theme.text;
  BindText(promoBody, "CrossPromo_Body");
  OnClick(MenuButton(&promoCard->gameObject(), {"Cross Promotion Open", "★", "CrossPromo_Open", "Take a look", ButtonStyle::Accent, {380, 100}}, {0, 140}),
          promo, &VexilCrossPromotionPopup::OpenLink);
  OnClick(CloseButton(&promoCard->gameObject(), "Cross Promotion Close"), promo, &VexilCrossPromotionPopup::ClosePopup);
  // Hidden directly and not through ClosePopup, which would return early as isMenuActive starts
  // out false. Flag and object must agree here, or the first ShowPopup would go wrong.
  promoRoot->SetActive(false);
  Button* star = CreateRoundButton(aHubRoot, "Cross Promotion Button", "★", ButtonStyle::Accent, 96);
  RectOf(&star->gameObject())->Place(Anchor::TopLeft, {30, 30}, {96, 96});
  OnClick(star, promo, &VexilCrossPromotionPopup::ShowPopup);
  return promo;
}
