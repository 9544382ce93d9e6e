/*
 * Looks up a keyed clip and plays it through the AudioManager; Awake must run before the first
 * Play, because it records the values that Play puts back afterwards.
 */
#include "audio/audio_manager_ui.h"

#include "audio/audio_manager.h"

void AudioManagerUI::Awake() {
  authoredPriorityOffset = targetPriorityOffset;
  authoredAllowOverwrite = allowOverwrite;
}

void AudioManagerUI::Play(const std::string& aSoundName) {
  AudioManager* manager = AudioManager::Instance();
  // The component's own database wins, and without it the manager's cached one is used.
  AudioDatabase* source = database ? database.get() : (manager ? manager->cachedDatabase.get() : nullptr);
  // Without a database or manager nothing plays, yet the settings below are still put back.
  if (source && manager) {
    float entryVolume = 0;
    engine::AudioClipPtr clip;
    switch (clipType) {
      case AudioDatabaseClipType::First: clip = source->GetFirstClip(aSoundName, entryVolume); break;
      case AudioDatabaseClipType::ClipInSequence: clip = source->GetClipInSequence(aSoundName, false, entryVolume); break;
      case AudioDatabaseClipType::ClipInSequenceLoop: clip = source->GetClipInSequence(aSoundName, true, entryVolume); break;
      case AudioDatabaseClipType::Random: clip = source->GetRandomClipInSequence(aSoundName, entryVolume); break;
    }
    manager->PlaySound(clip, channel, false, "", entryVolume, 0, targetPriorityOffset, allowOverwrite);
  }
  // A setting made for one press lasts for that press only: the next one plays as authored.
  allowOverwrite = authoredAllowOverwrite;
  targetPriorityOffset = authoredPriorityOffset;
  volume = 1;
}
