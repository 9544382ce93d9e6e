// The application and the device it runs on: folders, identity, language, version, links, quitting.
// Values are set once by Engine::Init from the EngineConfig; main thread only.
#pragma once

#include <string>
#include <vector>

namespace engine {

class Application {
 public:
  // The persistent data folder (created at start-up).
  static const std::string& PersistentDataPath();
  // The folder of data shipped with the app (built content, resources).
  static const std::string& ShippedDataPath();
  // Stable per install: a random UUID made on first run and kept in the data folder.
  static const std::string& DeviceUniqueIdentifier();
  // Two-letter language of the system (from LANGUAGE, LC_ALL, LC_MESSAGES or LANG), "en" when unknown.
  static const std::string& systemLanguage();
  static const std::string& Version();
  static const std::string& ProductName();
  static bool IsHeadless();
  static bool IsFocused();

  // Hands an address to the desktop's opener; always recorded, so tests and headless runs can read it.
  static void OpenURL(const std::string& aUrl);
  static const std::vector<std::string>& OpenedUrls();

  // Asks the frame loop to end after this frame; quit hooks run, then everything is destroyed.
  static void Quit();
  static bool IsQuitRequested();

  // Engine use.
  static void Configure(const std::string& aDataPath, const std::string& aShippedPath, const std::string& aVersion,
                        const std::string& aProductName, bool aHeadless);
  static void SetFocused(bool aFocused);
  static void SetSystemLanguageForTests(const std::string& aLanguage);
  static void ResetQuit();
};

}  // namespace engine
