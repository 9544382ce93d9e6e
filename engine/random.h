// The engine's random generator. Everything that draws at random uses it, so tests can seed it.
#pragma once

#include <cstdint>

namespace engine {

class Random {
 public:
  static void InitState(uint32_t aSeed);
  // Uniform int in [aMin, aMaxExclusive); aMin when the range is empty.
  static int Range(int aMin, int aMaxExclusive);
  // Uniform float in [aMin, aMax], both ends included.
  static float Range(float aMin, float aMax);
  // Uniform float in [0, 1], both ends included.
  static float value();
};

}  // namespace engine
