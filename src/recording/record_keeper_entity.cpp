/*
 * Turns an entity's animation, sound and particle effect into small values that can be recorded,
 * and puts the entity back into them. Registration fills the name and time lists and notes which
 * component references the template left out; Awake then looks those up on the entity's own
 * object, so it has to run after the fields are read. State numbers are positions in
 * possibleAnimStates, translated to and from animator state names through a split form built on
 * first use. Component calls test their reference first, so an entity may lack an animator, sound,
 * effect or sprite.
 */
#include "recording/record_keeper_entity.h"

#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/log.h"
#include "engine/particles/particle_system.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"

// A flag is set only when the template omits that reference, so a reference given explicitly, even
// as none, is not replaced by the object's own component.
void RecordKeeperEntity::Awake() {
  if (ownAnimator) myAnimator.Reset(GetComponent<engine::Animator>());
  if (ownAudioSource) myAudioSource.Reset(GetComponent<engine::AudioSource>());
  if (ownParticleSystem) myParticleSystem.Reset(GetComponent<engine::ParticleSystem>());
  if (ownRenderer) myRenderer.Reset(GetComponent<engine::SpriteRenderer>());
  // Has to follow the particle lookup above, since the pointer leads into whichever particle
  // system was settled on.
  if (auto* particles = myParticleSystem.get()) myMainParticle = &particles->main;
}

void RecordKeeperEntity::PrepareStateNames() {
  // Equal sizes mean the names are already split, which keeps this cheap enough to call before
  // each use. An empty list also returns here, with namedLayers still 1.
  if (layeredNames.size() == possibleAnimStates.size()) return;
  layeredNames.clear();
  namedLayers = 1;
  for (const auto& name : possibleAnimStates) {
    layeredNames.push_back(LayeredStateName::Parse(name));
    // One layered name is enough to move the whole list to the layered path: "Wave" and
    // "Wave|MouthOpen" together give 2.
    namedLayers = std::max(namedLayers, static_cast<int>(layeredNames.back().parts.size()));
  }
}

void RecordKeeperEntity::CheckAnimState() { CheckAnimState(myAnimator.get()); }

// Finds the first listed state that fits what the animator is showing. When nothing fits,
// currentAnimState keeps its previous value, so the recorder goes on with the last known state.
void RecordKeeperEntity::CheckAnimStateOf(engine::Animator& aAnimator) {
  engine::Animator* animator = &aAnimator;
  PrepareStateNames();
  if (namedLayers <= 1) {
    // Called for every entity in every recorded frame: the state's name is compared where it lies
    // (a few short names; unequal lengths differ at once) rather than copied and hashed each time.
    const std::string* name = animator->CurrentStateName(0);
    if (!name) return;
    for (size_t i = 0; i < possibleAnimStates.size(); ++i) {
      if (possibleAnimStates[i] == *name) {
        currentAnimState = static_cast<int32_t>(i);
        return;
      }
    }
    return;
  }
  std::vector<std::string> current, defaults;
  // Fetches as many layers as the longest listed name has, so that every entry can be compared
  // against the same two lists.
  CurrentLayerStates(*animator, namedLayers, current, defaults);
  for (size_t i = 0; i < layeredNames.size(); ++i) {
    // Full matches across the layers are tried over the whole list before the looser layer-0
    // search below, so a listed pairing wins over a plain body state wherever it stands.
    if (layeredNames[i].Matches(current, defaults)) {
      currentAnimState = static_cast<int32_t>(i);
      return;
    }
  }
  // A pairing the content does not list still records the body's state.
  for (size_t i = 0; i < layeredNames.size(); ++i) {
    // Only one-part names qualify. With layer 0 in "Wave" and an unlisted mouth state, this picks
    // plain "Wave", never "Wave|MouthOpen", which would record a mouth that is not showing.
    if (layeredNames[i].parts.size() == 1 && !current.empty() && layeredNames[i].parts[0] == current[0]) {
      currentAnimState = static_cast<int32_t>(i);
      return;
    }
  }
}

