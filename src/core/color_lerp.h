// Utilities::ColorLerp: a task that fades a sprite's colour from one colour to another.
#pragma once

#include <functional>

#include "engine/math.h"
#include "engine/render/sprite_renderer.h"
#include "engine/task.h"

namespace Utilities {

// t starts at aInitialLerpValue; each frame while t < 1, t grows by the frame time times aSpeed (up
// to 1) and the colour becomes the mix of aStart and aEnd at t; then the colour is aEnd and
// aOnFinish(aRenderer) is called. A missing renderer ends it at once; one destroyed on the way ends it
// without the callback; a speed of 0 or less would never arrive, so it finishes at once.
engine::Task ColorLerp(engine::SpriteRenderer* aRenderer, engine::Color aStart, engine::Color aEnd,
                       float aInitialLerpValue, float aSpeed,
                       std::function<void(engine::SpriteRenderer*)> aOnFinish = nullptr);

}  // namespace Utilities
