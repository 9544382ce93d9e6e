// The key-value preference store: int, float and string values under string keys, kept in one file
// ("prefs.json") in the persistent data folder. Set* changes memory only; Save writes the whole file
// atomically. The engine saves on quit. Setting a key with another type replaces it. Main thread only.
#pragma once

#include <string>

namespace engine {

class PlayerPrefs {
 public:
  static void SetInt(const std::string& aKey, int aValue);
  static int GetInt(const std::string& aKey, int aDefault = 0);
  static void SetFloat(const std::string& aKey, float aValue);
  static float GetFloat(const std::string& aKey, float aDefault = 0.0f);
  static void SetString(const std::string& aKey, const std::string& aValue);
  static std::string GetString(const std::string& aKey, const std::string& aDefault = "");
  static bool HasKey(const std::string& aKey);
  static void DeleteKey(const std::string& aKey);
  static void DeleteAll();
  // Writes the store to disk when it changed; false when the write failed.
  static bool Save();

  // Engine use: binds the store to a file and reads it (a damaged file is kept aside as
  // "prefs.json.bad" and the store starts empty).
  static void Load(const std::string& aFilePath);
  static void Unload();
};

}  // namespace engine
