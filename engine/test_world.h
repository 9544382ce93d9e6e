// A headless world for tests: starts the engine with no display or sound device, a fixed frame time
// and a fresh data folder of its own, with every service reset (ResetServices), and shuts everything
// down (removing the folder, resetting the services again) when it goes. The app's tests use AppWorld
// (tests/support/app_world.h), which also registers every subsystem.
#pragma once

#include <string>

#include "engine/engine.h"
#include "engine/object.h"

namespace engine {

class TestWorld {
 public:
  struct Options {
    float fps = 60;
    int width = 1280;
    int height = 720;
    // Keep this data folder instead of making a new one (for restart tests).
    std::string dataPath;
  };
  TestWorld();
  explicit TestWorld(const Options& aOptions);
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  // Runs n frames.
  void Frames(int aCount = 1);
  // Runs frames until the condition holds, at most aMaxFrames; true when it held.
  template <typename F>
  bool FramesUntil(F aCondition, int aMaxFrames = 600) {
    for (int i = 0; i < aMaxFrames; ++i) {
      if (aCondition()) return true;
      Frames(1);
    }
    return aCondition();
  }
  // Runs frames until the condition holds or aSeconds of wall-clock time pass, resting briefly between
  // frames: for answers that come from other threads (web transfers, a server); true when it held.
  template <typename F>
  bool FramesUntilWallClock(F aCondition, double aSeconds = 10) {
    const double end = WallClockSeconds() + aSeconds;
    while (!aCondition()) {
      if (WallClockSeconds() > end) return false;
      Frames(1);
      RestBriefly();
    }
    return true;
  }
  // Loads a scene and runs frames until it is built.
  void LoadScene(const std::string& aName);
  // Shuts the engine down and starts it again on the same data folder, as a restart of the app.
  void Restart();
  GameObject* Find(const std::string& aName) const { return GameObject::Find(aName); }
  const std::string& dataPath() const { return path; }

 private:
  static double WallClockSeconds();
  static void RestBriefly();
  void Start();
  Options options;
  std::string path;
  bool ownsPath = false;
};

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDirectory(const std::string& aPrefix = "pomzee-test");

}  // namespace engine
