/*
 * Runs the capsule shop. BuildStoreScene creates the controls and gives their references to a
 * StoreController, whose Report methods handle the buttons. The chosen quantity sets the price,
 * and a purchase turns coins into unopened capsules in the shared game data. Update compares price
 * and balance every frame, so a balance changed from elsewhere shows up without an event. Scene
 * changes go through the loading controller.
 */
#include "collection/store_controller.h"

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "collection/coins_counter.h"
#include "collection/collection_art.h"
#include "collection/reward_popup_controller.h"
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/ui_text.h"
#include "core/utilities.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui/ui.h"
#include "localization/menu_translator.h"
#include "online/analytics_manager.h"
#include "playerdata/persistent_game_data.h"
#include "playerdata/watch_ad_button.h"

namespace {
// Without game data the balance counts as 0, so the store shows the coins as short instead of
// failing.
int64_t Coins() {
  auto* data = PersistentGameData::Instance();
  return data ? data->coins.Value() : 0;
}

// Gives null when the audio manager or its database is absent; Play skips a null clip, so the
// store then works silently. The volume is needed only for the call and is not passed on.
engine::AudioClipPtr UiClip(const char* aKey) {
  auto* audio = AudioManager::Instance();
  if (!audio || !audio->cachedDatabase) return nullptr;
  float volume = 1;
  return audio->cachedDatabase->GetFirstClip(aKey, volume);
}
}  // namespace

void StoreController::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { GoToTitleScreen(); });
  // A clip that was already assigned is kept; the database only fills the gaps.
  if (!sfxPurchase) sfxPurchase = UiClip(AppSounds::kPurchase);
  if (!sfxButtonPress) sfxButtonPress = UiClip(AppSounds::kButton);
  RefreshLabels();
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
  Tessaro::Analytics::AnalyticsManager::LogEvent("visited_scene_store");
}

// BuildStoreScene assigns the labels after it has added the component, so this second refresh
// fills any label that was still unset during Awake.
void StoreController::Start() { RefreshLabels(); }

void StoreController::RefreshLabels() {
  if (auto* price = capsulePriceText.get()) price->text = Utilities::GetNumberString(TotalPrice());
  if (auto* quantity = capsuleQuantityText.get()) quantity->text = Utilities::GetNumberString(capsuleButtonQuantity);
}

void StoreController::Play(const engine::AudioClipPtr& aClip) {
  if (auto* audio = AudioManager::Instance(); audio && aClip) audio->PlaySound(aClip, AudioManager::kUiChannel);
}

void StoreController::ReportIncrementCapsuleQuantity() {
  // The balance must pay for one capsule more than now chosen. With 2,500 coins at 1,000 each,
  // going from 1 to 2 needs 2,000 and passes, while going from 2 to 3 needs 3,000 and is refused.
  // The cast comes before the multiplication so that the product is computed in 64 bits.
  if (Coins() < static_cast<int64_t>(CoinsPerCapsulePrice) * (capsuleButtonQuantity + 1)) return;
  capsuleButtonQuantity += 1;
  Play(sfxButtonPress);
  RefreshLabels();
}

void StoreController::ReportDecrementCapsuleQuantity() {
  // The quantity never drops below 1 here, which AttemptCapsulePurchase also demands.
  if (capsuleButtonQuantity <= 1) return;
  capsuleButtonQuantity -= 1;
  Play(sfxButtonPress);
  RefreshLabels();
}

// The chosen quantity stays after a purchase. Buying 2 at 1,000 each from 3,500 coins leaves
// 1,500, so the button turns grey until the child lowers the quantity to 1.
void StoreController::ReportCapsulePurchasePressed() { AttemptCapsulePurchase(capsuleButtonQuantity, TotalPrice()); }

bool StoreController::AttemptCapsulePurchase(int aQuantity, int64_t aPrice) {
  auto* data = PersistentGameData::Instance();
  // A price of 0 passes this check; only negative prices are refused.
  if (aQuantity < 1 || aPrice < 0 || !data) {
    engine::Log::Warning("StoreController.AttemptCapsulePurchase: " + std::to_string(aQuantity) + " capsules for " +
                         std::to_string(aPrice) + " coins is not a purchase.");
    return false;
  }
  // The balance is checked here as well as through the grey button, because this method is public
  // and takes its price from the caller. Both refusals return before anything has changed.
  if (data->coins.Value() < aPrice) {
    engine::Log::Info("attempted to buy " + std::to_string(aQuantity) + " capsules, for the price of " +
                      std::to_string(aPrice) + " coins");
    return false;
  }
  Play(sfxPurchase);
  data->coins.SubtractValue(static_cast<int>(aPrice));
  data->capsulesCount += aQuantity;
  // Saving comes after both changes, so the spent coins and the new capsules go into the same
  // save.
  data->Save();
  engine::Log::Info("bought " + std::to_string(aQuantity) + " capsules, for the price of " + std::to_string(aPrice) + " coins");
  Tessaro::Analytics::AnalyticsManager::LogEvent("ball_earned", Tessaro::Analytics::AnalyticsParameter("balls", aQuantity));
  return true;
}

