/*
 * Stores one service slot per C++ type and a list of named reset hooks, both in a single static
 * created at first use. ResetServices drops the slots first and then runs the hooks.
 */
#include "engine/service_locator.h"

#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {
struct Slots {
  std::unordered_map<std::type_index, detail::ServiceSlot> byType;
  std::vector<std::pair<std::string, std::function<void()>>> resetHooks;
};
Slots& S() {
  static Slots slots;
  return slots;
}
}  // namespace

namespace detail {
// Creates an empty slot for a new type; the reference survives later insertions, but not
// ResetServices.
ServiceSlot& SlotFor(const std::type_info& aType) { return S().byType[std::type_index(aType)]; }
}  // namespace detail

bool HasProvidedService(const std::type_info& aType) {
  // Uses find because indexing would add a slot.
  auto it = S().byType.find(std::type_index(aType));
  return it != S().byType.end() && it->second.provided;
}

void AddServiceResetHook(const std::string& aName, std::function<void()> aReset) {
  // A known name replaces its hook, so repeated registration does not run it twice.
  for (auto& hook : S().resetHooks)
    if (hook.first == aName) {
      hook.second = std::move(aReset);
      return;
    }
  S().resetHooks.emplace_back(aName, std::move(aReset));
}

void ResetServices() {
  // Moved out first: a service's destructor may itself ask for another service.
  auto dropped = std::move(S().byType);
  S().byType.clear();
  dropped.clear();
  for (auto& hook : S().resetHooks) hook.second();
}

}  // namespace engine
