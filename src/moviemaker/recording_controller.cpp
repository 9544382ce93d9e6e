/*
 * Runs the recording stage: it loads the content bundles of a series, fills the choice panels from
 * them and keeps the chosen background and music. Start launches a task that settles on a series
 * list and calls LoadSeries; the answer for each bundle ends in FinishLoading, which counts
 * initializeLoadingCounter down and opens the stage or refreshes the panel at zero. While that
 * counter is above zero, requests for another series or a panel's content are held off. Pieces on
 * the stage, takes, saving and screen changes are handled by four helper objects that this class
 * owns, and its public methods forward to them.
 */
#include "moviemaker/recording_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "content/asset_bundle_manager.h"
#include "core/ui_icons.h"
#include "online/analytics_services.h"
#include "core/loading_controller.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "moviemaker/draggable.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_screen_flow.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/take_cycle.h"
#include "core/icon_capture.h"
#include "moviemaker/stage_background.h"
#include "moviemaker/touch_handler.h"
#include "playerdata/persistent_game_data.h"
#include "recording/record_keeper.h"
#include "recording/recording_storage.h"

namespace {
// Without player data the answer is false, so the caller follows the first-time path: the built-in
// series list, with every item offered unlocked.
bool HasCompletedFirstMovie() {
  auto* data = PersistentGameData::Instance();
  return data && data->hasCompletedFTUEEnterRecording;
}

// PopulatePanel consults this only after the first movie is complete. The id has to match an entry
// exactly, and without player data nothing counts as unlocked.
bool IsUnlockedForPlayer(const std::string& aGuid) {
  auto* data = PersistentGameData::Instance();
  if (!data) return false;
  return std::find(data->unlockedContent.begin(), data->unlockedContent.end(), aGuid) != data->unlockedContent.end();
}

// Text that can't be parsed gives an empty list, which StartUp treats like any list with fewer
// than two series.
std::vector<RecordingController::ContentSeries> ParseSeriesList(const std::string& aText) {
  auto list = SeriesList::FromJson(aText);
  return list ? list->series : std::vector<RecordingController::ContentSeries>{};
}

// A bad item is dropped on its own and the rest keep their order, so one wrong name does not empty
// the whole panel.
std::vector<RecordingContentItem> ParseInventory(const std::string& aText) {
  std::vector<RecordingContentItem> out;
  auto inventory = UnlockableContentInventory::FromJson(aText);
  if (!inventory) return out;
  for (const RecordingContentItem& item : inventory->content) {
    // Names reach bundle look-ups and file names, so only plain names are taken.
    if (!AssetBundleManager::IsSafeAssetName(item.contentName) || !AssetBundleManager::IsSafeBundleName(item.assetBundleName)) {
      engine::Log::Warning("RecordingController: inventory item \"" + item.contentName + "\" is skipped (bad name).");
      continue;
    }
    out.push_back(item);
  }
  return out;
}

// The background stands behind every piece and never takes a finger meant for one.
constexpr float kBackgroundDepth = 100;
}  // namespace

// Keeps x and y, moves the object to the background depth and then fits it to the main camera's
// view. It touches no member, so the caller has to store the instance and remove the previous one.
void RecordingController::SetAsBackground(engine::GameObject* aBackground) {
  engine::Vector3 p = aBackground->transform.position();
  aBackground->transform.SetPosition({p.x, p.y, kBackgroundDepth});
  for (auto* collider : aBackground->GetComponentsInChildren<engine::Collider2D>(true)) collider->SetEnabled(false);
  FitBackgroundToView(aBackground, engine::Camera::main());
}

// The helpers receive a reference to a controller that is still being constructed, so their
// constructors may keep it but must not use it yet.
RecordingController::RecordingController()
    : placement(std::make_unique<StagePlacement>(*this)),
      takes(std::make_unique<TakeCycle>(*this)),
      movie(std::make_unique<MovieSaving>(*this)),
      screens(std::make_unique<RecordingScreenFlow>(*this)) {}

// Defaulted here, where the helper headers are included, because unique_ptr needs the complete
// types to delete them.
RecordingController::~RecordingController() = default;

// ---- start-up ----

