// One typed parameter of an analytics event: a string, a 64-bit integer or a double; only the field
// of the chosen type is meaningful.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace Tessaro::Analytics {

class AnalyticsParameter {
 public:
  enum class ParamType { paramString = 0, paramLong = 1, paramDouble = 2 };

  AnalyticsParameter(std::string aName, std::string aValue)
      : paramName(std::move(aName)), paramType(ParamType::paramString), paramString(std::move(aValue)) {}
  AnalyticsParameter(std::string aName, const char* aValue) : AnalyticsParameter(std::move(aName), std::string(aValue)) {}
  // Any integer (int, long, a count) is sent as a 64-bit integer.
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  AnalyticsParameter(std::string aName, T aValue)
      : paramName(std::move(aName)), paramType(ParamType::paramLong), paramLong(static_cast<std::int64_t>(aValue)) {}
  AnalyticsParameter(std::string aName, double aValue)
      : paramName(std::move(aName)), paramType(ParamType::paramDouble), paramDouble(aValue) {}

  std::string paramName;
  ParamType paramType;
  std::string paramString;
  std::int64_t paramLong = 0;
  double paramDouble = 0;

  // The value in the platform's default text form ("12", "0.5", the string itself).
  std::string ValueText() const;
};

}  // namespace Tessaro::Analytics
