/*
 * Implements stateless helpers for text, geometry, random draws and the pointer. Degenerate input
 * (a zero axis, an empty segment, a zero start value) is caught before the arithmetic it would
 * spoil, and a neutral value is returned. RotateAroundPoint builds on RotateVector, once per axis,
 * and the pointer helpers ask the input afresh at each call.
 */
#include "core/utilities.h"

#include <algorithm>
#include <cmath>

#include "engine/input.h"

namespace Utilities {

namespace {

// The index is the language's numeric code, so the order must follow SystemLanguage; inserting an
// entry shifts the meaning of those after it.
constexpr const char* kAbbreviations[43] = {
    "af", "ar", "er", "be", "bg", "ca", "zh", "cs", "da", "nl", "en", "et", "fo", "fi", "fr",
    "de", "el", "he", "hu", "is", "id", "it", "ja", "ko", "lv", "lt", "no", "pl", "pt", "ro",
    "ru", "sh", "sk", "sl", "es", "sv", "th", "tr", "uk", "vi", "zh-Hans", "zh-Hant", ""};

}  // namespace

std::string GetAbbreviationFromLanguage(SystemLanguage aLanguage) {
  int code = static_cast<int>(aLanguage);
  return code >= 0 && code <= 42 ? kAbbreviations[code] : "";
}

SystemLanguage GetLanguageFromAbbreviation(const std::string& aAbbreviation) {
  if (aAbbreviation.empty()) return SystemLanguage::Unknown;
  // Entry 42 is the empty text and stays out of the search. Whole strings are compared, so "zh"
  // gives 6 and "zh-Hans" gives 40.
  for (int code = 0; code < 42; ++code)
    if (aAbbreviation == kAbbreviations[code]) return static_cast<SystemLanguage>(code);
  return SystemLanguage::Unknown;
}

std::string GetNumberString(int64_t aNumber) {
  const std::string digits = std::to_string(aNumber);
  const size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
  // A comma goes before every digit whose count from the right end is a multiple of three, never
  // right after the minus sign.
  std::string text(digits, 0, sign);
  for (size_t i = sign; i < digits.size(); ++i) {
    if (i > sign && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

int CantorPairing(int aX, int aY) {
  // Unsigned arithmetic wraps where signed overflow would be undefined; the halving is the signed
  // division of the wrapped product, as a 32-bit two's complement machine computes it.
  const uint32_t sum = static_cast<uint32_t>(aX) + static_cast<uint32_t>(aY);
  // For (1, 2) the sum is 3, the product 12, its half 6 and the result 8; (2, 1) gives 7, so the
  // order of the arguments matters.
  const int32_t product = static_cast<int32_t>(sum * (sum + 1u));
  return static_cast<int32_t>(static_cast<uint32_t>(product / 2) + static_cast<uint32_t>(aY));
}

int CantorPairing(Vector2Int aValue) { return CantorPairing(aValue.x, aValue.y); }

engine::Vector3 RotateVector(engine::Vector3 aVector, engine::Vector3 aAxis, float aDegrees) {
  const engine::Vector3 k = aAxis.Normalized();
  if (k.SqrMagnitude() == 0.0f) return aVector;
  // Turning (1, 0, 0) by 90 degrees about z gives c = 0, s = 1 and so (0, 1, 0): positive angles
  // turn x towards y.
  const float radians = aDegrees * engine::kDeg2Rad;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  // Rodrigues' rotation formula: the axis-angle rotation matrix applied to the vector.
  return aVector * c + engine::Vector3::Cross(k, aVector) * s + k * (engine::Vector3::Dot(k, aVector) * (1.0f - c));
}

engine::Vector3 GetDirectionVector(Direction aDir) {
  switch (aDir) {
    case Direction::XPos: return {1, 0, 0};
    case Direction::XNeg: return {-1, 0, 0};
    case Direction::YPos: return {0, 1, 0};
    case Direction::YNeg: return {0, -1, 0};
    case Direction::ZPos: return {0, 0, 1};
    case Direction::ZNeg: return {0, 0, -1};
    case Direction::None: break;
  }
  return {};
}

engine::Vector3 RotateAroundPoint(engine::Vector3 aVec, engine::Vector3 aPivot, engine::Vector3 aEulerAngles) {
  // Turns do not commute, so the order below must stay. With 90 degrees about both z and x, (1, 0,
  // 0) becomes (0, 1, 0) and then (0, 0, 1); x first would end at (0, 1, 0).
  engine::Vector3 v = aVec - aPivot;
  v = RotateVector(v, {0, 0, 1}, aEulerAngles.z);
  v = RotateVector(v, {1, 0, 0}, aEulerAngles.x);
  v = RotateVector(v, {0, 1, 0}, aEulerAngles.y);
  return aPivot + v;
}

bool CoinFlip() { return engine::Random::Range(0, 2) == 0; }

bool WeightedCoinFlip(float aPercentageHeads) {
  // NaN fails both comparisons inside clamp and would come out unchanged, so it is replaced first.
  float threshold = std::isnan(aPercentageHeads) ? 0.0f : std::clamp(aPercentageHeads, 0.0f, 1.0f);
  return engine::Random::value() <= threshold;
}

engine::Vector3 NearestPointOnLineSegment(engine::Vector3 aLineA, engine::Vector3 aLineB, engine::Vector3 aPoint) {
  const engine::Vector3 ab = aLineB - aLineA;
  const float lengthSquared = ab.SqrMagnitude();
  if (lengthSquared == 0.0f) return aLineA;
  // Without the clamp the point could leave the segment: from (0, 0, 0) to (10, 0, 0), the point
  // (13, 4, 0) gives 130 / 100 = 1.3, cut to 1, which is B.
  const float t = std::clamp(engine::Vector3::Dot(aPoint - aLineA, ab) / lengthSquared, 0.0f, 1.0f);
  return aLineA + ab * t;
}

float RoundFloatToDecimal(float aValue, int aPrecision) {
  const int digits = std::clamp(aPrecision, 0, 15);
  const double scale = std::pow(10.0, digits);
  const double scaled = static_cast<double>(aValue) * scale;
  // A finite float times 1e15 still fits a double, so this catches just NaN and infinite input.
  if (!std::isfinite(scaled)) return aValue;
  // Exact halves go to the even neighbour, whatever the floating-point rounding mode is set to.
  const double below = std::floor(scaled);
  const double fraction = scaled - below;
  // 2.5 has the even floor 2 and stays there; 3.5 goes up to 4; -2.5 has the odd floor -3 and goes
  // up to -2.
  double rounded = below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
  return static_cast<float>(rounded / scale);
}

float OverscrollClamp(float aValue, float aMin, float aMax, float aSoftness) {
  if (aSoftness <= 0.0f || std::isnan(aSoftness)) {
    if (aValue < aMin) return aMin;
    if (aValue > aMax) return aMax;
    return aValue;
  }
  // Equals softness * ln(1 + excess / softness), which is 0 at the bound, so there is no jump.
  // With softness 10, a value 10 past the bound shows about 6.9 past it.
  if (aValue < aMin) return aMin - aSoftness * (std::log(aMin - aValue + aSoftness) - std::log(aSoftness));
  if (aValue > aMax) return aMax + aSoftness * (std::log(aValue - aMax + aSoftness) - std::log(aSoftness));
  return aValue;
}

bool SinglePointer() { return engine::Input::TouchCount() > 0; }

bool SinglePointerDown() {
  // The count is tested first, so touch 0 is not asked for when there is none.
  return engine::Input::TouchCount() > 0 && engine::Input::GetTouch(0).phase == engine::TouchPhase::Began;
}

bool SinglePointerUp() {
  if (engine::Input::TouchCount() == 0) return false;
  auto phase = engine::Input::GetTouch(0).phase;
  return phase == engine::TouchPhase::Ended || phase == engine::TouchPhase::Canceled;
}

engine::Vector3 SinglePointerPosition() {
  if (engine::Input::TouchCount() == 0) return {};
  auto position = engine::Input::GetTouch(0).position;
  return {position.x, position.y, 0};
}

engine::Vector3 GetMidpoint(engine::Vector3 aStart, engine::Vector3 aEnd) { return (aStart + aEnd) / 2.0f; }

float GetPercentageIncrease(float aStartValue, float aEndValue) {
  if (aStartValue == 0.0f) return 0.0f;
  return (aEndValue - aStartValue) / aStartValue;
}

float WrapValue(float aValue, float aMin, float aMax) {
  const float range = aMax - aMin;
  if (range == 0.0f || !std::isfinite(range)) return aMin;
  // fmod keeps the sign of its first argument, so one range is added and the remainder taken
  // again: -30 in 0..360 gives -30, then 330.
  return std::fmod(std::fmod(aValue - aMin, range) + range, range) + aMin;
}

char RandomLowercaseChar() { return static_cast<char>('a' + engine::Random::Range(0, 26)); }

char RandomUppercaseChar() { return static_cast<char>('A' + engine::Random::Range(0, 26)); }

}  // namespace Utilities
