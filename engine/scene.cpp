/*
 * Holds the registered scene builders and a queue of load requests, and swaps scenes when the
 * queue is processed. LoadSceneAsync only queues an operation; ProcessPendingLoads later destroys
 * the old objects, runs the builder and marks that same shared operation done. Several requests
 * queued together are carried out in order, so the last one's scene remains.
 */
#include "engine/scene.h"

#include <map>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/world_internal.h"

namespace engine {
namespace {
struct SceneState {
  // A vector rather than a map, because FirstSceneName relies on the order of registration.
  std::vector<std::pair<std::string, SceneManager::BuildFunction>> registry;
  std::vector<std::shared_ptr<AsyncOperation>> pending;
  std::string active;
};
SceneState& S() {
  static SceneState state;
  return state;
}
// The pointer is good only until the registry grows or is cleared.
SceneManager::BuildFunction* FindBuild(const std::string& aName) {
  for (auto& [name, build] : S().registry)
    if (name == aName) return &build;
  return nullptr;
}
}  // namespace

void SceneManager::RegisterScene(const std::string& aName, BuildFunction aBuild) {
  // Replacing in place keeps the scene's position, so the first scene stays first.
  if (auto* existing = FindBuild(aName)) {
    *existing = std::move(aBuild);
    return;
  }
  S().registry.emplace_back(aName, std::move(aBuild));
}

bool SceneManager::HasScene(const std::string& aName) { return FindBuild(aName) != nullptr; }

std::vector<std::string> SceneManager::SceneNames() {
  std::vector<std::string> names;
  for (auto& [name, build] : S().registry) names.push_back(name);
  return names;
}

std::string SceneManager::FirstSceneName() { return S().registry.empty() ? std::string() : S().registry.front().first; }

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& aName) {
  auto op = std::make_shared<AsyncOperation>();
  op->sceneName = aName;
  if (!HasScene(aName)) {
    Log::Error("Scene '" + aName + "' couldn't be loaded because it has not been added to the build.");
    // Done at once but with succeeded false, so a caller polling isDone does not wait forever.
    op->isDone = true;
    op->progress = 1;
    return op;
  }
  S().pending.push_back(op);
  return op;
}

void SceneManager::LoadScene(const std::string& aName) { LoadSceneAsync(aName); }

std::string SceneManager::ActiveSceneName() { return S().active; }

bool SceneManager::HasPendingLoad() { return !S().pending.empty(); }

void SceneManager::ProcessPendingLoads() {
  // Loads requested while a scene builds wait for the next frame, as they would on a device.
  auto pending = std::move(S().pending);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  S().pending.clear();
  for (auto& op : pending) {
    auto* build = FindBuild(op->sceneName);
    World::Get().DestroySceneObjects();
    S().active = op->sceneName;
    Log::Info("Loading scene " + op->sceneName);
    {
      // The scope closes before the operation is marked done below.
      ConstructionScope scope;
      if (build && *build) (*build)();
    }
    op->succeeded = true;
    op->isDone = true;
    op->progress = 1;
  }
}

// Registered scenes stay; ClearRegistry removes those.
void SceneManager::Reset() {
  S().pending.clear();
  S().active.clear();
}

void SceneManager::ClearRegistry() { S().registry.clear(); }

}  // namespace engine
