/*
 * Loads the hub's operator-written messages from cached title data and shows them as a row of
 * cards in a pop-in panel. The panel component parses the payload and has one card built per
 * message. Each card fills in its text and fetches its picture on a task, then answers success or
 * failure once through callbacks. The panel counts those answers against a run number, and when
 * all are in it ends the loading state, shows the error line if a card failed and records the
 * loaded ids as viewed in the save. A card's button goes through the address allow-list and the
 * age gate before a page opens. The builders at the end must fill in the component references
 * before loading starts.
 */
#include "hub/in_app_marketing_control.h"

#include <algorithm>
#include <cmath>

#include "core/age_gate.h"
#include "core/app_settings.h"
#include "core/screen_kit.h"
#include "core/ui_text.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/picture.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/theme.h"
#include "engine/web/web_request.h"
#include "hub/camera_hub_controller.h"
#include "localization/localization_manager.h"
#include "online/playfab_manager.h"
#include "playerdata/persistent_game_data.h"

using Tessaro::PlayFab::PlayFabManager;

namespace {

constexpr const char* kCardPrefix = "[Marketing Message] - ";
constexpr const char* kPanelPrefix = "[In App Marketing Controller] - ";
constexpr const char* kTitleDataKey = "marketingMessages";

// Falls back to "en" both when there is no localization manager and when it reports an empty
// abbreviation, so the text lookup gets a usable code either way.
std::string CurrentLanguageCode() {
  if (auto* localization = LocalizationManager::Instance())
    if (!localization->CurrentLanguageAbbreviation().empty()) return localization->CurrentLanguageAbbreviation();
  return "en";
}

}  // namespace

// --- the card ---------------------------------------------------------------------------------

void MarketingMessage::Initialize(UIInAppMarketingControl* aParent, const MarketingMessageData& aData,
                                  std::function<void()> aOnInitializeSuccess, std::function<void()> aOnInitializeError) {
  // The callbacks are stored before the first check, because the failures below report at once,
  // from inside this call.
  parent.Reset(aParent);
  onInitializeSuccess = std::move(aOnInitializeSuccess);
  onInitializeError = std::move(aOnInitializeError);
  // The payload reader leaves out messages without an id; a card made some other way still refuses.
  if (aData.id.empty()) {
    Report(false);
    return;
  }
  messageId = aData.id;
  // A copy is kept because ShowText reads it again on each language change, long after the
  // caller's data may have gone.
  messageData = aData;
  if (!ShowText()) {
    Report(false);
    return;
  }
  if (auto* localization = LocalizationManager::Instance()) {
    // The listener goes through a Ref that is looked up when the language changes, so a card
    // destroyed in the meantime is skipped.
    engine::Ref<MarketingMessage> self(this);
    localization->OnLanguageChange.AddListener(engine::OwnerToken(this), [self](SystemLanguage, const std::string&) {
      if (auto* card = self.get()) card->ShowText();
    });
  }
  // A missing or refused command costs the card only its button; the message still loads and can
  // still count as a success.
  if (aData.messageButtonCommand.empty() || !ParseCommand(aData.messageButtonCommand)) DisableButtonAndExtendBody();
  // The name is joined into a storage path, so it is checked first: "spring" becomes
  // "Marketing/spring.png", while a name that is not plain fails the card before anything is
  // requested.
  if (!IsSafeMarketingImageId(aData.imageId)) {
    engine::Log::Error(std::string(kCardPrefix) + "The picture name of message '" + messageId + "' is not a plain name.");
    Report(false);
    return;
  }
  GetTextureDownload(aData.imageId);
}

// Looks the text up afresh on each call, which lets the language listener reuse it. Labels that
// are not set are skipped; false means the message has no text to show, and Initialize then fails
// the card.
bool MarketingMessage::ShowText() {
  const MarketingText* text = messageData.TextFor(CurrentLanguageCode());
  if (!text) return false;
  if (auto* label = title.get()) label->text = text->title;
  if (auto* label = body.get()) label->text = text->body;
  if (auto* label = buttonText.get()) label->text = text->button;
  return true;
}

