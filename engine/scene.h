// Scenes: each is registered by name with a function that builds its objects in code. Loading one
// replaces the current scene at the start of the next frame: every object not kept across loads is
// destroyed, then the new scene is built inside a ConstructionScope. The first scene registered is the
// build's first scene (the splash).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AsyncOperation {
  std::string sceneName;
  bool isDone = false;
  // False when the scene does not exist.
  bool succeeded = false;
  float progress = 0;
};

class SceneManager {
 public:
  using BuildFunction = std::function<void()>;
  // Registers (or replaces) a scene.
  static void RegisterScene(const std::string& aName, BuildFunction aBuild);
  static bool HasScene(const std::string& aName);
  static std::vector<std::string> SceneNames();
  static std::string FirstSceneName();

  // Replaces the current scene at the start of the next frame; isDone once built.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& aName);
  // The same, without an operation to poll.
  static void LoadScene(const std::string& aName);
  static std::string ActiveSceneName();

  // Frame loop use: performs a requested load.
  static void ProcessPendingLoads();
  static bool HasPendingLoad();
  static void Reset();
  static void ClearRegistry();
};

}  // namespace engine