void RecordingController::Awake() {
  SceneController::Awake();
  // The back key asks before leaving, since scenes not yet saved would be lost.
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { AskToLeave(); });
  if (auto* u = ui.get()) u->Initialize();
  if (auto* touch = touchHandler.get()) {
    // The three touch events follow one drag: picking a piece up reorders the depths, moving it
    // updates the delete highlight and letting go decides whether it is removed.
    touch->onTouchDraggable.AddListener(engine::OwnerToken(this), [this](Draggable* d, engine::Vector3 p) { ReorderDepth(d, p); });
    touch->onDrag.AddListener(engine::OwnerToken(this), [this](Draggable* d, engine::Vector3 a, engine::Vector3 b) {
      CheckForDeleteHighlight(d, a, b);
    });
    touch->onLetGoOfDraggable.AddListener(engine::OwnerToken(this), [this](Draggable* d, engine::Vector3 p) { CheckForDelete(d, p); });
  }
  // The recorder and the icon capturer report to the same handler, so running out of memory in
  // either is answered in the same way.
  if (auto* r = recorder.get()) r->onOutOfMemory.AddListener(engine::OwnerToken(this), [this] { OutOfMemory(); });
  if (auto* icon = iconCapturer.get()) icon->onOutOfMemory.AddListener(engine::OwnerToken(this), [this] { OutOfMemory(); });
}

// Loading waits for bundles over many frames, so it runs as a task and Start returns at once.
void RecordingController::Start() { StartTask(StartUp()); }

engine::Task RecordingController::StartUp() {
  co_await engine::WaitEndOfFrame{};
  if (engine::Camera* camera = engine::Camera::main()) {
    // Screen y runs downwards here, so the bottom left corner is (0, pixelHeight) and the top
    // right is (pixelWidth, 0). The adjustment moves every edge outwards: a view from x = -9 to 9
    // with an adjustment of 1 allows dragging from -10 to 10.
    engine::Vector3 bottomLeft = camera->ScreenToWorldPointOnPlane({0, static_cast<float>(camera->pixelHeight())}, 0);
    engine::Vector3 topRight = camera->ScreenToWorldPointOnPlane({static_cast<float>(camera->pixelWidth()), 0}, 0);
    placement->SetDragSpace({bottomLeft.x - draggableSpaceAdjustment, bottomLeft.y - draggableSpaceAdjustment, 0},
                            {topRight.x + draggableSpaceAdjustment, topRight.y + draggableSpaceAdjustment, 0});
    // The square icon takes in the stage's whole width, so no piece near an edge is cut off.
    if (auto* icon = iconCapturer.get())
      if (engine::Camera* iconCamera = icon->iconCamera.get())
        iconCamera->orthographicSize = camera->orthographicSize * std::max(1.0f, camera->Aspect());
  }
  // The stage has its own music (the picked track): the menu tune stops rather than play under it.
  if (auto* audio = AudioManager::Instance()) audio->StopChannel(AudioManager::kMusicChannel);
  // Started on its own (not through the download screen), the scene reads the shipped content first.
  StartAnalyticsServices();
  // The wait is entered only if the manager exists and has not been initialized. The result itself
  // is ignored: a failed initialization also ends the wait, and the bundle loads that follow
  // report their own failures.
  if (auto* bundles = AssetBundleManager::Instance(); bundles && !bundles->IsInitialized()) {
    bool ready = false;
    bundles->InitializeDefaultAssetBundles([&ready](AssetBundleManager::InitializeResults) { ready = true; });
    engine::WaitUntil bundlesReady([&ready] { return ready; });
    co_await bundlesReady;
  }
  // Keep going: the unfinished movie the hub offered is taken up once the stage has loaded.
  movie->TakeResumeRequest();
  // Movies left unfinished with nothing complete in them are removed before a new one begins.
  if (int swept = RecordingStorage::SweepUnsavedRecordings(); swept > 0)
    engine::Log::Info("RecordingController: removed " + std::to_string(swept) + " unsaved movie folder(s).");

  // Only a returning player gets the series list from its bundle. A first-time player goes
  // straight to defaultSeriesList further down, as does a returning player whose list is missing
  // or too short.
  if (HasCompletedFirstMovie()) {
    bool done = false, loaded = false;
    // The callback sets done on failure as well, so the wait below ends either way. Without a
    // bundle manager LoadBundle answers before it returns, and the condition is then already true.
    LoadBundle(kSeriesListBundle, true, [&done, &loaded](bool aLoaded) {
      loaded = aLoaded;
      done = true;
    });
    engine::WaitUntil seriesListAnswered([&done] { return done; });
    co_await seriesListAnswered;
    std::vector<ContentSeries> list;
    if (loaded) {
      if (auto* bundles = AssetBundleManager::Instance())
        if (auto text = bundles->LoadTextAsset(kSeriesListBundle, "SeriesList")) list = ParseSeriesList(text->text);
      // The list has been parsed into its own objects by now, so the bundle it came from is no
      // longer needed.
      if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadBundle(kSeriesListBundle);
    }
    // A returning player starts on series 1; a list that cannot give one falls back to the
    // first-time series instead of leaving the loading screen up for good.
    if (list.size() >= 2) {
      // Entry 0 is the first-time series and a returning player opens on entry 1, which is why
      // fewer than two entries are not enough.
      seriesList = list;
      seriesIndex = 0;
      if (auto* u = ui.get()) u->SetupSeriesButtons(static_cast<int>(seriesList.size()), this);
      // Series 1 comes with the downloaded content; until it is there the stage opens on the
      // series the app ships, with the series buttons and the designed dolls all the same.
      auto* bundles = AssetBundleManager::Instance();
      const ContentSeries& first = seriesList[1];
      bool present = bundles != nullptr;
      // All four bundles have to be tracked. If characters, backgrounds and props are there but
      // music is not, present ends up false and series 0 is opened.
      for (const std::string* b : {&first.charactersAssetBundle, &first.backgroundsAssetBundle, &first.propsAssetBundle, &first.musicAssetBundle})
        present = present && bundles->trackingData.count(*b) > 0;
      if (!present) {
        engine::Log::Warning("RecordingController: the content of series 1 has not been downloaded; showing the first series.");
        // LoadSeries refuses an index equal to seriesIndex. With seriesIndex still at 0 the
        // fallback call LoadSeries(0) would return at once and the loading screen would never
        // close, so it is set to -1, which matches no series.
        seriesIndex = -1;
      }
      LoadSeries(present ? 1 : 0, true);
      co_return;
    }
    engine::Log::Warning("RecordingController: the series list has no series beyond the first; showing the first series.");
  }
  seriesList = defaultSeriesList;
  // As above, -1 keeps LoadSeries(0) from being taken for the series already shown.
  seriesIndex = -1;
  if (auto* u = ui.get()) u->DisableCustomCharacterButton();
  if (seriesList.empty()) {
    engine::Log::Error("RecordingController: there is no series to show.");
    // No bundle was requested, so the counter is 0. FinishLoading lowers it to -1, which is not
    // above zero, resets it to 0 and opens the set-up screen, so an empty list does not leave the
    // player on the loading screen.
    FinishLoading();
    co_return;
  }
  LoadSeries(0, true);
}

