// The world: every live object and component, and the lifecycle passes over them. Only engine/
// includes this; everything else uses object.h and the frame loop.
#pragma once

#include <memory>
#include <vector>

#include "engine/object.h"

namespace engine {

class World {
 public:
  static World& Get();

  void AddObject(std::shared_ptr<GameObject> aObject);
  void OnComponentAttached(Component* aComponent);
  void OnActiveChanged(GameObject* aObject);
  void OnEnabledChanged(Component* aComponent);
  void MarkDestroy(GameObject* aObject);
  void MarkDestroy(Component* aComponent);

  void RunStarts();
  void RunUpdates();
  void RunLateUpdates();
  void FlushDestroyed();
  // Destroys every object not kept across loads (hooks run now).
  void DestroySceneObjects();
  // Destroys everything (shutdown and test reset).
  void DestroyAll();
  void BroadcastPause(bool aPaused);
  void BroadcastFocus(bool aFocused);
  void BroadcastQuit();

  void OpenScope() { scopeDepth++; }
  void CloseScope();

  std::vector<std::shared_ptr<GameObject>> objects;
  std::vector<std::shared_ptr<Component>> components;
  uint64_t nextId = 1;
  // Moves on whenever a component joins `components` or leaves it (see ComponentsGeneration).
  uint64_t componentsGeneration = 1;
  // Moves on whenever an object or component is marked for destruction (see DestructionCount).
  uint64_t destructionCount = 1;

 private:
  void Awaken(Component* aComponent);
  void Refresh(GameObject* aObject);
  void RefreshComponent(Component* aComponent, bool aActiveInHierarchy);
  void DestroyNow(GameObject* aObject);
  void DestroyComponentNow(Component* aComponent);
  int scopeDepth = 0;
  std::vector<std::weak_ptr<Component>> deferred;
  bool pendingDestroy = false;
};

}  // namespace engine
