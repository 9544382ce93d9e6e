// Multicast events: code events with typed arguments.
//
// A listener can be bound to an owner (any object held by shared_ptr, usually a component): once the
// owner is gone the listener is skipped and dropped, so an event never calls into a destroyed object.
// Listeners added while the event fires are called from the next Invoke on.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace engine {

template <typename... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;

  // Returns an id for RemoveListener.
  int AddListener(Listener aListener) { return Add(std::move(aListener), {}, false); }
  // The listener lives only as long as aOwner.
  int AddListener(std::weak_ptr<const void> aOwner, Listener aListener) { return Add(std::move(aListener), std::move(aOwner), true); }
  void RemoveListener(int aId) {
    for (auto& e : entries)
      if (e.id == aId) e.removed = true;
  }
  void RemoveAllListeners() {
    for (auto& e : entries) e.removed = true;
  }
  int ListenerCount() const {
    int n = 0;
    for (auto& e : entries) n += (!e.removed && (!e.owned || !e.owner.expired())) ? 1 : 0;
    return n;
  }

  void Invoke(Args... aArgs) {
    auto snapshot = entries;
    for (auto& e : snapshot) {
      if (e.removed || !IsLive(e.id)) continue;
      if (e.owned && e.owner.expired()) continue;
      e.listener(aArgs...);
    }
    Compact();
  }

 private:
  struct Entry {
    int id;
    Listener listener;
    std::weak_ptr<const void> owner;
    bool owned;
    bool removed = false;
  };
  int Add(Listener aListener, std::weak_ptr<const void> aOwner, bool aOwned) {
    Compact();
    entries.push_back({++lastId, std::move(aListener), std::move(aOwner), aOwned});
    return lastId;
  }
  bool IsLive(int aId) const {
    for (auto& e : entries)
      if (e.id == aId) return !e.removed;
    return false;
  }
  void Compact() {
    std::erase_if(entries, [](const Entry& e) { return e.removed || (e.owned && e.owner.expired()); });
  }
  std::vector<Entry> entries;
  int lastId = 0;
};

}  // namespace engine