bool RecordingController::Safety() const { return HasCompletedFirstMovie(); }

// aDone receives false at once when there is no bundle manager, so callers must have their
// counters and flags ready before calling. Otherwise it runs when the manager answers, with
// success or failure.
void RecordingController::LoadBundle(const std::string& aBundle, bool aSafetyCheck, std::function<void(bool)> aDone) {
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) {
    engine::Log::Warning("RecordingController: AssetBundleManager does not exist.");
    aDone(false);
    return;
  }
  // The answer can come after the scene has been left. The Ref is tested first and aDone is then
  // dropped, which is what allows the callbacks passed in here to capture a plain this.
  engine::Ref<RecordingController> self(this);
  bundles->LoadAssetBundle(
      aBundle,
      AssetBundleManager::LoadResponse([self, aBundle, aDone = std::move(aDone)](bool aLoaded) {
        if (!self) return;
        if (!aLoaded) engine::Log::Warning("RecordingController: bundle " + aBundle + " could not be opened.");
        aDone(aLoaded);
      }),
      aSafetyCheck);
}

// Shows another series. With aFirstTime it also puts the starting background and music in place;
// later calls release the previous series' bundles and leave the stage as it is.
void RecordingController::LoadSeries(int aIndex, bool aFirstTime) {
  // A change is refused while bundles are still on their way, because a second round would
  // overwrite the counter and the answers of both rounds would be mixed.
  if (aIndex < 0 || initializeLoadingCounter > 0 || aIndex >= static_cast<int>(seriesList.size())) return;
  // Choosing the current series again does nothing, unless the designed dolls are showing: then it
  // is the way back to the normal content.
  if (aIndex == seriesIndex && !showingCustomCharacters) return;
  showingCustomCharacters = false;
  bool safety = aIndex != 0;
  // The way home is shown on every series, the first-time one too: without it a child would have
  // no way out of the scene but the device's back key.
  if (auto* exit = exitButton.get()) exit->SetActive(true);
  if (auto* u = ui.get()) {
    u->ClearContentButtons();
    u->SetSeriesButtonColor(aIndex);
    u->DisableSetupInput();
    u->EnableLoadingText();
    u->DisableNoCustomCharacterText();
  }
  // PopulatePanel skips a bundle whose name equals this one. Clearing it makes sure the buttons
  // just removed are built again.
  currentlyLoadedBundle.clear();
  const ContentSeries series = seriesList[aIndex];
  if (aFirstTime) {
    seriesIndex = aIndex;
    // The counter must equal the number of LoadBundle calls below and be set before the first of
    // them, which may answer immediately. Series 0 loads four bundles; the others load the
    // designed dolls' bundle as well, which makes five. Too high a number would keep the loading
    // screen up, too low a one would open the stage early.
    initializeLoadingCounter = aIndex != 0 ? 5 : 4;
    LoadBundle(series.charactersAssetBundle, safety, [this](bool) { FinishLoading(); });
    // Backgrounds and music have their own callbacks on the first load because the stage needs a
    // plain background and the silent track before anything has been picked. Both still end in
    // FinishLoading.
    LoadBundle(series.backgroundsAssetBundle, safety,
               [this, b = series.backgroundsAssetBundle](bool aLoaded) { FinishedLoadingBackground(b, aLoaded); });
    LoadBundle(series.propsAssetBundle, safety, [this](bool) { FinishLoading(); });
    LoadBundle(series.musicAssetBundle, safety, [this, b = series.musicAssetBundle](bool aLoaded) { FinishedLoadingMusic(b, aLoaded); });
    if (aIndex != 0) LoadBundle(kCustomCharacterBundle, safety, [this](bool) { FinishLoading(); });
    return;
  }
  auto* bundles = AssetBundleManager::Instance();
  // On returning from the designed dolls to the same series, the old and the new series are the
  // same one, so its bundles are let go here and asked for again below.
  if (bundles && seriesIndex >= 0 && seriesIndex < static_cast<int>(seriesList.size())) {
    const ContentSeries& old = seriesList[seriesIndex];
    for (const std::string* b : {&old.charactersAssetBundle, &old.backgroundsAssetBundle, &old.propsAssetBundle, &old.musicAssetBundle})
      bundles->UnloadBundle(*b, false);
  }
  seriesIndex = aIndex;
  initializeLoadingCounter = 4;
  // Each of the four bundles counts down exactly once, whether it is already loaded or not. With
  // two of them loaded the counter may go from 4 to 2 within this loop, and the remaining two
  // answers bring it to 0.
  for (const std::string* b : {&series.charactersAssetBundle, &series.backgroundsAssetBundle, &series.propsAssetBundle, &series.musicAssetBundle}) {
    if (bundles && bundles->IsBundleLoaded(*b))
      FinishLoading();
    else
      LoadBundle(*b, safety, [this](bool) { FinishLoading(); });
  }
}

