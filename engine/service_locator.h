// The service locator: the one place where long-lived services are found, replaced and reset.
//
// A service is an interface with a harmless stand-in named `Null` inside it (or a concrete class that is
// its own default). `Service<T>()` returns the provided instance, else the stand-in, made on first use.
// Tests and start-up code provide real or fake instances with `ProvideService`; `ResetServices()` drops
// every provided instance and runs every registered reset hook, so a test starts from a clean world
// (engine::TestWorld calls it when it starts and when it ends).
//
//   class AdvertNetwork { public: class Null; virtual ~AdvertNetwork() = default; ... };
//   class AdvertNetwork::Null : public AdvertNetwork { ... does nothing, safely ... };
//   engine::ProvideService<AdvertNetwork>(std::make_unique<SimulatedAdvertNetwork>());
//   engine::Service<AdvertNetwork>().ShowRewarded(...);
//
// Main thread only. A reference from Service<T>() stays valid until the service is replaced or reset:
// keep it for a call, not across frames.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace engine {

namespace detail {
struct ServiceSlot {
  std::shared_ptr<void> instance;
  void* raw = nullptr;
  bool provided = false;
};
// The slot of one service type; slots are created on first use and emptied by ResetServices.
ServiceSlot& SlotFor(const std::type_info& aType);

template <typename T, typename = void>
struct NullOf {
  using Type = T;
};
template <typename T>
struct NullOf<T, std::void_t<typename T::Null>> {
  using Type = typename T::Null;
};
}  // namespace detail

// Makes aInstance the service of type T (an empty pointer goes back to the stand-in).
template <typename T>
void ProvideService(std::unique_ptr<T> aInstance) {
  auto& slot = detail::SlotFor(typeid(T));
  T* raw = aInstance.get();
  slot.instance = std::shared_ptr<T>(std::move(aInstance));
  slot.raw = raw;
  slot.provided = raw != nullptr;
}

// The service of type T: the provided instance, else its stand-in.
template <typename T>
T& Service() {
  auto& slot = detail::SlotFor(typeid(T));
  if (!slot.raw) {
    auto made = std::make_shared<typename detail::NullOf<T>::Type>();
    slot.raw = static_cast<T*>(made.get());
    slot.instance = std::move(made);
  }
  return *static_cast<T*>(slot.raw);
}

// True when an instance of T was provided (not the stand-in).
bool HasProvidedService(const std::type_info& aType);
template <typename T>
bool HasProvidedService() {
  return HasProvidedService(typeid(T));
}

// Registers a hook that puts a subsystem's own state (statics, caches) back to its first-use value.
// Registering the same name again replaces the hook.
void AddServiceResetHook(const std::string& aName, std::function<void()> aReset);

// Drops every provided service and runs every reset hook, in the order they were added.
void ResetServices();

}  // namespace engine
