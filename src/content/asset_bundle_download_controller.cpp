/*
 * Brings the content bundles up to date behind a set of panels and then hands over to the next
 * scene. Once consent is in the save data, Initialize starts the outside services, logs in and
 * initializes the bundle store; its result either leads straight to LoadNextScene or brings up a
 * panel. From the update panel the path is GetHashFile, HashDownloadPercentage,
 * BeginAssetBundleUpdate and AssetBundleDownloadingProgress, which share the byte and file
 * counters. Results arrive through callbacks that hold an engine::Ref to the screen and do nothing
 * once it is gone. BuildAssetBundleDownloaderScene creates the panels and wires their buttons to
 * these steps.
 */
#include "content/asset_bundle_download_controller.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/loading_controller.h"
#include "core/outbound_links.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/task.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "localization/menu_translator.h"
#include "online/analytics_services.h"
#include "online/playfab_login_controller.h"
#include "online/playfab_manager.h"
#include "playerdata/persistent_game_data.h"

using Results = AssetBundleManager::InitializeResults;
using Updates = AssetBundleManager::UpdateResults;
using Tessaro::PlayFab::PlayFabManager;

// --- outside services, once per run and only after consent ------------------------------------

namespace {

// One registered start; the name is used for the log line.
struct ServiceStart {
  std::string name;
  std::function<void()> start;
};

// The flag sits beside the list because AddConsentedServiceStart must know whether the list has
// already been run.
struct ConsentedServices {
  std::vector<ServiceStart> starts;
  bool started = false;
};

// A function-local static is built on first use, so a registration made while other globals are
// still being constructed finds a valid list.
ConsentedServices& Services() {
  static ConsentedServices services;
  return services;
}


}  // namespace

// Gives false when StartAnalyticsServices refuses, and leaves the started flag unset, so a later
// call can still run the list. Once the list has run, further calls give true without touching it.
bool StartConsentedServices() {
  // The first start of the run decides; later visits of the screen start nothing again.
  if (!StartAnalyticsServices()) return false;
  auto& services = Services();
  if (services.started) return true;
  services.started = true;
  for (auto& s : services.starts) {
    engine::Log::Info("AssetBundleDownloadController: starting " + s.name + ".");
    s.start();
  }
  return true;
}

// Drops the registrations along with the flag, so a service has to be added again before the next
// StartConsentedServices can start it.
void ResetConsentedServices() { Services() = ConsentedServices{}; }

// Registration order is start order. A service added after the list has run is started here at
// once, because StartConsentedServices will not go through the list again.
void AddConsentedServiceStart(const std::string& aName, std::function<void()> aStart) {
  auto& services = Services();
  services.starts.push_back({aName, aStart});
  if (services.started && aStart) aStart();
}

// Three scenes each depend on one bundle, and any other scene counts as ready. The bundle must be
// in the store's trackingData: the gallery, for example, is not ready while "series_list" is
// absent there, nor while the store is missing or not yet initialized.
bool SceneContentReady(const std::string& aSceneName) {
  const char* needed = nullptr;
  if (aSceneName == SceneNames::kBoutique) needed = "custom_character_components";
  else if (aSceneName == SceneNames::kOpenBlindBox) needed = "master_inventory";
  else if (aSceneName == SceneNames::kGallery) needed = "series_list";
  if (!needed) return true;
  auto* bundles = AssetBundleManager::Instance();
  return bundles && bundles->IsInitialized() && bundles->trackingData.count(needed) > 0;
}

// --- consent ---------------------------------------------------------------------------------

void ConsentMenuController::Show() {
  if (auto* canvas = consentCanvas.get()) canvas->SetActive(true);
}

bool ConsentMenuController::IsOpen() const {
  auto* canvas = consentCanvas.get();
  return canvas && canvas->ActiveSelf();
}

// The consent is recorded before Initialize is called, since that is where the services depending
// on it are started. The panel closes first too, because DisableAllPanels does not cover it.
void ConsentMenuController::Agree() {
  auto* data = PersistentGameData::Instance();
  // A second press finds the consent already set and stops here, so Initialize is not run twice
  // from this button.
  if (!data || data->userConsented) return;
  data->userConsented = true;
  data->MarkDirty();
  if (auto* canvas = consentCanvas.get()) canvas->SetActive(false);
  if (auto* screen = controller.get()) screen->Initialize();
}

void ConsentMenuController::OpenTermsOfUse() { OpenOutboundLink(OutboundLink::TermsOfUse); }
void ConsentMenuController::OpenPrivacyPolicy() { OpenOutboundLink(OutboundLink::PrivacyPolicy); }

