/*
 * Splits a recorded state name into one state per animator layer, then compares it with what an
 * animator shows or plays it there. Position ties everything together: part n belongs to layer n.
 * CurrentLayerStates gathers the two lists that Matches takes.
 */
#include "recording/layered_state_name.h"

#include <algorithm>

#include "engine/anim/animator.h"

// Empty pieces are kept so that later ones stay on their layer: "A||B" is cut at 1 and 2 and gives
// "A", "" and "B". An empty name gives one empty part, so parts[0] exists for Play.
LayeredStateName LayeredStateName::Parse(const std::string& aName) {
  LayeredStateName name;
  size_t start = 0;
  for (;;) {
    size_t at = aName.find(kSeparator, start);
    name.parts.push_back(aName.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return name;
}

bool LayeredStateName::Matches(const std::vector<std::string>& aCurrentStates, const std::vector<std::string>& aDefaultStates) const {
  if (aCurrentStates.empty() || parts.empty() || parts[0] != aCurrentStates[0]) return false;
  for (size_t layer = 1; layer < aCurrentStates.size(); ++layer) {
    // The defaults are indexed unchecked, so that list must be at least as long as aCurrentStates.
    const std::string& wanted = layer < parts.size() ? parts[layer] : aDefaultStates[layer];
    if (wanted != aCurrentStates[layer]) return false;
  }
  // A name for more layers than the animator has cannot be shown.
  return parts.size() <= aCurrentStates.size();
}

void LayeredStateName::Play(engine::Animator& aAnimator, float aNormalizedTime, int aLayerCount) const {
  aAnimator.Play(parts[0], -1, aNormalizedTime);
  PlayUpperLayers(aAnimator, aLayerCount);
}

void LayeredStateName::PlayUpperLayers(engine::Animator& aAnimator, int aLayerCount) const {
  const auto& controller = aAnimator.controller();
  if (!controller) return;
  for (int layer = 1; layer < aLayerCount && layer < static_cast<int>(controller->layers.size()); ++layer) {
    const std::string& state = static_cast<size_t>(layer) < parts.size() ? parts[layer] : controller->layers[layer].defaultState;
    // An empty state, named or default, leaves its layer as it is.
    if (!state.empty()) aAnimator.Play(state, layer, engine::Animator::kKeepTime);
  }
}

void CurrentLayerStates(const engine::Animator& aAnimator, int aLayerCount, std::vector<std::string>& aCurrent,
                        std::vector<std::string>& aDefaults) {
  aCurrent.clear();
  aDefaults.clear();
  const auto& controller = aAnimator.controller();
  const int layers = std::min(aLayerCount, aAnimator.LayerCount());
  for (int layer = 0; layer < layers; ++layer) {
    aCurrent.push_back(aAnimator.GetCurrentAnimatorStateInfo(layer).name);
    // An empty string fills in for a missing default, keeping both lists equally long.
    aDefaults.push_back(controller && layer < static_cast<int>(controller->layers.size()) ? controller->layers[layer].defaultState
                                                                                         : std::string());
  }
}
