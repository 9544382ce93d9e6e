// RecordKeeperEntity: the recordable side of a piece of stage content (a doll, a prop, a designed
// doll, the fallback object).
//
// It gives the recorder one handle on the entity's animation state (a small number: the position of
// the animator's state name in possibleAnimStates), its own sound and its particle effect: a query
// for each, a frame counter per state that the recorder maintains, and operations that put the
// entity into a state at a time (replay and seek). Every optional reference may be absent; the
// operations that need it then do nothing (StopAudioClip alone logs). The lists and references are
// authored with the content and never changed by the recorder; the counters, the two ignore flags and
// CurrentAnimState are run-time state written by the recorder and the playback scene. Main thread only.
//
// Template fields ("RecordKeeperEntity"): "possibleAnimStates": [names]; "animStateClipTimes":
// [seconds]; "myAnimator", "myAudioSource", "myParticleSystem", "myRenderer": "@path" of the object
// holding that component ("" for none). A reference field that is left out means the component of
// that type on the entity's own object, if it has one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/object.h"
#include "recording/layered_state_name.h"

namespace engine {
class Animator;
class AudioSource;
class ParticleSystem;
class SpriteRenderer;
struct ParticleMainModule;
}  // namespace engine

class RecordKeeperEntity : public engine::Component {
 public:
  std::vector<std::string> possibleAnimStates;
  std::vector<float> animStateClipTimes;
  engine::Ref<engine::Animator> myAnimator;
  engine::Ref<engine::AudioSource> myAudioSource;
  engine::Ref<engine::ParticleSystem> myParticleSystem;
  engine::Ref<engine::SpriteRenderer> myRenderer;
  // Taken from myParticleSystem when the component wakes; none without a particle system.
  engine::ParticleMainModule* myMainParticle = nullptr;

  int32_t currentAnimFrame = 0;
  int32_t currentSoundFrame = 0;
  int32_t currentParticleFrame = 0;
  bool ignorePlayAudio = false;
  bool ignorePlayParticle = false;

  int32_t CurrentAnimState() const { return currentAnimState; }
  void SetCurrentAnimState(int32_t aState) { currentAnimState = aState; }

  // Animation.
  // Sets CurrentAnimState to the index of the animator's layer-0 state name; unchanged when not listed.
  void CheckAnimState();
  // The same with the animator already looked up (the recorder keeps it per entity); none: nothing.
  void CheckAnimState(engine::Animator* aAnimator) {
    if (aAnimator) CheckAnimStateOf(*aAnimator);
  }
  // Plays possibleAnimStates[aState] from aNormalizedTime (0 start, 1 end); nothing when out of range.
  void PlayAnimation(int aState, float aNormalizedTime = 0);
  // Plays a listed state from its start and resets currentAnimFrame; nothing for an unlisted name.
  void PlayAnimation(const std::string& aState);
  // Clip seconds of a state; 0 when out of range.
  float GetStateAnimLength(int aState) const;
  void SetAnimSpeed(float aSpeed);
  // Whether two state numbers have the same state on layer 0. A name may name a state per animator
  // layer ("Wave|MouthOpen", recording/layered_state_name.h); a change on the other layers only (a
  // doll's mouth) goes on with the body's animation rather than restarting it.
  bool SameBaseState(int32_t aA, int32_t aB) const { return aA == aB || SameBaseOfDifferentStates(aA, aB); }
  // Puts the layers above 0 into aState's states (a doll's mouth), leaving the layer-0 animation
  // running where it is; nothing when out of range or for plain names.
  void PlayUpperLayers(int aState);

  // Sound.
  void SetAudioClip(engine::AudioClipPtr aClip);
  engine::AudioClipPtr GetAudioClip() const;
  // Starts the sound from its current time, unless ignorePlayAudio is set.
  void PlayAudioClip();
  // The sound's time, clamped to [0, clip length].
  void SetAudioTime(float aTime);
  void StopAudioClip();
  bool IsPlayingAudio() const;
  void SetAudioMute(bool aValue);

  // Particle effect.
  float GetParticleDuration() const;
  bool IsPlayingParticle() const;
  // Simulates from a restart up to aTime (clamped to [0, duration]) and leaves the effect paused there.
  void SetParticleTime(float aTime);
  // Unless ignorePlayParticle is set: resets currentParticleFrame, clears and plays the effect.
  void PlayParticleSystem();
  void ClearParticleSystem();
  void StopParticleSystem();
  void PauseParticleSystem();
  void SetParticleSpeed(float aSpeed);

  // Appearance: the sprite colour's alpha, keeping red, green and blue.
  void SetRendererAlpha(float aValue);

  void Awake() override;

 private:
  friend void RegisterRecordingComponents();
  int32_t currentAnimState = 0;
  // possibleAnimStates split into their layers, and the most layers any of them names (1: every
  // name is a plain layer-0 state, the form of all content from before layered names).
  std::vector<LayeredStateName> layeredNames;
  int namedLayers = 1;
  void PrepareStateNames();
  bool SameBaseOfDifferentStates(int32_t aA, int32_t aB) const;
  void CheckAnimStateOf(engine::Animator& aAnimator);
  // Reference fields left out of the template take the object's own component when it wakes.
  bool ownAnimator = false, ownAudioSource = false, ownParticleSystem = false, ownRenderer = false;
};

// Registers the "RecordKeeperEntity" template reader and its animation-event methods (SetAudioClip,
// SetParticleSpeed, SetRendererAlpha). Safe to call more than once.
void RegisterRecordingComponents();
