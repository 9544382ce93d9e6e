/*
 * Turns a coin count into an event name; a shared edge belongs to the lower bracket, so 60 gives
 * "30-60" and 61 gives "60-90".
 */
#include "online/analytics_events.h"

namespace Tessaro::Analytics {

namespace Events {
std::string DoruvEDedCoinEvent(long long aCoins) {
  static const char* brackets[] = {"0-30", "30-60", "60-90", "90-120", "120-150", "150-180", "180-210", "210-240", "240-270"};
  if (aCoins > 270) return "doruveded_coin_270+";
  // 0..30 -> 0, 31..60 -> 1, ... 241..270 -> 8
  long long index = aCoins <= 30 ? 0 : (aCoins - 1) / 30;
  return std::string("doruveded_coin_") + brackets[index];
}
}  // namespace Events

}  // namespace Tessaro::Analytics