bool MarketingMessage::ParseCommand(const std::string& aCommand) {
  MarketingCommand parsed = MarketingCommand::Parse(aCommand);
  // These two fields are filled in even when the command is then refused. The action itself is
  // cleared first and set only at the end, so a refused command leaves nothing for a click to run.
  commandString = parsed.command;
  valueString = parsed.value;
  command = nullptr;
  if (parsed.command != "url") {
    engine::Log::Error("[MarketingMessage] - Unable to parse command: " + aCommand);
    return false;
  }
  // An address cannot hold a space, so a url command is its name and one address.
  if (parsed.words != 2) {
    engine::Log::Error("[MarketingMessage] - Unable to parse command: " + aCommand + " (a url needs one address)");
    return false;
  }
  std::string reason;
  if (!IsAllowedMarketingUrl(parsed.value, AppSettings::Get().marketingLinkHosts, &reason)) {
    engine::Log::Error(std::string(kCardPrefix) + "Message '" + messageId + "' links to an address the app does not open (" +
                       reason + "); its button is hidden.");
    return false;
  }
  engine::Ref<MarketingMessage> self(this);
  // The address is not captured here; CommandButtonOnClick passes in valueString, which was filled
  // from the same parse.
  command = [self](const std::string& aValue) {
    if (auto* card = self.get()) card->TryOpenURL(aValue);
  };
  return true;
}

// Clears the action as well as hiding the button, then gives the body the freed space. With the
// sizes BuildCard sets, the body grows from 120 to 196 units high.
void MarketingMessage::DisableButtonAndExtendBody() {
  command = nullptr;
  if (auto* button = messageButton.get()) button->gameObject().SetActive(false);
  if (auto* label = body.get()) engine::ui::RectOf(&label->gameObject())->SetHeight(extendedBodyHeight);
}

// True only when the button exists, is switched on itself and has an action behind it. It reads
// the button's own active flag, so a closed panel does not change the answer.
bool MarketingMessage::HasButton() const {
  auto* button = messageButton.get();
  return button && button->gameObject().ActiveSelf() && command;
}

void MarketingMessage::GetTextureDownload(const std::string& aImageId) {
  // The task is global rather than run by the card, so it goes on while the panel is switched off.
  // The handle is kept so that OnDestroy can stop it.
  pictureTask = engine::StartGlobalTask(PictureTask(engine::Ref<MarketingMessage>(this), aImageId));
}

