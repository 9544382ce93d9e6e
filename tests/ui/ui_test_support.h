// Shared pieces of the UI tests: pointer gestures injected as SDL would deliver them.
#pragma once

#include <vector>

#include "engine/input.h"
#include "engine/test_world.h"

namespace uitest {

inline void Tap(engine::TestWorld& aWorld, engine::Vector2 aPosition) {
  engine::Input::InjectMouseMove(aPosition);
  engine::Input::InjectMouseButton(0, true, aPosition);
  aWorld.Frames(1);
  engine::Input::InjectMouseButton(0, false, aPosition);
  aWorld.Frames(1);
}

// Presses at the first point, moves through the rest one frame each, releases at the last.
inline void Drag(engine::TestWorld& aWorld, const std::vector<engine::Vector2>& aPath, int aHoldFrames = 0) {
  engine::Input::InjectMouseButton(0, true, aPath.front());
  aWorld.Frames(1);
  for (size_t i = 1; i < aPath.size(); ++i) {
    engine::Input::InjectMouseMove(aPath[i]);
    aWorld.Frames(1);
  }
  aWorld.Frames(aHoldFrames);
  engine::Input::InjectMouseButton(0, false, aPath.back());
  aWorld.Frames(1);
}

}  // namespace uitest
