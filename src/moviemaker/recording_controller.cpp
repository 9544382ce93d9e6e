#include "moviemaker/recording_controller.h"
#include "engine/clock.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include "audio/audio_manager.h"
#include "collection/unlockable_content_container.h"
#include "collection/custom_character_blueprint.h"
#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "online/analytics_services.h"
#include "core/loading_controller.h"
#include "engine/application.h"
#include "engine/audio/permissions.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/physics/collider2d.h"
#include "engine/prefs.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/draggable.h"
#include "core/icon_capture.h"
#include "moviemaker/stage_background.h"
#include "moviemaker/touch_handler.h"
#include "online/analytics_events.h"
#include "online/analytics_manager.h"
#include "playerdata/persistent_game_data.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"

namespace {
using Tessaro::Analytics::AnalyticsManager;
using Tessaro::Analytics::AnalyticsParameter;
namespace Events = Tessaro::Analytics::Events;

bool HasCompletedFirstMovie() {
  auto* data = PersistentGameData::Instance();
  return data && data->hasCompletedFTUEEnterRecording;
}

bool IsUnlockedForPlayer(const std::string& aGuid) {
  auto* data = PersistentGameData::Instance();
  if (!data) return false;
  return std::find(data->unlockedContent.begin(), data->unlockedContent.end(), aGuid) != data->unlockedContent.end();
}

bool SceneLoadInProgress() {
  auto* loading = LoadingController::Instance();
  return loading && loading->IsLoading;
}

std::vector<RecordingController::ContentSeries> ParseSeriesList(const std::string& aText) {
  auto list = SeriesList::FromJson(aText);
  return list ? list->series : std::vector<RecordingController::ContentSeries>{};
}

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

// Every stage renderer of an item: its own and its children's sprites.
std::vector<engine::SpriteRenderer*> SpritesOf(engine::GameObject* aObject) {
  return aObject->GetComponentsInChildren<engine::SpriteRenderer>(true);
}

// The background stands behind every piece and never takes a finger meant for one.
constexpr float kBackgroundDepth = 100;
void SetAsBackground(engine::GameObject* aBackground) {
  engine::Vector3 p = aBackground->transform.position();
  aBackground->transform.SetPosition({p.x, p.y, kBackgroundDepth});
  for (auto* collider : aBackground->GetComponentsInChildren<engine::Collider2D>(true)) collider->SetEnabled(false);
  FitBackgroundToView(aBackground, engine::Camera::main());
}

engine::Vector3 ScreenToWorld(engine::Vector2 aScreen) {
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return {aScreen.x, aScreen.y, 0};
  return camera->ScreenToWorldPointOnPlane(aScreen, 0);
}
}  // namespace

// ---- start-up ----

void RecordingController::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { GoToTitleScreen(); });
  if (auto* u = ui.get()) u->Initialize();
  if (auto* touch = touchHandler.get()) {
    touch->onTouchDraggable.AddListener(engine::OwnerToken(this), [this](Draggable* d, engine::Vector3 p) { ReorderDepth(d, p); });
    touch->onDrag.AddListener(engine::OwnerToken(this), [this](Draggable* d, engine::Vector3 a, engine::Vector3 b) {
      CheckForDeleteHighlight(d, a, b);
    });
    touch->onLetGoOfDraggable.AddListener(engine::OwnerToken(this), [this](Draggable* d, engine::Vector3 p) { CheckForDelete(d, p); });
  }
  if (auto* r = recorder.get()) r->onOutOfMemory.AddListener(engine::OwnerToken(this), [this] { OutOfMemory(); });
  if (auto* icon = iconCapturer.get()) icon->onOutOfMemory.AddListener(engine::OwnerToken(this), [this] { OutOfMemory(); });
}

void RecordingController::Start() { StartTask(StartUp()); }