// --- the screen --------------------------------------------------------------------------------

void AssetBundleDownloadController::Awake() {
  SceneController::Awake();
  DisableAllPanels();
  // Two fields share a name: the screen's consentCanvas refers to the ConsentMenuController, and
  // that component's consentCanvas is the panel object to switch.
  if (auto* consent = consentCanvas.get())
    if (auto* canvas = consent->consentCanvas.get()) canvas->SetActive(false);
}

// The work is a task because it has to let a frame pass before it can read the consent.
void AssetBundleDownloadController::Start() { StartTask(StartWhenReady()); }

// Chooses between the two ways in: with stored consent it goes straight on to Initialize,
// otherwise it opens the consent panel, whose Agree calls Initialize later.
engine::Task AssetBundleDownloadController::StartWhenReady() {
  co_await engine::NextFrame{};
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  // The save data has read its file (on its first frame) by now; consent is part of it.
  auto* data = PersistentGameData::Instance();
  if (data && data->userConsented) {
    Initialize();
    co_return;
  }
  // The consent panel needs the player's answer, so the loading overlay must go first. On the
  // consented path it stays up until a result calls for a panel, which spares a flash of empty
  // screen when nothing needs updating.
  FinishLoadOverlay();
  if (auto* consent = consentCanvas.get()) consent->Show();
}

// Looks up texts that code puts together, as opposed to labels bound to the translator. The ids
// are registered with AddExtraText in the scene builder; a new one must be added there too.
// Without a translator the result is empty, and the lines show just their file names and numbers.
std::string AssetBundleDownloadController::Text(const std::string& aId) const {
  auto* t = downloadSizeTranslator.get();
  return t ? t->GetAltText(aId) : std::string();
}

void AssetBundleDownloadController::FinishLoadOverlay() {
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
}

// The consent panel is left out on purpose of this list; Awake and Agree close it. The same nine
// panels are listed in VisiblePanel and at the end of the scene builder, so a new panel has to go
// into all three.
void AssetBundleDownloadController::DisableAllPanels() {
  for (auto* panel : {updateRequiredCanvas.get(), updateProgressCanvas.get(), httpErrorCanvas.get(), networkErrorCanvas.get(),
                      playFabErrorCanvas.get(), outOfMemoryCanvas.get(), incorrectDownloadCanvas.get(),
                      fetchingDownloadSizeCanvas.get(), startDownloadCanvas.get()})
    if (panel) panel->SetActive(false);
}

// With a null panel this just hides the others. It does not lift the loading overlay; that is a
// separate call for results that arrive while the overlay may still be up.
void AssetBundleDownloadController::ShowOnly(engine::GameObject* aPanel) {
  DisableAllPanels();
  if (aPanel) aPanel->SetActive(true);
}

// Consent is tested first because it lies over the other panels. The others answer with the object
// name given in the scene builder, and an empty string means that no panel is open.
std::string AssetBundleDownloadController::VisiblePanel() const {
  if (auto* consent = consentCanvas.get(); consent && consent->IsOpen()) return "ConsentPanel";
  for (auto* panel : {updateRequiredCanvas.get(), updateProgressCanvas.get(), httpErrorCanvas.get(), networkErrorCanvas.get(),
                      playFabErrorCanvas.get(), outOfMemoryCanvas.get(), incorrectDownloadCanvas.get(),
                      fetchingDownloadSizeCanvas.get(), startDownloadCanvas.get()})
    if (panel && panel->ActiveSelf()) return panel->name;
  return {};
}

// Reached from StartWhenReady when consent was stored earlier, and from Agree when it has just
// been given.
void AssetBundleDownloadController::Initialize() {
  if (!StartConsentedServices()) {
    engine::Log::Warning("AssetBundleDownloadController.Initialize: the user has not agreed yet.");
    return;
  }
  // Every start checks the content against the server (a newcomer's first run too: the shipped
  // bundles alone leave the catalogues out); without a connection the shipped content still serves.
  AttemptAssetBundleManagerInitialization();
}

