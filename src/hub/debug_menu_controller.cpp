/*
 * Builds the developer overlay in code and then runs it. CreateDebugMenu lays out one canvas with
 * a toggle button, a menu panel, an advert status panel and a log panel, then adds the menu
 * component to the root and hands it references to what it must fill or hide. A button press
 * reaches that component through its singleton instance and from there changes the server clock
 * offset, the save data, the adverts or the scene. Text flows the other way: login, coin and
 * advert events, plus the update of each frame, write the labels. References and service instances
 * are tested before use, so an absent one leaves its part idle.
 */
#include "hub/debug_menu_controller.h"

#ifdef POMZEE_DEBUG_CHEATS

#include <chrono>

#include "core/app_scenes.h"
#include "core/date_time.h"
#include "core/debug_logger.h"
#include "core/scene_names.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "online/analytics_manager.h"
#include "online/playfab_manager.h"
#include "playerdata/iron_source_controller.h"
#include "playerdata/persistent_game_data.h"

namespace {
using namespace engine::ui;
using Tessaro::PlayFab::PlayFabManager;

// Above everything the app shows, toasts included.
constexpr int kDebugOrder = 32000;

std::string Bool(bool aValue) { return aValue ? "True" : "False"; }

Label* InfoLabel(engine::GameObject* aParent, const char* aName) {
  Label* label = CreateLabel(aParent, aName, "", 22);
  label->alignment = TextAlign::Left;
  label->color = engine::Color::White();
  // These labels only show text, so they must not take the touches meant for what lies under them.
  label->raycastTarget = false;
  auto* layout = label->gameObject().AddComponent<LayoutElement>();
  // The vertical layout group of the menu panel reads this height; the grid of buttons below
  // starts after five such rows.
  layout->preferredHeight = 30;
  return label;
}

// The buttons stand in two columns, in the order they are made.
template <typename F>
Button* DebugButton(engine::GameObject* aParent, int& aIndex, const std::string& aName, F aAction) {
  Button* b = CreateButton(aParent, "Debug " + aName, aName, ButtonStyle::Secondary, {250, 40});
  // The running index alone decides the cell, left to right and then down. Index 5 gives column 1
  // and row 2, so the button stands at x 260, y 92; the steps of 260 and 46 leave gaps of 10 and 6
  // around a 250 by 40 button.
  const int column = aIndex % 2, row = aIndex / 2;
  ++aIndex;
  RectOf(&b->gameObject())->Place(Anchor::TopLeft, {column * 260.0f, row * 46.0f}, {250, 40});
  // The menu is looked up at the moment of the click, because the buttons are made before the
  // component exists. With no instance the click does nothing.
  b->onClick.AddListener([aAction] {
    if (auto* menu = DebugMenuController::Instance()) aAction(*menu);
  });
  return b;
}
}  // namespace

// ---- DebugMenuController ----

void DebugMenuController::Awake() {
  InitializeSingleton(true, nullptr);
  // A second copy stops here, so only the surviving instance listens for logins and writes the
  // labels.
  if (Instance() != this) return;
  engine::Ref<DebugMenuController> self(this);
  PlayFabManager::OnPlayFabLogin().AddListener(engine::OwnerToken(this), [self](const services::backend::LoginResultBase& aResult) {
    if (auto* m = self.get()) m->OnPlayFabLogin(aResult);
  });
  if (IronSourceController::Instance())
    if (auto* label = testAdsText.get()) label->SetText("Add test device to use test ads.");
  // Gives the label a first value; until the save data exists it reads "Coins: 0". Update
  // subscribes to the real balance later.
  RefreshCoins();
}

void DebugMenuController::RefreshCoins() {
  auto* data = PersistentGameData::Instance();
  if (auto* label = coinText.get()) label->SetText("Coins: " + std::to_string(data ? data->Coins().Value() : 0));
}

void DebugMenuController::Update() {
  // The save data comes with each scene's service objects; its coins are heard once it is there.
  if (!coinsHooked)
    if (auto* data = PersistentGameData::Instance()) {
      // Set together with the subscription, so it happens once; without the flag each frame would
      // add another listener.
      coinsHooked = true;
      data->Coins().OnValueChanged.AddListener(engine::OwnerToken(this), [this] { RefreshCoins(); });
      // The event only reports later changes, so the balance already in the save has to be read
      // here.
      RefreshCoins();
    }
  if (auto* label = serverTimeText.get())
    label->SetText("Server Time: " + FormatDateTime(ToDateTime(PlayFabManager::ServerTime())));
  // Logs only on the frame in which the button goes down, not while it is held. An empty hit list
  // skips the first line, while the selected object is reported either way, as "none" if there is
  // none.
  if (logPointerRaycast && engine::Input::GetMouseButtonDown(0)) {
    auto hits = EventSystem::RaycastAll(engine::Input::MousePosition());
    if (!hits.empty() && hits.front().gameObject) engine::Log::Info("First Raycast Target: " + hits.front().gameObject->name);
    engine::GameObject* selected = EventSystem::CurrentSelectedGameObject();
    engine::Log::Info(std::string("Selected: ") + (selected ? selected->name : "none"));
  }
}

