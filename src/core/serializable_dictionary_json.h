// The stored form of a SerializableDictionary as JSON: one object with the keys "_Buckets",
// "_HashCodes", "_Next", "_Count", "_Version", "_FreeList", "_FreeCount", "_Keys", "_Values" in this
// order. For content tools and component readers; heavy (nlohmann): include in .cpp files only.
#pragma once

#include <nlohmann/json.hpp>

#include "core/serializable_dictionary.h"

template <typename K, typename V>
nlohmann::ordered_json StoredFormToJson(const SerializableDictionary<K, V>& aDictionary) {
  auto s = aDictionary.ToStoredForm();
  nlohmann::ordered_json j;
  j["_Buckets"] = s.buckets;
  j["_HashCodes"] = s.hashCodes;
  j["_Next"] = s.next;
  j["_Count"] = s.count;
  j["_Version"] = s.version;
  j["_FreeList"] = s.freeList;
  j["_FreeCount"] = s.freeCount;
  j["_Keys"] = s.keys;
  j["_Values"] = s.values;
  return j;
}

// Loads a stored table; false (the dictionary left empty) when a key is missing, of the wrong type,
// or the arrays do not make a consistent table.
template <typename K, typename V>
bool StoredFormFromJson(const nlohmann::ordered_json& aJson, SerializableDictionary<K, V>& aDictionary) {
  typename SerializableDictionary<K, V>::StoredForm s;
  try {
    aJson.at("_Buckets").get_to(s.buckets);
    aJson.at("_HashCodes").get_to(s.hashCodes);
    aJson.at("_Next").get_to(s.next);
    aJson.at("_Count").get_to(s.count);
    aJson.at("_Version").get_to(s.version);
    aJson.at("_FreeList").get_to(s.freeList);
    aJson.at("_FreeCount").get_to(s.freeCount);
    aJson.at("_Keys").get_to(s.keys);
    aJson.at("_Values").get_to(s.values);
  } catch (const nlohmann::json::exception&) {
    aDictionary.FromStoredForm({});
    return false;
  }
  return aDictionary.FromStoredForm(std::move(s));
}