void RecordingController::FinishedLoadingBackground(const std::string& aBundle, bool aLoaded) {
  if (aLoaded)
    if (auto* bundles = AssetBundleManager::Instance())
      if (auto tmpl = bundles->LoadAsset<engine::ObjectTemplate>(aBundle, kEmptyBackground, engine::AssetTypes::kObjectTemplate)) {
        // The previous instance is removed only once the new template has been loaded, so a failed
        // load leaves the current background standing.
        if (auto* old = currentBackgroundInstance.get()) engine::Destroy(old);
        engine::GameObject* background = engine::Instantiate(tmpl);
        if (background) {
          background->name = kEmptyBackground;
          SetAsBackground(background);
          currentBackgroundInstance = background;
          selectedBackgroundBundleName = aBundle;
        }
      }
  FinishLoading();
}

// Makes the silent track the current music so that MusicName and its bundle name agree from the
// start. A missing clip changes nothing but is still counted.
void RecordingController::FinishedLoadingMusic(const std::string& aBundle, bool aLoaded) {
  if (aLoaded)
    if (auto* bundles = AssetBundleManager::Instance())
      if (auto clip = bundles->LoadAsset<engine::AudioClip>(aBundle, kSilentMusic, engine::AssetTypes::kAudioClip)) {
        currentMusic = clip;
        currentMusicName = kSilentMusic;
        selectedMusicBundleName = aBundle;
        PlayMusic();
      }
  FinishLoading();
}