void StoreController::Update() {
  const int64_t price = TotalPrice();
  const bool affordable = Coins() >= price;
  if (auto* button = capsuleButton.get()) button->interactable = affordable;
  // The face in its colour when the coins pay, grey when they do not.
  if (auto* image = capsuleButtonImage.get()) {
    // The button's own colour is remembered before the first tint. Read any later, it could
    // already be the grey, and the button would never get its colour back.
    if (!buyColor) buyColor = image->color;
    image->color = affordable ? *buyColor : engine::Color::FromBytes(0xB9, 0xB1, 0xC0);
  }
  if (auto* hint = shortOfCoinsText.get()) {
    // The hint should be active exactly when the coins do not pay, so equal values mean it is in
    // the wrong state. SetActive therefore runs only on a change.
    if (hint->gameObject().ActiveSelf() == affordable) hint->gameObject().SetActive(!affordable);
    // Composed anew each frame while coins are short, so it follows both balance and quantity: 400
    // coins against a price of 1,000 gives 600 missing.
    if (!affordable) hint->text = ShortOfCoinsText(price - Coins());
  }
}

std::string StoreController::ShortOfCoinsText(int64_t aMissing) const {
  // Without a translator, or when it has no text for this key, the English pattern below is used.
  std::string pattern = translator ? translator->GetAltText("Store_CoinsShort") : std::string();
  if (pattern.empty()) pattern = "You need {0} more coins.";
  const std::string number = Utilities::GetNumberString(aMissing);
  // The 3 is the length of the placeholder. Only its first occurrence is replaced, and a
  // translation without one is shown unchanged, without the number.
  if (auto at = pattern.find("{0}"); at != std::string::npos) pattern.replace(at, 3, number);
  return pattern;
}

void StoreController::GoTo(const char* aScene) {
  auto* loading = LoadingController::Instance();
  // While a load is running further requests are dropped, so a second tap cannot start another
  // load.
  if (!loading || loading->IsLoading) return;
  loading->StartLoadToScene(aScene);
}

void StoreController::ReportExitButtonPressed() { GoToTitleScreen(); }
void StoreController::GoToTitleScreen() { GoTo(SceneNames::kTitleScreen); }
void StoreController::GoToBlindBox() { GoTo(SceneNames::kOpenBlindBox); }

