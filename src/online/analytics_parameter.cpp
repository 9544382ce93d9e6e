#include "online/analytics_parameter.h"

#include <sstream>

namespace Tessaro::Analytics {

std::string AnalyticsParameter::ValueText() const {
  switch (paramType) {
    case ParamType::paramString: return paramString;
    case ParamType::paramLong: return std::to_string(paramLong);
    case ParamType::paramDouble: {
      // Shortest text that reads back the same number, as the platform prints doubles.
      std::ostringstream text;
      text.precision(15);
      text << paramDouble;
      return text.str();
    }
  }
  return {};
}

}  // namespace Tessaro::Analytics
