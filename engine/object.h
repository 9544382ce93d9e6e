// Objects, transforms and components: the engine's object model.
//
// A GameObject has a name, an active flag, a Transform (position, Euler angles and scale relative to
// its parent) and components. Objects are owned by the world; code holds raw pointers for the length
// of a frame and Ref<T> (a weak handle) for anything longer, because Destroy ends an object at the end
// of the frame and a Ref to it then reads as none.
//
// Lifecycle of a component, in order: Awake (when its object is first active; deferred to the end of a
// ConstructionScope such as a scene build), OnEnable, Start (at the start of the frame after creation,
// before its first Update), Update, LateUpdate each frame, OnDisable, OnDestroy. After Destroy an object
// gets no further Start or per-frame hooks. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/task.h"

namespace engine {

class GameObject;
class Component;

class Transform {
 public:
  // Local values relative to the parent (the world when there is none). Euler angles in degrees;
  // rotation is about z (the screen normal); x and y angles are kept but do not turn the picture.
  Vector3 localPosition;
  Vector3 localEulerAngles;
  Vector3 localScale{1, 1, 1};

  Vector3 position() const;
  void SetPosition(Vector3 aWorld);
  Vector3 EulerAngles() const;
  void SetEulerAngles(Vector3 aWorld);
  // Product of the scales up the parent chain.
  Vector3 LossyScale() const;

  Vector3 TransformPoint(Vector3 aLocal) const;
  Vector3 InverseTransformPoint(Vector3 aWorld) const;
  Vector3 TransformVector(Vector3 aLocal) const;
  // Rotates about aPoint around aAxis (only the z part of the axis turns the object) by aDegrees.
  void RotateAround(Vector3 aPoint, Vector3 aAxis, float aDegrees);
  Vector3 up() const;
  Vector3 right() const;
  Vector3 forward() const { return Vector3::Forward(); }

  Transform* parent() const { return parentTransform; }
  // Re-parents; with aWorldPositionStays the world position, angle and scale are kept.
  void SetParent(Transform* aParent, bool aWorldPositionStays = true);
  int ChildCount() const { return static_cast<int>(childList.size()); }
  Transform* GetChild(int aIndex) const;
  const std::vector<Transform*>& children() const { return childList; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int aIndex);
  void SetAsLastSibling();
  void SetAsFirstSibling();
  // Child by name, or by a path "a/b/c"; none when missing.
  Transform* Find(const std::string& aPath) const;
  bool IsChildOf(const Transform* aOther) const;

  GameObject& gameObject() const { return *owner; }

 private:
  friend class GameObject;
  friend class World;
  GameObject* owner = nullptr;
  Transform* parentTransform = nullptr;
  std::vector<Transform*> childList;
};

class Component : public std::enable_shared_from_this<Component> {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  GameObject& gameObject() const { return *owner; }
  Transform& transform() const;
  const std::string& name() const;

  bool enabled() const { return isEnabled; }
  void SetEnabled(bool aEnabled);
  bool IsActiveAndEnabled() const;
  // True once Destroy was called on this component or its object.
  bool IsDestroyed() const;

  template <typename T>
  T* GetComponent() const;

  // Starts a task owned by this component: it runs its first step now and is stepped once per frame
  // until it ends, this component is destroyed or its object is deactivated.
  TaskHandle StartTask(Task aTask);
  void StopAllTasks();

  // Lifecycle hooks.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool aPaused) {}
  virtual void OnApplicationFocus(bool aFocused) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class GameObject;
  friend class World;
  GameObject* owner = nullptr;
  bool isEnabled = true;
  bool awoken = false;
  bool started = false;
  bool notifiedEnabled = false;
  bool destroyPending = false;
};

class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  // Creates an object in the current scene, under aParent when given (local values zero, scale one).
  static GameObject* Create(const std::string& aName, GameObject* aParent = nullptr);
  // First active object with the exact name; none when missing.
  static GameObject* Find(const std::string& aName);

  GameObject() = default;
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag;
  Transform transform;

  bool ActiveSelf() const { return active; }
  bool ActiveInHierarchy() const;
  void SetActive(bool aActive);
  bool IsDestroyed() const { return destroyPending; }
  uint64_t InstanceId() const { return id; }
  GameObject* parent() const;

