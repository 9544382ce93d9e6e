// Random draws from a window that slides within fixed bounds: ShiftingRange draws from
// [startOfAcceptableRange, startOfAcceptableRange + acceptableRange] cut to [min, max];
// ShiftingRangeOverTime slides the window's start from one value to another along a curve of time.
// IntRange is a plain pair of int bounds.
#pragma once

#include <algorithm>
#include <functional>

#include "engine/math.h"
#include "engine/random.h"

namespace Utilities {

struct ShiftingRange {
  float min = 0;
  float max = 0;
  float acceptableRange = 0;
  float startOfAcceptableRange = 0;

  // Uniform between the window's two ends; a window entirely outside [min, max] gives the bound it
  // lies beyond.
  float GetRandomValueInAcceptableRange() const {
    float low = std::max(startOfAcceptableRange, min);
    float high = std::min(startOfAcceptableRange + acceptableRange, max);
    if (high < low) return startOfAcceptableRange + acceptableRange < min ? min : max;
    return engine::Random::Range(low, high);
  }
};

struct ShiftingRangeOverTime {
  ShiftingRange range;
  float startOfAcceptableRangeTimeZero = 0;
  float startOfAcceptableRangeTimeOne = 0;
  // Time to mix factor; none is the straight line (the time itself).
  std::function<float(float)> curve;

  float GetRandomValueAtTime(float aTime) {
    float mix = curve ? curve(aTime) : aTime;
    range.startOfAcceptableRange = engine::Mathf::Lerp(startOfAcceptableRangeTimeZero, startOfAcceptableRangeTimeOne, mix);
    return range.GetRandomValueInAcceptableRange();
  }
};

struct IntRange {
  IntRange() = default;
  IntRange(int aMin, int aMax) : min(aMin), max(aMax) {}
  IntRange(const IntRange& aOther) = default;
  IntRange& operator=(const IntRange& aOther) = default;

  int min = 0;
  int max = 0;
};

}  // namespace Utilities
