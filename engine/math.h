// Small value types for the stage: vectors, colours, rectangles and the scalar helpers that the
// engine and the app share. Header-only; no engine state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

constexpr float kPi = 3.14159265358979323846f;
// Multiply degrees by this before sin or cos; 180 becomes pi. kRad2Deg undoes it for results of
// acos.
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float aX, float aY) : x(aX), y(aY) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  // Compares the floats exactly, with no tolerance, so values reached by different arithmetic may
  // differ.
  constexpr bool operator==(const Vector2&) const = default;
  float Magnitude() const { return std::sqrt(x * x + y * y); }
  constexpr float SqrMagnitude() const { return x * x + y * y; }
  static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float aX, float aY, float aZ = 0) : x(aX), y(aY), z(aZ) {}
  // Not explicit on purpose of use: a Vector2 can be passed wherever a Vector3 is expected and
  // gets z 0. The way back needs xy(), which drops z.
  constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}
  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const Vector3&) const = default;
  constexpr Vector2 xy() const { return {x, y}; }
  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
  Vector3 Normalized() const {
    float m = Magnitude();
    // A length of 1e-12 or less gives the zero vector instead of a division by almost nothing, so
    // callers can't count on a result of length 1.
    return m > 1e-12f ? *this / m : Vector3{};
  }
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    // The order of the arguments sets the sign: Cross(Right(), Up()) is (0, 0, 1), which is
    // Forward(), and swapping them gives (0, 0, -1). SignedAngle takes its sign from this.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
  // t is not clamped: 0 gives a, 1 gives b, and 1.5 goes half the distance past b.
  static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  // Angle in degrees from a to b, signed by the axis (positive counter-clockwise about it); 0 for a zero vector.
  static float SignedAngle(Vector3 a, Vector3 b, Vector3 aAxis) {
    float denom = std::sqrt(a.SqrMagnitude() * b.SqrMagnitude());
    if (denom < 1e-15f) return 0.0f;
    // Rounding can push the quotient just past 1 for parallel vectors, and acos would then return
    // NaN.
    float cosine = std::clamp(Dot(a, b) / denom, -1.0f, 1.0f);
    float angle = std::acos(cosine) * kRad2Deg;
    // From (1, 0, 0) to (0, 1, 0) about (0, 0, 1) the cross product is (0, 0, 1), so the result is
    // +90; with a and b swapped it is -90. Opposite vectors have a zero cross product and give
    // +180.
    float sign = Dot(aAxis, Cross(a, b)) < 0 ? -1.0f : 1.0f;
    return angle * sign;
  }
  static constexpr Vector3 Up() { return {0, 1, 0}; }
  static constexpr Vector3 Forward() { return {0, 0, 1}; }
  static constexpr Vector3 Right() { return {1, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }
};

// RGBA colour with float channels 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float aR, float aG, float aB, float aA = 1) : r(aR), g(aG), b(aB), a(aA) {}
  constexpr bool operator==(const Color&) const = default;
  // Blends all four channels, alpha included, without clamping t; outside 0..1 the channels can
  // leave their range.
  static constexpr Color Lerp(Color x, Color y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  // Fading with WithAlpha(0) keeps the hue, while a Lerp to Clear() also darkens the colour, since
  // Clear() is black with alpha 0.
  constexpr Color WithAlpha(float aAlpha) const { return {r, g, b, aAlpha}; }
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  // 8-bit channel, rounded and clamped.
  static uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }
  // Byte 255 becomes 1.0 and 128 about 0.502; ToByte rounds to the nearest step, so it gives the
  // same byte back.
  static constexpr Color FromBytes(uint8_t aR, uint8_t aG, uint8_t aB, uint8_t aA = 255) {
    return {aR / 255.0f, aG / 255.0f, aB / 255.0f, aA / 255.0f};
  }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  // The low edges belong to the rectangle and the high ones do not, so a point on the border of
  // two adjoining rectangles is in just one. A width or height of 0 contains nothing.
  constexpr bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  constexpr Vector2 Center() const { return {x + width / 2, y + height / 2}; }
  constexpr float XMax() const { return x + width; }
  constexpr float YMax() const { return y + height; }
  constexpr bool operator==(const Rect&) const = default;
};

namespace Mathf {
inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Unlike the Lerp of Vector3 and Color this one clamps t, so the result stays between a and b.
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }
inline float Repeat(float t, float length) {
  if (length <= 0) return 0;
  // floor rounds down for negative t too: t -1 with length 3 gives -1 + 3 = 2, and t 7 gives 1.
  // For a tiny negative t rounding can yield length itself.
  return std::clamp(t - std::floor(t / length) * length, 0.0f, length);
}
inline float MoveTowards(float current, float target, float maxDelta) {
  // Landing exactly on the target prevents overshoot: from 8 to 10 with maxDelta 3 the result is
  // 10, not 11.
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}
}  // namespace Mathf

}  // namespace engine