// Called once for each requested bundle, loaded or failed, so a missing bundle can't hold up the
// rest. Only the call that brings the counter to zero gets past the first line.
void RecordingController::FinishLoading() {
  if (--initializeLoadingCounter > 0) return;
  initializeLoadingCounter = 0;
  RecordingUI* u = ui.get();
  if (!initializeComplete) {
    // The first completion opens the stage; from then on this flag sends every later one to the
    // lower part, which only refreshes the panel for the newly chosen series.
    initializeComplete = true;
    engine::Log::Info("Finished loading.");
    // The recorder is set up before the set-up screen appears, since the player can begin a
    // recording from there.
    takes->SetUpRecorder();
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
    if (u) {
      u->DisableLoadingText();
      u->EnableSetupInput();
      u->ShowSetup();
    }
    placement->SetDeletingEnabled(true);
    // Comes last, so that an unfinished movie is taken up on a stage that already has its content,
    // recorder and screen.
    movie->ResumeIfAsked();
    return;
  }
  if (u) {
    u->EnableSetupInput();
    u->DisableLoadingText();
  }
  currentlyLoadedBundle.clear();
  // Fills the panel for the type asked for most recently, including a request made while the
  // bundles were loading.
  PopulateFor(currentContentType);
}

// ---- every frame ----

void RecordingController::Update() {
  RecordKeeper* r = recorder.get();
  if (!r) return;
  if (auto* u = ui.get()) {
    u->SetRecordingShown(r->IsRecording());
    u->SetStageEmpty(placement->CurrentCharacterCount() == 0);
  }
  bool playing = r->IsPlaying();
  // Touch and music are changed only in the frame where playing starts or ends, not on every frame
  // in between.
  if (playing != previousIsPlaying) {
    if (auto* touch = touchHandler.get()) {
      // During a preview the recorder moves the pieces, so fingers must not move them too.
      if (playing)
        touch->DisableInteraction();
      else
        touch->EnableInteratction();
    }
    // The end of a preview ends its music; the set-up screen keeps the stage's music going.
    if (!playing && !(ui && ui->setup.IsOpen())) StopMusic();
    previousIsPlaying = playing;
  }
  // Pieces are kept within the stage only outside a preview; while playing, they follow the
  // recorded positions.
  if (!playing) placement->ClampToStage();
  takes->TakeUpMicrophone();
  if (auto* u = ui.get()) {
    u->SetVoiceState(takes->CurrentVoiceState());
  }
}

// ---- content panels ----

void RecordingController::PopulateCharacterPanel() { PopulateFor(ContentType::Character); }
void RecordingController::PopulateBackgroundPanel() { PopulateFor(ContentType::Background); }
void RecordingController::PopulatePropPanel() { PopulateFor(ContentType::Prop); }
void RecordingController::PopulateMusicPanel() { PopulateFor(ContentType::Music); }

void RecordingController::PopulateFor(ContentType aType) {
  // The type is stored before the loading check on purpose. A tab pressed during loading shows
  // nothing yet, but FinishLoading later fills that tab.
  currentContentType = aType;
  if (initializeLoadingCounter > 0) return;
  // seriesIndex can be -1 before a series has been loaded, so it must not be used as an index
  // unchecked.
  if (seriesIndex < 0 || seriesIndex >= static_cast<int>(seriesList.size())) return;
  if (auto* u = ui.get()) {
    u->DisableLoadingText();
    u->DisableNoCustomCharacterText();
  }
  const ContentSeries& s = seriesList[seriesIndex];
  switch (aType) {
    case ContentType::Character: PopulatePanel(s.charactersAssetBundle, aType); break;
    case ContentType::Background: PopulatePanel(s.backgroundsAssetBundle, aType); break;
    case ContentType::Prop: PopulatePanel(s.propsAssetBundle, aType); break;
    case ContentType::Music: PopulatePanel(s.musicAssetBundle, aType); break;
  }
}

