/*
 * Converts between clock time points and Unix time, and forwards the free Now() to the clock
 * service.
 */
#include "engine/clock.h"

#include "engine/service_locator.h"

namespace engine {

int64_t Clock::NowUnixMilliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
}

double Clock::NowUnixSeconds() const { return std::chrono::duration<double>(Now().time_since_epoch()).count(); }

void FixedClock::SetUnixSeconds(double aSeconds) {
  // The cast drops whatever is finer than the system clock's tick.
  now = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(aSeconds)));
}

std::chrono::system_clock::time_point Now() { return Service<Clock>().Now(); }

}  // namespace engine
