#include "moviemaker/recording_controller.h"

#include "moviemaker/cloud_movies.h"
#include "engine/clock.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "collection/unlockable_content_container.h"
#include "collection/custom_character_blueprint.h"
#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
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
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "localization/menu_translator.h"
#include "moviemaker/draggable.h"
#include "core/icon_capture.h"
#include "moviemaker/stage_background.h"
#include "moviemaker/touch_handler.h"
#include "recording/unfinished_movie.h"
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
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { AskToLeave(); });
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
    // The square icon takes in the stage's whole width, so no piece near an edge is cut off.
    if (auto* icon = iconCapturer.get())
      if (engine::Camera* iconCamera = icon->iconCamera.get())
        iconCamera->orthographicSize = camera->orthographicSize * std::max(1.0f, camera->Aspect());
  }
  // The stage has its own music (the picked track): the menu tune stops rather than play under it.
  if (auto* audio = AudioManager::Instance()) audio->StopChannel(AudioManager::kMusicChannel);
  // Started on its own (not through the download screen), the scene reads the shipped content first.
  StartAnalyticsServices();
  if (auto* bundles = AssetBundleManager::Instance(); bundles && !bundles->IsInitialized()) {
    bool ready = false;
    bundles->InitializeDefaultAssetBundles([&ready](AssetBundleManager::InitializeResults) { ready = true; });
    engine::WaitUntil bundlesReady([&ready] { return ready; });
    co_await bundlesReady;
  }
  // Keep going: the unfinished movie the hub offered is taken up once the stage has loaded.
  resumeName = UnfinishedMovie::TakeResumeRequest();
  // Movies left unfinished with nothing complete in them are removed before a new one begins.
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
    // The recorder is set up whatever the answer: without the microphone a movie is made with a
    // silent voice track, so the question never stands between the child and the record button.
    bool granted = engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone);
    if (auto* r = recorder.get()) {
      r->useMicrophone = granted;
      r->Initialize();
    }
    if (!granted) {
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
    if (resumeName) StartTask(ResumeMovie(*resumeName));
    resumeName.reset();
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
    // The end of a preview ends its music; the set-up screen keeps the stage's music going.
    if (!playing && !(ui && ui->setup.IsOpen())) StopMusic();
    previousIsPlaying = playing;
  }
  if (!playing) ClampToStage();
  if (waitingOnPermission && engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone)) {
    if (auto* u = ui.get()) u->ClosePermissionCanvas();
    waitingOnPermission = false;
    permissionRefused = false;
    microphoneFailed = false;
    // Taken up by the next recording; one under way keeps its silent voice track.
    r->useMicrophone = true;
    r->Initialize();
  }
  if (auto* u = ui.get()) {
    u->SetVoiceState(CurrentVoiceState());
  }
}

bool RecordingController::WillRecordVoice() const { return CurrentVoiceState() == VoiceState::Voice; }