// Also the target of the retry buttons, hence the hiding of panels first. The connection follows
// the login: no login function means MiscServer, a successful login Playfab, and a failed one
// OnlyCheckLocal, so a failed login still ends in a result for the screen.
void AssetBundleDownloadController::AttemptAssetBundleManagerInitialization() {
  DisableAllPanels();
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) {
    engine::Log::Error("AssetBundleDownloadController: there is no bundle store.");
    StartTask(LeaveWithShippedContent());
    return;
  }
  // Login and initialization may finish after the scene has been left, so the callbacks keep a Ref
  // and test it in place of capturing this.
  engine::Ref<AssetBundleDownloadController> self(this);
  auto finished = [self](Results aResults) {
    if (auto* c = self.get()) c->AssetBundleManagerFinishedInitializing(aResults);
  };
  if (!playfabLogin) {
    bundles->Initialize(finished, AssetBundleManager::ConnectionType::MiscServer);
    return;
  }
  bool started = playfabLogin([self, finished](bool aSucceeded) {
    auto* c = self.get();
    auto* b = AssetBundleManager::Instance();
    if (!c || !b) return;
    engine::Log::Info(aSucceeded ? "Playfab login successful." : "Playfab error.");
    b->Initialize(finished, aSucceeded ? AssetBundleManager::ConnectionType::Playfab
                                       : AssetBundleManager::ConnectionType::OnlyCheckLocal);
  });
  // A false return is taken to mean that the login callback will not come, so initialization is
  // started here. If a login function returned false and still called back, Initialize would run
  // twice.
  if (!started) bundles->Initialize(finished, AssetBundleManager::ConnectionType::Playfab);
}

void AssetBundleDownloadController::AssetBundleManagerFinishedInitializingDefault(Results aResults) {
  if (aResults != Results::Success)
    engine::Log::Error("AssetBundleDownloadController: the shipped content could not be read; going on without it.");
  LoadNextScene();
}

// Success leaves the overlay up, since the next scene loads behind it. The listed failures show
// their panel and then lift the overlay; FailedUpdateRequired is the normal entry to a download,
// not an error. Other results change nothing on the screen.
void AssetBundleDownloadController::AssetBundleManagerFinishedInitializing(Results aResults) {
  switch (aResults) {
    case Results::Success:
      LoadNextScene();
      return;
    case Results::FailedUpdateRequired:
      ShowOnly(updateRequiredCanvas.get());
      break;
    case Results::FailedHttpError:
      ShowOnly(httpErrorCanvas.get());
      break;
    case Results::FailedNetworkError:
      ShowOnly(networkErrorCanvas.get());
      break;
    case Results::FailedPlayFabError:
      ShowOnly(playFabErrorCanvas.get());
      break;
    case Results::FailedDefaultAssets:
      ShowOnly(incorrectDownloadCanvas.get());
      break;
    default:
      return;
  }
  FinishLoadOverlay();
}

// Fetches the list of bundles to compare against, not the bundles themselves. Its reports go to
// HashDownloadPercentage, which can then tell the player the size before anything large is
// downloaded.
void AssetBundleDownloadController::GetHashFile() {
  ShowOnly(fetchingDownloadSizeCanvas.get());
  engine::Ref<AssetBundleDownloadController> self(this);
  if (auto* bundles = AssetBundleManager::Instance())
    bundles->GetHashFile([self](Updates r, const std::string& f, const std::string& m, float p) {
      if (auto* c = self.get()) c->HashDownloadPercentage(r, f, m, p);
    });
}

// Picks the unit, then prints two decimals and groups the whole part. For example 1536 bytes give
// "1.50 Kb" and 5242880 give "5.00 Mb".
std::string AssetBundleDownloadController::FormatDownloadSize(std::int64_t aBytes) {
  float number = static_cast<float>(aBytes);
  const char* unit = "Bytes";
  // The limits are strict, so exactly 1048576 bytes stay in the smaller unit and come out as
  // "1,024.00 Kb".
  if (aBytes > 1048576) {
    number = static_cast<float>(aBytes) / 1024.0f / 1024.0f;
    unit = "Mb";
  } else if (aBytes > 1024) {
    number = static_cast<float>(aBytes) / 1024.0f;
    unit = "Kb";
  }
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.2f", static_cast<double>(number));
  std::string text = digits;
  // Group separators in the whole part.
  size_t point = text.find('.');
  for (int i = static_cast<int>(point) - 3; i > 0; i -= 3) text.insert(static_cast<size_t>(i), ",");
  return text + " " + unit;
}