void DebugMenuController::OnPlayFabLogin(const services::backend::LoginResultBase& aResult) {
  const auto& user = PlayFabManager::CurrentUser();
  // The user's own ID wins, and the one in the login result stands in while that is empty. A
  // missing username leaves just the brackets: with ID A1 the text is "User: (A1)".
  if (auto* label = playFabIdText.get())
    label->SetText("User: " + user.Username().value_or("") + "(" + (user.ID().empty() ? aResult.playFabId : user.ID()) + ")");
  // Stays as it is when the title is neither the development nor the live one, so an unexpected
  // setup shows on screen.
  std::string env = "Env: UNKNOWN!";
  if (PlayFabManager::IsDevEnvironment())
    env = "Env: DEV (" + PlayFabManager::DEV_TITLE_ID + ")";
  else if (PlayFabManager::IsLiveEnvironment())
    env = "Env: LIVE (" + PlayFabManager::LIVE_TITLE_ID + ")";
  if (auto* label = playFabEnvText.get()) label->SetText(env);
}

void DebugMenuController::ToggleDebugMenu() {
  if (auto* p = debugMenuPanel.get()) p->SetActive(!p->ActiveSelf());
}

void DebugMenuController::ToggleDebugLog() {
  if (auto* p = loggerPanel.get()) p->SetActive(!p->ActiveSelf());
}

void DebugMenuController::ToggleDebugLogRaycast() {
  // Flips the flag even while the log panel is hidden; the new state then counts when the panel is
  // next shown.
  if (auto* g = loggerGroup.get()) g->blocksRaycasts = !g->blocksRaycasts;
}

void DebugMenuController::DisableDebugUI() {
  // The toggle button is inside the overlay and goes with it, and CreateDebugMenu returns early
  // while this instance lives, so neither brings the overlay back.
  if (auto* o = debugOverlay.get()) o->SetActive(false);
}

void DebugMenuController::GoToScene(const std::string& aScene) {
  // An unknown name is logged and the current scene stays, instead of a load being tried.
  if (!engine::SceneManager::HasScene(aScene)) {
    engine::Log::Warning("DebugMenuController.GoToScene: there is no scene " + aScene + ".");
    return;
  }
  engine::SceneManager::LoadScene(aScene);
}

void DebugMenuController::LogDebugEvent() { Tessaro::Analytics::AnalyticsManager::LogEvent("test_event"); }

void DebugMenuController::LoadRewardAd() {}

void DebugMenuController::WatchRewardAd() {
  if (auto* ads = IronSourceController::Instance()) ads->WatchFreeCoinsAd();
}

void DebugMenuController::SimulateAdWatch() {
  if (auto* ads = IronSourceController::Instance()) ads->SimulateAdWatch();
}

void DebugMenuController::LoadInterstitial() {
  if (auto* ads = IronSourceController::Instance()) ads->DebugCreateAndLoadInterstitial();
}

void DebugMenuController::WatchInterstitial() {
  if (auto* ads = IronSourceController::Instance()) ads->WatchMovieInterstitial();
}

// Presses add up: three of +1h and one of -1h leave the offset two hours ahead of where it began.
void DebugMenuController::IncreaseServerTime() { PlayFabManager::serverTimeOffset += std::chrono::hours(1); }

void DebugMenuController::DecreaseServerTime() { PlayFabManager::serverTimeOffset -= std::chrono::hours(1); }

void DebugMenuController::DecreaseDailyResetTime() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  // Relative to the stored time, so each press goes one more day back; ResetDailyResetTimestamp
  // instead sets a fixed value and gives the same result however often it is pressed.
  data->dailyResetTimestamp -= std::chrono::days(1);
  data->MarkDirty();
}

void DebugMenuController::ResetDailyResetTimestamp() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  data->dailyResetTimestamp = EarliestDateTime();
  data->MarkDirty();
}

void DebugMenuController::ManualForceSave() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  // Runs from the "Clear Consent" button. Nothing but this flag changes, and the dirty mark is
  // what reports the change to the save.
  data->userConsented = false;
  data->MarkDirty();
}

// ---- DebugAdsMenuController ----

