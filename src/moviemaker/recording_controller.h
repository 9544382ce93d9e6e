// RecordingController: runs the recording scene, in which a child makes a movie. It loads a series'
// four content bundles and fills the content panels, and it is the scene's one public face: the
// buttons, the stage interaction and the engine call it. The work is done by its parts:
// - StagePlacement (moviemaker/stage_placement.h): the pieces on the stage, their depth order, drag
//   bounds and the trash can;
// - TakeCycle (moviemaker/take_cycle.h): the countdown, recording, the preview and the microphone;
// - MovieSaving (moviemaker/movie_saving.h): the movie's segments, saving, discarding and the
//   unfinished-movie journal;
// - RecordingScreenFlow (moviemaker/recording_screen_flow.h): the questions before leaving or
//   redoing, the save screen and leaving the scene.
// A movie is one or more segments; its folder is named when its first segment starts recording, and
// it ends either saved (Meta.xml plus its entry in the saved-movie list) or discarded, files and all.
#pragma once

#include <functional>
#include <memory>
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
class MovieSaving;
class RecordingScreenFlow;
class StagePlacement;
class TakeCycle;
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

  // ---- run-time ----
  std::string currentlyLoadedBundle;
  std::vector<RecordingContentItem> cachedLockedContent;
  engine::Ref<engine::GameObject> currentBackgroundInstance;
  engine::AudioClipPtr currentMusic;
  // The chosen music's content name (what the index file and the analytics carry).
  std::string currentMusicName;
  bool previousIsPlaying = false;
  int initializeLoadingCounter = 0;
  bool initializeComplete = false;
  std::vector<ContentSeries> seriesList;
  int seriesIndex = -1;
  std::string selectedBackgroundBundleName, selectedMusicBundleName;
  ContentType currentContentType = ContentType::Character;
  bool showingCustomCharacters = false;

  RecordingController();
  ~RecordingController() override;

  // ---- the parts ----
  StagePlacement& Placement() const { return *placement; }
  TakeCycle& Takes() const { return *takes; }
  MovieSaving& Movie() const { return *movie; }
  RecordingScreenFlow& Screens() const { return *screens; }

  // ---- entry points (the panels' own work here, the rest handed to the parts) ----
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
  bool IsCountingDown() const;
  bool IsSaving() const;
  // Whether the recording under way (or else the next one) takes the child's voice.
  bool WillRecordVoice() const;
  // Why there is no voice, for the microphone card and the badge.
  using VoiceState = RecordingVoiceState;
  VoiceState CurrentVoiceState() const;
  // Going on with an unfinished movie (Keep going): true while its stage is being set up again.
  bool IsResuming() const;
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
  friend class MovieSaving;
  friend class RecordingScreenFlow;
  friend class StagePlacement;
  friend class TakeCycle;

  engine::Task StartUp();
  void LoadBundle(const std::string& aBundle, bool aSafetyCheck, std::function<void(bool)> aDone);
  void FinishedLoadingBackground(const std::string& aBundle, bool aLoaded);
  void FinishedLoadingMusic(const std::string& aBundle, bool aLoaded);
  void FinishLoading();
  void PopulateFor(ContentType aType);
  void PopulatePanel(const std::string& aBundle, ContentType aType);
  // Puts a background on the stage: behind every piece, taking no finger, filling the view.
  static void SetAsBackground(engine::GameObject* aBackground);
  bool Safety() const;
  std::string BackgroundName() const;
  std::string MusicName() const;
  void PlayMusic();
  void StopMusic();

  std::unique_ptr<StagePlacement> placement;
  std::unique_ptr<TakeCycle> takes;
  std::unique_ptr<MovieSaving> movie;
  std::unique_ptr<RecordingScreenFlow> screens;
};