engine::Task RecordingController::StartUp() {
  co_await engine::WaitEndOfFrame{};
  if (engine::Camera* camera = engine::Camera::main()) {
    engine::Vector3 bottomLeft = camera->ScreenToWorldPointOnPlane({0, static_cast<float>(camera->pixelHeight())}, 0);
    engine::Vector3 topRight = camera->ScreenToWorldPointOnPlane({static_cast<float>(camera->pixelWidth()), 0}, 0);
    bottomLeftDragableSpace = {bottomLeft.x - draggableSpaceAdjustment, bottomLeft.y - draggableSpaceAdjustment, 0};
    topRightDraggableSpace = {topRight.x + draggableSpaceAdjustment, topRight.y + draggableSpaceAdjustment, 0};
  }
  // Started on its own (not through the download screen), the scene reads the shipped content first.
  StartAnalyticsServices();
  if (auto* bundles = AssetBundleManager::Instance(); bundles && !bundles->IsInitialized()) {
    bool ready = false;
    bundles->InitializeDefaultAssetBundles([&ready](AssetBundleManager::InitializeResults) { ready = true; });
    engine::WaitUntil bundlesReady([&ready] { return ready; });
    co_await bundlesReady;
  }
  // Movies left unfinished when the app was killed are removed before a new one begins.
  if (int swept = RecordingStorage::SweepUnsavedRecordings(); swept > 0)
    engine::Log::Info("RecordingController: removed " + std::to_string(swept) + " unsaved movie folder(s).");

  if (HasCompletedFirstMovie()) {
    bool done = false, loaded = false;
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
      if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadBundle(kSeriesListBundle);
    }
    // A returning player starts on series 1; a list that cannot give one falls back to the
    // first-time series instead of leaving the loading screen up for good.
    if (list.size() >= 2) {
      seriesList = list;
      seriesIndex = 0;
      if (auto* u = ui.get()) u->SetupSeriesButtons(static_cast<int>(seriesList.size()), this);
      // Series 1 comes with the downloaded content; until it is there the stage opens on the
      // series the app ships, with the series buttons and the designed dolls all the same.
      auto* bundles = AssetBundleManager::Instance();
      const ContentSeries& first = seriesList[1];
      bool present = bundles != nullptr;
      for (const std::string* b : {&first.charactersAssetBundle, &first.backgroundsAssetBundle, &first.propsAssetBundle, &first.musicAssetBundle})
        present = present && bundles->trackingData.count(*b) > 0;
      if (!present) {
        engine::Log::Warning("RecordingController: the content of series 1 has not been downloaded; showing the first series.");
        seriesIndex = -1;
      }
      LoadSeries(present ? 1 : 0, true);
      co_return;
    }
    engine::Log::Warning("RecordingController: the series list has no series beyond the first; showing the first series.");
  }
  seriesList = defaultSeriesList;
  seriesIndex = -1;
  if (auto* u = ui.get()) u->DisableCustomCharacterButton();
  if (seriesList.empty()) {
    engine::Log::Error("RecordingController: there is no series to show.");
    FinishLoading();
    co_return;
  }
  LoadSeries(0, true);
}

bool RecordingController::Safety() const { return HasCompletedFirstMovie(); }

void RecordingController::LoadBundle(const std::string& aBundle, bool aSafetyCheck, std::function<void(bool)> aDone) {
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) {
    engine::Log::Warning("RecordingController: AssetBundleManager does not exist.");
    aDone(false);
    return;
  }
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

void RecordingController::LoadSeries(int aIndex, bool aFirstTime) {
  if (aIndex < 0 || initializeLoadingCounter > 0 || aIndex >= static_cast<int>(seriesList.size())) return;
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
  currentlyLoadedBundle.clear();
  const ContentSeries series = seriesList[aIndex];
  if (aFirstTime) {
    seriesIndex = aIndex;
    initializeLoadingCounter = aIndex != 0 ? 5 : 4;
    LoadBundle(series.charactersAssetBundle, safety, [this](bool) { FinishLoading(); });
    LoadBundle(series.backgroundsAssetBundle, safety,
               [this, b = series.backgroundsAssetBundle](bool aLoaded) { FinishedLoadingBackground(b, aLoaded); });
    LoadBundle(series.propsAssetBundle, safety, [this](bool) { FinishLoading(); });
    LoadBundle(series.musicAssetBundle, safety, [this, b = series.musicAssetBundle](bool aLoaded) { FinishedLoadingMusic(b, aLoaded); });
    if (aIndex != 0) LoadBundle(kCustomCharacterBundle, safety, [this](bool) { FinishLoading(); });
    return;
  }
  auto* bundles = AssetBundleManager::Instance();
  if (bundles && seriesIndex >= 0 && seriesIndex < static_cast<int>(seriesList.size())) {
    const ContentSeries& old = seriesList[seriesIndex];
    for (const std::string* b : {&old.charactersAssetBundle, &old.backgroundsAssetBundle, &old.propsAssetBundle, &old.musicAssetBundle})
      bundles->UnloadBundle(*b, false);
  }
  seriesIndex = aIndex;
  initializeLoadingCounter = 4;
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

void RecordingController::FinishLoading() {
  if (--initializeLoadingCounter > 0) return;
  initializeLoadingCounter = 0;
  RecordingUI* u = ui.get();
  if (!initializeComplete) {
    initializeComplete = true;
    engine::Log::Info("Finished loading.");
    if (engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone)) {
      if (auto* r = recorder.get()) r->Initialize();
    } else {
      if (u) u->OpenPermissionCanvas();
      waitingOnPermission = true;
    }
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
    if (u) {
      u->DisableLoadingText();
      u->EnableSetupInput();
      u->ShowSetup();
    }
    deletingEnabled = true;
    return;
  }
  if (u) {
    u->EnableSetupInput();
    u->DisableLoadingText();
  }
  currentlyLoadedBundle.clear();
  PopulateFor(currentContentType);
}

