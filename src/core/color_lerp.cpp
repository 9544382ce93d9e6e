/*
 * Drives the fade as a coroutine that advances once per frame and ends exactly on the target
 * colour.
 */
#include "core/color_lerp.h"

#include <algorithm>

#include "engine/time.h"

namespace Utilities {

engine::Task ColorLerp(engine::SpriteRenderer* aRenderer, engine::Color aStart, engine::Color aEnd,
                       float aInitialLerpValue, float aSpeed, std::function<void(engine::SpriteRenderer*)> aOnFinish) {
  if (!aRenderer) co_return;
  engine::Ref<engine::SpriteRenderer> renderer(aRenderer);
  float t = aInitialLerpValue;
  if (aSpeed > 0) {
    while (t < 1.0f) {
      // At t 0.9, speed 2 and a frame of 0.1 s, the sum 1.1 is capped to 1.
      t = std::min(t + engine::Time::DeltaTime() * aSpeed, 1.0f);
      renderer->color = engine::Color::Lerp(aStart, aEnd, t);
      co_await engine::NextFrame{};
      // The renderer may be destroyed during the wait.
      if (!renderer) co_return;
    }
  }
  renderer->color = aEnd;
  if (aOnFinish) aOnFinish(renderer.get());
}

}  // namespace Utilities
