// The app's scenes and service objects. Each subsystem registers its own scenes and services from its
// Register…() (called by InitApp); this is the table they register into. Every app scene starts by
// creating the service objects (CreateServiceObjects), so any scene can also be started on its own
// with --scene. Main thread only.
#pragma once

#include <functional>
#include <string>

// When a service object is made, relative to the others: lower first. The save data and the language
// come before the loading overlay, whose texts read them.
namespace ServiceOrder {
inline constexpr int kSaveData = 0;
inline constexpr int kLanguage = 10;
inline constexpr int kCore = 20;
inline constexpr int kContent = 30;
inline constexpr int kDefault = 50;
}  // namespace ServiceOrder

// Registers a scene that first creates the service objects, then runs aBuild.
void RegisterAppScene(const std::string& aName, std::function<void()> aBuild);
// Creates one object per app service, in ServiceOrder; copies beyond the first destroy themselves.
void CreateServiceObjects();
// Adds a service to the list that every scene creates (the same name again replaces it).
void RegisterServiceFactory(const std::string& aName, std::function<void()> aCreate,
                            int aOrder = ServiceOrder::kDefault);

// A scene still to be built: finishes the loading overlay at once and returns to the hub on the back key.
void BuildPlaceholderScene(const std::string& aName);