// ---- every frame ----

void RecordingController::Update() {
  RecordKeeper* r = recorder.get();
  if (!r) return;
  if (auto* u = ui.get()) {
    u->SetRecordingShown(r->IsRecording());
    u->SetStageEmpty(currentCharacterCount == 0);
  }
  bool playing = r->IsPlaying();
  if (playing != previousIsPlaying) {
    if (auto* touch = touchHandler.get()) {
      if (playing)
        touch->DisableInteraction();
      else
        touch->EnableInteratction();
    }
    if (!playing) StopMusic();
    previousIsPlaying = playing;
  }
  if (!playing) ClampToStage();
  if (waitingOnPermission && engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone)) {
    if (auto* u = ui.get()) u->ClosePermissionCanvas();
    waitingOnPermission = false;
    r->Initialize();
  }
}

void RecordingController::ClampToStage() {
  if (bottomLeftDragableSpace == topRightDraggableSpace) return;
  for (auto& ref : recorder->allEntities) {
    RecordKeeperEntity* e = ref.get();
    if (!e) continue;
    engine::Vector3 p = e->transform().position();
    engine::Vector3 clamped{std::clamp(p.x, bottomLeftDragableSpace.x, topRightDraggableSpace.x),
                            std::clamp(p.y, bottomLeftDragableSpace.y, topRightDraggableSpace.y), p.z};
    if (!(clamped == p)) e->transform().SetPosition(clamped);
  }
}

// ---- content panels ----

void RecordingController::PopulateCharacterPanel() { PopulateFor(ContentType::Character); }
void RecordingController::PopulateBackgroundPanel() { PopulateFor(ContentType::Background); }
void RecordingController::PopulatePropPanel() { PopulateFor(ContentType::Prop); }
void RecordingController::PopulateMusicPanel() { PopulateFor(ContentType::Music); }

void RecordingController::PopulateFor(ContentType aType) {
  currentContentType = aType;
  if (initializeLoadingCounter > 0) return;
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
  bool everything = !HasCompletedFirstMovie();
  auto handler = [this, aType](RecordingContentButton* aButton) {
    if (aType == ContentType::Background)
      SelectBackground(aButton);
    else if (aType == ContentType::Music)
      SelectMusic(aButton);
    else
      SpawnCharacter(aButton);
  };
  for (const RecordingContentItem& item : ParseInventory(text->text)) {
    if (everything || IsUnlockedForPlayer(item.myGuid))
      u->AddContentButton(item, false, handler);
    else
      cachedLockedContent.push_back(item);
  }
  for (const RecordingContentItem& item : cachedLockedContent) u->AddContentButton(item, true, handler);
  if (aType == ContentType::Character || aType == ContentType::Prop) {
    for (auto& ref : instancedAssetGameObjects)
      if (auto* o = ref.get()) u->DisableButtonByContentName(o->name);
  } else if (aType == ContentType::Background) {
    if (auto* b = currentBackgroundInstance.get()) u->DisableButtonByContentName(b->name);
  } else if (currentMusic) {
    u->DisableButtonByContentName(currentMusicName);
  }
  cachedLockedContent.clear();
}

