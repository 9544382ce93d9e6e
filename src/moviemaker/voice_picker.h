// VoicePicker: on the recording scene's setup screen, a round button showing the voice the next take
// is given; tapping it opens a card with one big picture for each voice (normal, high, low, robot).
// Tapping a picture picks that voice for the takes that follow and closes the card; the back key and
// a tap beside the card close it without a change. The recorder owns the choice (RecordKeeper::voice):
// the picker shows it and sets it, nothing else. Object names for tests: "Voice Button", "Voice Card",
// "Voice <name>" (e.g. "Voice robot"). Main thread only.
#pragma once

#include <map>

#include "engine/object.h"
#include "recording/voice_effect.h"

namespace engine::ui {
class Button;
class Canvas;
class Image;
}  // namespace engine::ui
class RecordKeeper;

class VoicePicker : public engine::Component {
 public:
  engine::Ref<RecordKeeper> recorder;
  engine::Ref<engine::ui::Button> voiceButton;
  engine::Ref<engine::ui::Image> voiceButtonIcon;
  engine::Ref<engine::ui::Canvas> card;
  // Shown for the chosen voice: the ring behind its button and the tick over it.
  std::map<Voice, engine::Ref<engine::GameObject>> chosenMarks, chosenTicks;

  void Open();
  void Close();
  void Pick(Voice aVoice);
  bool IsOpen() const;
  // The recorder's voice (normal without a recorder).
  Voice Chosen() const;
  // The picture of each voice ("Icons/voice_<name>").
  static std::string IconName(Voice aVoice);

  void Update() override;

 private:
  void ShowChoice();
  Voice shown = Voice::Normal;
  bool shownOnce = false;
};

// Builds the picker: its button on aScreen (anchored bottom right at aPosition, aDiameter across) and
// its card on a canvas of its own over every screen of the scene (below dialogs).
VoicePicker* BuildVoicePicker(engine::GameObject* aScreen, RecordKeeper* aRecorder, engine::Vector2 aPosition, float aDiameter);
