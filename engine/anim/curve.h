// Key-framed curves and colour gradients, shared by clips, particles and trails. Value types; any thread.
#pragma once

#include <vector>

#include "engine/math.h"

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  // Holds the value until the next key instead of interpolating linearly.
  bool constant = false;
};

// A curve through keys sorted by time; before the first key it holds the first value, after the last
// key the last value. An empty curve evaluates to its defaultValue.
struct AnimationCurve {
  std::vector<Keyframe> keys;
  float defaultValue = 0;

  float Evaluate(float aTime) const;
  float length() const { return keys.empty() ? 0 : keys.back().time; }
  static AnimationCurve Constant(float aValue);
  static AnimationCurve Linear(float aTimeStart, float aValueStart, float aTimeEnd, float aValueEnd);
  // Sorts the keys by time (readers call this after filling keys).
  void SortKeys();
};

struct GradientColorKey {
  float time = 0;
  Color color;
};
struct GradientAlphaKey {
  float time = 0;
  float alpha = 1;
};

// Colour over 0..1 from colour keys (rgb) and alpha keys, each interpolated linearly.
struct Gradient {
  std::vector<GradientColorKey> colorKeys;
  std::vector<GradientAlphaKey> alphaKeys;

  Color Evaluate(float aTime) const;
  // Two keys each, from aStart to aEnd.
  static Gradient TwoColors(Color aStart, Color aEnd);
};

}  // namespace engine