// Handles the reports of the list fetch. The bar it moves belongs to the progress panel, which is
// hidden at this stage. On success the size line is filled before the start panel appears; reports
// not listed in the switch move the bar and do nothing else.
void AssetBundleDownloadController::HashDownloadPercentage(Updates aResults, const std::string& aFileName,
                                                           const std::string& aMessage, float aPercentage) {
  if (auto* bar = downloadProgressBar.get()) bar->SetValue(aPercentage);
  // Captures by reference, which is fine as long as it is called within this function and not
  // stored.
  auto fail = [&](const char* aPrefix, engine::GameObject* aPanel) {
    engine::Log::Error(std::string(aPrefix) + aFileName + ": " + aMessage);
    if (auto* b = downloadContinueButton.get()) b->gameObject().SetActive(false);
    ShowOnly(aPanel);
  };
  switch (aResults) {
    case Updates::Success: {
      auto* bundles = AssetBundleManager::Instance();
      std::int64_t bytes = bundles ? bundles->GetDownloadBytes() : 0;
      if (auto* label = downloadSizeText.get()) label->SetText(Text("DownloadSize") + " " + FormatDownloadSize(bytes));
      ShowOnly(startDownloadCanvas.get());
      break;
    }
    case Updates::FailedHttpError:
      fail("Http error: ", httpErrorCanvas.get());
      break;
    case Updates::FailedNetworkError:
      fail("Network error: ", networkErrorCanvas.get());
      break;
    case Updates::FailedPlayFabError:
      fail("PlayFab error: ", playFabErrorCanvas.get());
      break;
    case Updates::IncorrectDownload:
      fail("PlayFab error: ", incorrectDownloadCanvas.get());
      break;
    // A failed write is presented to the player as a lack of space on the device; the log keeps
    // the file name and the actual message.
    case Updates::IOException:
      engine::Log::Error("IOException occurred on file " + aFileName + "\n" + aMessage);
      if (auto* b = downloadContinueButton.get()) b->gameObject().SetActive(false);
      ShowOnly(outOfMemoryCanvas.get());
      break;
    default:
      break;
  }
}

// Runs when the player accepts the size. It resets the counters, so a second attempt after a
// failure starts again from zero, and sends the reports to AssetBundleDownloadingProgress.
void AssetBundleDownloadController::BeginAssetBundleUpdate() {
  ShowOnly(updateProgressCanvas.get());
  if (auto* b = downloadContinueButton.get()) b->gameObject().SetActive(false);
  if (auto* label = progressText.get()) label->SetText(Text("DownloadStarting"));
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) return;
  // What the whole update will fetch, for the bytes-and-files line.
  totalBytes = bundles->GetDownloadBytes();
  totalFiles = 0;
  for (auto& [name, entry] : bundles->hashDataDictionary)
    if (bundles->NeedsDownload(name)) ++totalFiles;
  doneBytes = 0;
  doneFiles = 0;
  // An empty name marks that no file has begun, which keeps the first report from counting a
  // finished file.
  currentFile.clear();
  engine::Ref<AssetBundleDownloadController> self(this);
  bundles->UpdateAssetBundles([self](Updates r, const std::string& f, const std::string& m, float p) {
    if (auto* c = self.get()) c->AssetBundleDownloadingProgress(r, f, m, p);
  });
}