void RecordingController::PopulatePanel(const std::string& aBundle, ContentType aType) {
  // Opening the same panel again keeps its buttons. To force a rebuild, clear
  // currentlyLoadedBundle first, as LoadSeries and FinishLoading do.
  if (aBundle == currentlyLoadedBundle) return;
  RecordingUI* u = ui.get();
  if (!u) return;
  u->ClearContentButtons();
  u->SetSeriesButtonColor(seriesIndex);
  cachedLockedContent.clear();
  showingCustomCharacters = false;
  currentlyLoadedBundle = aBundle;
  currentContentType = aType;
  auto* bundles = AssetBundleManager::Instance();
  std::shared_ptr<engine::TextAsset> text = bundles ? bundles->LoadTextAsset(aBundle, "Inventory") : nullptr;
  if (!text) {
    engine::Log::Warning("RecordingController: bundle " + aBundle + " has no Inventory.");
    return;
  }
  // Until the first movie is complete nothing is locked, whatever the player's list of unlocked
  // content says.
  bool everything = !HasCompletedFirstMovie();
  // The type is captured by value, so a button keeps doing what it was made for even after
  // currentContentType has moved on to another panel.
  auto handler = [this, aType](RecordingContentButton* aButton) {
    if (aType == ContentType::Background)
      SelectBackground(aButton);
    else if (aType == ContentType::Music)
      SelectMusic(aButton);
    else
      SpawnCharacter(aButton);
  };
  // bundles can't be null here, because without it there would have been no inventory text and the
  // method would have returned.
  if (aType == ContentType::Background && bundles->LoadAsset<engine::Sprite>(aBundle, std::string(kEmptyBackground) + "_icon",
                                                                           engine::AssetTypes::kSprite)) {
    // The plain starting background comes first, so it can be picked again after another.
    RecordingContentItem plain;
    plain.contentName = kEmptyBackground;
    plain.assetBundleName = aBundle;
    plain.iconName = std::string(kEmptyBackground) + "_icon";
    u->AddContentButton(plain, false, handler);
  }
  // Locked items are set aside and added after the others. An inventory of A, B and C with B
  // locked gives the order A, C, B.
  for (const RecordingContentItem& item : ParseInventory(text->text)) {
    if (everything || IsUnlockedForPlayer(item.myGuid))
      u->AddContentButton(item, false, handler);
    else
      cachedLockedContent.push_back(item);
  }
  for (const RecordingContentItem& item : cachedLockedContent) u->AddContentButton(item, true, handler);
  // Whatever is already in use has its button disabled. The match is by name, which works because
  // objects on the stage carry their content name.
  if (aType == ContentType::Character || aType == ContentType::Prop) {
    for (auto& ref : placement->InstancedAssetGameObjects())
      if (auto* o = ref.get()) u->DisableButtonByContentName(o->name);
  } else if (aType == ContentType::Background) {
    if (auto* b = currentBackgroundInstance.get()) u->DisableButtonByContentName(b->name);
  } else if (currentMusic) {
    u->DisableButtonByContentName(currentMusicName);
  }
  cachedLockedContent.clear();
}

// Lists the designed dolls from their files instead of an inventory. It marks the panel as showing
// them, which lets LoadSeries accept the current series again, and stores a different bundle name
// so the next normal panel is rebuilt.
void RecordingController::PopulateCustomCharacterPanel() {
  if (initializeLoadingCounter > 0) return;
  RecordingUI* u = ui.get();
  if (!u) return;
  u->DisableLoadingText();
  u->ClearContentButtons();
  u->SetSeriesButtonColor(-1);
  showingCustomCharacters = true;
  currentlyLoadedBundle = kCustomCharacterBundle;
  std::string folder = engine::Files::Join(engine::Application::PersistentDataPath(), "CustomCharacters");
  engine::Files::CreateDirectories(folder);
  int found = 0;
  for (int i = 0; i < kCustomCharacterSlots; ++i) {
    std::string json = engine::Files::Join(folder, "customcharacter_" + std::to_string(i) + ".json");
    std::string icon = engine::Files::Join(folder, "icon_" + std::to_string(i) + ".png");
    // A slot counts only if both the design and its icon exist. Gaps are allowed: with slots 0 and
    // 2 filled, two buttons appear and the names keep their slot numbers, customcharacter_0 and
    // customcharacter_2.
    if (!engine::Files::Exists(json) || !engine::Files::Exists(icon)) continue;
    auto text = engine::Files::ReadText(json);
    // This checks only that the text is well-formed JSON, not that it describes a doll.
    if (!text || !nlohmann::json::accept(*text)) {
      engine::Log::Warning("RecordingController: designed doll " + json + " cannot be read.");
      continue;
    }
    u->AddCustomCharacterButton(RecordingDollBlueprint{*text}, "customcharacter_" + std::to_string(i), icon,
                                [this](RecordingCustomCharacterButton* b) { SpawnCustomCharacter(b); });
    ++found;
  }
  if (found == 0) {
    u->EnableNoCustomCharacterText();
    return;
  }
  for (auto& ref : placement->InstancedAssetGameObjects())
    if (auto* o = ref.get()) u->DisableButtonByContentName(o->name);
}

