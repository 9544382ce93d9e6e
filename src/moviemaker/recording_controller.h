// RecordingController: runs the recording scene, in which a child makes a movie. It loads a series'
// four content bundles and fills the content panels, places the picked dolls and props on the stage as
// recordable entities, keeps the stage tidy (depth order, drag bounds, the trash can), asks for the
// microphone, and drives record, preview, re-record, next segment and save. A movie is one or more
// segments; its folder is named when its first segment starts recording, and it ends either saved
// (Meta.xml plus its entry in the saved-movie list) or discarded, files and all.
//
// An unsaved movie never outlives the scene: leaving the scene, quitting, or running out of disk
// discards it, and folders of movies that were never saved (the app killed mid-movie) are swept the
// next time the scene starts.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collection/unlockable_content.h"
#include "core/scene_controller.h"
#include "core/scene_names.h"
#include "engine/audio/audio_clip.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"
#include "moviemaker/recording_ui.h"

namespace engine::ui {
class RectTransform;
}
class Draggable;
class IconCapture;
class RecordKeeper;
class RecordKeeperEntity;
class TouchHandler;

class RecordingController : public SceneController {
 public:
  enum class ContentType : int { Background = 0, Character = 1, Music = 2, Prop = 3 };

  // One series: the four bundles of its content.
  using ContentSeries = ::ContentSeries;

  static constexpr const char* kCustomCharacterBundle = "custom_character_components";
  static constexpr const char* kSeriesListBundle = "series_list";
  static constexpr const char* kEmptyBackground = "emptySunset_prefab";
  static constexpr const char* kSilentMusic = "NoBGM";
  static constexpr int kCustomCharacterSlots = 6;
  static constexpr int kMaxTextLength = 40;

  // ---- scene data ----
  engine::Ref<RecordKeeper> recorder;
  engine::Ref<IconCapture> iconCapturer;
  engine::Ref<RecordingUI> ui;
  engine::Ref<Countdown> countdown;
  float contentStartingSize = 1;
  engine::Ref<engine::ui::RectTransform> trashCanTransform;
  engine::Ref<TouchHandler> touchHandler;
  engine::AudioClipPtr trashCanAudioClip;
  engine::Ref<engine::GameObject> exitButton;
  float draggableSpaceAdjustment = 0;
  std::vector<ContentSeries> defaultSeriesList;
  int maxCharacters = 50;
  // Where a saved movie is shown.
  std::string afterSaveScene = SceneNames::kPlayback;
  // Where newly placed items stand (world), spread along x so they do not hide each other.
  engine::Vector3 spawnPosition{-3.6f, -2.6f, 0};
  float spawnSpacing = 1.8f;
  int spawnColumns = 5;

  // ---- run-time ----
  int recordingNumber = 0;
  std::string recordingName;
  int segmentCount = 0;
  std::vector<std::string> currentRecordingSegmentNames;
  std::string currentlyLoadedBundle;
  float countdownWait = 3;
  std::vector<RecordingContentItem> cachedLockedContent;
  // The stage list, front-most first.
  std::vector<engine::Ref<engine::GameObject>> instancedAssetGameObjects;
  engine::Ref<engine::GameObject> currentBackgroundInstance;
  engine::AudioClipPtr currentMusic;
  // The chosen music's content name (what the index file and the analytics carry).
  std::string currentMusicName;
  bool deletingEnabled = false;
  bool previousIsPlaying = false;
  int initializeLoadingCounter = 0;
  bool initializeComplete = false;
  bool waitingOnPermission = false;
  std::vector<ContentSeries> seriesList;
  int seriesIndex = -1;
  std::string selectedBackgroundBundleName, selectedMusicBundleName;
  ContentType currentContentType = ContentType::Character;
  bool showingCustomCharacters = false;
  engine::Vector3 bottomLeftDragableSpace, topRightDraggableSpace;
  int currentCharacterCount = 0;

  // ---- entry points ----
  void LoadSeries(int aIndex, bool aFirstTime);
  void PopulateCharacterPanel();
  void PopulateBackgroundPanel();
  void PopulatePropPanel();
  void PopulateMusicPanel();
  void PopulateCustomCharacterPanel();
  void SpawnCharacter(RecordingContentButton* aButton);
  void SpawnCustomCharacter(RecordingCustomCharacterButton* aButton);
  void SelectBackground(RecordingContentButton* aButton);
  void SelectMusic(RecordingContentButton* aButton);
  void StartCountdown(bool aRedo);
  void StartRecording();
  void StopRecording();
  void ReplayPlayback();
  void NewScene();
  void RedoScene();
  void ShowSaveScreen();
  void SaveRecording();
  void OutOfMemory();
  void DeleteCurrentRecording();
  void AskForPermission();
  void ReorderDepth(Draggable* aDraggable, engine::Vector3 aOnDownPosition);
  void CheckForDeleteHighlight(Draggable* aDraggable, engine::Vector3 aFirstPosition, engine::Vector3 aSecondPosition);
  void CheckForDelete(Draggable* aDraggable, engine::Vector3 aOnUpPosition);
  void GoToTitleScreen();

  // ---- state for screens and tests ----
  bool IsCountingDown() const { return countdownRoutine.IsRunning(); }
  bool IsSaving() const { return saving; }
  // The content type of a placed item (from the panel it was placed from).
  ContentType ContentTypeOf(const engine::GameObject* aObject) const;


  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnApplicationPause(bool aPaused) override;
  void OnApplicationFocus(bool aFocused) override;
  void OnApplicationQuit() override;

 private:
  engine::Task StartUp();
  void LoadBundle(const std::string& aBundle, bool aSafetyCheck, std::function<void(bool)> aDone);
  void FinishedLoadingBackground(const std::string& aBundle, bool aLoaded);
  void FinishedLoadingMusic(const std::string& aBundle, bool aLoaded);
  void FinishLoading();
  void PopulateFor(ContentType aType);
  void PopulatePanel(const std::string& aBundle, ContentType aType);
  void PlaceOnStage(engine::GameObject* aObject, ContentType aType);
  void RemovePiece(engine::GameObject* aObject);
  engine::Task CountdownThenRecord(bool aRedo);
  bool SaveSegment();
  void DiscardMovieBeforeLeaving();
  void RemoveEmptyMovieFolder();
  void ClampToStage();
  void SetHighlight(engine::GameObject* aObject, bool aOverBin);
  bool WithinTrashCan(engine::Vector3 aPosition, bool& aKnown) const;
  bool Safety() const;
  std::string BackgroundName() const;
  std::string MusicName() const;
  void PlayMusic();
  void StopMusic();

  engine::TaskHandle countdownRoutine;
  bool saving = false;
  bool leaving = false;
  std::map<uint64_t, ContentType> placedTypes;
  std::map<uint64_t, std::vector<engine::Color>> originalTints;
};
