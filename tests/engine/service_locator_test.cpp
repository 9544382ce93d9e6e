// The service locator: a stand-in until a service is provided, the provided one after, and a clean
// slate (stand-ins again, every reset hook run) for each test world.
#include "engine/service_locator.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/test_world.h"

namespace {

class Greeter {
 public:
  // Declared here but defined below, because Null derives from Greeter and needs the complete
  // class. It is what the locator hands out while nothing is provided.
  class Null;
  virtual ~Greeter() = default;
  virtual std::string Greet() const = 0;
};
class Greeter::Null : public Greeter {
 public:
  std::string Greet() const override { return ""; }
};
class LoudGreeter : public Greeter {
 public:
  std::string Greet() const override { return "HELLO"; }
};

TEST(ServiceLocator, AStandInUntilProvidedThenTheProvidedOneUntilReset) {
  engine::ResetServices();
  EXPECT_EQ(engine::Service<Greeter>().Greet(), "");
  EXPECT_FALSE(engine::HasProvidedService<Greeter>());
  engine::ProvideService<Greeter>(std::make_unique<LoudGreeter>());
  EXPECT_EQ(engine::Service<Greeter>().Greet(), "HELLO");
  EXPECT_TRUE(engine::HasProvidedService<Greeter>());
  engine::ProvideService<Greeter>(nullptr);
  EXPECT_EQ(engine::Service<Greeter>().Greet(), "");
  // Provided once more so that the reset has something to clear.
  engine::ProvideService<Greeter>(std::make_unique<LoudGreeter>());
  engine::ResetServices();
  EXPECT_EQ(engine::Service<Greeter>().Greet(), "");
}

TEST(ServiceLocator, EveryTestWorldStartsAndEndsWithTheHooksRunAndNothingProvided) {
  int resets = 0;
  engine::AddServiceResetHook("counting", [&resets] { ++resets; });
  // Hooks are kept by name. Only this one runs: 10 when the world starts and 20 once it has ended,
  // where keeping both would give 11 and 22.
  engine::AddServiceResetHook("counting", [&resets] { resets += 10; });  // replaces the first
  {
    engine::TestWorld world;
    EXPECT_EQ(resets, 10);
    engine::ProvideService<Greeter>(std::make_unique<LoudGreeter>());
  }
  EXPECT_EQ(resets, 20);
  EXPECT_EQ(engine::Service<Greeter>().Greet(), "");
  // The hook outlives this test, so one that does nothing takes its place before the counter it
  // refers to goes out of scope.
  engine::AddServiceResetHook("counting", [] {});
}

TEST(Clock, RealByDefaultAndAFixedClockMovesOnlyWhenTold) {
  engine::ResetServices();
  const auto before = std::chrono::system_clock::now();
  const auto now = engine::Now();
  EXPECT_GE(now, before - std::chrono::seconds(1));
  EXPECT_LE(now, std::chrono::system_clock::now());

  auto fixed = std::make_unique<engine::FixedClock>();
  // Ownership moves to the locator on the next line. This pointer stays usable only until the
  // clock is replaced or the services are reset.
  engine::FixedClock* clock = fixed.get();
  engine::ProvideService<engine::Clock>(std::move(fixed));
  clock->SetUnixSeconds(86400.0 - 1);  // a second before the first midnight
  EXPECT_EQ(engine::Service<engine::Clock>().NowUnixMilliseconds(), 86399000);
  EXPECT_EQ(engine::Now(), engine::Now());
  // 86399 plus 2 gives 86401, past the day boundary at 86400.
  clock->Advance(std::chrono::seconds(2));
  EXPECT_DOUBLE_EQ(engine::Service<engine::Clock>().NowUnixSeconds(), 86401.0);
  engine::ResetServices();
}

}  // namespace