// ---- background and music ----

void RecordingController::SelectBackground(RecordingContentButton* aButton) {
  if (!aButton) return;
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) return;
  // The template is loaded before anything on the stage changes, so a failed load leaves the
  // present background and its button untouched.
  auto tmpl = bundles->LoadAsset<engine::ObjectTemplate>(aButton->bundleName, aButton->contentName, engine::AssetTypes::kObjectTemplate);
  if (!tmpl) return;
  RecordingUI* u = ui.get();
  if (auto* old = currentBackgroundInstance.get()) {
    // The old name has to be read before the object is destroyed: its button becomes available
    // again, while the one just picked is disabled at the end.
    if (u) u->EnableButtonByContentName(old->name);
    engine::Destroy(old);
  }
  engine::GameObject* background = engine::Instantiate(tmpl);
  if (!background) return;
  background->name = aButton->contentName;
  SetAsBackground(background);
  currentBackgroundInstance = background;
  if (seriesIndex >= 0 && seriesIndex < static_cast<int>(seriesList.size()))
    selectedBackgroundBundleName = seriesList[seriesIndex].backgroundsAssetBundle;
  aButton->DisableButton();
  AppSounds::PlayUi(AppSounds::kPlace);
}

void RecordingController::SelectMusic(RecordingContentButton* aButton) {
  if (!aButton) return;
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) return;
  auto clip = bundles->LoadAsset<engine::AudioClip>(aButton->bundleName, aButton->contentName, engine::AssetTypes::kAudioClip);
  if (!clip) return;
  // The old track's button is found through currentMusicName, so this has to happen before the
  // name is replaced below.
  if (currentMusic)
    if (auto* u = ui.get()) u->EnableButtonByContentName(currentMusicName);
  StopMusic();
  currentMusic = clip;
  currentMusicName = aButton->contentName;
  PlayMusic();
  if (seriesIndex >= 0 && seriesIndex < static_cast<int>(seriesList.size()))
    selectedMusicBundleName = seriesList[seriesIndex].musicAssetBundle;
  aButton->DisableButton();
}

void RecordingController::PlayMusic() {
  if (auto* audio = AudioManager::Instance(); audio && currentMusic) {
    // The channel is emptied first so that the new track does not play over the previous one.
    audio->StopChannel(AudioManager::kRecordingMusicChannel);
    audio->PlaySound(currentMusic, AudioManager::kRecordingMusicChannel, true, "", AppSounds::kTuneVolume);
  }
}

void RecordingController::StopMusic() {
  if (auto* audio = AudioManager::Instance()) audio->StopChannel(AudioManager::kRecordingMusicChannel);
}

// The object's name is the content name given when it was placed. With no background on the stage
// the plain one is reported, so the result always names one.
std::string RecordingController::BackgroundName() const {
  auto* b = currentBackgroundInstance.get();
  return b ? b->name : std::string(kEmptyBackground);
}

std::string RecordingController::MusicName() const { return currentMusic && !currentMusicName.empty() ? currentMusicName : std::string(kSilentMusic); }


// ---- leaving ----

void RecordingController::OnDestroy() {
  // However the scene is left, an unsaved movie goes with it.
  if (!movie->IsSaving()) movie->DiscardMovieBeforeLeaving();
}