// Asks for a download address, fetches the bytes, decodes them and shows the picture; each failure
// reports false and ends the task. It is static and takes its arguments by value because a
// coroutine keeps its own copies of them, while the caller's string and the card itself may be
// gone after a wait.
engine::Task MarketingMessage::PictureTask(engine::Ref<MarketingMessage> aCard, std::string aImageId) {
  struct Answer {
    bool done = false;
    std::string url;
    std::string error;
  };
  // The answer outlives the card when the card goes first (a retry): the callbacks only write here,
  // and the card is looked up again after every wait.
  auto answer = std::make_shared<Answer>();
  PlayFabManager::GetContentDownloadUrl(
      "Marketing/" + aImageId + ".png",
      [answer](const Tessaro::PlayFab::GetContentDownloadUrlResult& aResult) {
        answer->url = aResult.url;
        answer->done = true;
      },
      [answer](const Tessaro::PlayFab::PlayFabError& aError) {
        answer->error = aError.GenerateErrorReport();
        answer->done = true;
      });
  // The condition holds its own share of the answer, so it can be polled whatever happens to the
  // card.
  engine::WaitUntil answered([answer] { return answer->done; });
  co_await answered;
  MarketingMessage* card = aCard.get();
  if (!card) co_return;
  // An answer that succeeds but carries no address is treated as a failure too, and is logged as
  // "no address".
  if (!answer->error.empty() || answer->url.empty()) {
    engine::Log::Error(std::string(kCardPrefix) + "Failed to get texture download URL for image '" + aImageId +
                       "'. Error: " + (answer->error.empty() ? std::string("no address") : answer->error));
    card->Report(false);
    co_return;
  }
  auto request = engine::WebRequest::Get(answer->url, kPictureTimeoutSeconds);
  // The size cap of 4 MiB (4 << 20 = 4,194,304 bytes) is set before sending, so it applies to the
  // transfer itself and not just to the decoding afterwards.
  request->SetMaxBodyBytes(kMaxPictureBytes);
  // The card shares the request so that OnDestroy can abort it. The pointer is still good here, as
  // there has been no wait since it was looked up.
  card->download = request;
  request->Send();
  engine::WaitUntil fetched([request] { return request->isDone(); });
  co_await fetched;
  card = aCard.get();
  if (!card) co_return;
  // HTTP errors and the other failures differ only in their log line; both fail the card.
  if (request->result() == engine::WebRequest::Result::ProtocolError) {
    engine::Log::Error(std::string(kCardPrefix) + "Failed to fetch texture '" + aImageId + "'. HTTP Error: " + request->error());
    card->Report(false);
    co_return;
  }
  if (request->result() != engine::WebRequest::Result::Success) {
    engine::Log::Error(std::string(kCardPrefix) + "Failed to fetch texture '" + aImageId + "'. Network Error: " + request->error());
    card->Report(false);
    co_return;
  }
  // Whatever answered 200 must be a picture of a sensible size (not an error page, not a huge image).
  engine::ImageLimits limits;
  limits.maxWidth = limits.maxHeight = kMaxPictureSide;
  limits.maxFileBytes = static_cast<size_t>(kMaxPictureBytes);
  // Four bytes per pixel at the largest size: 2048 * 2048 * 4 = 16,777,216 bytes, or 16 MiB. The
  // file limit alone would not bound this, since a small compressed file can unpack to a very
  // large picture.
  limits.maxDecodedBytes = static_cast<size_t>(kMaxPictureSide) * kMaxPictureSide * 4;
  const auto& bytes = request->bytes();
  auto texture = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "Marketing/" + aImageId, limits);
  if (!texture) {
    engine::Log::Error(std::string(kCardPrefix) + "Failed to decode texture '" + aImageId + "': it is not a picture the app can show.");
    card->Report(false);
    co_return;
  }
  card->ShowPicture(texture, aImageId);
}

// The last step of a successful load. White replaces the placeholder colour that BuildCard gave
// the image, and success is reported even if the image component is no longer there.
void MarketingMessage::ShowPicture(const std::shared_ptr<engine::Texture>& aTexture, const std::string& aImageId) {
  if (auto* image = messageImage.get()) {
    image->sprite = engine::Sprite::FromTexture(aTexture, 100, aImageId);
    image->color = engine::Color::White();
  }
  pictureShown = true;
  Report(true);
}

void MarketingMessage::TryOpenURL(const std::string& aURL) {
  // Checked again here: the address is opened only as the allow-list stands now.
  std::string reason;
  // The address is cut to 200 characters in the refusal log, so a very long one cannot flood it.
  if (!IsAllowedMarketingUrl(aURL, AppSettings::Get().marketingLinkHosts, &reason)) {
    engine::Log::Error(std::string(kCardPrefix) + "Refused to open " + aURL.substr(0, 200) + ": " + reason + ".");
    return;
  }
  auto* gate = AgeGate::Instance();
  if (!gate) {
    engine::Log::Warning(std::string(kCardPrefix) + "No age gate; the address is not opened.");
    return;
  }
  auto aborted = [] { engine::Log::Info(std::string(kCardPrefix) + "Aported attempt to open URL."); };
  // The gate is given its callbacks before its menu opens. The page opens only from the first
  // callback; the other two outcomes share one handler that just logs.
  gate->PrimeAgeGate([aURL] { engine::Application::OpenURL(aURL); }, aborted, aborted);
  AgeGateController::Menu()->OpenMenu();
  engine::Log::Info(std::string(kCardPrefix) + "Attempting to open URL: " + aURL);
}

