// Utilities: the maker's small shared library of free functions without state: language
// abbreviations, digit grouping, shuffles and the general helpers (geometry, random draws, the
// pointer shortcuts). Random draws come from engine::Random, so a seeded test sees fixed results.
// Every helper gives a defined result for every input (no division by zero, no logarithm of a
// non-positive number, no signed overflow). Main thread only (input and the generator are).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/system_language.h"
#include "engine/math.h"
#include "engine/random.h"

namespace Utilities {

// The table's abbreviation ("en", Basque "er"); the empty text for Unknown and any code outside 0..42.
std::string GetAbbreviationFromLanguage(SystemLanguage aLanguage);
// The code whose abbreviation equals the text exactly (case-sensitive); anything else is Unknown.
SystemLanguage GetLanguageFromAbbreviation(const std::string& aAbbreviation);

// Decimal digits with "," between groups of three from the right: 1234567 -> "1,234,567", -1234 -> "-1,234".
std::string GetNumberString(int64_t aNumber);

// Shuffles in place so that every order is equally likely; a missing array or list is ignored.
template <typename T>
void ShuffleArray(T* aArray, size_t aLength) {
  if (!aArray) return;
  for (size_t i = aLength; i > 1; --i) {
    size_t j = static_cast<size_t>(engine::Random::Range(0, static_cast<int>(i)));
    std::swap(aArray[i - 1], aArray[j]);
  }
}
template <typename T>
void ShuffleArray(std::vector<T>* aArray) {
  if (aArray) ShuffleArray(aArray->data(), aArray->size());
}
template <typename T>
void ShuffleList(std::vector<T>* aList) {
  ShuffleArray(aList);
}

enum class Direction { XPos = 0, XNeg = 1, YPos = 2, YNeg = 3, ZPos = 4, ZNeg = 5, None = 6 };

struct Vector2Int {
  int x = 0;
  int y = 0;
};

// y + (x + y)(x + y + 1) / 2, wrapping in 32 bits as two's complement arithmetic does.
int CantorPairing(int aX, int aY);
int CantorPairing(Vector2Int aValue);
// aVector rotated by aDegrees about the normalised axis; a zero axis leaves it as it is.
engine::Vector3 RotateVector(engine::Vector3 aVector, engine::Vector3 aAxis, float aDegrees);
// The unit vector of the direction; None gives zero.
engine::Vector3 GetDirectionVector(Direction aDir);
// aPivot + (rotation from the Euler angles in degrees, z then x then y) applied to (aVec - aPivot).
engine::Vector3 RotateAroundPoint(engine::Vector3 aVec, engine::Vector3 aPivot, engine::Vector3 aEulerAngles);
// True with probability 1/2.
bool CoinFlip();
// True when a uniform draw in [0, 1] is at most aPercentageHeads clamped to [0, 1].
bool WeightedCoinFlip(float aPercentageHeads);
// The point of segment A-B nearest aPoint; a segment of zero length gives A.
engine::Vector3 NearestPointOnLineSegment(engine::Vector3 aLineA, engine::Vector3 aLineB, engine::Vector3 aPoint);
// Rounded to aPrecision decimals (0..15; others are clamped), exact halves to the even neighbour.
float RoundFloatToDecimal(float aValue, int aPrecision);
// Logarithmic resistance beyond the bounds, as a scroll view past its ends; a softness s <= 0 clamps hard.
float OverscrollClamp(float aValue, float aMin, float aMax, float aSoftness);
// A touch is down.
bool SinglePointer();
// The first touch began this frame.
bool SinglePointerDown();
// The first touch ended (or was cancelled) this frame.
bool SinglePointerUp();
// The first touch's screen position with depth 0, or zero without touches.
engine::Vector3 SinglePointerPosition();
engine::Vector3 GetMidpoint(engine::Vector3 aStart, engine::Vector3 aEnd);
// (end - start) / start; a start of 0 has no base to grow from and gives 0.
float GetPercentageIncrease(float aStartValue, float aEndValue);
// aValue wrapped into [aMin, aMax); an empty range (aMin == aMax) gives aMin.
float WrapValue(float aValue, float aMin, float aMax);
char RandomLowercaseChar();
char RandomUppercaseChar();

}  // namespace Utilities