void RecordingController::PopulateCustomCharacterPanel() {
  if (initializeLoadingCounter > 0) return;
  RecordingUI* u = ui.get();
  if (!u) return;
  u->DisableLoadingText();
  u->ClearContentButtons();
  u->SetSeriesButtonColor(-1);
  showingCustomCharacters = true;
  currentlyLoadedBundle = kCustomCharacterBundle;
  std::string folder = engine::Files::Join(engine::Application::persistentDataPath(), "CustomCharacters");
  engine::Files::CreateDirectories(folder);
  int found = 0;
  for (int i = 0; i < kCustomCharacterSlots; ++i) {
    std::string json = engine::Files::Join(folder, "customcharacter_" + std::to_string(i) + ".json");
    std::string icon = engine::Files::Join(folder, "icon_" + std::to_string(i) + ".png");
    if (!engine::Files::Exists(json) || !engine::Files::Exists(icon)) continue;
    auto text = engine::Files::ReadText(json);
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
  for (auto& ref : instancedAssetGameObjects)
    if (auto* o = ref.get()) u->DisableButtonByContentName(o->name);
}

// ---- placing ----

void RecordingController::PlaceOnStage(engine::GameObject* aObject, ContentType aType) {
  aObject->transform.localScale = {contentStartingSize, contentStartingSize, contentStartingSize};
  int slot = currentCharacterCount % std::max(spawnColumns, 1);
  engine::Vector3 p = spawnPosition;
  p.x += spawnSpacing * static_cast<float>(slot);
  aObject->transform.SetPosition(p);
  instancedAssetGameObjects.emplace_back(aObject);
  placedTypes[aObject->instanceId()] = aType;
  if (auto* draggable = aObject->GetComponent<Draggable>()) ReorderDepth(draggable, p);
  ++currentCharacterCount;
}

void RecordingController::SpawnCharacter(RecordingContentButton* aButton) {
  if (!aButton || currentCharacterCount >= maxCharacters) return;
  RecordKeeper* r = recorder.get();
  if (!r || r->IsRecording() || r->IsPlaying() || IsCountingDown()) return;
  aButton->DisableButton();
  ContentType type = currentContentType == ContentType::Prop ? ContentType::Prop : ContentType::Character;
  engine::Ref<RecordingController> self(this);
  engine::Ref<RecordingContentButton> button(aButton);
  // The piece placed is the entity this addition made, never whatever happens to be last.
  bool started = r->AddEntityFromAssetBundle(aButton->bundleName, aButton->contentName, aButton->contentName, Safety(),
                                             [self, button, type](RecordKeeperEntity* aEntity) {
                                               RecordingController* c = self.get();
                                               if (!c) return;
                                               if (!aEntity || c->currentCharacterCount >= c->maxCharacters) {
                                                 if (aEntity) c->RemovePiece(&aEntity->gameObject());
                                                 if (auto* b = button.get()) b->EnableButton();
                                                 return;
                                               }
                                               c->PlaceOnStage(&aEntity->gameObject(), type);
                                             });
  if (!started) aButton->EnableButton();
}

void RecordingController::SpawnCustomCharacter(RecordingCustomCharacterButton* aButton) {
  if (!aButton || currentCharacterCount >= maxCharacters) return;
  RecordKeeper* r = recorder.get();
  if (!r || r->IsRecording() || r->IsPlaying() || IsCountingDown()) return;
  auto blueprint = CustomCharacterBlueprint::FromJson(aButton->blueprint.json, aButton->key);
  if (!blueprint) return;
  aButton->DisableButton();
  engine::Ref<RecordingController> self(this);
  engine::Ref<RecordingCustomCharacterButton> button(aButton);
  // A designed doll may complete frames later, once its part bundles are open; it is placed then.
  bool started = r->AddCustomCharacters(*blueprint, aButton->key, aButton->key, Safety(), [self, button](RecordKeeperEntity* aEntity) {
    RecordingController* c = self.get();
    if (!c) return;
    RecordKeeper* rec = c->recorder.get();
    if (!aEntity || !rec || rec->IsRecording() || c->currentCharacterCount >= c->maxCharacters) {
      if (aEntity) c->RemovePiece(&aEntity->gameObject());
      if (auto* b = button.get()) b->EnableButton();
      return;
    }
    c->PlaceOnStage(&aEntity->gameObject(), ContentType::Character);
  });
  if (!started) aButton->EnableButton();
}

RecordingController::ContentType RecordingController::ContentTypeOf(const engine::GameObject* aObject) const {
  if (!aObject) return ContentType::Character;
  if (auto* container = aObject->GetComponent<UnlockableContentContainer>())
    return container->myContentType == UnlockableContentContainer::ContentType::Prop ? ContentType::Prop : ContentType::Character;
  auto it = placedTypes.find(aObject->instanceId());
  return it == placedTypes.end() ? ContentType::Character : it->second;
}

// ---- background and music ----

void RecordingController::SelectBackground(RecordingContentButton* aButton) {
  if (!aButton) return;
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) return;
  auto tmpl = bundles->LoadAsset<engine::ObjectTemplate>(aButton->bundleName, aButton->contentName, engine::AssetTypes::kObjectTemplate);
  if (!tmpl) return;
  RecordingUI* u = ui.get();
  if (auto* old = currentBackgroundInstance.get()) {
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
}

void RecordingController::SelectMusic(RecordingContentButton* aButton) {
  if (!aButton) return;
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles) return;
  auto clip = bundles->LoadAsset<engine::AudioClip>(aButton->bundleName, aButton->contentName, engine::AssetTypes::kAudioClip);
  if (!clip) return;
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
    audio->StopChannel(AudioManager::kRecordingMusicChannel);
    audio->PlaySound(currentMusic, AudioManager::kRecordingMusicChannel, true);
  }
}

