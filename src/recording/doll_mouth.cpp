/*
 * Plays and reads back a doll's mouth shapes on its animator layer, and works out from voice
 * loudness which shape is due. Follower knows no entity: Step only returns a shape, and putting it
 * on a doll takes a separate Show. Shown asks the animator, not the follower.
 */
#include "recording/doll_mouth.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animator.h"
#include "recording/record_keeper_entity.h"

namespace DollMouth {

int LayerOf(const RecordKeeperEntity& aEntity) {
  const engine::Animator* animator = aEntity.myAnimator.get();
  if (!animator || !animator->controller()) return -1;
  const auto& layers = animator->controller()->layers;
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].name == kLayerName) return static_cast<int>(i);
  return -1;
}

void Show(RecordKeeperEntity& aEntity, Shape aShape) {
  const int layer = LayerOf(aEntity);
  if (layer < 0) return;
  // The enum value indexes kShapeStates, so the names must stay in the order of Shape.
  aEntity.myAnimator->Play(kShapeStates[static_cast<int>(aShape)], layer, engine::Animator::kKeepTime);
}

Shape Shown(const RecordKeeperEntity& aEntity) {
  const int layer = LayerOf(aEntity);
  if (layer < 0) return Shape::Closed;
  const std::string name = aEntity.myAnimator->GetCurrentAnimatorStateInfo(layer).name;
  for (int shape = 0; shape < 3; ++shape)
    if (name == kShapeStates[shape]) return static_cast<Shape>(shape);
  return Shape::Closed;
}

Shape Follower::Step(float aLevelRms, float aDeltaSeconds) {
  // A NaN let through would stay in followed for every later step, so a bad level counts as
  // silence and a bad delta as no time.
  const float level = std::isfinite(aLevelRms) ? std::max(aLevelRms, 0.0f) : 0.0f;
  const float dt = std::isfinite(aDeltaSeconds) ? std::max(aDeltaSeconds, 0.0f) : 0.0f;
  const float seconds = level > followed ? settings.attackSeconds : settings.releaseSeconds;
  // The share follows the frame's length: with an attack of 0.010 s, a 0.010 s frame closes 1 -
  // 1/e, about 63%, of the gap.
  const float share = seconds > 0 ? 1.0f - std::exp(-dt / seconds) : 1.0f;
  followed += (level - followed) * share;
  const float fall = settings.referenceFallSeconds > 0 ? std::exp(-dt / settings.referenceFallSeconds) : 0.0f;
  // Including followed keeps the ratio at 1 or below. After a peak of 0.3, two silent seconds
  // leave a reference of about 0.11.
  reference = std::max({followed, reference * fall, settings.minimumReferenceRms});

  if (followed < settings.noiseFloorRms) {
    current = Shape::Closed;
    return current;
  }
  const float ratio = followed / reference;
  Shape next = Shape::Closed;
  // With the default shares, a ratio of 0.45 keeps an open mouth open but gives only Half from the
  // other shapes.
  if (ratio >= settings.openAt || (current == Shape::Open && ratio >= settings.openUntil))
    next = Shape::Open;
  else if (ratio >= settings.halfAt || (current != Shape::Closed && ratio >= settings.halfUntil))
    next = Shape::Half;
  current = next;
  return current;
}

void Follower::Reset() {
  followed = 0;
  reference = 0;
  current = Shape::Closed;
}

}  // namespace DollMouth