  // Adds a component; its Awake runs now, or at the end of the open ConstructionScope, or when the
  // object is first activated.
  template <typename T, typename... Args>
  T* AddComponent(Args&&... aArgs) {
    auto component = std::make_shared<T>(std::forward<Args>(aArgs)...);
    T* raw = component.get();
    Attach(std::move(component));
    return raw;
  }
  template <typename T>
  T* GetComponent() const {
    for (auto& c : componentList)
      if (!c->destroyPending)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : componentList)
      if (!c->destroyPending)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // This object's and its descendants' components, depth first.
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool aIncludeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, aIncludeInactive);
    return out;
  }
  template <typename T>
  T* GetComponentInChildren(bool aIncludeInactive = false) const {
    auto all = GetComponentsInChildren<T>(aIncludeInactive);
    return all.empty() ? nullptr : all.front();
  }
  template <typename T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent())
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::shared_ptr<Component>>& components() const { return componentList; }

 private:
  friend class World;
  friend class Component;
  friend void DontDestroyOnLoad(GameObject*);
  friend bool IsKeptOnLoad(const GameObject*);
  void Attach(std::shared_ptr<Component> aComponent);
  template <typename T>
  void CollectInChildren(std::vector<T*>& aOut, bool aIncludeInactive) const {
    if (!aIncludeInactive && !ActiveInHierarchy()) return;
    for (auto& c : componentList)
      if (!c->destroyPending)
        if (auto* t = dynamic_cast<T*>(c.get())) aOut.push_back(t);
    for (auto* child : transform.children()) child->gameObject().CollectInChildren<T>(aOut, aIncludeInactive);
  }
  std::vector<std::shared_ptr<Component>> componentList;
  bool active = true;
  bool destroyPending = false;
  bool keepOnLoad = false;
  uint64_t id = 0;
};

template <typename T>
T* Component::GetComponent() const {
  return owner->GetComponent<T>();
}

// Destroys the object with its children and components at the end of the frame.
void Destroy(GameObject* aObject);
void Destroy(Component* aComponent);
// Destroys now (hooks run at once). For tools and tests; inside a frame prefer Destroy.
void DestroyImmediate(GameObject* aObject);
// Keeps the object's root, and so the object, across scene loads.
void DontDestroyOnLoad(GameObject* aObject);
bool IsKeptOnLoad(const GameObject* aObject);

// Every live component of type T in the world, in creation order.
template <typename T>
std::vector<T*> FindObjectsOfType(bool aIncludeInactive = false);
template <typename T>
T* FindObjectOfType(bool aIncludeInactive = false) {
  auto all = FindObjectsOfType<T>(aIncludeInactive);
  return all.empty() ? nullptr : all.front();
}
// All live components, in creation order.
std::vector<Component*> AllComponents();
// Every component the world holds, those waiting to be destroyed at the end of the frame included.
std::vector<Component*> AllComponentsIncludingDestroyed();
// Moves on whenever a component joins the world or leaves it (is freed); between two changes every
// component pointer the world held stays valid.
uint64_t ComponentsGeneration();
// Moves on whenever an object or a component is marked for destruction (Destroy, DestroyImmediate,
// a scene change, the world emptied). A hot loop that keeps raw component pointers instead of Refs
// compares it with the value it saw: while it stands still, every pointer it looked up through a Ref
// still points at a live, undestroyed component.
uint64_t DestructionCount();
std::vector<GameObject*> AllObjects();

template <typename T>
std::vector<T*> FindObjectsOfType(bool aIncludeInactive) {
  // The components of type T, kept until a component joins or leaves: drawing and animation search
  // every frame, and casting each of thousands of components each time was a good part of a frame.
  // Main thread only, like the world.
  struct Found {
    Component* component;
    T* typed;
  };
  static uint64_t generation = 0;
  static std::vector<Found> found;
  if (generation != ComponentsGeneration()) {
    found.clear();
    for (auto* c : AllComponentsIncludingDestroyed())
      if (auto* t = dynamic_cast<T*>(c)) found.push_back({c, t});
    generation = ComponentsGeneration();
  }
  std::vector<T*> out;
  out.reserve(found.size());
  for (const Found& f : found)
    if (!f.component->IsDestroyed() && (aIncludeInactive || f.component->gameObject().ActiveInHierarchy()))
      out.push_back(f.typed);
  return out;
}

// While one is open, Awake and OnEnable of new components wait until it closes, so code that builds
// objects can set their fields first. Scene builds and template instantiation open one themselves.
class ConstructionScope {
 public:
  ConstructionScope();
  ~ConstructionScope();
  ConstructionScope(const ConstructionScope&) = delete;
  ConstructionScope& operator=(const ConstructionScope&) = delete;
};

// A weak handle to a component or object: reads as none once it is destroyed. Main thread, like the
// objects it points at: objects are only ever freed there, so a handle that has not expired points
// at a live object and get() needs no lock of the control block (it is on every per-frame path).
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* aTarget) { Reset(aTarget); }
  void Reset(T* aTarget = nullptr) {
    target = aTarget;
    if (!aTarget) {
      weak.reset();
      return;
    }
    weak = std::shared_ptr<T>(aTarget->shared_from_this(), aTarget);
  }
  T* get() const {
    if (!target || weak.expired() || target->IsDestroyed()) return nullptr;
    return target;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& aOther) const { return get() == aOther.get(); }
  bool operator==(const T* aOther) const { return get() == aOther; }
  std::weak_ptr<T> weak_ptr() const { return weak; }

 private:
  std::weak_ptr<T> weak;
  T* target = nullptr;
};

// The weak owner token of a component, for Event::AddListener.
inline std::weak_ptr<const void> OwnerToken(const Component* aComponent) {
  return std::const_pointer_cast<Component>(aComponent->shared_from_this());
}

}  // namespace engine