RecordingController::VoiceState RecordingController::CurrentVoiceState() const {
  RecordKeeper* r = recorder.get();
  if (!r) return VoiceState::NoMicrophone;
  if (r->IsRecording()) {
    if (r->IsCapturingVoice()) return VoiceState::Voice;
  } else if (r->useMicrophone && r->HasMicrophone() && !microphoneFailed) {
    return VoiceState::Voice;
  }
  if (!r->useMicrophone) return permissionRefused ? VoiceState::Refused : VoiceState::NotAllowed;
  if (!r->HasMicrophone()) return VoiceState::NoMicrophone;
  return VoiceState::CannotOpen;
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
  if (aType == ContentType::Background && bundles->LoadAsset<engine::Sprite>(aBundle, std::string(kEmptyBackground) + "_icon",
                                                                           engine::AssetTypes::kSprite)) {
    // The plain starting background comes first, so it can be picked again after another.
    RecordingContentItem plain;
    plain.contentName = kEmptyBackground;
    plain.assetBundleName = aBundle;
    plain.iconName = std::string(kEmptyBackground) + "_icon";
    u->AddContentButton(plain, false, handler);
  }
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
  std::string folder = engine::Files::Join(engine::Application::PersistentDataPath(), "CustomCharacters");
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

bool RecordingController::PieceBounds(engine::GameObject* aObject, engine::Vector3& aMin, engine::Vector3& aMax) {
  bool any = false;
  for (auto* sprite : SpritesOf(aObject)) {
    if (!sprite->sprite || !sprite->IsActiveAndEnabled()) continue;
    engine::Bounds b = sprite->bounds();
    if (!any) {
      aMin = b.min();
      aMax = b.max();
      any = true;
    } else {
      aMin = {std::min(aMin.x, b.min().x), std::min(aMin.y, b.min().y), 0};
      aMax = {std::max(aMax.x, b.max().x), std::max(aMax.y, b.max().y), 0};
    }
  }
  return any;
}

std::vector<engine::Rect> RecordingController::CoverRects() const {
  std::vector<engine::Rect> out;
  for (auto& ref : stageCovers) {
    auto* rect = ref.get();
    if (!rect || !rect->gameObject().ActiveInHierarchy()) continue;
    auto* canvas = engine::ui::CanvasOf(&rect->gameObject());
    if (canvas && !canvas->enabled()) continue;
    out.push_back(rect->ScreenRect());
  }
  return out;
}

void RecordingController::PlaceOnStage(engine::GameObject* aObject, ContentType aType) {
  aObject->transform.localScale = {contentStartingSize, contentStartingSize, contentStartingSize};
  aObject->transform.SetPosition({0, 0, 0});
  engine::Camera* camera = engine::Camera::main();
  engine::Vector3 min{-0.5f, 0, 0}, max{0.5f, 1.8f, 0};
  PieceBounds(aObject, min, max);
  engine::Vector3 p{0, 0, 0};
  if (camera) {
    // The open band of the screen: below the covers along the top, above those along the bottom
    // (the bar, and the row of content while it is open).
    float width = static_cast<float>(camera->pixelWidth()), height = static_cast<float>(camera->pixelHeight());
    float floor = height, ceiling = 0;
    auto covers = CoverRects();
    for (const engine::Rect& r : covers) {
      if (r.width < width * 0.5f) continue;  // only bands count here; buttons are handled below
      if (r.Center().y > height / 2)
        floor = std::min(floor, r.y);
      else
        ceiling = std::max(ceiling, r.YMax());
    }
    engine::Vector3 floorWorld = camera->ScreenToWorldPointOnPlane({width / 2, floor - coverMargin}, 0);
    engine::Vector3 ceilingWorld = camera->ScreenToWorldPointOnPlane({width / 2, ceiling + coverMargin}, 0);
    // Standing on the floor of the open band, or as high as fits under its ceiling.
    float pieceHeight = max.y - min.y;
    p.y = floorWorld.y - min.y;
    if (floorWorld.y + pieceHeight > ceilingWorld.y) p.y = std::max(floorWorld.y, ceilingWorld.y - pieceHeight) - min.y;
    // Across the stage, the slot farthest from the pieces already there, keeping clear of the
    // buttons at the sides.
    engine::Vector3 left = camera->ScreenToWorldPointOnPlane({0, height / 2}, 0);
    engine::Vector3 right = camera->ScreenToWorldPointOnPlane({width, height / 2}, 0);
    float half = (max.x - min.x) / 2, centreOffset = (max.x + min.x) / 2;
    const int slots = 9;
    float best = -1, bestX = 0;
    for (int i = 0; i < slots; ++i) {
      float x = left.x + half + 0.4f + (right.x - left.x - 2 * half - 0.8f) * (static_cast<float>(i) + 0.5f) / slots;
      bool covered = false;
      engine::Vector3 screen = camera->WorldToScreenPoint({x, p.y + (min.y + max.y) / 2, 0});
      for (const engine::Rect& r : covers)
        if (r.width < width * 0.5f && r.Contains({screen.x, screen.y})) covered = true;
      float nearest = 1000;
      for (auto& ref : instancedAssetGameObjects)
        if (auto* o = ref.get(); o && o != aObject) nearest = std::min(nearest, std::abs(o->transform.position().x - x));
      // Taken slots count for little; among free ones the middle of the stage wins.
      float score = (covered ? 0.0f : 100.0f) + std::min(nearest, 2.0f * half + 0.5f) * 10 - std::abs(x) * 0.01f;
      if (score > best) best = score, bestX = x;
    }
    p.x = bestX - centreOffset;
  }
  aObject->transform.SetPosition(p);
  instancedAssetGameObjects.emplace_back(aObject);
  placedTypes[aObject->InstanceId()] = aType;
  if (auto* draggable = aObject->GetComponent<Draggable>()) ReorderDepth(draggable, p);
  ++currentCharacterCount;
  AppSounds::PlayUi(AppSounds::kPlace);
}

bool RecordingController::KeepClearOfCovers(engine::GameObject* aObject) {
  engine::Camera* camera = engine::Camera::main();
  engine::Vector3 min, max;
  if (!camera || !aObject || !PieceBounds(aObject, min, max)) return false;
  float height = static_cast<float>(camera->pixelHeight());
  engine::Vector3 middle = camera->WorldToScreenPoint((min + max) * 0.5f);
  engine::Vector2 at{middle.x, middle.y};
  bool moved = false;
  // A few rounds: moving out from under one cover may land under its neighbour.
  for (int round = 0; round < 4; ++round) {
    const engine::Rect* under = nullptr;
    auto covers = CoverRects();
    for (const engine::Rect& r : covers)
      if (r.Contains(at)) under = &r;
    if (!under) break;
    // Out through the side facing the middle of the screen.
    at.y = under->Center().y > height / 2 ? under->y - coverMargin : under->YMax() + coverMargin;
    moved = true;
  }
  if (!moved) return false;
  engine::Vector3 from = camera->ScreenToWorldPointOnPlane({middle.x, middle.y}, 0);
  engine::Vector3 to = camera->ScreenToWorldPointOnPlane(at, 0);
  engine::Vector3 p = aObject->transform.position();
  aObject->transform.SetPosition({p.x + to.x - from.x, p.y + to.y - from.y, p.z});
  return true;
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
  auto it = placedTypes.find(aObject->InstanceId());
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
  AppSounds::PlayUi(AppSounds::kPlace);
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
    audio->PlaySound(currentMusic, AudioManager::kRecordingMusicChannel, true, "", AppSounds::kTuneVolume);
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
  if (IsCountingDown() || r->IsRecording() || !r->initialized || resuming) return;
  if (auto* u = ui.get()) u->CloseContentPanel();
  deletingEnabled = false;
  countdownRoutine = StartTask(CountdownThenRecord(aRedo));
}

engine::Task RecordingController::CountdownThenRecord(bool aRedo) {
  if (auto* u = ui.get()) u->ShowRecording();
  if (auto* c = countdown.get()) c->Run();
  // The picked music plays on through the countdown and restarts with the camera, so what the child
  // hears while acting is what the movie will play.
  co_await engine::WaitSeconds(countdownWait);
  if (aRedo) {
    RecordKeeper* r = recorder.get();
    // The take being redone is already deleted; the scenes kept before it stay.
    if (r && !r->StartRecording(recordingName, false)) {
      OutOfMemory();
    } else {
      NoteVoiceCapture();
      PlayMusic();
    }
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
  // The stage this take starts from, for going on after a kill mid-take.
  UpdateJournal();
  NoteVoiceCapture();
  PlayMusic();
}

void RecordingController::NoteVoiceCapture() {
  RecordKeeper* r = recorder.get();
  // A microphone that was allowed but would not open: this take's voice is silence, and the badge says so.
  microphoneFailed = r && r->IsRecording() && r->useMicrophone && r->HasMicrophone() && !r->IsCapturingVoice();
}

void RecordingController::StopRecording() {
  RecordKeeper* r = recorder.get();
  if (!r || !r->IsRecording()) return;
  if (!r->StopRecording(true)) return;
  AppSounds::PlayUi(AppSounds::kRecordStop);
  // The take is complete: with its index file flushed beside its pools and named in the journal, it
  // survives a kill during the preview. A failed write leaves it to be saved as before.
  r->WaitForFileWork();
  std::string xmlName;
  if (!r->outOfMemory && r->Save(selectedBackgroundBundleName + "/" + BackgroundName(), selectedMusicBundleName + "/" + MusicName(), xmlName)) {
    previewSegmentName = xmlName;
    UpdateJournal();
  }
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
  // The take in preview already has its index file; keeping it makes it one of the movie's segments.
  if (!previewSegmentName.empty()) {
    currentRecordingSegmentNames.push_back(previewSegmentName);
    previewSegmentName.clear();
    r->ClearRecords();
    return true;
  }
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
  UpdateJournal();
  if (auto* u = ui.get()) u->ShowSetup();
  deletingEnabled = true;
  PlayMusic();
}

void RecordingController::DropPreviewSegment() {
  if (previewSegmentName.empty()) return;
  std::string name = previewSegmentName;
  previewSegmentName.clear();
  // The journal lets go of the take before its files go, so a kill in between leaves no segment
  // that names missing files.
  UpdateJournal();
  if (RecordKeeper* r = recorder.get()) engine::Files::DeleteFile(engine::Files::Join(r->saveLocation(), name));
}

void RecordingController::RedoScene() {
  RecordKeeper* r = recorder.get();
  if (!r || segmentCount == 0) return;
  if (r->IsPlaying()) r->Stop();
  StopMusic();
  DropPreviewSegment();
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
  // An untitled movie is named in the child's language, not left blank for the list to name.
  if (meta.title.empty()) meta.title = RecordingStorage::CleanMovieText(Text("Recording_UntitledMovie", "My movie"));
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
  // Listed and saved: no longer an unfinished movie.
  UnfinishedMovie::RemoveJournal(r->saveLocation());
  // The account's cloud copy gets it in the background.
  CloudMovies::Sync();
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

// ---- surviving a kill ----

namespace {
// "bundle/name" split at its last "/"; both parts plain names or none.
std::optional<std::pair<std::string, std::string>> SplitContentName(const std::string& aValue) {
  auto at = aValue.rfind('/');
  if (at == std::string::npos) return std::nullopt;
  std::string bundle = aValue.substr(0, at), name = aValue.substr(at + 1);
  if (!AssetBundleManager::IsSafeBundleName(bundle) || !AssetBundleManager::IsSafeAssetName(name)) return std::nullopt;
  return std::make_pair(bundle, name);
}

std::vector<std::string> SplitParts(const std::string& aValue) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = aValue.find('/', from)) != std::string::npos; from = at + 1) parts.push_back(aValue.substr(from, at - from));
  parts.push_back(aValue.substr(from));
  return parts;
}

// "RRGGBBAA" as the segment index writes a doll's colours; white for anything else.
engine::Color ColorFromHex(const std::string& aHex) {
  unsigned long value = 0;
  bool ok = aHex.size() == 8 && aHex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (ok) value = std::stoul(aHex, nullptr, 16);
  if (!ok) return engine::Color::White();
  auto channel = [value](int aShift) { return static_cast<float>((value >> aShift) & 0xFF) / 255.0f; };
  return engine::Color{channel(24), channel(16), channel(8), channel(0)};
}
}  // namespace

