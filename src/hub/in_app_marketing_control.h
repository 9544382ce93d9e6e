// The hub's marketing messages: the messages button (with a bouncing hint while messages the player
// has not seen are waiting) and the panel it opens, a row of cards, one per message the operators
// published in the "marketingMessages" title data (online/marketing_messages.h).
//
// UIInAppMarketingControl reads the title data when the hub opens, builds a card per message and
// counts their answers; MarketingMessage is one card: its text in the player's language (English
// when there is none), its picture from the back-end's content storage, and a button that opens a
// web page through the age gate when the message has one and the address is on the app's allow-list
// (AppSettings::marketingLinkHosts). Messages count as seen once their card has loaded.
// A retry (opening the panel after some cards failed) starts a new run: answers of the run before are
// dropped, so a picture that arrives late cannot count twice. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/object.h"
#include "engine/task.h"
#include "online/marketing_messages.h"

namespace engine {
class Texture;
class WebRequest;
}  // namespace engine
namespace engine::ui {
class Button;
class Image;
class Label;
}  // namespace engine::ui

class CameraHubController;
class UIInAppMarketingControl;

class MarketingMessage : public engine::Component {
 public:
  using MessageCommand = std::function<void(const std::string& aValue)>;
  // Pictures bigger than this are refused: a card shows them at about 520 × 290.
  static constexpr int kMaxPictureSide = 2048;
  static constexpr std::int64_t kMaxPictureBytes = 4 << 20;
  static constexpr double kPictureTimeoutSeconds = 10;

  engine::Ref<engine::ui::Image> messageImage;
  engine::Ref<engine::ui::Label> title, body, buttonText;
  engine::Ref<engine::ui::Button> messageButton;
  // The body's height when the card has no button.
  float extendedBodyHeight = 300;
  std::string commandString, valueString;
  MessageCommand command;
  std::function<void()> onInitializeSuccess, onInitializeError;
  engine::Ref<UIInAppMarketingControl> parent;
  const std::string& MessageId() const { return messageId; }
  // The run of the panel the card belongs to.
  int run = 0;

  // Sets the card up from aData and fetches its picture; exactly one of the callbacks follows, later.
  void Initialize(UIInAppMarketingControl* aParent, const MarketingMessageData& aData,
                  std::function<void()> aOnInitializeSuccess, std::function<void()> aOnInitializeError);
  // Reads the button command; false (the button hidden, with a log line) for anything but a "url"
  // with one allowed address.
  bool ParseCommand(const std::string& aCommand);
  void DisableButtonAndExtendBody();
  // Fetches the picture on a task of its own (the panel may be hidden meanwhile); it stops when the
  // card goes.
  void GetTextureDownload(const std::string& aImageId);
  // Asks the age gate, then opens the address (only an allowed one).
  void TryOpenURL(const std::string& aURL);
  void CommandButtonOnClick();
  bool HasButton() const;
  bool PictureShown() const { return pictureShown; }

  void OnDestroy() override;

 private:
  void Report(bool aSucceeded);
  static engine::Task PictureTask(engine::Ref<MarketingMessage> aCard, std::string aImageId);
  void ShowPicture(const std::shared_ptr<engine::Texture>& aTexture, const std::string& aImageId);
  engine::TaskHandle pictureTask;
  // The labels in the current language (again whenever the player changes it); false without any text.
  bool ShowText();
  MarketingMessageData messageData;
  std::string messageId;
  std::shared_ptr<engine::WebRequest> download;
  bool reported = false;
  bool pictureShown = false;
};

class UIInAppMarketingControl : public engine::Component {
 public:
  // The hub's messages button and its hint badge.
  engine::Ref<engine::GameObject> menuButton;
  engine::Ref<engine::GameObject> menuButtonHint;
  // The panel's canvas object, the card it pops in on, the list the cards go in.
  engine::Ref<engine::GameObject> thisCanvas;
  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::GameObject> content;
  engine::Ref<engine::GameObject> loadingScreen;
  // Shown when some messages could not be loaded; opening the panel again retries them.
  engine::Ref<engine::GameObject> errorMessage;
  // Builds one card inside aContent (the card template).
  std::function<MarketingMessage*(engine::GameObject* aContent, const MarketingMessageData& aData)> messagePrefab;
  engine::Event<> OnMenuHide;
  std::optional<MarketingMessagePayload> data;
  std::vector<engine::Ref<MarketingMessage>> messages;
  int messageInitializationAttempts = 0;

  void Initialize();
  void InstantiateMarketingMessages();
  void OnMessageInitialized(MarketingMessage* aMessage);
  void OnMessageFailed(MarketingMessage* aMessage);
  void CheckIfInitializationIsFinished();
  void ShowMenu();
  void HideMenu();

  bool IsMenuShown() const { return menuShown; }
  bool HintShown() const { return hintShown; }
  bool LoadingFinished() const { return loadingFinished; }
  int CurrentRun() const { return run; }

  void Start() override;
  void Update() override;

 private:
  void SetHint(bool aShown);
  // When the title data this run of the app holds has no messages, it is fetched once more (messages
  // may have been published since, or the hub logged in by itself), and Initialize runs again.
  void RefreshTitleDataOnce();
  int run = 0;
  bool menuShown = false;
  bool hintShown = false;
  bool loadingFinished = false;
  bool titleDataRefreshed = false;
  float animation = 0;  // 0 hidden .. 1 shown
};

// Builds the messages button on the hub (aHubRoot, the hub's canvas) and the panel over the hub; the
// panel stops the town's scrolling (aCamera) while it is open.
UIInAppMarketingControl* BuildInAppMarketing(engine::GameObject* aHubRoot, CameraHubController* aCamera,
                                             engine::GameObject* aSlot = nullptr);