void MarketingMessage::CommandButtonOnClick() {
  // The action is empty when the message had no command or its command was refused, and a click
  // then does nothing.
  if (command) command(valueString);
}

// Lets a card answer once. The flag is set before the call, so a second report made from within
// the callback is dropped too. The callback is copied to a local because the failure path asks for
// this card to be destroyed while the callback is still running.
void MarketingMessage::Report(bool aSucceeded) {
  if (reported) return;
  reported = true;
  auto callback = aSucceeded ? onInitializeSuccess : onInitializeError;
  if (callback) callback();
}

void MarketingMessage::OnDestroy() {
  // The download is null until an address has arrived, and a finished request needs no abort,
  // hence both checks.
  pictureTask.Stop();
  if (download && !download->isDone()) download->Abort();
}

// --- the panel --------------------------------------------------------------------------------

void UIInAppMarketingControl::Start() {
  // Loading begins before the canvas is switched off. The cards' picture tasks are global, so they
  // carry on behind the hidden panel.
  Initialize();
  if (auto* canvas = thisCanvas.get()) canvas->SetActive(false);
}

// Starts a load from the title data cache, and is called again for a retry or after fresh title
// data arrives. It either hides the messages button or shows it and builds the cards.
void UIInAppMarketingControl::Initialize() {
  messageInitializationAttempts = 0;
  // Makes cards of earlier loads stale: after a retry the run is 2, and a late answer from a card
  // stamped 1 is ignored by both answer handlers.
  ++run;
  loadingFinished = false;
  auto entry = PlayFabManager::titleDataCache.find(kTitleDataKey);
  // Without the key there is nothing to parse. The button goes and one refetch is requested;
  // loadingFinished stays false, because a later Initialize may still load messages.
  if (entry == PlayFabManager::titleDataCache.end()) {
    data.reset();
    if (auto* button = menuButton.get()) button->SetActive(false);
    SetHint(false);
    RefreshTitleDataOnce();
    return;
  }
  data = MarketingMessagePayload::FromJson(entry->second);
  // Nothing to show (an unreadable value, or no message that can be shown): no button either.
  if (!data || data->messages.empty()) {
    if (!data) engine::Log::Error(std::string(kPanelPrefix) + "The marketing messages could not be read; the hub goes on without them.");
    if (auto* button = menuButton.get()) button->SetActive(false);
    SetHint(false);
    // Cards left from an earlier load are removed as well. The loop runs over a copy of the child
    // list, so destroying objects cannot upset the iteration.
    messages.clear();
    if (auto* list = content.get())
      for (auto* child : std::vector<engine::Transform*>(list->transform.children())) engine::Destroy(&child->gameObject());
    loadingFinished = true;
    return;
  }
  if (auto* button = menuButton.get()) button->SetActive(true);
  InstantiateMarketingMessages();
  auto* save = PersistentGameData::Instance();
  // One message whose id is not in the viewed list is enough for the hint. Without save data every
  // message counts as unseen.
  bool unseen = false;
  for (const auto& message : data->messages)
    if (!save || std::find(save->viewedMarketingMessages.begin(), save->viewedMarketingMessages.end(), message.id) ==
                     save->viewedMarketingMessages.end())
      unseen = true;
  // A retry from the open panel does not hint at what the player is looking at.
  if (unseen && !menuShown) SetHint(true);
}

