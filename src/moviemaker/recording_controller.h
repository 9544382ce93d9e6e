// RecordingController: runs the recording scene, in which a child makes a movie. It loads a series'
// four content bundles and fills the content panels, places the picked dolls and props on the stage as
// recordable entities, keeps the stage tidy (depth order, drag bounds, the trash can), asks for the
// microphone, and drives record, preview, re-record, next segment and save. A movie is one or more
// segments; its folder is named when its first segment starts recording, and it ends either saved
// (Meta.xml plus its entry in the saved-movie list) or discarded, files and all.
//
// Leaving the scene on purpose, quitting, or running out of disk discards an unsaved movie. A kill or
// a power cut does not: every complete segment (kept, or waiting in its preview) is on disk with its
// index file, and the movie's journal (recording/unfinished_movie.h) names them and the stage, so the
// hub can offer the movie back and the scene can go on with it ("Keep going"). Folders of movies that
// hold no complete segment are swept the next time the scene starts.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <optional>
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
class MenuTranslator;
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
  // Texts the scene looks up in code, such as the untitled movie's name (listed as extra texts).
  engine::Ref<MenuTranslator> texts;
  float draggableSpaceAdjustment = 0;
  std::vector<ContentSeries> defaultSeriesList;
  int maxCharacters = 50;
  // Where a saved movie is shown.
  std::string afterSaveScene = SceneNames::kPlayback;
  // Widgets over the stage (bars, the panel, big buttons). A piece is placed in the open space
  // between them, and one let go under them is moved out again, so it can always be taken.
  std::vector<engine::Ref<engine::ui::RectTransform>> stageCovers;
  // Screen margin (logical px) kept between a placed or rescued piece and the covers.
  float coverMargin = 16;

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
  // The microphone was asked for and refused.
  bool permissionRefused = false;
  // The last recording could not open the microphone and recorded silence instead.
  bool microphoneFailed = false;
  std::vector<ContentSeries> seriesList;
  int seriesIndex = -1;
  std::string selectedBackgroundBundleName, selectedMusicBundleName;
  ContentType currentContentType = ContentType::Character;
  bool showingCustomCharacters = false;
  engine::Vector3 bottomLeftDragableSpace, topRightDraggableSpace;
  int currentCharacterCount = 0;
  // The index file of the take shown in the preview: written when recording stops, so the take
  // survives a kill; it joins currentRecordingSegmentNames when the child keeps it.
  std::string previewSegmentName;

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
  // "Not now" on the microphone card: the card closes and movies are made without the voice until
  // the microphone is allowed (the no-voice badge opens the card again).
  void DeclinePermission();
  // The no-voice badge: opens the microphone card again, saying why there is no voice.
  void ShowMicrophoneCard();
  void ReorderDepth(Draggable* aDraggable, engine::Vector3 aOnDownPosition);
  void CheckForDeleteHighlight(Draggable* aDraggable, engine::Vector3 aFirstPosition, engine::Vector3 aSecondPosition);
  void CheckForDelete(Draggable* aDraggable, engine::Vector3 aOnUpPosition);
  void GoToTitleScreen();
  // The home button and the back key: with scenes not yet saved, asks before leaving (and losing
  // them); otherwise leaves at once.
  void AskToLeave();
  // "Try again": asks before the take is thrown away.
  void AskToRedoScene();
  // Whether leaving now would lose something the child made.
  bool HasUnsavedScenes() const;

  // ---- state for screens and tests ----
  // The piece's sprites together, in world space; false when it has none.
  static bool PieceBounds(engine::GameObject* aObject, engine::Vector3& aMin, engine::Vector3& aMax);
  bool IsCountingDown() const { return countdownRoutine.IsRunning(); }
  bool IsSaving() const { return saving; }
  // Whether the recording under way (or else the next one) takes the child's voice.
  bool WillRecordVoice() const;
  // Why there is no voice, for the microphone card and the badge.
  using VoiceState = RecordingVoiceState;
  VoiceState CurrentVoiceState() const;
  // Going on with an unfinished movie (Keep going): true while its stage is being set up again.
  bool IsResuming() const { return resuming; }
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
  // The shown covers' screen rectangles.
  std::vector<engine::Rect> CoverRects() const;
  // Moves a piece whose middle lies under a cover out into the open; true when it moved.
  bool KeepClearOfCovers(engine::GameObject* aObject);
  void RemovePiece(engine::GameObject* aObject);
  engine::Task CountdownThenRecord(bool aRedo);
  bool SaveSegment();
  void NoteVoiceCapture();
  std::string Text(const char* aId, const char* aFallback) const;
  void DiscardMovieBeforeLeaving();
  void RemoveEmptyMovieFolder();
  // Rewrites the movie's journal: the complete segments (with the one in preview) and the stage as
  // it stands now.
  void UpdateJournal();
  void DropPreviewSegment();
  engine::Task ResumeMovie(std::string aName);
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
  bool resuming = false;
  std::optional<std::string> resumeName;
  std::map<uint64_t, ContentType> placedTypes;
  std::map<uint64_t, std::vector<engine::Color>> originalTints;
};