void RecordingController::StopMusic() {
  if (auto* audio = AudioManager::Instance()) audio->StopChannel(AudioManager::kRecordingMusicChannel);
}

std::string RecordingController::BackgroundName() const {
  auto* b = currentBackgroundInstance.get();
  return b ? b->name : std::string(kEmptyBackground);
}

std::string RecordingController::MusicName() const { return currentMusic && !currentMusicName.empty() ? currentMusicName : std::string(kSilentMusic); }

// ---- recording ----

void RecordingController::StartCountdown(bool aRedo) {
  RecordKeeper* r = recorder.get();
  if (!r || r->allEntities.empty() || currentCharacterCount <= 0) return;
  if (IsCountingDown() || r->IsRecording() || !r->initialized) return;
  if (auto* u = ui.get()) u->CloseContentPanel();
  deletingEnabled = false;
  countdownRoutine = StartTask(CountdownThenRecord(aRedo));
}

engine::Task RecordingController::CountdownThenRecord(bool aRedo) {
  if (auto* u = ui.get()) u->ShowRecording();
  if (auto* c = countdown.get()) c->Run();
  StopMusic();
  co_await engine::WaitSeconds(countdownWait);
  if (aRedo) {
    RecordKeeper* r = recorder.get();
    // The take being redone is already deleted; the scenes kept before it stay.
    if (r && !r->StartRecording(recordingName, false)) OutOfMemory();
  } else {
    StartRecording();
  }
}

void RecordingController::StartRecording() {
  RecordKeeper* r = recorder.get();
  if (!r || r->allEntities.empty() || r->IsRecording()) return;
  bool newMovie = segmentCount == 0;
  if (newMovie) {
    recordingNumber = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
    recordingName = RecordingStorage::MakeRecordingName(RecordingStorage::RecordingsPath(), std::chrono::system_clock::to_time_t(engine::Now()));
    currentRecordingSegmentNames.clear();
  }
  if (!r->StartRecording(recordingName, newMovie)) {
    // Nothing was recorded; the child is back where the record button is.
    if (auto* u = ui.get()) u->ShowSetup();
    deletingEnabled = true;
    return;
  }
  if (newMovie)
    if (auto* icon = iconCapturer.get()) icon->SaveIcon(r->saveLocation(), RecordingStorage::iconFileName);
  ++segmentCount;
}

