// A named analytics event with its parameters (possibly none, never absent).
#pragma once

#include <string>
#include <vector>

#include "online/analytics_parameter.h"

namespace Tessaro::Analytics {

class AnalyticsEvent {
 public:
  AnalyticsEvent(std::string aName, std::vector<AnalyticsParameter> aParams)
      : eventName(std::move(aName)), eventParams(std::move(aParams)) {}

  std::string eventName;
  std::vector<AnalyticsParameter> eventParams;
};

}  // namespace Tessaro::Analytics
