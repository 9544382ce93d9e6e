// Reading and writing the collection's JSON records (catalogue items, doll blueprints): fields are
// taken only when present with the right type, so damaged or older files leave defaults in place.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace collection_json {

using json = nlohmann::ordered_json;

// The object in aText; none, with a warning naming aWhat, when the text is not a JSON object.
std::optional<json> ParseObject(const std::string& aText, const std::string& aWhat);
// aOut takes the string at aKey when there is one.
void ReadString(const json& aObject, const char* aKey, std::string& aOut);
// A 32-bit float as the shortest number that reads back as the same float ("0.55", not the double
// expansion of 0.55f).
double ShortestFloat(float aValue);

}  // namespace collection_json
