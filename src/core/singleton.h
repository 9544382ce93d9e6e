// Singleton<T>: the base of the app's long-lived services (PersistentGameData, AudioManager,
// LocalizationManager, AssetBundleManager, AndroidBackButtonController, ...).
//
// The first instance created registers itself as T::Instance() in its Awake, is kept across scene
// loads and runs its DoInitialize task once; OnInstanceReady fires when that task ends. Any later
// copy (each scene may carry one, so scenes can start on their own) destroys its whole object in its
// Awake and never reaches its first frame. A service that must do work before registering does it
// and then calls Singleton<T>::Awake(); one that needs the registration does its work after.
// Main thread only.
#pragma once

#include <functional>

#include "engine/events.h"
#include "engine/object.h"
#include "engine/task.h"

template <typename T>
class Singleton : public engine::Component {
 public:
  using SingletonInitCallback = std::function<void(T*)>;

  // The registered service, or none.
  static T* Instance() { return instance.get(); }
  // Fired once the registered instance has finished DoInitialize; created once, never replaced.
  static engine::Event<>& OnInstanceReady() {
    static engine::Event<> event;
    return event;
  }

  // Registers this component when no instance exists (returns its initialisation task); otherwise
  // destroys this component's object. A given callback receives the registered instance.
  engine::TaskHandle InitializeSingleton(bool aPersistBetweenScenes, SingletonInitCallback aCallback) {
    if (!Instance()) {
      instance.Reset(static_cast<T*>(this));
      if (aPersistBetweenScenes) engine::DontDestroyOnLoad(&gameObject());
      return StartTask(InternalInitialize(std::move(aCallback)));
    }
    if (Instance() != static_cast<T*>(this)) engine::Destroy(&gameObject());
    if (aCallback) aCallback(Instance());
    return {};
  }

  // The service's own start-up work; the base ends at once.
  virtual engine::Task DoInitialize() { co_return; }

  void Awake() override { InitializeSingleton(true, nullptr); }

  void OnDestroy() override {
    if (instance.get() == static_cast<T*>(this) || instance.weak_ptr().lock().get() == static_cast<T*>(this)) {
      instance.Reset();
    }
  }

 private:
  engine::Task InternalInitialize(SingletonInitCallback aCallback) {
    co_await DoInitialize();
    OnInstanceReady().Invoke();
    if (aCallback) aCallback(Instance());
  }

  inline static engine::Ref<T> instance;
};
