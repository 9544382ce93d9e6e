/*
 * Starts or silences one looping track on a channel, doing nothing when there is no AudioManager.
 */
#include "audio/background_music.h"

#include "audio/audio_manager.h"

void BackgroundMusic::Play() {
  AudioManager* manager = AudioManager::Instance();
  if (!manager) return;
  // Tested before the database, since silencing needs none.
  if (musicKey.empty()) {
    manager->StopChannel(channelKey);
    return;
  }
  AudioDatabase* source = database ? database.get() : manager->cachedDatabase.get();
  if (!source) return;
  float volume = 0;
  engine::AudioClipPtr clip = source->GetFirstClip(musicKey, volume);
  manager->PlaySoundUnlessAlreadyPlaying(clip, channelKey, true, "", volume, 0, 0, true);
}