// Leaves currentAnimState and currentAnimFrame alone; a caller that needs them to follow sets them
// itself or calls CheckAnimState.
void RecordKeeperEntity::PlayAnimation(int aState, float aNormalizedTime) {
  auto* animator = myAnimator.get();
  if (!animator || aState < 0 || aState >= static_cast<int>(possibleAnimStates.size())) return;
  // Must come before namedLayers is read and layeredNames is indexed, as both are filled here and
  // may not have been needed until now.
  PrepareStateNames();
  if (namedLayers <= 1)
    animator->Play(possibleAnimStates[aState], -1, aNormalizedTime);
  else
    layeredNames[aState].Play(*animator, aNormalizedTime, namedLayers);
}

void RecordKeeperEntity::PlayAnimation(const std::string& aState) {
  // Compares the complete text, layers included, so "Wave" does not find an entry written
  // "Wave|MouthOpen".
  auto found = std::find(possibleAnimStates.begin(), possibleAnimStates.end(), aState);
  if (found == possibleAnimStates.end()) return;
  currentAnimFrame = 0;
  PlayAnimation(static_cast<int>(found - possibleAnimStates.begin()), 0);
}

void RecordKeeperEntity::PlayUpperLayers(int aState) {
  auto* animator = myAnimator.get();
  if (!animator || aState < 0 || aState >= static_cast<int>(possibleAnimStates.size())) return;
  PrepareStateNames();
  // With plain names there is nothing above layer 0 to set, so the call ends here without touching
  // the body.
  if (namedLayers > 1) layeredNames[aState].PlayUpperLayers(*animator, namedLayers);
}

bool RecordKeeperEntity::SameBaseOfDifferentStates(int32_t aA, int32_t aB) const {
  const int32_t count = static_cast<int32_t>(possibleAnimStates.size());
  // SameBaseState answers equal numbers before coming here, so -1 with -1 counts as the same,
  // while -1 with a valid state does not.
  if (aA < 0 || aB < 0 || aA >= count || aB >= count) return false;
  auto base = [this](int32_t aState) {
    const std::string& name = possibleAnimStates[aState];
    // Without a separator, find returns npos and substr keeps the whole name. "Wave|MouthOpen" and
    // "Wave" therefore both give "Wave" and compare equal.
    return name.substr(0, name.find(LayeredStateName::kSeparator));
  };
  return base(aA) == base(aB);
}

float RecordKeeperEntity::GetStateAnimLength(int aState) const {
  // Checked against the times' own length, because the two lists may differ: with 3 names and 2
  // times, state 2 can be played but its length is 0.
  if (aState < 0 || aState >= static_cast<int>(animStateClipTimes.size())) return 0;
  return animStateClipTimes[aState];
}

void RecordKeeperEntity::SetAnimSpeed(float aSpeed) {
  if (auto* animator = myAnimator.get()) animator->speed = aSpeed;
}

void RecordKeeperEntity::SetAudioClip(engine::AudioClipPtr aClip) {
  if (auto* source = myAudioSource.get()) source->SetClip(std::move(aClip));
}

engine::AudioClipPtr RecordKeeperEntity::GetAudioClip() const {
  auto* source = myAudioSource.get();
  return source ? source->clip() : nullptr;
}

void RecordKeeperEntity::PlayAudioClip() {
  // The flag holds back only this start; setting the time, stopping and muting still work while it
  // is set.
  if (ignorePlayAudio) return;
  if (auto* source = myAudioSource.get()) source->Play();
}

void RecordKeeperEntity::SetAudioTime(float aTime) {
  auto* source = myAudioSource.get();
  // The clip supplies the upper bound of the clamp, so without one there is no range to seek in.
  if (!source || !source->clip()) return;
  source->SetTime(std::clamp(aTime, 0.0f, source->clip()->length()));
}

void RecordKeeperEntity::StopAudioClip() {
  auto* source = myAudioSource.get();
  if (!source) {
    engine::Log::Info("Entity is missing audio source.");
    return;
  }
  source->Stop();
}

bool RecordKeeperEntity::IsPlayingAudio() const {
  auto* source = myAudioSource.get();
  return source && source->IsPlaying();
}

void RecordKeeperEntity::SetAudioMute(bool aValue) {
  if (auto* source = myAudioSource.get()) source->mute = aValue;
}

// myMainParticle points into the particle system and is not reset with the reference, so it is
// followed only while myParticleSystem still holds one.
float RecordKeeperEntity::GetParticleDuration() const { return myMainParticle && myParticleSystem ? myMainParticle->duration : 0; }

bool RecordKeeperEntity::IsPlayingParticle() const {
  auto* particles = myParticleSystem.get();
  return particles && particles->IsPlaying();
}