// Turns reports about single files into progress over the whole update. With files of 3145728 and
// 1048576 bytes, the second one half done gives 3145728 + 524288 = 3670016 bytes, shown as "2 / 2
// ·  3.50 Mb / 4.00 Mb". The bar follows the reported fraction itself, not this sum.
void AssetBundleDownloadController::AssetBundleDownloadingProgress(Updates aResults, const std::string& aFileName,
                                                                   const std::string& aMessage, float aPercentage) {
  if (auto* bar = downloadProgressBar.get()) bar->SetValue(aPercentage);
  auto* continueButton = downloadContinueButton.get();
  auto fail = [&](const char* aPrefix, engine::GameObject* aPanel) {
    engine::Log::Error(std::string(aPrefix) + aFileName + ": " + aMessage);
    if (continueButton) continueButton->gameObject().SetActive(false);
    ShowOnly(aPanel);
  };
  auto* bundles = AssetBundleManager::Instance();
  switch (aResults) {
    case Updates::Success:
      if (auto* label = progressText.get()) label->SetText(Text("UpdateComplete"));
      // The total is written on both sides because doneFiles goes up when the next file begins;
      // the last file has no successor, so the counter itself stays one short.
      if (auto* label = filesText.get())
        label->SetText(std::to_string(totalFiles) + " / " + std::to_string(totalFiles) + "  ·  " + FormatDownloadSize(totalBytes));
      // A finished update waits for the player: this button, hidden since the start of the update,
      // leads to LoadNextScene.
      if (continueButton) continueButton->gameObject().SetActive(true);
      break;
    case Updates::InProgress: {
      // A download's reports carry its name; a removal's carry a bundle the new list may not hold.
      bool downloading = bundles && bundles->hashDataDictionary.count(aFileName) && bundles->NeedsDownload(aFileName);
      // A new name is the sign that the previous file is complete. This needs the files to be
      // reported one after another; a return to an earlier name would count a file again.
      if (downloading && aFileName != currentFile) {
        // The name is looked up before the brackets are used, since operator[] on a map would add
        // an empty entry for an unknown bundle.
        if (!currentFile.empty() && bundles->hashDataDictionary.count(currentFile)) {
          doneBytes += bundles->hashDataDictionary[currentFile].second;
          ++doneFiles;
        }
        currentFile = aFileName;
      }
      // The fraction becomes a whole percentage: 0.125 gives 12 and 0.375 gives 38.
      long percent = std::lrint(static_cast<double>(aPercentage) * 100.0);  // halves to even
      if (auto* label = progressText.get())
        label->SetText(Text("Downloading") + " " + aFileName + ": " + std::to_string(percent) + "%");
      // During a removal the files line keeps its last value, as there is no download size to add.
      if (downloading) {
        std::int64_t current = bundles->hashDataDictionary[aFileName].second;
        // The product is formed in double, because a float cannot hold large byte counts exactly.
        std::int64_t bytesNow = doneBytes + static_cast<std::int64_t>(static_cast<double>(current) * aPercentage);
        if (auto* label = filesText.get())
          label->SetText(std::to_string(doneFiles + 1) + " / " + std::to_string(totalFiles) + "  ·  " +
                         FormatDownloadSize(bytesNow) + " / " + FormatDownloadSize(totalBytes));
      }
      if (continueButton) continueButton->gameObject().SetActive(false);
      break;
    }
    case Updates::FailedHttpError:
      fail("Http error: ", httpErrorCanvas.get());
      break;
    case Updates::FailedNetworkError:
      fail("Network error: ", networkErrorCanvas.get());
      break;
    case Updates::FailedPlayFabError:
      fail("PlayFab error: ", playFabErrorCanvas.get());
      break;
    case Updates::IncorrectDownload:
      fail("PlayFab error: ", incorrectDownloadCanvas.get());
      break;
    case Updates::IOException:
      engine::Log::Error("IOException occurred on file " + aFileName + "\n" + aMessage);
      if (continueButton) continueButton->gameObject().SetActive(false);
      ShowOnly(outOfMemoryCanvas.get());
      break;
    // The work after the downloads has no percentage text of its own; Continue stays hidden until
    // Success arrives.
    case Updates::Finishing:
      if (auto* label = progressText.get()) label->SetText(Text("OneMoment"));
      if (continueButton) continueButton->gameObject().SetActive(false);
      break;
    default:
      break;
  }
}

// The way on from the network error panel, for a player who does not want to retry.
void AssetBundleDownloadController::ContinueOffline() { StartTask(LeaveWithShippedContent()); }

// Makes sure the store has been initialized with the shipped bundles before the scene changes. A
// store that is already initialized is left as it is, and without a store the scene changes
// directly.
engine::Task AssetBundleDownloadController::LeaveWithShippedContent() {
  // The shipped bundles are always there: without a usable download the player still plays with them.
  auto* bundles = AssetBundleManager::Instance();
  if (bundles && !bundles->IsInitialized()) {
    bool done = false;
    engine::Ref<AssetBundleDownloadController> self(this);
    // The flag is set after a failure as well; otherwise the task would wait for good and the
    // player could not leave the screen.
    bundles->InitializeDefaultAssetBundles([&done](Results aResults) {
      if (aResults != Results::Success)
        engine::Log::Error("AssetBundleDownloadController: the shipped content could not be read; going on without it.");
      done = true;
    });
    // Waiting on a flag covers both a callback that has already run by this line and one that
    // comes frames later.
    engine::WaitUntil built([&done] { return done; });
    co_await built;
  }
  LoadNextScene();
}

// Shared exit of the automatic path, the Continue button and the offline path. The guard makes a
// second call harmless, such as a double press while the next scene is loading.
void AssetBundleDownloadController::LoadNextScene() {
  if (isLoadingNextScene) return;
  auto* loading = LoadingController::Instance();
  if (!loading) return;
  // Set after the loading controller has been found, so a call made without one does not block a
  // later attempt.
  isLoadingNextScene = true;
  std::string next = SceneNames::kTitleScreen;
  // A scene name held by the bundle store takes precedence over the title screen. It is cleared
  // once used, so the next pass through this screen is not sent there again.
  if (auto* bundles = AssetBundleManager::Instance(); bundles && !bundles->MissingBundleSceneName().empty()) {
    next = bundles->MissingBundleSceneName();
    bundles->ClearMissingBundleSceneName();
  }
  // Still behind the veil the app started with, the next scene loads at once; after a panel was
  // shown the veil fades in over it first.
  loading->StartLoadToScene(next);
}

