// Animation states over several animator layers, named as one recordable state.
//
// A RecordKeeperEntity records one animation state number per frame: the position of a name in its
// possibleAnimStates. A name may name one animator state per layer, joined by '|': "Wave|MouthOpen"
// is "Wave" on layer 0 and "MouthOpen" on layer 1; a layer a name leaves out is in its default
// state, so "Wave" alone is the wave with the mouth at rest. Dolls list every pairing of their body
// states with their mouth shapes this way, which records the mouth like any other animation state
// and leaves the numbers of the body states (and so every movie made before mouths) as they were.
#pragma once

#include <string>
#include <vector>

namespace engine {
class Animator;
}

struct LayeredStateName {
  static constexpr char kSeparator = '|';
  // The state on each layer from 0; at least one entry.
  std::vector<std::string> parts;

  static LayeredStateName Parse(const std::string& aName);
  // Whether the animator shows this state: each named layer in its named state, each further layer
  // up to aLayerCount in its default state.
  bool Matches(const std::vector<std::string>& aCurrentStates, const std::vector<std::string>& aDefaultStates) const;
  // Puts the animator into this state: layer 0 at aNormalizedTime (as a plain state is played), the
  // other layers up to aLayerCount in their named or default state, kept as they are if already there.
  void Play(engine::Animator& aAnimator, float aNormalizedTime, int aLayerCount) const;
  // Only the layers above 0: layer 0's animation runs on untouched.
  void PlayUpperLayers(engine::Animator& aAnimator, int aLayerCount) const;
};

// The current state of each of the animator's first aLayerCount layers, and each one's default state.
void CurrentLayerStates(const engine::Animator& aAnimator, int aLayerCount, std::vector<std::string>& aCurrent,
                        std::vector<std::string>& aDefaults);
