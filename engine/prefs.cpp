/*
 * Holds typed preferences in a map in memory and copies them to and from a JSON file. Load binds
 * the store to a path and fills it, setters and deletions mark it dirty, and Save writes only a
 * dirty store that has a path. All calls share the one state object behind S(), which is created
 * on first use.
 */
#include "engine/prefs.h"

#include <map>
#include <nlohmann/json.hpp>
#include <variant>

#include "engine/files.h"
#include "engine/log.h"

namespace engine {
namespace {
using Value = std::variant<int, float, std::string>;
struct PrefsState {
  std::map<std::string, Value> values;
  std::string path;
  // True while the map holds changes that the file lacks. A successful Save, Load and Unload clear
  // it.
  bool dirty = false;
};
PrefsState& S() {
  static PrefsState state;
  return state;
}
void Set(const std::string& aKey, Value aValue) {
  auto it = S().values.find(aKey);
  // Setting an equal value leaves the store clean, so Save has nothing to do. The variant compares
  // the type too: int 1 over float 1 is a change.
  if (it != S().values.end() && it->second == aValue) return;
  S().values[aKey] = std::move(aValue);
  S().dirty = true;
}
}  // namespace

void PlayerPrefs::SetInt(const std::string& aKey, int aValue) { Set(aKey, aValue); }
void PlayerPrefs::SetFloat(const std::string& aKey, float aValue) { Set(aKey, aValue); }
void PlayerPrefs::SetString(const std::string& aKey, const std::string& aValue) { Set(aKey, aValue); }

int PlayerPrefs::GetInt(const std::string& aKey, int aDefault) {
  auto it = S().values.find(aKey);
  if (it == S().values.end()) return aDefault;
  // A value of another type counts as absent: after SetFloat("a", 2), GetInt("a", 5) gives 5.
  if (auto* v = std::get_if<int>(&it->second)) return *v;
  return aDefault;
}

float PlayerPrefs::GetFloat(const std::string& aKey, float aDefault) {
  auto it = S().values.find(aKey);
  if (it == S().values.end()) return aDefault;
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return aDefault;
}

std::string PlayerPrefs::GetString(const std::string& aKey, const std::string& aDefault) {
  auto it = S().values.find(aKey);
  if (it == S().values.end()) return aDefault;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return aDefault;
}

bool PlayerPrefs::HasKey(const std::string& aKey) { return S().values.count(aKey) > 0; }

void PlayerPrefs::DeleteKey(const std::string& aKey) {
  if (S().values.erase(aKey) > 0) S().dirty = true;
}

void PlayerPrefs::DeleteAll() {
  if (S().values.empty()) return;
  S().values.clear();
  S().dirty = true;
}

bool PlayerPrefs::Save() {
  auto& s = S();
  if (!s.dirty || s.path.empty()) return true;
  nlohmann::json doc = nlohmann::json::object();
  for (auto& [key, value] : s.values) {
    nlohmann::json entry;
    if (auto* i = std::get_if<int>(&value)) entry = {{"type", "int"}, {"value", *i}};
    if (auto* f = std::get_if<float>(&value)) entry = {{"type", "float"}, {"value", *f}};
    if (auto* t = std::get_if<std::string>(&value)) entry = {{"type", "string"}, {"value", *t}};
    doc[key] = entry;
  }
  std::string text = doc.dump(1);
  if (!Files::WriteAtomic(s.path, text)) {
    Log::Error("PlayerPrefs.Save: the preferences could not be written to " + s.path);
    return false;
  }
  // Cleared only after the write succeeded, so that a later Save tries again after a failure.
  s.dirty = false;
  return true;
}

void PlayerPrefs::Load(const std::string& aFilePath) {
  auto& s = S();
  s.values.clear();
  s.dirty = false;
  // Bound before the read, so that a store without a file yet starts empty but can still be saved.
  s.path = aFilePath;
  auto text = Files::ReadText(aFilePath);
  if (!text) return;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    Log::Error("PlayerPrefs: " + aFilePath + " is damaged; it is kept as " + aFilePath + ".bad and the preferences start empty.");
    Files::Rename(aFilePath, aFilePath + ".bad");
    return;
  }
  for (auto& [key, entry] : doc.items()) {
    if (!entry.is_object() || !entry.contains("type") || !entry.contains("value")) continue;
    const auto& type = entry["type"];
    const auto& value = entry["value"];
    // Entries go straight into the map, not through Set, so a fresh load is not dirty. A type and
    // value that disagree are skipped; "float" also takes a whole number such as 3.
    if (type == "int" && value.is_number_integer()) s.values[key] = value.get<int>();
    else if (type == "float" && value.is_number()) s.values[key] = value.get<float>();
    else if (type == "string" && value.is_string()) s.values[key] = value.get<std::string>();
  }
}

void PlayerPrefs::Unload() {
  S().values.clear();
  S().path.clear();
  S().dirty = false;
}

}  // namespace engine