void RecordingController::StopRecording() {
  RecordKeeper* r = recorder.get();
  if (!r || !r->IsRecording()) return;
  if (!r->StopRecording(true)) return;
  if (auto* u = ui.get()) u->ShowPlayback();
  ReplayPlayback();
  AnalyticsManager::LogEvent(Events::MovieRecorded, std::vector<AnalyticsParameter>{
                                                        AnalyticsParameter(Events::Params::Background, BackgroundName()),
                                                        AnalyticsParameter(Events::Params::Music, MusicName())});
  // Only catalogue content is counted: a piece without a content container (a designed doll, a
  // stand-in) names nothing the catalogue knows.
  for (auto& ref : instancedAssetGameObjects) {
    engine::GameObject* o = ref.get();
    auto* container = o ? o->GetComponent<UnlockableContentContainer>() : nullptr;
    if (!container) continue;
    if (container->myContentType == UnlockableContentContainer::ContentType::Prop)
      AnalyticsManager::LogEvent(Events::MovieUsedProps, AnalyticsParameter(Events::Params::Props, o->name));
    else if (container->myContentType == UnlockableContentContainer::ContentType::Character)
      AnalyticsManager::LogEvent(Events::MovieUsedCharacter, AnalyticsParameter(Events::Params::Character, o->name));
  }
}

void RecordingController::ReplayPlayback() {
  RecordKeeper* r = recorder.get();
  if (!r) return;
  if (r->IsPlaying()) r->Stop();
  if (!r->Play()) return;
  PlayMusic();
}

bool RecordingController::SaveSegment() {
  RecordKeeper* r = recorder.get();
  if (!r) return false;
  if (r->IsPlaying()) r->Stop();
  StopMusic();
  // A take already saved (a retry after a later step failed) is not written twice.
  if (r->allFileData.empty()) return true;
  std::string xmlName;
  if (!r->Save(selectedBackgroundBundleName + "/" + BackgroundName(), selectedMusicBundleName + "/" + MusicName(), xmlName)) return false;
  currentRecordingSegmentNames.push_back(xmlName);
  // The take's files now belong to its index file, which is how they are deleted from here on.
  r->ClearRecords();
  return true;
}

void RecordingController::NewScene() {
  if (segmentCount == 0) return;
  if (!SaveSegment()) {
    // The take is still on disk: the child stays in its preview and can try again or save.
    if (auto* u = ui.get()) u->ShowWriteFailedNotice();
    return;
  }
  if (auto* u = ui.get()) u->ShowSetup();
  deletingEnabled = true;
}

void RecordingController::RedoScene() {
  RecordKeeper* r = recorder.get();
  if (!r || segmentCount == 0) return;
  if (r->IsPlaying()) r->Stop();
  StopMusic();
  r->DeleteCurrentFiles();
  StartCountdown(true);
}

void RecordingController::ShowSaveScreen() {
  RecordKeeper* r = recorder.get();
  if (r && r->IsPlaying()) r->Stop();
  StopMusic();
  if (auto* u = ui.get()) u->ShowSaveScreen();
}

void RecordingController::SaveRecording() {
  if (SceneLoadInProgress() || saving || segmentCount == 0) return;
  RecordKeeper* r = recorder.get();
  if (!r) return;
  RecordingUI* u = ui.get();
  // A file that cannot be written leaves the movie as it is, on this screen, to be tried again.
  if (!SaveSegment()) {
    if (u) u->ShowWriteFailedNotice();
    return;
  }
  RecordingStorage::MovieMeta meta;
  meta.title = RecordingStorage::CleanMovieText(u ? u->GetTitleText() : std::string());
  meta.author = RecordingStorage::CleanMovieText(u ? u->GetDirectorText() : std::string());
  meta.segments = segmentCount;
  if (!RecordingStorage::WriteMovieMeta(engine::Files::Join(r->saveLocation(), RecordingStorage::metaFileName), meta)) {
    if (u) u->ShowWriteFailedNotice();
    return;
  }
  saving = true;
  engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(recordingNumber), recordingName);
  engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, recordingNumber + 1);
  ++recordingNumber;
  currentRecordingSegmentNames.clear();
  r->ClearRecords();
  if (auto* icon = iconCapturer.get()) icon->ClearIconPath();
  segmentCount = 0;
  engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey,
                                 engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName));
  engine::PlayerPrefs::Save();
  AnalyticsManager::LogEvent(Events::MovieSaved, AnalyticsParameter(Events::Params::Title, meta.title));
  engine::Log::Info("Movie saved at " + r->saveLocation());
  // Every file of the movie is on disk before the scene that shows it reads them.
  r->WaitForFileWork();
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  leaving = true;
  if (auto* loading = LoadingController::Instance())
    loading->StartLoadToScene(afterSaveScene);
  else
    engine::SceneManager::LoadScene(afterSaveScene);
}