void RecordingController::UpdateJournal() {
  RecordKeeper* r = recorder.get();
  if (!r || recordingName.empty() || segmentCount == 0) return;
  UnfinishedMovie::Journal journal;
  journal.completeSegments = currentRecordingSegmentNames;
  if (!previewSegmentName.empty()) journal.completeSegments.push_back(previewSegmentName);
  journal.background = selectedBackgroundBundleName + "/" + BackgroundName();
  journal.music = selectedMusicBundleName + "/" + MusicName();
  for (auto& ref : instancedAssetGameObjects) {
    engine::GameObject* o = ref.get();
    auto* entity = o ? o->GetComponent<RecordKeeperEntity>() : nullptr;
    if (!entity) continue;
    for (size_t i = 0; i < r->allEntities.size() && i < r->allResources.size(); ++i) {
      if (r->allEntities[i].get() != entity) continue;
      const ResourceData& resource = r->allResources[i];
      UnfinishedMovie::StagePiece piece;
      piece.resourceName = RecordingStorage::BuildResourceName(resource.bundleName, resource.resourceName, resource.blueprint.get());
      piece.position = o->transform.position();
      piece.zAngle = o->transform.EulerAngles().z;
      piece.scaleX = o->transform.localScale.x;
      piece.scaleY = o->transform.localScale.y;
      journal.cast.push_back(piece);
      break;
    }
  }
  UnfinishedMovie::WriteJournal(engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName), journal);
}

