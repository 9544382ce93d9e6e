// Object pools: Pool<T> hands out components of pooled objects, PoolNonComponent<T> plain objects.
//
// The available items sit at the front of the list and the checked-out ones behind them; CheckOut
// takes the front item and moves it to the back, CheckIn moves an item back to the front. An item
// that is already in the pool is refused, so one item is never handed out twice. Pooled objects are
// parked at (500, 500, 500) and, with disableInPool, deactivated. Objects destroyed elsewhere (for
// example by a scene change) drop out of the pool. Main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "engine/object.h"
#include "engine/templates/object_template.h"

namespace Utilities {

template <typename T>
class Pool {
 public:
  // Makes a new pooled item: the pool's template (builds the object and returns its component).
  using Template = std::function<T*()>;
  // Called on every new item.
  using PoolInitialization = std::function<void(T*)>;

  static constexpr engine::Vector3 kParkedPosition{500, 500, 500};

  // A template that builds a copy of an object template and takes its T (none, and the copy
  // removed, when the template has no T).
  static Template FromObjectTemplate(std::shared_ptr<engine::ObjectTemplate> aObjectTemplate) {
    return [aObjectTemplate]() -> T* {
      engine::GameObject* copy = engine::Instantiate(aObjectTemplate);
      if (!copy) return nullptr;
      if (T* item = copy->GetComponent<T>()) return item;
      engine::Destroy(copy);
      return nullptr;
    };
  }

  Pool(Template aTemplate, int aInitialAmount, PoolInitialization aInitializer = nullptr, bool aDisableInPool = true)
      : poolTemplate(std::move(aTemplate)), initializer(std::move(aInitializer)), disableInPool(aDisableInPool) {
    for (int i = 0; i < aInitialAmount; ++i) CreateItem();
  }

  // The front available item, made first when none is available; none only when the template fails.
  T* CheckOut() {
    Prune();
    if (available == 0 && !CreateItem()) return nullptr;
    engine::Ref<T> item = pool.front();
    pool.erase(pool.begin());
    pool.push_back(item);
    --available;
    if (disableInPool) item->gameObject().SetActive(true);
    return item.get();
  }
  // False for an item not of this pool or already in it.
  bool CheckIn(T* aItem) {
    Prune();
    auto it = std::find_if(pool.begin(), pool.end(), [&](const engine::Ref<T>& r) { return r.get() == aItem; });
    if (!aItem || it == pool.end() || it - pool.begin() < available) return false;
    engine::Ref<T> item = *it;
    pool.erase(it);
    pool.insert(pool.begin(), item);
    ++available;
    Park(aItem);
    return true;
  }

  int Available() const { return available; }
  int Size() const { return static_cast<int>(pool.size()); }

  std::vector<engine::Ref<T>> pool;
  int available = 0;
  Template poolTemplate;
  PoolInitialization initializer;
  bool disableInPool = true;

 private:
  bool CreateItem() {
    T* item = poolTemplate ? poolTemplate() : nullptr;
    if (!item) return false;
    if (initializer) initializer(item);
    Park(item);
    pool.insert(pool.begin(), engine::Ref<T>(item));
    ++available;
    return true;
  }
  void Park(T* aItem) {
    aItem->transform().SetPosition(kParkedPosition);
    if (disableInPool) aItem->gameObject().SetActive(false);
  }
  void Prune() {
    for (int i = static_cast<int>(pool.size()) - 1; i >= 0; --i) {
      if (pool[i]) continue;
      if (i < available) --available;
      pool.erase(pool.begin() + i);
    }
  }
};

// The same for plain objects made with their default constructor (no position, no activation).
template <typename T>
class PoolNonComponent {
 public:
  explicit PoolNonComponent(int aInitialAmount = 0) {
    for (int i = 0; i < aInitialAmount; ++i) CreateItem();
  }
  T* CheckOut() {
    if (available == 0) CreateItem();
    std::rotate(pool.begin(), pool.begin() + 1, pool.end());
    --available;
    return pool.back().get();
  }
  bool CheckIn(T* aItem) {
    auto it = std::find_if(pool.begin(), pool.end(), [&](const std::unique_ptr<T>& p) { return p.get() == aItem; });
    if (!aItem || it == pool.end() || it - pool.begin() < available) return false;
    std::rotate(pool.begin(), it, it + 1);
    ++available;
    return true;
  }
  int Available() const { return available; }
  int Size() const { return static_cast<int>(pool.size()); }

  std::vector<std::unique_ptr<T>> pool;
  int available = 0;

 private:
  void CreateItem() {
    pool.insert(pool.begin(), std::make_unique<T>());
    ++available;
  }
};

}  // namespace Utilities
