/*
 * Brings the engine up without a display or sound device over a data folder, and tears it down
 * again. Construction takes the given folder or makes one, resets the services, then calls Start;
 * Restart repeats only the shutdown and Start, so the engine comes back on the same path.
 */
#include "engine/test_world.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/service_locator.h"

namespace engine {

std::string MakeTempDirectory(const std::string& aPrefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (aPrefix + "-XXXXXX")).string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy. On
  // failure the result is an empty string.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return {};
  return buffer.data();
}

TestWorld::TestWorld() : TestWorld(Options{}) {}

TestWorld::TestWorld(const Options& aOptions) : options(aOptions) {
  path = options.dataPath;
  if (path.empty()) {
    path = MakeTempDirectory();
    // Set only for a folder made here, so the destructor leaves one passed in through dataPath on
    // disk.
    ownsPath = true;
  }
  ResetServices();
  Start();
}

void TestWorld::Start() {
  EngineConfig config;
  config.headless = true;
  config.audioDevice = false;
  config.fixedFps = options.fps;
  config.width = options.width;
  config.height = options.height;
  config.dataPath = path;
  Engine::Init(config);
}

TestWorld::~TestWorld() {
  // Shutdown comes first, while the data folder still exists.
  Engine::Shutdown();
  ResetServices();
  if (ownsPath) Files::DeleteDirectory(path);
}

double TestWorld::WallClockSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TestWorld::RestBriefly() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

void TestWorld::Frames(int aCount) {
  for (int i = 0; i < aCount; ++i) Engine::Frame();
}

void TestWorld::LoadScene(const std::string& aName) {
  auto op = SceneManager::LoadSceneAsync(aName);
  FramesUntil([&] { return op->isDone; }, 10);
}

void TestWorld::Restart() {
  Engine::Shutdown();
  Start();
}

}  // namespace engine
