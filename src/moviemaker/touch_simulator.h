// TouchSimulator: a service that holds simulated touches for trying touch screens with a mouse.
// Nothing reads it: the stage reads the device's touch list, and the desktop's second-finger
// gestures live in TouchHandler. Kept so scenes that carry it load.
#pragma once

#include <vector>

#include "core/singleton.h"
#include "engine/math.h"

struct Finger {
  engine::Vector2 position;
  engine::Vector2 offset;
  bool held = false;
  int fingerID = 0;
};

struct SimulatedTouch {
  Finger finger;
  engine::Vector2 position() const { return finger.position; }
  int fingerId() const { return finger.fingerID; }
};

class TouchSimulator : public Singleton<TouchSimulator> {
 public:
  std::vector<SimulatedTouch> currentTouches;
  const std::vector<SimulatedTouch>& touches() const { return currentTouches; }
  int touchCount() const { return static_cast<int>(currentTouches.size()); }
};