// --- the scene -----------------------------------------------------------------------------------

namespace {

using namespace engine::ui;

// The panel is the object that gets switched on and off; the card is the parent for its labels and
// buttons.
struct PanelParts {
  engine::GameObject* panel;
  Image* card;
};

// Builds a panel with a card and a message line. The English text is set at once and the id
// registered for translation; an empty id leaves the line to the caller. Cards lower than 500 are
// moved 50 down, so the default height of 420 is shifted while the consent card of 560 stays
// centred.
PanelParts MakePanel(engine::GameObject* aRoot, MenuTranslator* aTranslator, const std::string& aName,
                     const std::string& aTextId, const std::string& aEnglish, engine::Vector2 aSize = {860, 420}) {
  auto* panel = engine::GameObject::Create(aName);
  panel->transform.SetParent(&aRoot->transform, false);
  panel->AddComponent<RectTransform>()->Stretch();
  Image* card = ScreenKit::CreatePanel(panel, aName + " Card", aSize);
  // Below the title, which stays in sight over every panel but the consent card.
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, aSize.y < 500 ? 50.0f : 0.0f}, aSize);
  // The scene builder finds this label again by the name "Message", so renaming it here breaks
  // those lookups.
  Label* message = CreateLabel(&card->gameObject(), "Message", aEnglish, 40);
  RectOf(&message->gameObject())->Place(Anchor::Top, {0, 40}, {aSize.x - 100, 200});
  message->raycastTarget = false;
  if (!aTextId.empty()) aTranslator->AddText(message, aTextId);
  return {panel, card};
}

// The position is relative to the card's bottom edge with y growing downwards, so {0, -40} raises
// the button by 40. The action should hold a Ref to its target, as the helpers in the scene
// builder do.
Button* AddButton(Image* aCard, MenuTranslator* aTranslator, const ScreenKit::IconButtonSpec& aSpec, engine::Vector2 aPosition,
                  std::function<void()> aAction) {
  Button* button = ScreenKit::CreateIconButton(&aCard->gameObject(), aSpec);
  RectOf(&button->gameObject())->Place(Anchor::Bottom, aPosition, aSpec.size);
  button->onClick.AddListener(std::move(aAction));
  return button;
}

}  // namespace

