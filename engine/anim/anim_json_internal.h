// JSON readers of clips and controllers from an already parsed value (templates hold inline ones).
// Only the engine's .cpp files include this.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/anim/animation_clip.h"

namespace engine::anim_internal {

std::shared_ptr<AnimationClip> ClipFromJson(const nlohmann::ordered_json& aJson, const AssetResolver* aAssets,
                                            const std::string& aWhat);
std::shared_ptr<AnimatorController> ControllerFromJson(const nlohmann::ordered_json& aJson, const AssetResolver* aAssets,
                                                       const std::string& aWhat);

}  // namespace engine::anim_internal
