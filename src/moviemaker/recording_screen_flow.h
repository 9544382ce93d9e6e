// RecordingScreenFlow: what the recording scene's screens ask of it beyond the stage. The questions
// before leaving with an unsaved movie or throwing a take away, the save screen, the scene's own
// texts, and leaving for the title hub or the saved movie. Part of RecordingController; owned by it,
// main thread only. Once it is leaving, the scene asks nothing more (a second tap does not leave twice).
#pragma once

#include <string>

class RecordingController;

class RecordingScreenFlow {
 public:
  explicit RecordingScreenFlow(RecordingController& aOwner);

  void GoToTitleScreen();
  // The home button and the back key: with scenes not yet saved, asks before leaving (and losing
  // them); otherwise leaves at once.
  void AskToLeave();
  // "Try again": asks before the take is thrown away.
  void AskToRedoScene();
  void ShowSaveScreen();
  // Whether leaving now would lose something the child made.
  bool HasUnsavedScenes() const;
  // Unloads the content and loads aScene (through the loading screen when there is one).
  void LeaveFor(const std::string& aScene);
  // A text the scene looks up in code, in the child's language.
  std::string Text(const char* aId, const char* aFallback) const;

 private:
  RecordingController& owner;
  bool leaving = false;
};