// Fetches now if logged in, otherwise at login. The flag is set when the fetch starts, so a failed
// fetch is not repeated, and Initialize runs again only if the key has arrived, which keeps the
// two methods from calling each other endlessly.
void UIInAppMarketingControl::RefreshTitleDataOnce() {
  if (titleDataRefreshed) return;
  engine::Ref<UIInAppMarketingControl> self(this);
  auto fetch = [self] {
    auto* control = self.get();
    // Checked again because the login event may come much later, or more than once, after the
    // panel has gone or the fetch has been made.
    if (!control || control->titleDataRefreshed) return;
    control->titleDataRefreshed = true;
    PlayFabManager::GetTitleData(
        [self](const auto&) {
          auto* c = self.get();
          if (c && PlayFabManager::titleDataCache.count(kTitleDataKey)) c->Initialize();
        },
        [](const auto&) {});
  };
  if (PlayFabManager::IsLoggedIn()) fetch();
  else PlayFabManager::OnPlayFabLogin().AddListener(engine::OwnerToken(this), [fetch](const auto&) { fetch(); });
}

// Rebuilds the whole row, including cards that loaded well in the run before. It needs data,
// messagePrefab and content to be set; without them it stops after the clearing.
void UIInAppMarketingControl::InstantiateMarketingMessages() {
  for (auto& card : messages)
    if (auto* c = card.get()) engine::Destroy(&c->gameObject());
  messages.clear();
  // The messages list holds only cards that have loaded, so the children are cleared too, which
  // catches cards still waiting for their picture.
  if (auto* list = content.get())
    for (auto* child : std::vector<engine::Transform*>(list->transform.children())) engine::Destroy(&child->gameObject());
  if (auto* loading = loadingScreen.get()) loading->SetActive(true);
  if (auto* error = errorMessage.get()) error->SetActive(false);
  if (!data || !messagePrefab || !content.get()) return;
  const int thisRun = run;
  engine::Ref<UIInAppMarketingControl> self(this);
  for (const auto& message : data->messages) {
    MarketingMessage* card = messagePrefab(content.get(), message);
    if (!card) continue;
    // Stamped before Initialize, because a card can fail inside that call and its answer would
    // otherwise be dropped as belonging to another run.
    card->run = thisRun;
    engine::Ref<MarketingMessage> cardRef(card);
    card->Initialize(
        this, message,
        [self, cardRef] {
          if (auto* c = self.get(); c && cardRef.get()) c->OnMessageInitialized(cardRef.get());
        },
        [self, cardRef] {
          if (auto* c = self.get(); c && cardRef.get()) c->OnMessageFailed(cardRef.get());
        });
  }
  // An empty list has no card to answer: the loading is over at once.
  if (data->messages.empty()) CheckIfInitializationIsFinished();
}

// Only here does a card enter the messages list, so the list's size is the number of cards that
// loaded in this run.
void UIInAppMarketingControl::OnMessageInitialized(MarketingMessage* aMessage) {
  if (!aMessage || aMessage->run != run) return;
  ++messageInitializationAttempts;
  messages.emplace_back(aMessage);
  engine::Log::Info(std::string(kPanelPrefix) + "Message '" + aMessage->MessageId() + "' initialized successfully.");
  CheckIfInitializationIsFinished();
}

// A failed card counts as an attempt but never enters the list; that gap is what later turns the
// error line on.
void UIInAppMarketingControl::OnMessageFailed(MarketingMessage* aMessage) {
  if (!aMessage || aMessage->run != run) return;
  ++messageInitializationAttempts;
  engine::Log::Error(std::string(kPanelPrefix) + "Message '" + aMessage->MessageId() + "' failed to initialize.");
  engine::Destroy(&aMessage->gameObject());
  CheckIfInitializationIsFinished();
}

// Runs after each answer and returns until all are in. With three messages, of which two load and
// one fails, attempts reach 3 while the list holds 2, so loading ends and the error line shows.
void UIInAppMarketingControl::CheckIfInitializationIsFinished() {
  const int expected = data ? static_cast<int>(data->messages.size()) : 0;
  if (messageInitializationAttempts < expected) return;
  engine::Log::Info(std::string(kPanelPrefix) + "Loading finished.");
  loadingFinished = true;
  if (auto* loading = loadingScreen.get()) loading->SetActive(false);
  if (auto* error = errorMessage.get()) error->SetActive(static_cast<int>(messages.size()) < expected);
  auto* save = PersistentGameData::Instance();
  if (!save) return;
  bool added = false;
  // Only loaded cards are marked as viewed, so a failed message can raise the hint again. This
  // does not depend on the panel having been opened, and a hint already showing stays until
  // ShowMenu clears it. The save is marked dirty only if an id was added.
  for (auto& card : messages) {
    auto* c = card.get();
    if (!c) continue;
    auto& viewed = save->viewedMarketingMessages;
    if (std::find(viewed.begin(), viewed.end(), c->MessageId()) == viewed.end()) {
      viewed.push_back(c->MessageId());
      added = true;
    }
  }
  if (added) save->MarkDirty();
}

