// Playback: the "Playback" scene's controller. It reads the saved movie named by the preference
// "playback_recording_path", has the recorder assemble all its segments into one film, and plays it:
// an intro, the segments with a fade to black between them and an outro, each segment with its own
// background and looping music, the voice throughout. The user pauses, resumes and scrubs with the
// progress slider; the time label shows minutes and seconds. Watching counts towards the player's
// statistics and completes the first-time flow. The export renders the film frame by frame into the
// video writer (StoryCreatorIosUtilities) and adds the music and voice as WAV files.
//
// Frames: the slider's value is the film frame; while playing, it and the recorder advance one frame
// per rendered frame. Animation events (the story animator's "Intro", "FadeToBlack", "Outro") and
// background events (one per segment) are placed on the same frame line. Main thread only.
#pragma once

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/object.h"
#include "engine/task.h"

namespace engine {
class Animator;
class AudioSource;
namespace ui {
class Canvas;
class Label;
class ProgressBar;
class Slider;
}  // namespace ui
}  // namespace engine
class AnimationLengths;
class RecordKeeper;

class Playback : public engine::Component {
 public:
  struct AnimationEvent {
    int32_t startFrame = 0;
    int32_t numberOfFrames = 0;
    std::string stateName;
  };
  struct BackgroundEvent {
    int32_t startFrame = 0;
    int32_t numberOfFrames = 0;
    engine::Ref<engine::GameObject> background;
    engine::AudioClipPtr music;
  };

  static constexpr const char* playbackRecordingPathKey = "playback_recording_path";

  // --- scene fields ---
  engine::Ref<RecordKeeper> recordKeeper;
  engine::Ref<engine::ui::Label> timeText, titleText, directorText;
  engine::Ref<engine::Animator> pausePlayAnimator;
  engine::Ref<engine::ui::Slider> progressBar;
  engine::Ref<AnimationLengths> lengths;
  engine::Ref<engine::Animator> storyAnimations;
  engine::Ref<engine::GameObject> recordingCanvas;
  // Beyond the field list: the glyph of the pause button.
  engine::Ref<engine::ui::Label> pausePlayGlyph;
  // Where the backgrounds are placed (none: the scene root).
  engine::Ref<engine::GameObject> backgroundParent;

  // --- run-time state ---
  bool stopped = true;
  bool isScrubbing = false;
  bool isSaving = false;
  bool endedSession = false;
  std::vector<AnimationEvent> animationEvents;
  std::vector<BackgroundEvent> backgroundEvents;
  engine::AudioSource* recordingAudioSource = nullptr;
  engine::AudioSource* musicAudioSource = nullptr;
  int32_t currentSavingFrame = 0;
  float cachedFrameRate = 30;
  std::vector<std::string> cameraRollAudioPaths;
  bool loadDownloader = false;
  // The export's progress (0..1), drawn over the screen after each frame is taken.
  float exportFraction = 0;
  // The video export's card, on an overlay canvas (on the screen, never in the film): its progress and
  // a cancel button while saving, then where the video went, with a button that shows that folder
  // where the desktop can.
  engine::Ref<engine::GameObject> exportCard;
  engine::Ref<engine::ui::ProgressBar> exportProgress;
  engine::Ref<engine::ui::Label> exportText;
  engine::Ref<engine::GameObject> exportCancelButton, exportOpenFolderButton, exportDoneButton;
  // The card's words in the screen's language, by id ("Playback_Saving", "Playback_SavedIn" with
  // "{folder}", "Playback_SaveFailed", "Playback_SaveCancelled").
  std::function<std::string(const std::string&)> exportTexts;
  // True once the film is ready and the loading screen closed; false if initialization stopped.
  bool initializedFilm = false;

  void TogglePausePlay();
  void StartPlaying();
  void StopPlaying();
  void StartScrubbing();
  // The slider's value changed (acts only while scrubbing).
  void SetFrame();
  void StopScrubbing();
  void ManualSetFrame(int32_t aFrame);
  void StartSave();
  // The card's cancel button: the video is not written; the film can be watched on.
  void CancelSave();
  // The card's OK button.
  void CloseSaveCard();
  // Shows the folder the last video went into.
  void ShowSavedFolder();
  bool IsSaveCardOpen() const;
  void SaveAudio();
  void GoToMainMenu();

  // The time label's text for a slider value: "mm:ss".
  std::string TimeLabel(float aValue) const;
  // The music time (seconds) of a background event at a frame inside it, as scrubbing sets it.
  float MusicTimeAt(const BackgroundEvent& aEvent, int32_t aFrame) const;
  int32_t CurrentFrame() const;
  int32_t MaxFrame() const;

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Task StartTaskBody();
  engine::Task Initialize();
  engine::Task BeginExport();
  void FreezeEntities();
  void ResumeEntities();
  void StorySeek(int32_t aFrame);
  void BackgroundSeek(int32_t aFrame);
  void SetPaused(bool aPaused);
  void AfterRender();
  void InitializationFailed(const std::string& aMessage);
  void DrawExportProgress();
  void RemoveExportSystems();
  void ShowSaveCard(const std::string& aText, bool aSaving, bool aSaved);
  std::string ExportText(const std::string& aId, const std::string& aFallback) const;
  // The frame rate the app drew at before the film set its own (0: unchanged).
  int previousTargetFrameRate = 0;
  int exportSystem = -1;
  int progressSystem = -1;
};
