// The command line of pomzee.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct AppOptions {
  bool help = false;
  bool headless = false;
  int frames = 0;
  float fps = 0;
  std::string dataDir;
  std::string scene;
  std::string screenshot;
  int width = 1280;
  int height = 720;
  std::string backendUrl;
  bool demo = false;

  // Parses argv; on a bad option returns none and sets aError.
  static std::optional<AppOptions> Parse(const std::vector<std::string>& aArgs, std::string& aError);
  static std::string HelpText();
  // The options of this run (set by RunPomzee).
  static const AppOptions& Current();
  static void SetCurrent(const AppOptions& aOptions);
};