// ---- discarding ----

void RecordingController::OutOfMemory() {
  engine::Log::Warning("Out of memory detected!");
  countdownRoutine.Stop();
  // Only the take under way is lost: the scenes already kept stay in the movie, which goes on from
  // the setup screen. A movie with nothing kept is discarded whole (its folder and icon).
  const int kept = static_cast<int>(currentRecordingSegmentNames.size());
  if (kept == 0) {
    DeleteCurrentRecording();
  } else if (RecordKeeper* r = recorder.get()) {
    if (r->IsRecording()) r->StopRecording(false);
    if (r->IsPlaying()) r->Stop();
    r->DeleteCurrentFiles();
    StopMusic();
    segmentCount = kept;
  }
  if (auto* u = ui.get()) {
    u->ShowSetup();
    u->ShowWriteFailedNotice();
  }
  deletingEnabled = true;
}

void RecordingController::DeleteCurrentRecording() {
  RecordKeeper* r = recorder.get();
  if (r) {
    if (r->IsRecording())
      r->StopRecording(false);
    else
      engine::Log::Warning("RecordKeeper.StopRecording: Must be recording in order to stop a recording.");
    // A preview that is still playing would make the recorder refuse the deletions.
    if (r->IsPlaying()) r->Stop();
    r->DeleteCurrentFiles();
    if (!recordingName.empty())
      for (const std::string& name : currentRecordingSegmentNames)
        if (engine::Files::Exists(engine::Files::Join(r->saveLocation(), name))) r->DeleteFilesFromXml(recordingName, name);
  }
  currentRecordingSegmentNames.clear();
  if (auto* icon = iconCapturer.get()) icon->DeleteIcon();
  StopMusic();
  segmentCount = 0;
  RemoveEmptyMovieFolder();
}

void RecordingController::RemoveEmptyMovieFolder() {
  if (recordingName.empty()) return;
  std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName);
  if (engine::Files::IsDirectory(folder) && engine::Files::List(folder).empty()) engine::Files::DeleteDirectory(folder);
}

void RecordingController::DiscardMovieBeforeLeaving() {
  countdownRoutine.Stop();
  RecordKeeper* r = recorder.get();
  if (segmentCount > 0 || (r && r->IsRecording())) DeleteCurrentRecording();
  // File threads finish before the recorder goes with the scene.
  if (r) r->WaitForFileWork();
}

void RecordingController::GoToTitleScreen() {
  if (SceneLoadInProgress() || initializeLoadingCounter > 0 || leaving) return;
  DiscardMovieBeforeLeaving();
  leaving = true;
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  if (auto* loading = LoadingController::Instance())
    loading->StartLoadToScene(SceneNames::kTitleScreen);
  else
    engine::SceneManager::LoadScene(SceneNames::kTitleScreen);
}

void RecordingController::OnDestroy() {
  // However the scene is left, an unsaved movie goes with it.
  if (!saving) DiscardMovieBeforeLeaving();
}

void RecordingController::OnApplicationQuit() {
  RecordKeeper* r = recorder.get();
  bool underWay = segmentCount > 0 || (r && r->IsRecording());
  if (r && r->IsRecording()) StopRecording();
  if (underWay) DeleteCurrentRecording();
  if (r) r->WaitForFileWork();
}

void RecordingController::OnApplicationPause(bool aPaused) {
  if (aPaused && recorder && recorder->IsRecording()) StopRecording();
}

void RecordingController::OnApplicationFocus(bool aFocused) {
  if (!aFocused && recorder && recorder->IsRecording()) StopRecording();
}

void RecordingController::AskForPermission() { engine::Permissions::RequestUserPermission(engine::Permissions::kMicrophone); }

// ---- the stage ----

void RecordingController::ReorderDepth(Draggable* aDraggable, engine::Vector3) {
  if (!aDraggable) return;
  engine::GameObject* touched = &aDraggable->gameObject();
  auto it = std::find_if(instancedAssetGameObjects.begin(), instancedAssetGameObjects.end(),
                         [touched](const engine::Ref<engine::GameObject>& r) { return r.get() == touched; });
  if (it != instancedAssetGameObjects.end() && it != instancedAssetGameObjects.begin()) {
    engine::Ref<engine::GameObject> moved = *it;
    instancedAssetGameObjects.erase(it);
    instancedAssetGameObjects.insert(instancedAssetGameObjects.begin(), moved);
  }
  std::erase_if(instancedAssetGameObjects, [](const engine::Ref<engine::GameObject>& r) { return !r; });
  float z = 0;
  for (auto& ref : instancedAssetGameObjects) {
    engine::Vector3 p = ref->transform.position();
    ref->transform.SetPosition({p.x, p.y, z});
    z += 1;
  }
}