void RecordingController::OnApplicationQuit() {
  RecordKeeper* r = recorder.get();
  // Read before StopRecording, which would change the answer. While the very first scene is being
  // recorded, SegmentCount may be 0 and only IsRecording shows that there is a movie to delete.
  bool underWay = movie->SegmentCount() > 0 || (r && r->IsRecording());
  if (r && r->IsRecording()) StopRecording();
  if (underWay) DeleteCurrentRecording();
  // Waits last, after stopping and deleting may have started more file work, so that the
  // application does not close in the middle of it.
  if (r) r->WaitForFileWork();
}

void RecordingController::OnApplicationPause(bool aPaused) {
  // Going to the background ends the take, and coming back does not start a new one: a call with
  // aPaused false does nothing.
  if (aPaused && recorder && recorder->IsRecording()) StopRecording();
}

void RecordingController::OnApplicationFocus(bool aFocused) {
  // The same rule as for pausing, but with the flag the other way round: losing focus stops the
  // take and regaining it does nothing.
  if (!aFocused && recorder && recorder->IsRecording()) StopRecording();
}

// ---- handed to the parts ----

void RecordingController::SpawnCharacter(RecordingContentButton* aButton) { placement->SpawnCharacter(aButton); }
void RecordingController::SpawnCustomCharacter(RecordingCustomCharacterButton* aButton) { placement->SpawnCustomCharacter(aButton); }
void RecordingController::ReorderDepth(Draggable* aDraggable, engine::Vector3 aOnDownPosition) {
  placement->ReorderDepth(aDraggable, aOnDownPosition);
}
void RecordingController::CheckForDeleteHighlight(Draggable* aDraggable, engine::Vector3 aFirstPosition, engine::Vector3 aSecondPosition) {
  placement->CheckForDeleteHighlight(aDraggable, aFirstPosition, aSecondPosition);
}
void RecordingController::CheckForDelete(Draggable* aDraggable, engine::Vector3 aOnUpPosition) { placement->CheckForDelete(aDraggable, aOnUpPosition); }
bool RecordingController::PieceBounds(engine::GameObject* aObject, engine::Vector3& aMin, engine::Vector3& aMax) {
  return StagePlacement::PieceBounds(aObject, aMin, aMax);
}
RecordingController::ContentType RecordingController::ContentTypeOf(const engine::GameObject* aObject) const {
  return placement->ContentTypeOf(aObject);
}

void RecordingController::StartCountdown(bool aRedo) { takes->StartCountdown(aRedo); }
void RecordingController::StartRecording() { takes->StartRecording(); }
// Besides the stop button's path, quitting, pausing and losing focus come through here, so it must
// work without any screen being touched first.
void RecordingController::StopRecording() { takes->StopRecording(); }
void RecordingController::ReplayPlayback() { takes->ReplayPlayback(); }
void RecordingController::NewScene() { takes->NewScene(); }
void RecordingController::RedoScene() { takes->RedoScene(); }
void RecordingController::AskForPermission() { takes->AskForPermission(); }
void RecordingController::DeclinePermission() { takes->DeclinePermission(); }
void RecordingController::ShowMicrophoneCard() { takes->ShowMicrophoneCard(); }
bool RecordingController::IsCountingDown() const { return takes->IsCountingDown(); }
bool RecordingController::WillRecordVoice() const { return takes->WillRecordVoice(); }
RecordingController::VoiceState RecordingController::CurrentVoiceState() const { return takes->CurrentVoiceState(); }

void RecordingController::SaveRecording() { movie->SaveRecording(); }
// Both memory warnings connected in Awake arrive here, whether they come from recording or from
// capturing an icon.
void RecordingController::OutOfMemory() { movie->OutOfMemory(); }
void RecordingController::DeleteCurrentRecording() { movie->DeleteCurrentRecording(); }
bool RecordingController::IsSaving() const { return movie->IsSaving(); }
bool RecordingController::IsResuming() const { return movie->IsResuming(); }

void RecordingController::GoToTitleScreen() { screens->GoToTitleScreen(); }
// Awake connects the back key to this, so the key and any caller of this method follow the same
// path.
void RecordingController::AskToLeave() { screens->AskToLeave(); }
void RecordingController::AskToRedoScene() { screens->AskToRedoScene(); }
void RecordingController::ShowSaveScreen() { screens->ShowSaveScreen(); }
bool RecordingController::HasUnsavedScenes() const { return screens->HasUnsavedScenes(); }