void DebugAdsMenuController::OnEnable() {
  auto* ads = IronSourceController::Instance();
  if (ads) {
    // Remembers which service the listeners were added to, so that OnDisable can tell whether
    // their events still exist.
    heard.Reset(ads);
    engine::Ref<DebugAdsMenuController> self(this);
    // All six events lead to the same Refresh, which reads the current state afresh, so their
    // order does not matter. Each event is kept with its listener id, since removal needs both.
    for (engine::Event<>* e : {&ads->OnRewardedAdRequested, &ads->OnRewardedAdLoaded, &ads->OnRewardedAdFailedToLoad,
                               &ads->OnInterstitialRequested, &ads->OnInterstitialLoaded, &ads->OnInterstitialFailedToLoad})
      listening.emplace_back(e, e->AddListener(engine::OwnerToken(this), [self] {
        if (auto* m = self.get()) m->Refresh();
      }));
  }
  // Runs with or without the service, so the labels are filled before the first event; without it
  // both read "Available: False".
  Refresh();
}

void DebugAdsMenuController::OnDisable() {
  // The events belong to the advert service: only while it lives are they there to leave.
  if (heard)
    for (auto& [event, id] : listening) event->RemoveListener(id);
  // Cleared even when the service is gone: ids left over would be removed from dead events after
  // the next OnEnable.
  listening.clear();
  heard.Reset(nullptr);
}

void DebugAdsMenuController::Refresh() {
  auto* ads = IronSourceController::Instance();
  if (auto* l = freeCoinsAdStatus.get()) l->SetText("Available: " + Bool(ads && ads->freeCoinsRewardedAdAvalible()));
  if (auto* l = movieAdStatus.get()) l->SetText("Available: " + Bool(ads && ads->movieInterstitualAdAvalible()));
}

void DebugAdsMenuController::ToggleMenu() {
  if (auto* p = panel.get()) p->SetActive(!p->ActiveSelf());
}

// ---- the overlay ----

