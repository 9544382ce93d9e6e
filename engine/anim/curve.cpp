/*
 * Turns a time into a value by finding the keys on either side and blending them, for single
 * floats (AnimationCurve) and for colours (Gradient, channel by channel through Interpolate).
 * Outside the keys the end values hold. Evaluation relies on ascending key times and never checks
 * them, so keys filled by hand must be put in order first.
 */
#include "engine/anim/curve.h"

#include <algorithm>

namespace engine {

float AnimationCurve::Evaluate(float aTime) const {
  if (keys.empty()) return defaultValue;
  if (aTime <= keys.front().time) return keys.front().value;
  if (aTime >= keys.back().time) return keys.back().value;
  // The checks above leave a time strictly between the first and last key, so next is never begin
  // or end. Where keys share a time, the last becomes a and the curve jumps. Keys (0, 0) and (2,
  // 10) at 0.5 give t = 0.25, so 2.5.
  auto next = std::upper_bound(keys.begin(), keys.end(), aTime, [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& b = *next;
  const Keyframe& a = *(next - 1);
  if (a.constant || b.time <= a.time) return a.value;
  float t = (aTime - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * t;
}

AnimationCurve AnimationCurve::Constant(float aValue) {
  AnimationCurve c;
  c.keys = {{0, aValue}};
  c.defaultValue = aValue;
  return c;
}

AnimationCurve AnimationCurve::Linear(float aTimeStart, float aValueStart, float aTimeEnd, float aValueEnd) {
  AnimationCurve c;
  c.keys = {{aTimeStart, aValueStart}, {aTimeEnd, aValueEnd}};
  c.SortKeys();
  return c;
}

void AnimationCurve::SortKeys() {
  // Stable, so keys sharing a time keep their order, which decides the value after the jump.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

namespace {
template <typename Key, typename Get>
auto Interpolate(const std::vector<Key>& aKeys, float aTime, Get aGet, decltype(aGet(aKeys.front())) aDefault) {
  if (aKeys.empty()) return aDefault;
  if (aTime <= aKeys.front().time) return aGet(aKeys.front());
  if (aTime >= aKeys.back().time) return aGet(aKeys.back());
  for (size_t i = 1; i < aKeys.size(); ++i) {
    // Takes the first key at or after the time, so where inner keys share a time the earliest
    // wins, unlike in AnimationCurve::Evaluate.
    if (aTime <= aKeys[i].time) {
      const Key& a = aKeys[i - 1];
      const Key& b = aKeys[i];
      float span = b.time - a.time;
      float t = span > 0 ? (aTime - a.time) / span : 1.0f;
      return aGet(a) + (aGet(b) - aGet(a)) * t;
    }
  }
  return aGet(aKeys.back());
}
}  // namespace

Color Gradient::Evaluate(float aTime) const {
  float r = Interpolate(colorKeys, aTime, [](const GradientColorKey& k) { return k.color.r; }, 1.0f);
  float g = Interpolate(colorKeys, aTime, [](const GradientColorKey& k) { return k.color.g; }, 1.0f);
  float b = Interpolate(colorKeys, aTime, [](const GradientColorKey& k) { return k.color.b; }, 1.0f);
  float a = Interpolate(alphaKeys, aTime, [](const GradientAlphaKey& k) { return k.alpha; }, 1.0f);
  return {r, g, b, a};
}

Gradient Gradient::TwoColors(Color aStart, Color aEnd) {
  Gradient g;
  g.colorKeys = {{0, aStart}, {1, aEnd}};
  // Evaluate reads opacity from alphaKeys alone, so each colour's a has to be copied here.
  g.alphaKeys = {{0, aStart.a}, {1, aEnd.a}};
  return g;
}

}  // namespace engine
