// JSON for plain records (nlohmann-json): a record declares its fields with
// NLOHMANN_DEFINE_TYPE_INTRUSIVE / _NON_INTRUSIVE and the field names become the JSON keys.
// This header is heavy: include it in .cpp files only.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/log.h"

namespace engine::JsonUtility {

template <typename T>
std::string ToJson(const T& aRecord, bool aPretty = false) {
  nlohmann::ordered_json j = aRecord;
  return aPretty ? j.dump(4) : j.dump();
}

// The record, or none (with a warning naming aWhat) when the text is not valid JSON of that shape.
template <typename T>
std::optional<T> FromJson(const std::string& aText, const std::string& aWhat = "JSON") {
  auto j = nlohmann::ordered_json::parse(aText, nullptr, false);
  if (j.is_discarded()) {
    Log::Warning("JsonUtility: " + aWhat + " is not valid JSON.");
    return std::nullopt;
  }
  try {
    return j.template get<T>();
  } catch (const std::exception& e) {
    Log::Warning("JsonUtility: " + aWhat + " does not match its record: " + e.what());
    return std::nullopt;
  }
}

}  // namespace engine::JsonUtility