engine::Task RecordingController::ResumeMovie(std::string aName) {
  const std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), aName);
  auto journal = UnfinishedMovie::ReadJournal(folder);
  if (!journal || journal->completeSegments.empty() || engine::Files::Exists(engine::Files::Join(folder, RecordingStorage::metaFileName))) {
    engine::Log::Warning("RecordingController: the unfinished movie " + aName + " cannot be taken up; a new one begins.");
    co_return;
  }
  resuming = true;
  recordingName = aName;
  recordingNumber = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  currentRecordingSegmentNames = journal->completeSegments;
  segmentCount = static_cast<int>(currentRecordingSegmentNames.size());
  previewSegmentName.clear();
  // The icon taken with the first segment stays the movie's; a discard removes it with the rest.
  const std::string iconPath = engine::Files::Join(folder, RecordingStorage::iconFileName);
  if (auto* icon = iconCapturer.get(); icon && engine::Files::Exists(iconPath)) icon->fullIconPath = iconPath;
  if (RecordKeeper* r = recorder.get()) r->SetSaveLocation(folder);

  // The stage as the next segment had it: background, music, then the cast from the back to the front.
  auto* bundles = AssetBundleManager::Instance();
  for (int which = 0; which < 2 && bundles; ++which) {
    auto content = SplitContentName(which == 0 ? journal->background : journal->music);
    if (!content) continue;
    bool done = false, loaded = false;
    LoadBundle(content->first, Safety(), [&done, &loaded](bool aLoaded) {
      loaded = aLoaded;
      done = true;
    });
    engine::WaitUntil bundleAnswered([&done] { return done; });
    co_await bundleAnswered;
    if (!loaded) continue;
    if (which == 0) {
      if (auto tmpl = bundles->LoadAsset<engine::ObjectTemplate>(content->first, content->second, engine::AssetTypes::kObjectTemplate)) {
        if (auto* old = currentBackgroundInstance.get()) engine::Destroy(old);
        if (engine::GameObject* background = engine::Instantiate(tmpl)) {
          background->name = content->second;
          SetAsBackground(background);
          currentBackgroundInstance = background;
          selectedBackgroundBundleName = content->first;
        }
      }
    } else if (auto clip = bundles->LoadAsset<engine::AudioClip>(content->first, content->second, engine::AssetTypes::kAudioClip)) {
      currentMusic = clip;
      currentMusicName = content->second;
      selectedMusicBundleName = content->first;
      PlayMusic();
    }
  }
  for (auto it = journal->cast.rbegin(); it != journal->cast.rend(); ++it) {
    RecordKeeper* r = recorder.get();
    if (!r || currentCharacterCount >= maxCharacters) break;
    const UnfinishedMovie::StagePiece piece = *it;
    std::vector<std::string> parts = SplitParts(piece.resourceName);
    // The addition may answer after this task has gone (the scene left meanwhile).
    auto done = std::make_shared<bool>(false);
    engine::Ref<RecordingController> self(this);
    auto placed = [self, piece, done](RecordKeeperEntity* aEntity) {
      *done = true;
      RecordingController* c = self.get();
      if (!c || !aEntity) return;
      engine::GameObject* o = &aEntity->gameObject();
      c->PlaceOnStage(o, c->ContentTypeOf(o));
      o->transform.SetPosition(piece.position);
      o->transform.SetEulerAngles({0, 0, piece.zAngle});
      o->transform.localScale = {piece.scaleX, piece.scaleY, o->transform.localScale.z};
    };
    bool started = false;
    if (parts.size() == 2 && parts[0] != "Resources") {
      started = r->AddEntityFromAssetBundle(parts[0], parts[1], parts[1], Safety(), placed);
    } else if (parts.size() == 11 && parts[0] == kCustomCharacterBundle) {
      DollLook look;
      engine::Color* colors[5] = {&look.skinColor, &look.eyeColor, &look.eyeBrowColor, &look.lipColor, &look.makeupColor};
      for (int k = 0; k < 5; ++k) *colors[k] = ColorFromHex(parts[2 + k]);
      look.hairContentAssetBundle = parts[7];
      look.hairContentId = parts[8];
      look.clothingContentAssetBundle = parts[9];
      look.clothingContentId = parts[10];
      started = r->AddCustomCharacters(CustomCharacterBlueprint::FromDollLook(look), parts[1], parts[1], Safety(), placed);
    }
    if (!started) {
      engine::Log::Warning("RecordingController: the piece \"" + piece.resourceName + "\" of the unfinished movie cannot be placed again.");
      continue;
    }
    int waited = 0;
    engine::WaitUntil pieceAnswered([done, &waited] { return *done || ++waited > 600; });
    co_await pieceAnswered;
  }
  currentlyLoadedBundle.clear();
  PopulateFor(currentContentType);
  resuming = false;
  engine::Log::Info("RecordingController: going on with " + aName + " after " + std::to_string(segmentCount) + " segment(s).");
}

