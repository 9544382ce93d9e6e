/*
 * Draws uniform numbers from one shared Mersenne Twister, seeded from the system's random device
 * until InitState gives it a fixed seed.
 */
#include "engine/random.h"

#include <random>

namespace engine {
namespace {
std::mt19937& Generator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}
}  // namespace

void Random::InitState(uint32_t aSeed) { Generator().seed(aSeed); }

int Random::Range(int aMin, int aMaxExclusive) {
  if (aMaxExclusive <= aMin) return aMin;
  // The distribution includes both bounds, hence the minus one: Range(0, 3) draws 0, 1 or 2.
  std::uniform_int_distribution<int> d(aMin, aMaxExclusive - 1);
  return d(Generator());
}

float Random::Range(float aMin, float aMax) {
  if (aMax <= aMin) return aMin;
  return aMin + (aMax - aMin) * value();
}

float Random::value() {
  // 2^24 + 1 equally likely steps, so that both 0 and 1 can come out.
  std::uniform_int_distribution<uint32_t> d(0, 1u << 24);
  return static_cast<float>(d(Generator())) / static_cast<float>(1u << 24);
}

}  // namespace engine