void UIInAppMarketingControl::ShowMenu() {
  if (menuShown) return;
  // The canvas object also carries this component, so it must be active before Update can run the
  // opening animation.
  if (auto* canvas = thisCanvas.get()) canvas->SetActive(true);
  // The visible error line doubles as the retry flag: opening the panel while it is on starts a
  // full new load.
  if (auto* error = errorMessage.get(); error && error->ActiveSelf()) {
    error->SetActive(false);
    Initialize();
  }
  menuShown = true;
  // Must come after the retry above, because Initialize runs while menuShown is still false and
  // may switch the hint on.
  SetHint(false);
  engine::Ref<UIInAppMarketingControl> self(this);
  // Each push is matched by the pop in HideMenu; the menuShown checks at the top of both methods
  // keep the two in step.
  ScreenKit::PushBackAction(this, [self] {
    if (auto* c = self.get()) c->HideMenu();
  });
}

void UIInAppMarketingControl::HideMenu() {
  if (!menuShown) return;
  // Only the state changes here. The canvas stays on so that Update can play the closing
  // animation, and Update then switches it off.
  menuShown = false;
  OnMenuHide.Invoke();
  ScreenKit::PopBackAction();
}

void UIInAppMarketingControl::SetHint(bool aShown) {
  hintShown = aShown;
  if (auto* hint = menuButtonHint.get()) hint->SetActive(aShown);
}

void UIInAppMarketingControl::Update() {
  // Unscaled time keeps the panel moving even when game time is slowed or stopped.
  const float dt = engine::Time::UnscaledDeltaTime();
  // The panel pops in (grows from 90% while it fades in) and shrinks away; the canvas goes off once hidden.
  const float target = menuShown ? 1.0f : 0.0f;
  // Comparing floats exactly works because the steps are clamped, so the value lands on exactly 0
  // or 1.
  if (animation != target) {
    // Opening takes 0.2 s and closing 0.15 s. A frame of 0.05 s therefore moves the value by 0.25
    // on the way in and by about 0.33 on the way out.
    animation = menuShown ? std::min(1.0f, animation + dt / 0.2f) : std::max(0.0f, animation - dt / 0.15f);
    if (auto* canvas = thisCanvas.get()) {
      if (auto* group = canvas->GetComponent<engine::ui::CanvasGroup>()) {
        group->alpha = animation;
        // Turned off as soon as closing begins, so the fading panel takes no more presses.
        group->interactable = menuShown;
      }
      if (!menuShown && animation == 0) canvas->SetActive(false);
    }
    if (auto* card = panel.get()) {
      // Eases out, fast at first and slow at the end: at 0.5 the eased value is 1 - 0.25 = 0.75,
      // which gives a scale of 0.975.
      const float eased = 1 - (1 - animation) * (1 - animation);
      const float scale = 0.9f + 0.1f * eased;
      card->transform.localScale = {scale, scale, 1};
    }
  }
}

// --- building -----------------------------------------------------------------------------------

namespace {

using namespace engine::ui;

// The hint badge bounces gently while it is shown (the panel's own object sleeps while it is hidden).
class HintBounce : public engine::Component {
 public:
  void Update() override {
    // The phase runs from 0 to 1 about 2.2 times a second. Half a sine wave over that range starts
    // and ends at size 1 and peaks at 1.18 in the middle, so the wrap causes no jump.
    phase = std::fmod(phase + engine::Time::UnscaledDeltaTime() * 2.2f, 1.0f);
    const float bounce = 1 + 0.18f * std::abs(std::sin(phase * 3.14159265f));
    gameObject().transform.localScale = {bounce, bounce, 1};
  }