// Creates the controller before the panels, because the button actions need a Ref to it, and fills
// in its panel fields as each panel is made.
void BuildAssetBundleDownloaderScene() {
  const Theme& theme = CurrentTheme();
  Canvas* canvas = CreateCanvas("AssetBundleDownloader Canvas", 0);
  engine::GameObject* root = &canvas->gameObject();
  auto* translator = root->AddComponent<MenuTranslator>();
  // These texts are asked for by id from code and have no label bound to them. The
  // AssetBundleManager ids are here because the bundle store is given this same translator further
  // down.
  for (const char* id : {"DownloadStarting", "Downloading", "UpdateComplete", "OneMoment", "DownloadSize",
                         "AssetBundleManager_Removing", "AssetBundleManager_Downloading", "AssetBundleManager_Finishing"})
    translator->AddExtraText(id);
  Image* background = CreateImage(root, "Background", theme.background);
  RectOf(&background->gameObject())->Stretch();
  Label* title = CreateLabel(root, "Title", "Pomzee Movie Maker", 60);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 40}, {1000, 90});
  title->bold = true;
  title->color = theme.accent;
  title->raycastTarget = false;

  auto* controllerObject = engine::GameObject::Create("AssetBundleDownloadController");
  auto* screen = controllerObject->AddComponent<AssetBundleDownloadController>();
  engine::Ref<AssetBundleDownloadController> self(screen);
  // Wraps a member function as a button action that does nothing once the screen is gone.
  auto call = [self](void (AssetBundleDownloadController::*aOperation)()) {
    return [self, aOperation] {
      if (auto* c = self.get()) (c->*aOperation)();
    };
  };
  screen->downloadSizeTranslator.Reset(translator);
  // The silent device login (the cloud copy of the save and the server time come with it).
  auto* login = controllerObject->AddComponent<Tessaro::PlayFab::PlayFabLoginController>();
  engine::Ref<Tessaro::PlayFab::PlayFabLoginController> loginRef(login);
  // Reduces the login's two callbacks to one success flag, which is what the connection choice
  // needs. It gives false if the login component no longer exists.
  screen->playfabLogin = [loginRef](std::function<void(bool)> aDone) {
    auto* l = loginRef.get();
    if (!l) return false;
    return l->BeginLogin([aDone](const Tessaro::PlayFab::LoginResult&) { aDone(true); },
                         [aDone](const Tessaro::PlayFab::PlayFabError&) { aDone(false); });
  };
  auto* bundles = AssetBundleManager::Instance();
  if (bundles) bundles->translator.Reset(translator);

  const engine::Vector2 wide{380, 110};
  // Shared by the error panels. Retry starts over from the login and the bundle check, not from
  // the step that failed. The button's name, the panel name plus " Retry", is used below to move
  // the one on the network panel.
  auto retry = [&](const std::string& aName, const std::string& aTextId, const std::string& aEnglish) {
    auto parts = MakePanel(root, translator, aName, aTextId, aEnglish);
    AddButton(parts.card, translator, {aName + " Retry", "↻", "Download_Retry", "Try again", ButtonStyle::Primary, wide}, {0, -40},
              call(&AssetBundleDownloadController::AttemptAssetBundleManagerInitialization));
    return parts;
  };
  {
    auto parts = MakePanel(root, translator, "UpdateRequiredPanel", "Download_UpdateRequired", "New fun is ready to download!");
    // This button fetches the list and its size; the download itself starts from the button on the
    // next panel.
    AddButton(parts.card, translator, {"UpdateButton", "⬇", "Download_UpdateButton", "Let's go!", ButtonStyle::Accent, wide},
              {0, -40}, call(&AssetBundleDownloadController::GetHashFile));
    screen->updateRequiredCanvas.Reset(parts.panel);
  }
  {
    auto parts = MakePanel(root, translator, "FetchingSizePanel", "Download_FetchingSize", "Looking for new surprises...");
    screen->fetchingDownloadSizeCanvas.Reset(parts.panel);
  }
  {
    auto parts = MakePanel(root, translator, "StartDownloadPanel", "Download_UpdateRequired", "New fun is ready to download!");
    Label* size = CreateLabel(&parts.card->gameObject(), "DownloadSize", "", 36);
    RectOf(&size->gameObject())->Place(Anchor::Center, {0, 10}, {760, 60});
    size->raycastTarget = false;
    screen->downloadSizeText.Reset(size);
    AddButton(parts.card, translator, {"StartDownloadButton", "⬇", "Download_Start", "Start download", ButtonStyle::Accent, wide},
              {0, -40}, call(&AssetBundleDownloadController::BeginAssetBundleUpdate));
    screen->startDownloadCanvas.Reset(parts.panel);
  }
  {
    // The progress line is set by the screen as the download goes, not by the language table.
    auto parts = MakePanel(root, translator, "ProgressPanel", "", "Getting everything ready...");
    screen->progressText.Reset(parts.card->gameObject().transform.Find("Message")->gameObject().GetComponent<Label>());
    ProgressBar* bar = CreateProgressBar(&parts.card->gameObject(), "DownloadProgressBar", 700);
    RectOf(&bar->gameObject())->Place(Anchor::Center, {0, 30}, {700, 40});
    screen->downloadProgressBar.Reset(bar);
    Label* files = CreateLabel(&parts.card->gameObject(), "DownloadFiles", "", 30);
    RectOf(&files->gameObject())->Place(Anchor::Center, {0, -20}, {760, 50});
    files->raycastTarget = false;
    screen->filesText.Reset(files);
    // Goes directly to LoadNextScene because the update has completed by the time this button is
    // shown. Continue on the network panel uses ContinueOffline, as the store may not be
    // initialized there.
    Button* next = AddButton(parts.card, translator, {"ContinueButton", "▶", "Download_Continue", "Continue", ButtonStyle::Primary, wide},
                             {0, -40}, call(&AssetBundleDownloadController::LoadNextScene));
    screen->downloadContinueButton.Reset(next);
    screen->updateProgressCanvas.Reset(parts.panel);
  }
  screen->httpErrorCanvas.Reset(retry("HttpErrorPanel", "Download_HttpError", "Our server isn't answering right now.").panel);
  {
    auto parts = retry("NetworkErrorPanel", "Download_NetworkError", "No internet connection. Check it and try again!");
    // Right of the retry button: on with what is already here.
    RectOf(&parts.card->gameObject().transform.Find("NetworkErrorPanel Retry")->gameObject())->Place(Anchor::Bottom, {-200, -40}, wide);
    // With centres 400 apart and a width of 380, the two buttons keep a gap of 20.
    AddButton(parts.card, translator, {"NetworkErrorPanel Continue", "▶", "Download_Continue", "Continue", ButtonStyle::Secondary, wide},
              {200, -40}, call(&AssetBundleDownloadController::ContinueOffline));
    screen->networkErrorCanvas.Reset(parts.panel);
  }
  screen->playFabErrorCanvas.Reset(retry("PlayFabErrorPanel", "Download_PlayFabError", "We couldn't connect. Please try again.").panel);
  screen->outOfMemoryCanvas.Reset(
      retry("OutOfMemoryPanel", "Download_OutOfMemory", "There isn't enough space on this device.").panel);
  screen->incorrectDownloadCanvas.Reset(
      retry("IncorrectDownloadPanel", "Download_IncorrectDownload", "Something went wrong with the download. Let's try again!").panel);

  // The consent panel, over the rest.
  {
    auto parts = MakePanel(root, translator, "ConsentPanel", "Consent_Body",
                           "Before you start, please ask a grown-up to read our Terms of Use and Privacy Policy.", {900, 560});
    // The card has its own welcome and covers most of the title: the screen's ground hides the rest,
    // so no half of the title peeks out above the card.
    Image* ground = CreateImage(parts.panel, "ConsentGround", CurrentTheme().background);
    RectOf(&ground->gameObject())->Stretch();
    // The ground is created after the card and would be drawn over it; as first sibling it lies
    // behind.
    ground->gameObject().transform.SetAsFirstSibling();
    Label* heading = CreateLabel(&parts.card->gameObject(), "ConsentTitle", "Welcome to Pomzee Movie Maker!", 46);
    RectOf(&heading->gameObject())->Place(Anchor::Top, {0, 10}, {840, 70});
    heading->bold = true;
    heading->raycastTarget = false;
    // The longer languages' welcome shrinks a little to stay on one line.
    heading->wrap = false;
    // The size may fall from 46 to 30 but no further.
    heading->bestFit = true;
    heading->minFontSize = 30;
    translator->AddText(heading, "Consent_Title");
    // The heading takes up 10 to 80 from the top, so the message moves from its usual 40 down to
    // 100.
    RectOf(&parts.card->gameObject().transform.Find("Message")->gameObject())->Place(Anchor::Top, {0, 100}, {820, 200});
    auto* consent = parts.panel->AddComponent<ConsentMenuController>();
    // The references run both ways: Agree uses this one to continue with Initialize, and the
    // screen uses its own to open the panel.
    consent->controller.Reset(screen);
    consent->consentCanvas.Reset(parts.panel);
    engine::Ref<ConsentMenuController> menu(consent);
    // The counterpart of call above, for the consent component.
    auto on = [menu](void (ConsentMenuController::*aOperation)()) {
      return [menu, aOperation] {
        if (auto* m = menu.get()) (m->*aOperation)();
      };
    };
    AddButton(parts.card, translator, {"ConsentTerms", "☰", "Consent_TermsOfUse", "Terms of Use", ButtonStyle::Secondary, {340, 90}},
              {-200, -170}, on(&ConsentMenuController::OpenTermsOfUse));
    AddButton(parts.card, translator, {"ConsentPrivacy", "♥", "Consent_PrivacyPolicy", "Privacy Policy", ButtonStyle::Secondary, {340, 90}},
              {200, -170}, on(&ConsentMenuController::OpenPrivacyPolicy));
    AddButton(parts.card, translator, {"ConsentAgree", "✔", "Consent_Agree", "I agree", ButtonStyle::Accent, wide}, {0, -30},
              on(&ConsentMenuController::Agree));
    // Must be set before the loop below, which goes through this reference without a test.
    screen->consentCanvas.Reset(consent);
  }
  // Every panel starts hidden; the screen shows the one its state calls for.
  for (auto* panel : {screen->updateRequiredCanvas.get(), screen->updateProgressCanvas.get(), screen->httpErrorCanvas.get(),
                      screen->networkErrorCanvas.get(), screen->playFabErrorCanvas.get(), screen->outOfMemoryCanvas.get(),
                      screen->incorrectDownloadCanvas.get(), screen->fetchingDownloadSizeCanvas.get(),
                      screen->startDownloadCanvas.get(), screen->consentCanvas.get()->consentCanvas.get()})
    if (panel) panel->SetActive(false);
}