bool RecordingController::WithinTrashCan(engine::Vector3 aPosition, bool& aKnown) const {
  aKnown = false;
  auto* rect = trashCanTransform.get();
  if (!rect) return false;
  engine::Rect screen = rect->ScreenRect();
  engine::Vector2 centreScreen{screen.x + screen.width / 2, screen.y + screen.height / 2};
  // Both points are taken in screen pixels before going to the world, so the radius is in world units
  // whatever the canvas scale.
  engine::Vector3 centre = ScreenToWorld(centreScreen);
  engine::Vector3 edge = ScreenToWorld({centreScreen.x + screen.width, centreScreen.y});
  float radius = std::abs(edge.x - centre.x);
  float dx = aPosition.x - centre.x, dy = aPosition.y - centre.y;
  aKnown = true;
  return dx * dx + dy * dy <= radius * radius;
}

void RecordingController::SetHighlight(engine::GameObject* aObject, bool aOverBin) {
  auto sprites = SpritesOf(aObject);
  auto& tints = originalTints[aObject->instanceId()];
  if (tints.size() != sprites.size()) {
    tints.clear();
    for (auto* s : sprites) tints.push_back(s->color);
  }
  // The piece's own tints are kept; only its transparency shows it is over the bin.
  for (size_t i = 0; i < sprites.size(); ++i) {
    engine::Color c = tints[i];
    if (aOverBin) c.a = tints[i].a * 0.35f;
    sprites[i]->color = c;
  }
}

void RecordingController::CheckForDeleteHighlight(Draggable* aDraggable, engine::Vector3 aFirstPosition, engine::Vector3 aSecondPosition) {
  if (!deletingEnabled || !aDraggable) return;
  engine::GameObject* o = &aDraggable->gameObject();
  if (SpritesOf(o).empty()) return;
  bool known = false;
  if (aDraggable->FirstFingerId() != Draggable::untouchId) {
    if (WithinTrashCan(aFirstPosition, known)) {
      SetHighlight(o, true);
      return;
    }
    SetHighlight(o, false);
  }
  if (aDraggable->SecondFingerId() != Draggable::untouchId) SetHighlight(o, WithinTrashCan(aSecondPosition, known));
}

void RecordingController::CheckForDelete(Draggable* aDraggable, engine::Vector3 aOnUpPosition) {
  if (!aDraggable) return;
  engine::GameObject* o = &aDraggable->gameObject();
  bool known = false;
  bool over = deletingEnabled && WithinTrashCan(aOnUpPosition, known);
  if (!over) {
    if (originalTints.count(o->instanceId())) SetHighlight(o, false);
    return;
  }
  RecordKeeper* r = recorder.get();
  if (!r || r->IsRecording() || r->IsPlaying()) return;
  bool wasPlaced = std::any_of(instancedAssetGameObjects.begin(), instancedAssetGameObjects.end(),
                               [o](const engine::Ref<engine::GameObject>& ref) { return ref.get() == o; });
  if (auto* u = ui.get()) u->EnableButtonByContentName(o->name);
  RemovePiece(o);
  if (auto* audio = AudioManager::Instance(); audio && trashCanAudioClip) audio->PlaySound(trashCanAudioClip, AudioManager::kUiChannel);
  if (wasPlaced) --currentCharacterCount;
}

void RecordingController::RemovePiece(engine::GameObject* aObject) {
  std::erase_if(instancedAssetGameObjects, [aObject](const engine::Ref<engine::GameObject>& ref) { return ref.get() == aObject || !ref; });
  if (RecordKeeper* r = recorder.get()) r->RemoveEntity(aObject->GetComponent<RecordKeeperEntity>(), aObject->name);
  placedTypes.erase(aObject->instanceId());
  originalTints.erase(aObject->instanceId());
  engine::Destroy(aObject);
}