void BuildStoreScene() {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  auto* controller = engine::GameObject::Create("StoreController")->AddComponent<StoreController>();
  // The button handlers capture this reference and test it at each click, so a click does nothing
  // once it no longer yields a controller.
  engine::Ref<StoreController> self(controller);
  // Taking a member function pointer lets one lambda connect every button that calls the
  // controller.
  auto bind = [self](Button* aButton, void (StoreController::*aAction)()) {
    aButton->onClick.AddListener([self, aAction] {
      if (auto* c = self.get()) (c->*aAction)();
    });
  };

  Canvas* canvas = CreateCanvas("Store Canvas", 0);
  engine::GameObject* root = &canvas->gameObject();
  Image* background = CreateImage(root, "Background", theme.background);
  RectOf(&background->gameObject())->Stretch();
  background->raycastTarget = false;
  Image* stripe = CreateImage(root, "Counter", theme.highlight);
  RectOf(&stripe->gameObject())->Place(Anchor::StretchBottom, {0, 0}, {0, 150});
  stripe->raycastTarget = false;

  Button* exit = CreateRoundButton(root, "Exit", "←", ButtonStyle::Secondary, 88);
  RectOf(&exit->gameObject())->Place(Anchor::TopLeft, {32, 28}, {88, 88});
  bind(exit, &StoreController::ReportExitButtonPressed);
  Label* title = CreateLabel(root, "Title", "Capsule Store", 64);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 30}, {700, 90});
  title->bold = true;
  title->color = theme.accent;
  title->raycastTarget = false;
  BindText(title, "Store_Title");
  engine::GameObject* coins = CreateCoinsPill(root, "Coins");
  RectOf(coins)->Place(Anchor::TopRight, {-32, 36}, {280, 72});

  // The capsule on show, with the promise of what is inside.
  Image* spot = CreateImage(root, "Spotlight", engine::Color::White().WithAlpha(0.7f), 200);
  RectOf(&spot->gameObject())->Place(Anchor::Center, {-300, -60}, {370, 370});
  spot->raycastTarget = false;
  engine::GameObject* capsule = CreateCapsuleArt(root, "Capsule", 300, theme.primary);
  RectOf(capsule)->Place(Anchor::Center, {-300, -60}, {290, 290});
  Label* promise = CreateLabel(root, "Promise", "Every capsule holds 3 surprises!", 34);
  RectOf(&promise->gameObject())->Place(Anchor::Center, {-300, 150}, {520, 60});
  promise->color = theme.text;
  promise->raycastTarget = false;
  BindText(promise, "Store_Promise");

  // The order card: quantity, price, buy.
  Image* card = CreatePanel(root, "OrderCard", {520, 400});
  RectOf(&card->gameObject())->Place(Anchor::Center, {290, -50}, {520, 400});
  engine::GameObject* cardObject = &card->gameObject();
  Label* howMany = CreateLabel(cardObject, "HowMany", "How many?", 36);
  RectOf(&howMany->gameObject())->Place(Anchor::Top, {0, 24}, {480, 56});
  howMany->color = theme.textMuted;
  howMany->raycastTarget = false;
  BindText(howMany, "Store_HowMany");
  Button* minus = CreateRoundButton(cardObject, "Minus", "−", ButtonStyle::Secondary, 92);
  RectOf(&minus->gameObject())->Place(Anchor::Top, {-150, 96}, {92, 92});
  bind(minus, &StoreController::ReportDecrementCapsuleQuantity);
  Button* plus = CreateRoundButton(cardObject, "Plus", "+", ButtonStyle::Secondary, 92);
  RectOf(&plus->gameObject())->Place(Anchor::Top, {150, 96}, {92, 92});
  bind(plus, &StoreController::ReportIncrementCapsuleQuantity);
  Label* quantity = CreateLabel(cardObject, "Quantity", "1", 72);
  RectOf(&quantity->gameObject())->Place(Anchor::Top, {0, 92}, {180, 100});
  quantity->bold = true;
  quantity->color = theme.text;
  quantity->raycastTarget = false;
  engine::GameObject* priceCoin = CreateCoinArt(cardObject, "PriceCoin", 60);
  RectOf(priceCoin)->Place(Anchor::Top, {-100, 206}, {60, 60});
  Label* price = CreateLabel(cardObject, "Price", "1,000", 54);
  RectOf(&price->gameObject())->Place(Anchor::Top, {50, 198}, {220, 76});
  price->bold = true;
  price->color = theme.text;
  price->raycastTarget = false;
  Button* buy = CreateButton(cardObject, "Buy", "Buy", ButtonStyle::Primary, {300, 100});
  RectOf(&buy->gameObject())->Place(Anchor::Bottom, {0, -24}, {300, 100});
  bind(buy, &StoreController::ReportCapsulePurchasePressed);
  if (auto* label = buy->gameObject().transform.Find("Label")) BindText(label->gameObject().GetComponent<Label>(), "Store_Buy");

  // Short of coins: what is missing, and the way to earn more right beside it.
  Label* shortOfCoins = CreateLabel(root, "ShortOfCoins", "", 34);
  RectOf(&shortOfCoins->gameObject())->Place(Anchor::Center, {290, 190}, {560, 50});
  shortOfCoins->bold = true;
  shortOfCoins->color = theme.dangerShade;
  shortOfCoins->raycastTarget = false;
  // Starts hidden; the first Update shows it if the coins do not pay for the chosen quantity.
  shortOfCoins->gameObject().SetActive(false);
  Button* freeCoins = CreateWatchAdButton(root, "FreeCoins");
  RectOf(&freeCoins->gameObject())->Place(Anchor::BottomRight, {-40, -24}, {400, 110});

  Button* open = CreateCapsuleEntryButton(root, "MyCapsules", "My capsules");
  RectOf(&open->gameObject())->Place(Anchor::BottomLeft, {40, -20}, {420, 120});
  bind(open, &StoreController::GoToBlindBox);
  if (auto* label = open->gameObject().transform.Find("Label")) BindText(label->gameObject().GetComponent<Label>(), "Store_MyCapsules");
  // The line that counts the missing coins is composed at run time from its translated pattern.
  auto* translator = root->AddComponent<MenuTranslator>();
  // The key must be the same one that ShortOfCoinsText asks for.
  translator->AddExtraText("Store_CoinsShort");
  controller->translator.Reset(translator);

  // The result is not kept, because the pop-up listens for advert outcomes and opens by itself.
  CreateRewardPopup();

  // Until these are set, RefreshLabels and Update skip the missing elements through their null
  // checks.
  controller->capsuleButton.Reset(buy);
  controller->capsuleButtonImage.Reset(buy->GetComponent<Image>());
  controller->capsulePriceText.Reset(price);
  controller->capsuleQuantityText.Reset(quantity);
  controller->shortOfCoinsText.Reset(shortOfCoins);
}
