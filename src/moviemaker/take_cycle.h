// TakeCycle: one take after another. The countdown before the camera rolls, recording, the preview
// (watched again at will), trying a take again, going on to a new scene, and the microphone: asking
// for it, taking it up once allowed, and saying why a take has no voice. Part of RecordingController.
//
// Owned by the controller; main thread only. The countdown is a task of the controller, so it ends
// with the scene; stop it early with StopCountdown, which also clears its numbers.
#pragma once

#include "engine/task.h"
#include "moviemaker/recording_controller.h"

class TakeCycle {
 public:
  using VoiceState = RecordingController::VoiceState;

  explicit TakeCycle(RecordingController& aOwner);

  void StartCountdown(bool aRedo);
  void StartRecording();
  void StopRecording();
  void ReplayPlayback();
  void NewScene();
  void RedoScene();
  // Stops a countdown under way (and its numbers on screen).
  void StopCountdown();
  bool IsCountingDown() const { return countdownRoutine.IsRunning(); }

  // Sets the recorder up once the stage has loaded: with the microphone if it is allowed, else
  // with a silent voice track while the microphone card asks.
  void SetUpRecorder();
  // Each frame: a microphone allowed meanwhile is taken up by the next recording.
  void TakeUpMicrophone();
  void AskForPermission();
  void DeclinePermission();
  void ShowMicrophoneCard();
  // Whether the recording under way (or else the next one) takes the child's voice.
  bool WillRecordVoice() const { return CurrentVoiceState() == VoiceState::Voice; }
  // Why there is no voice, for the microphone card and the badge.
  VoiceState CurrentVoiceState() const;

 private:
  engine::Task CountdownThenRecord(bool aRedo);
  void NoteVoiceCapture();

  RecordingController& owner;
  engine::TaskHandle countdownRoutine;
  // Countdown before recording starts, in seconds.
  float countdownWait = 3;
  // The microphone has been asked for and not yet taken up.
  bool waitingOnPermission = false;
  // The microphone was asked for and refused.
  bool permissionRefused = false;
  // The last recording could not open the microphone and recorded silence instead.
  bool microphoneFailed = false;
};
