// Test entry point: quiet logs (a test that wants them captures them) and a fixed random seed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/log.h"
#include "engine/random.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (!std::getenv("POMZEE_TEST_VERBOSE")) engine::Log::SetStderrThreshold(engine::LogType::Error);
  engine::Random::InitState(12345);
  return RUN_ALL_TESTS();
}