 private:
  float phase = 0;
};

// The default card template. It creates the parts and stores them in the component but loads
// nothing; the panel calls Initialize afterwards, which fills the empty labels and hides the
// button if it has no use.
MarketingMessage* BuildCard(engine::GameObject* aContent, const MarketingMessageData& aData) {
  const Theme& theme = CurrentTheme();
  Image* card = CreateImage(aContent, "Marketing Card " + aData.id, theme.fieldBackground, 28);
  card->outlineWidth = 4;
  card->outlineColor = theme.fieldOutline;
  RectOf(&card->gameObject())->sizeDelta = {360, 470};
  // The width is repeated as a layout preference so that the row's layout group keeps it when it
  // arranges the cards.
  card->gameObject().AddComponent<LayoutElement>()->preferredWidth = 360;
  auto* message = card->gameObject().AddComponent<MarketingMessage>();
  engine::GameObject* root = &card->gameObject();
  // The picture waits in a soft colour until it arrives.
  Image* picture = CreateImage(root, "Message Image", theme.highlight, 20);
  RectOf(&picture->gameObject())->Place(Anchor::Top, {0, 14}, {332, 185});
  picture->keepAspect = true;
  picture->raycastTarget = false;
  message->messageImage.Reset(picture);
  Label* title = CreateLabel(root, "Message Title", "", 32);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 206}, {336, 46});
  title->bold = true;
  title->color = theme.text;
  title->bestFit = true;
  title->raycastTarget = false;
  message->title.Reset(title);
  Label* body = CreateLabel(root, "Message Body", "", 24);
  RectOf(&body->gameObject())->Place(Anchor::Top, {0, 256}, {330, 120});
  body->color = theme.textMuted;
  body->bestFit = true;
  body->minFontSize = 16;
  body->alignment = TextAlign::Top;
  body->raycastTarget = false;
  message->body.Reset(body);
  // The body starts 256 units down, so without a button it may reach 256 + 196 = 452, still inside
  // the card's 470. With a button it ends at 376, just above the button's top edge at 382.
  message->extendedBodyHeight = 196;
  Button* button = CreateButton(root, "Message Button", "", ButtonStyle::Accent, {280, 72});
  RectOf(&button->gameObject())->Place(Anchor::Bottom, {0, -16}, {280, 72});
  message->messageButton.Reset(button);
  message->buttonText.Reset(ScreenKit::LabelOf(button));
  engine::Ref<MarketingMessage> self(message);
  button->onClick.AddListener([self] {
    if (auto* m = self.get()) m->CommandButtonOnClick();
  });
  return message;
}

}  // namespace

