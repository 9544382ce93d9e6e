/*
 * Tolerant JSON helpers: bad text gives an empty optional and a warning instead of an exception,
 * and a missing or mistyped string leaves the caller's value alone.
 */
#include "collection/json_fields.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace collection_json {

std::optional<json> ParseObject(const std::string& aText, const std::string& aWhat) {
  auto j = json::parse(aText, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    engine::Log::Warning(aWhat + " is not a JSON object.");
    return std::nullopt;
  }
  return j;
}

void ReadString(const json& aObject, const char* aKey, std::string& aOut) {
  auto it = aObject.find(aKey);
  if (it != aObject.end() && it->is_string()) aOut = it->get<std::string>();
}

double ShortestFloat(float aValue) {
  char text[32];
  // to_chars writes no terminating zero, so the string below is cut at the returned end.
  auto end = std::to_chars(text, text + sizeof text, aValue).ptr;
  return std::strtod(std::string(text, end).c_str(), nullptr);
}

}  // namespace collection_json