// ---- discarding ----

void RecordingController::OutOfMemory() {
  engine::Log::Warning("Out of memory detected!");
  countdownRoutine.Stop();
  if (auto* c = countdown.get()) c->StopRunning();
  // Only the take under way is lost: the scenes already kept stay in the movie, which goes on from
  // the setup screen. A movie with nothing kept is discarded whole (its folder and icon).
  const int kept = static_cast<int>(currentRecordingSegmentNames.size());
  if (kept == 0) {
    DeleteCurrentRecording();
  } else if (RecordKeeper* r = recorder.get()) {
    if (r->IsRecording()) r->StopRecording(false);
    if (r->IsPlaying()) r->Stop();
    DropPreviewSegment();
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
  // The journal goes first: a kill half-way through leaves a folder with nothing to offer back.
  if (!recordingName.empty()) UnfinishedMovie::RemoveJournal(engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName));
  if (!previewSegmentName.empty()) currentRecordingSegmentNames.push_back(previewSegmentName);
  previewSegmentName.clear();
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
  if (auto* c = countdown.get()) c->StopRunning();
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

bool RecordingController::HasUnsavedScenes() const {
  RecordKeeper* r = recorder.get();
  return segmentCount > 0 || (r && r->IsRecording()) || IsCountingDown();
}

std::string RecordingController::Text(const char* aId, const char* aFallback) const {
  if (auto* t = texts.get(); t && t->allExtraText && t->allExtraText->ContainsKey(aId)) {
    std::string text = t->GetAltText(aId);
    if (!text.empty()) return text;
  }
  return aFallback;
}

void RecordingController::AskToLeave() {
  if (ScreenKit::ConfirmDialog::Current() || leaving) return;
  if (!HasUnsavedScenes()) {
    GoToTitleScreen();
    return;
  }
  // A take being recorded is stopped first, so nothing runs on behind the question.
  if (RecordKeeper* r = recorder.get(); r && r->IsRecording()) StopRecording();
  ScreenKit::ConfirmDialog::Spec question;
  question.questionTextId = "Recording_LeaveQuestion";
  question.questionText = "Leave the movie maker? Your movie is not saved yet.";
  question.yesTextId = "Recording_LeaveYes";
  question.yesText = "Leave";
  question.noTextId = "Recording_LeaveNo";
  question.noText = "Keep making";
  question.pictureIcon = "home";
  question.yesIsDestructive = true;
  engine::Ref<RecordingController> self(this);
  question.onYes = [self] {
    if (auto* c = self.get()) c->GoToTitleScreen();
  };
  ScreenKit::ConfirmDialog::Show(std::move(question));
}

void RecordingController::AskToRedoScene() {
  if (ScreenKit::ConfirmDialog::Current() || segmentCount == 0) return;
  ScreenKit::ConfirmDialog::Spec question;
  question.questionTextId = "Recording_RedoQuestion";
  question.questionText = "Record this scene again? This take will be thrown away.";
  question.yesTextId = "Recording_Redo";
  question.yesText = "Try again";
  question.noTextId = "Recording_RedoNo";
  question.noText = "Keep it";
  question.pictureIcon = "redo";
  question.yesIsDestructive = true;
  engine::Ref<RecordingController> self(this);
  question.onYes = [self] {
    if (auto* c = self.get()) c->RedoScene();
  };
  ScreenKit::ConfirmDialog::Show(std::move(question));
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

void RecordingController::AskForPermission() {
  engine::Permissions::RequestUserPermission(engine::Permissions::kMicrophone);
  if (engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone)) {
    // Taken up in this frame's step (or the next), which closes the card.
    waitingOnPermission = true;
    microphoneFailed = false;
    return;
  }
  // Refused (or no microphone that opens): the card says so and the movie is made without voice.
  permissionRefused = true;
  waitingOnPermission = true;
  if (auto* u = ui.get()) u->SetVoiceState(CurrentVoiceState());
}

void RecordingController::DeclinePermission() {
  if (auto* u = ui.get()) u->ClosePermissionCanvas();
}

void RecordingController::ShowMicrophoneCard() {
  if (RecordKeeper* r = recorder.get(); r && r->IsRecording()) return;
  if (auto* u = ui.get()) {
    u->SetVoiceState(CurrentVoiceState());
    u->OpenPermissionCanvas();
  }
}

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
  auto& tints = originalTints[aObject->InstanceId()];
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
  bool over = false;
  if (aDraggable->FirstFingerId() != Draggable::untouchId) {
    over = WithinTrashCan(aFirstPosition, known);
    SetHighlight(o, over);
  }
  if (!over && aDraggable->SecondFingerId() != Draggable::untouchId) {
    over = WithinTrashCan(aSecondPosition, known);
    SetHighlight(o, over);
  }
  if (auto* u = ui.get()) u->SetTrashCanOpen(over);
}

void RecordingController::CheckForDelete(Draggable* aDraggable, engine::Vector3 aOnUpPosition) {
  if (!aDraggable) return;
  engine::GameObject* o = &aDraggable->gameObject();
  bool known = false;
  bool over = deletingEnabled && WithinTrashCan(aOnUpPosition, known);
  if (auto* u = ui.get()) u->SetTrashCanOpen(false);
  if (!over) {
    if (originalTints.count(o->InstanceId())) SetHighlight(o, false);
    // Only while setting up: a take records the piece where the child left it.
    if (deletingEnabled) KeepClearOfCovers(o);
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
  placedTypes.erase(aObject->InstanceId());
  originalTints.erase(aObject->InstanceId());
  engine::Destroy(aObject);
}

