/*
 * Turns one animation event into a PlaySound call, giving up quietly when no AudioManager exists.
 */
#include "audio/audio_manager_animation_event.h"

#include "audio/audio_manager.h"
#include "engine/audio/audio_clip.h"
#include "engine/templates/object_template.h"

void AudioManagerAnimationEvent::PlayAudioAnimationEvent(const engine::MethodArgument& aEvent) {
  AudioManager* manager = AudioManager::Instance();
  if (!manager) return;
  engine::AudioClipPtr clip;
  const std::string& name = aEvent.objectReferenceParameter;
  if (!name.empty()) {
    if (assets) clip = assets->Find<engine::AudioClip>(name);
    // Also reached when assets is set but lacks the name; an empty name passes a null clip on.
    if (!clip) clip = engine::Resources::Load<engine::AudioClip>(name);
  }
  manager->PlaySound(clip, aEvent.stringParameter, false, "", aEvent.floatParameter, 0, 0, aEvent.intParameter == 0);
}