void RecordKeeperEntity::SetParticleTime(float aTime) {
  auto* particles = myParticleSystem.get();
  if (!particles) return;
  // Clamping makes a late seek rest at the end: with a duration of 2, a time of 3.5 simulates up
  // to 2.
  particles->Simulate(std::clamp(aTime, 0.0f, particles->main.duration), true, true);
}

void RecordKeeperEntity::PlayParticleSystem() {
  if (ignorePlayParticle) return;
  auto* particles = myParticleSystem.get();
  if (!particles) return;
  // Reset only after both checks have passed, so an ignored or impossible start leaves the
  // recorder's frame count as it was.
  currentParticleFrame = 0;
  particles->Clear();
  particles->Play();
}

void RecordKeeperEntity::ClearParticleSystem() {
  if (auto* particles = myParticleSystem.get()) particles->Clear();
}

void RecordKeeperEntity::StopParticleSystem() {
  if (auto* particles = myParticleSystem.get()) particles->Stop();
}

void RecordKeeperEntity::PauseParticleSystem() {
  if (auto* particles = myParticleSystem.get()) particles->Pause();
}

void RecordKeeperEntity::SetParticleSpeed(float aSpeed) {
  if (auto* particles = myParticleSystem.get()) particles->main.simulationSpeed = aSpeed;
}

void RecordKeeperEntity::SetRendererAlpha(float aValue) {
  if (auto* sprite = myRenderer.get()) sprite->color.a = aValue;
}

void RegisterRecordingComponents() {
  engine::ComponentRegistry::Register<RecordKeeperEntity>(
      "RecordKeeperEntity", [](RecordKeeperEntity& aEntity, const engine::ComponentFields& aFields) {
        aEntity.possibleAnimStates = aFields.Strings("possibleAnimStates");
        aEntity.animStateClipTimes = aFields.Floats("animStateClipTimes");
        // A mismatch is only reported. Both lists are kept as read, and each accessor checks its
        // index against the list it uses.
        if (aEntity.animStateClipTimes.size() != aEntity.possibleAnimStates.size())
          aFields.Warn("animStateClipTimes and possibleAnimStates differ in length");
        auto reference = [&](const char* aKey, bool& aOwn, auto& aRef) {
          using Target = std::remove_reference_t<decltype(*aRef.get())>;
          // The key's presence decides, not its value: a missing key defers to Awake, while a key
          // that is there goes through the lookup below.
          aOwn = !aFields.Has(aKey);
          if (aOwn) return;
          // aRef names the entity's own member rather than a local of this lambda, so the captured
          // reference outlasts this call.
          aFields.ComponentReference<Target>(aKey, [&aRef](Target* aTarget) { aRef.Reset(aTarget); });
        };
        reference("myAnimator", aEntity.ownAnimator, aEntity.myAnimator);
        reference("myAudioSource", aEntity.ownAudioSource, aEntity.myAudioSource);
        reference("myParticleSystem", aEntity.ownParticleSystem, aEntity.myParticleSystem);
        reference("myRenderer", aEntity.ownRenderer, aEntity.myRenderer);
      });
  // Offered to the content's own animation events.
  engine::ComponentRegistry::RegisterMethod<RecordKeeperEntity>(
      "SetParticleSpeed", [](RecordKeeperEntity& aEntity, const engine::MethodArgument& aArgument) {
        aEntity.SetParticleSpeed(aArgument.floatParameter);
      });
  engine::ComponentRegistry::RegisterMethod<RecordKeeperEntity>(
      "SetRendererAlpha", [](RecordKeeperEntity& aEntity, const engine::MethodArgument& aArgument) {
        aEntity.SetRendererAlpha(aArgument.floatParameter);
      });
  engine::ComponentRegistry::RegisterMethod<RecordKeeperEntity>(
      "SetAudioClip", [](RecordKeeperEntity& aEntity, const engine::MethodArgument& aArgument) {
        // Tested before loading, so an entity without a sound source does not load a clip it
        // cannot use. A clip that is not found leaves the current one in place.
        auto* source = aEntity.myAudioSource.get();
        if (!source) return;
        // The event names a clip asset; it is looked up among the built-in resources.
        if (auto clip = engine::Resources::Load<engine::AudioClip>(aArgument.objectReferenceParameter)) aEntity.SetAudioClip(clip);
      });
}
