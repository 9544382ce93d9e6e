// AudioManagerUI: plays a keyed sound from a clip database on a channel when a control (or an
// animation event) calls Play. Controls may set the priority offset, the overwrite flag or the clip
// type for the next play; after every play they return to the values the trigger was authored with.
#pragma once

#include <string>

#include "audio/audio_database.h"
#include "engine/object.h"

class AudioManagerUI : public engine::Component {
 public:
  enum class AudioDatabaseClipType { First = 0, ClipInSequence = 1, ClipInSequenceLoop = 2, Random = 3 };

  std::string channel = "ui";
  // None: the audio service's cachedDatabase.
  AudioDatabasePtr database;
  int targetPriorityOffset = 0;
  bool allowOverwrite = true;
  AudioDatabaseClipType clipType = AudioDatabaseClipType::First;

  void SetPriorityOffset(int aPriority) { targetPriorityOffset = aPriority; }
  void AllowOverwrite(bool aValue) { allowOverwrite = aValue; }
  void SetClipType(AudioDatabaseClipType aClipType) { clipType = aClipType; }
  // Kept for bindings; the entry's own volume is what plays.
  void SetVolume(float aVolume) { volume = aVolume; }
  float storedVolume() const { return volume; }

  void Play(const std::string& aSoundName);

  void Awake() override;

 private:
  float volume = 1;
  int authoredPriorityOffset = 0;
  bool authoredAllowOverwrite = true;
};
