// The wall clock: where "now" comes from for everything that cares about dates (daily resets, file
// names made of time, save stamps, the server-time offset). Frame time is engine::Time, not this.
//
// A service (engine/service_locator.h): the real clock unless a test or tool provides another.
// FixedClock stands still until it is set or advanced, so a test can step across midnight.
// Main thread only, like every service.
#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

class RealClock;

class Clock {
 public:
  using Null = RealClock;
  virtual ~Clock() = default;
  // The current UTC time.
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // The same, as whole milliseconds since 1970-01-01 UTC.
  int64_t NowUnixMilliseconds() const;
  // The same, as seconds since 1970-01-01 UTC.
  double NowUnixSeconds() const;
};

// The system's clock.
class RealClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

// A clock that moves only when told to.
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point aStart = {}) : now(aStart) {}
  std::chrono::system_clock::time_point Now() const override { return now; }
  void Set(std::chrono::system_clock::time_point aTime) { now = aTime; }
  void SetUnixSeconds(double aSeconds);
  void Advance(std::chrono::system_clock::duration aBy) { now += aBy; }

 private:
  std::chrono::system_clock::time_point now;
};

// The clock service's current time (engine::Service<Clock>().Now()).
std::chrono::system_clock::time_point Now();

}  // namespace engine