// Builds the hidden panel, then the button that opens it, and links both to the town's scrolling.
// The references and the card template are all set here, before the component's Start uses them.
UIInAppMarketingControl* BuildInAppMarketing(engine::GameObject* aHubRoot, CameraHubController* aCamera, engine::GameObject* aSlot) {
  const Theme& theme = CurrentTheme();
  // The panel over the hub, below the update-required and unfinished-movie panels.
  Canvas* canvas = ScreenKit::CreateScreen("Marketing Canvas", 40);
  engine::GameObject* root = &canvas->gameObject();
  auto* control = root->AddComponent<UIInAppMarketingControl>();
  control->thisCanvas.Reset(root);
  Image* veil = CreateImage(root, "Marketing Veil", theme.text.WithAlpha(0.5f));
  RectOf(&veil->gameObject())->Stretch();
  Image* card = ScreenKit::CreatePanel(root, "Marketing Panel", {1180, 660});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {1180, 660});
  control->panel.Reset(&card->gameObject());
  Label* heading = CreateTitle(&card->gameObject(), "Marketing Title", "News");
  RectOf(&heading->gameObject())->Place(Anchor::Top, {0, 18}, {800, 70});
  BindText(heading, "Marketing_Title");
  Button* close = CreateRoundButton(&card->gameObject(), "Close Marketing", "✖", ButtonStyle::Danger, 76);
  RectOf(&close->gameObject())->Place(Anchor::TopRight, {-18, 18}, {76, 76});
  engine::Ref<UIInAppMarketingControl> self(control);
  close->onClick.AddListener([self] {
    if (auto* c = self.get()) c->HideMenu();
  });
  ScrollRect* list = CreateScrollView(&card->gameObject(), "Marketing Messages", {1130, 520}, false);
  RectOf(&list->gameObject())->Place(Anchor::Bottom, {0, -24}, {1130, 520});
  list->movementType = MovementType::Clamped;
  if (auto* row = list->content->gameObject().GetComponent<LayoutGroup>()) {
    row->spacing = 16;
    row->padding = {12, 12, 12, 12};
  }
  control->content.Reset(&list->content->gameObject());
  Label* loading = CreateLabel(&card->gameObject(), "Marketing Loading", "Loading news...", 34);
  RectOf(&loading->gameObject())->Place(Anchor::Center, {0, 40}, {800, 80});
  loading->color = theme.textMuted;
  loading->raycastTarget = false;
  BindText(loading, "Marketing_Loading");
  control->loadingScreen.Reset(&loading->gameObject());
  Label* error = CreateLabel(&card->gameObject(), "Marketing Error", "Some news couldn't load. Try again later!", 26);
  RectOf(&error->gameObject())->Place(Anchor::Top, {0, 86}, {1000, 34});
  error->color = theme.danger;
  error->raycastTarget = false;
  BindText(error, "Marketing_Error");
  // Must start off, since ShowMenu takes an active error line as a request to load again.
  error->gameObject().SetActive(false);
  control->errorMessage.Reset(&error->gameObject());
  control->messagePrefab = BuildCard;

  // The messages button fills the hub's slot for it (a round picture button in the top row), with its
  // hint badge; without a slot it goes at the top left.
  Button* button = ScreenKit::CreateIconButton(aSlot ? aSlot : aHubRoot, {"Messages", "✉", "", "", ButtonStyle::Secondary, {96, 96}});
  if (aSlot)
    RectOf(&button->gameObject())->Stretch();
  else
    RectOf(&button->gameObject())->Place(Anchor::TopLeft, {146, 30}, {96, 96});
  Image* hint = CreateImage(&button->gameObject(), "Messages Hint", theme.danger, 24);
  RectOf(&hint->gameObject())->Place(Anchor::TopRight, {14, -14}, {48, 48});
  hint->raycastTarget = false;
  // The bounce sits on the badge itself, because the panel's component gets no updates while its
  // canvas is off.
  hint->gameObject().AddComponent<HintBounce>();
  Label* mark = CreateLabel(&hint->gameObject(), "Hint Mark", "!", 34);
  RectOf(&mark->gameObject())->Stretch();
  mark->bold = true;
  mark->color = theme.textOnColor;
  mark->raycastTarget = false;
  hint->gameObject().SetActive(false);
  control->menuButton.Reset(&button->gameObject());
  control->menuButtonHint.Reset(&hint->gameObject());
  engine::Ref<CameraHubController> camera(aCamera);
  // Opening the panel stops the town's scrolling; closing it lets the town scroll again.
  button->onClick.AddListener([self, camera] {
    auto* c = self.get();
    if (!c) return;
    c->ShowMenu();
    if (auto* rig = camera.get()) rig->isScrollEnabled = false;
  });
  // Scrolling comes back as soon as HideMenu fires its event, while the panel is still fading out.
  control->OnMenuHide.AddListener(engine::OwnerToken(control), [camera] {
    if (auto* rig = camera.get()) rig->isScrollEnabled = true;
  });
  return control;
}