void CreateDebugMenu() {
  // The function is registered as a service factory and may be called again, so an existing menu
  // must not get a second overlay.
  if (DebugMenuController::Instance()) return;
  engine::ConstructionScope scope;
  auto* root = engine::GameObject::Create("DebugMenu");
  Canvas* canvas = CreateCanvas("Debug Canvas", kDebugOrder, root);
  engine::GameObject* overlay = &canvas->gameObject();
  // The one control always shown: a small corner button that opens the menu.
  Button* toggle = CreateButton(overlay, "Debug Toggle", "DBG", ButtonStyle::Plain, {70, 36});
  // Positive y runs downwards, so -4 lifts the button 4 off the bottom edge.
  RectOf(&toggle->gameObject())->Place(Anchor::BottomLeft, {4, -4}, {70, 36});

  Image* panel = CreateImage(overlay, "Debug Menu Panel", engine::Color{0, 0, 0, 0.8f}, 10);
  RectOf(&panel->gameObject())->Place(Anchor::TopLeft, {8, 8}, {540, 700});
  auto* column = panel->gameObject().AddComponent<LayoutGroup>();
  column->axis = LayoutAxis::Vertical;
  column->spacing = 4;
  column->padding = {10, 10, 10, 10};
  column->expandChildren = false;
  engine::GameObject* p = &panel->gameObject();
  Label* id = InfoLabel(p, "Debug User");
  Label* env = InfoLabel(p, "Debug Env");
  Label* coins = InfoLabel(p, "Debug Coins");
  Label* time = InfoLabel(p, "Debug Server Time");
  Label* testAds = InfoLabel(p, "Debug Test Ads");

  // The buttons in a grid of two columns.
  auto* grid = engine::GameObject::Create("Debug Buttons", p);
  // The 520 is the panel's 540 less its padding of 10 on either side. The 20 buttons fill ten
  // rows, the last ending at 9 × 46 + 40 = 454 of the 480, which leaves no room for another full
  // row.
  RectOf(grid)->SetSize({520, 480});
  auto* gridElement = grid->AddComponent<LayoutElement>();
  gridElement->preferredWidth = 520;
  gridElement->preferredHeight = 480;
  using M = DebugMenuController;
  // Shared by every button below, so inserting one shifts all that follow by a cell.
  int n = 0;
  DebugButton(grid, n, "Log", [](M& m) { m.ToggleDebugLog(); });
  DebugButton(grid, n, "Log Raycast", [](M& m) { m.ToggleDebugLogRaycast(); });
  DebugButton(grid, n, "Test Event", [](M& m) { m.LogDebugEvent(); });
  DebugButton(grid, n, "Load Reward Ad", [](M& m) { m.LoadRewardAd(); });
  DebugButton(grid, n, "Watch Reward Ad", [](M& m) { m.WatchRewardAd(); });
  DebugButton(grid, n, "Simulate Ad Watch", [](M& m) { m.SimulateAdWatch(); });
  DebugButton(grid, n, "Load Interstitial", [](M& m) { m.LoadInterstitial(); });
  DebugButton(grid, n, "Watch Interstitial", [](M& m) { m.WatchInterstitial(); });
  DebugButton(grid, n, "Server Time +1h", [](M& m) { m.IncreaseServerTime(); });
  DebugButton(grid, n, "Server Time -1h", [](M& m) { m.DecreaseServerTime(); });
  DebugButton(grid, n, "Daily Reset -1d", [](M& m) { m.DecreaseDailyResetTime(); });
  DebugButton(grid, n, "Reset Daily Reset", [](M& m) { m.ResetDailyResetTimestamp(); });
  DebugButton(grid, n, "Clear Consent", [](M& m) { m.ManualForceSave(); });
  DebugButton(grid, n, "Hide Debug UI", [](M& m) { m.DisableDebugUI(); });
  // Each action owns a copy of its scene name, as the loop variable is gone by the time of a
  // click.
  for (const char* scene : {SceneNames::kTitleScreen, SceneNames::kRecording, SceneNames::kBoutique, SceneNames::kGallery,
                            SceneNames::kStore, SceneNames::kDanceAndJam})
    DebugButton(grid, n, std::string("Go ") + scene, [name = std::string(scene)](M& m) { m.GoToScene(name); });

  // The advert status panel, at the top right.
  Image* adsPanel = CreateImage(overlay, "Debug Ads Panel", engine::Color{0, 0, 0, 0.8f}, 10);
  RectOf(&adsPanel->gameObject())->Place(Anchor::TopRight, {-8, 8}, {300, 80});
  Label* freeCoins = CreateLabel(&adsPanel->gameObject(), "Debug Free Coins Ad", "", 22);
  // The width of -16 is relative to the stretched parent: 300 - 16 = 284, with 8 free on each
  // side.
  RectOf(&freeCoins->gameObject())->Place(Anchor::StretchTop, {0, 6}, {-16, 32});
  freeCoins->color = engine::Color::White();
  Label* movieAd = CreateLabel(&adsPanel->gameObject(), "Debug Movie Ad", "", 22);
  RectOf(&movieAd->gameObject())->Place(Anchor::StretchTop, {0, 42}, {-16, 32});
  movieAd->color = engine::Color::White();
  auto* adsMenu = adsPanel->gameObject().AddComponent<DebugAdsMenuController>();
  adsMenu->freeCoinsAdStatus = freeCoins;
  adsMenu->movieAdStatus = movieAd;
  adsMenu->panel = &adsPanel->gameObject();

  // The log panel at the bottom right, beside the menu: the last lines of the engine's log.
  Image* logPanel = CreateImage(overlay, "Debug Log Panel", engine::Color{0, 0, 0, 0.75f});
  RectOf(&logPanel->gameObject())->Place(Anchor::BottomRight, {-8, -8}, {700, 320});
  auto* logGroup = logPanel->gameObject().AddComponent<CanvasGroup>();
  // Touches pass through the log to the game until "Log Raycast" turns blocking on.
  logGroup->blocksRaycasts = false;
  Label* logText = CreateLabel(&logPanel->gameObject(), "Debug Log Text", "", 16);
  RectOf(&logText->gameObject())->Stretch(8, 4, 8, 4);
  logText->alignment = TextAlign::Left;
  logText->color = engine::Color::White();
  logText->raycastTarget = false;
  auto* logger = logPanel->gameObject().AddComponent<Tessaro::Utilities::DebugLogger>();
  logger->currentLog = logText;
  // The log and the menu start hidden, while the advert panel is left active.
  logPanel->gameObject().SetActive(false);
  panel->gameObject().SetActive(false);

  // Sits on the root, outside the overlay and panels it switches, so hiding them does not
  // deactivate its own object. Awake fills only labels whose references are already set, so the
  // assignments below must be done before it runs.
  auto* menu = root->AddComponent<DebugMenuController>();
  menu->debugOverlay = overlay;
  menu->debugMenuPanel = &panel->gameObject();
  menu->loggerPanel = &logPanel->gameObject();
  menu->loggerGroup = logGroup;
  menu->playFabIdText = id;
  menu->playFabEnvText = env;
  menu->coinText = coins;
  menu->serverTimeText = time;
  menu->testAdsText = testAds;
  toggle->onClick.AddListener([] {
    if (auto* m = DebugMenuController::Instance()) m->ToggleDebugMenu();
  });
}

#endif
