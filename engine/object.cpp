/*
 * Runs the object tree and the component lifecycle on one World, whose lists share ownership of
 * objects and components. Transforms store local values and work out world values by walking up
 * the parents on each call. Attaching, activating and enabling all lead to RefreshComponent, which
 * compares the wanted state with the last one notified and calls hooks only on a difference; an
 * open ConstructionScope puts this off until it closes. Destroying only sets marks, and
 * FlushDestroyed later calls the hooks and releases the memory. The per-frame passes walk a copy
 * of the component list, because hooks may change the original.
 */
#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/world_internal.h"

namespace engine {

// --- Transform ------------------------------------------------------------------------------

namespace {
// Positive angles turn counter-clockwise with y up: (1, 0) by 90 degrees becomes (0, 1). z passes
// through unchanged.
Vector3 RotateZ(Vector3 v, float aDegrees) {
  float r = aDegrees * kDeg2Rad;
  float c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
// An axis with scale 0 can't be inverted; it yields 0 here so that no infinity or NaN spreads into
// positions and scales.
float SafeDiv(float a, float b) { return std::fabs(b) < 1e-20f ? 0.0f : a / b; }
}  // namespace

Vector3 Transform::position() const {
  // localPosition is a point in the parent's space, so this transform's own angle and scale play
  // no part.
  return parentTransform ? parentTransform->TransformPoint(localPosition) : localPosition;
}

void Transform::SetPosition(Vector3 aWorld) {
  localPosition = parentTransform ? parentTransform->InverseTransformPoint(aWorld) : aWorld;
}

Vector3 Transform::EulerAngles() const {
  // Angles simply add up along the chain, which works because only z turns anything. Sums are not
  // wrapped: 270 under a parent at 180 reads 450.
  return parentTransform ? parentTransform->EulerAngles() + localEulerAngles : localEulerAngles;
}

void Transform::SetEulerAngles(Vector3 aWorld) {
  localEulerAngles = parentTransform ? aWorld - parentTransform->EulerAngles() : aWorld;
}

Vector3 Transform::LossyScale() const {
  // Multiplies axis by axis and ignores rotation: a child turned by 90 degrees under a parent
  // scaled (2, 1, 1) still reports the 2 on its x.
  return parentTransform ? Vector3::Scale(parentTransform->LossyScale(), localScale) : localScale;
}

Vector3 Transform::TransformPoint(Vector3 aLocal) const {
  Vector3 scaled = Vector3::Scale(aLocal, localScale);
  // Scale, then rotate, then move; InverseTransformPoint relies on this order. With scale 2, angle
  // 90 and position (5, 0), the point (1, 0) becomes (2, 0), (0, 2) and finally (5, 2).
  Vector3 p = RotateZ(scaled, localEulerAngles.z) + localPosition;
  return parentTransform ? parentTransform->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(Vector3 aWorld) const {
  // Undoes the outermost parent first and this transform last, the reverse of TransformPoint. With
  // the same scale 2, angle 90 and position (5, 0), (5, 2) goes to (0, 2), (2, 0) and back to (1,
  // 0).
  Vector3 p = parentTransform ? parentTransform->InverseTransformPoint(aWorld) : aWorld;
  Vector3 unrotated = RotateZ(p - localPosition, -localEulerAngles.z);
  return {SafeDiv(unrotated.x, localScale.x), SafeDiv(unrotated.y, localScale.y), SafeDiv(unrotated.z, localScale.z)};
}

Vector3 Transform::TransformVector(Vector3 aLocal) const {
  // Subtracting the transformed origin cancels every translation in the chain, leaving rotation
  // and scale.
  return TransformPoint(aLocal) - TransformPoint({0, 0, 0});
}

void Transform::RotateAround(Vector3 aPoint, Vector3 aAxis, float aDegrees) {
  // Only the sign of the axis's z counts, not its size; an axis pointing along -z reverses the
  // turn.
  float turn = aAxis.z >= 0 ? aDegrees : -aDegrees;
  if (aAxis.z == 0) return;
  Vector3 p = position();
  Vector3 rotated = RotateZ(p - aPoint, turn) + aPoint;
  // Restores the exact depth, which subtracting and adding aPoint.z could have changed by
  // rounding.
  rotated.z = p.z;
  SetPosition(rotated);
  // Since angles add up along the chain, the same turn added locally turns the world angle by that
  // much.
  localEulerAngles.z += turn;
}

Vector3 Transform::up() const { return RotateZ({0, 1, 0}, EulerAngles().z); }
Vector3 Transform::right() const { return RotateZ({1, 0, 0}, EulerAngles().z); }

void Transform::SetParent(Transform* aParent, bool aWorldPositionStays) {
  if (aParent == parentTransform) return;
  // A loop in the tree would make each walk up the parents endless, so the object itself and its
  // descendants are refused and the old parent stays.
  if (aParent && (aParent == this || aParent->IsChildOf(this))) {
    Log::Error("Transform.SetParent: cannot parent \"" + owner->name + "\" under its own child.");
    return;
  }
  // These must be read before the links change, as all three depend on the old parent chain.
  Vector3 worldPos = position(), worldEuler = EulerAngles(), worldScale = LossyScale();
  if (parentTransform) std::erase(parentTransform->childList, this);
  parentTransform = aParent;
  if (aParent) aParent->childList.push_back(this);
  if (aWorldPositionStays) {
    SetPosition(worldPos);
    SetEulerAngles(worldEuler);
    Vector3 ps = aParent ? aParent->LossyScale() : Vector3::One();
    // World scale 6 under a parent of scale 2 gives local scale 3. A parent axis of 0 gives 0, so
    // the world scale can't be kept there.
    localScale = {SafeDiv(worldScale.x, ps.x), SafeDiv(worldScale.y, ps.y), SafeDiv(worldScale.z, ps.z)};
  }
  // A child put under an object already waiting to be destroyed goes with it: the parent is freed
  // at the flush, and a survivor would keep a pointer to it.
  if (aParent && aParent->owner->IsDestroyed()) World::Get().MarkDestroy(owner);
  // The new parent may be active where the old one was not, or the reverse, so the hooks of this
  // subtree have to catch up.
  World::Get().OnActiveChanged(owner);
}

Transform* Transform::GetChild(int aIndex) const {
  if (aIndex < 0 || aIndex >= ChildCount()) return nullptr;
  return childList[aIndex];
}

int Transform::GetSiblingIndex() const {
  if (!parentTransform) return 0;
  auto& list = parentTransform->childList;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void Transform::SetSiblingIndex(int aIndex) {
  if (!parentTransform) return;
  auto& list = parentTransform->childList;
  // Removed first, so the index counts the list without this child: in A, B, C, moving A to 1
  // gives B, A, C. The clamp then allows the end position as well.
  std::erase(list, this);
  aIndex = std::clamp(aIndex, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + aIndex, this);
}

// The huge index is clamped to the end of the list.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

Transform* Transform::Find(const std::string& aPath) const {
  auto slash = aPath.find('/');
  std::string head = aPath.substr(0, slash);
  for (auto* child : childList) {
    if (child->owner->name == head && !child->owner->IsDestroyed()) {
      if (slash == std::string::npos) return child;
      // Siblings may share a name, so when the rest of the path is missing under this one the
      // search goes on with the next. Inactive children are found too.
      if (auto* found = child->Find(aPath.substr(slash + 1))) return found;
    }
  }
  return nullptr;
}

bool Transform::IsChildOf(const Transform* aOther) const {
  // Starts at this transform, so it counts as its own child; SetParent also tests that case by
  // itself.
  for (const Transform* t = this; t; t = t->parentTransform)
    if (t == aOther) return true;
  return false;
}

// --- Component ------------------------------------------------------------------------------

Transform& Component::transform() const { return owner->transform; }
const std::string& Component::name() const { return owner->name; }

void Component::SetEnabled(bool aEnabled) {
  if (isEnabled == aEnabled) return;
  isEnabled = aEnabled;
  // Called after the flag has changed, because the refresh reads isEnabled to decide between
  // OnEnable and OnDisable.
  World::Get().OnEnabledChanged(this);
}

bool Component::IsActiveAndEnabled() const {
  return isEnabled && !destroyPending && owner && owner->ActiveInHierarchy();
}

bool Component::IsDestroyed() const { return destroyPending || !owner || owner->IsDestroyed(); }

TaskHandle Component::StartTask(Task aTask) { return StartTaskOn(this, std::move(aTask)); }
void Component::StopAllTasks() { tasks::StopTasksOf(this); }

// --- GameObject -----------------------------------------------------------------------------

GameObject* GameObject::Create(const std::string& aName, GameObject* aParent) {
  auto object = std::make_shared<GameObject>();
  object->name = aName;
  object->transform.owner = object.get();
  object->id = World::Get().nextId++;
  GameObject* raw = object.get();
  World::Get().AddObject(std::move(object));
  // Passing false keeps the local values at zero and one, so the new object sits at its parent's
  // origin.
  if (aParent) raw->transform.SetParent(&aParent->transform, false);
  return raw;
}

GameObject* GameObject::Find(const std::string& aName) {
  // Searches the whole world in creation order, so the cost grows with the number of objects; keep
  // the result rather than looking it up each frame.
  for (auto& o : World::Get().objects)
    if (!o->destroyPending && o->name == aName && o->ActiveInHierarchy()) return o.get();
  return nullptr;
}

bool GameObject::ActiveInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent())
    if (!o->active) return false;
  return true;
}

GameObject* GameObject::parent() const {
  return transform.parent() ? &transform.parent()->gameObject() : nullptr;
}

void GameObject::SetActive(bool aActive) {
  if (active == aActive) return;
  active = aActive;
  // The children keep their own flags; the refresh works out again what the change means for each
  // of them.
  World::Get().OnActiveChanged(this);
}

void GameObject::Attach(std::shared_ptr<Component> aComponent) {
  aComponent->owner = this;
  // Added after Destroy (a duplicate that removed itself in Awake): released with the object
  // instead of outliving it in the world's list.
  if (destroyPending) World::Get().MarkDestroy(aComponent.get());
  Component* raw = aComponent.get();
  componentList.push_back(aComponent);
  World::Get().components.push_back(std::move(aComponent));
  // Must move before the hooks run: an Awake that calls FindObjectsOfType would otherwise get a
  // cached list without this component.
  ++World::Get().componentsGeneration;
  World::Get().OnComponentAttached(raw);
}

void Destroy(GameObject* aObject) {
  if (aObject) World::Get().MarkDestroy(aObject);
}
void Destroy(Component* aComponent) {
  if (aComponent) World::Get().MarkDestroy(aComponent);
}
void DestroyImmediate(GameObject* aObject) {
  if (!aObject) return;
  World::Get().MarkDestroy(aObject);
  // The flush is not limited to this object: everything already waiting for destruction goes now
  // as well.
  World::Get().FlushDestroyed();
}

void DontDestroyOnLoad(GameObject* aObject) {
  if (!aObject) return;
  GameObject* root = aObject;
  while (root->parent()) root = root->parent();
  // The flag sits on the root because DestroySceneObjects looks only at roots, and children share
  // their root's fate.
  root->keepOnLoad = true;
}

bool IsKeptOnLoad(const GameObject* aObject) {
  const GameObject* root = aObject;
  while (root->parent()) root = root->parent();
  // Depends on the present root, so moving an object under another root can change the answer.
  return root->keepOnLoad;
}

std::vector<Component*> AllComponents() {
  std::vector<Component*> out;
  for (auto& c : World::Get().components)
    if (!c->IsDestroyed()) out.push_back(c.get());
  return out;
}

std::vector<Component*> AllComponentsIncludingDestroyed() {
  // Includes marked components so that a list cached from it stays complete until
  // ComponentsGeneration moves; FindObjectsOfType filters them out on each call.
  std::vector<Component*> out;
  out.reserve(World::Get().components.size());
  for (auto& c : World::Get().components) out.push_back(c.get());
  return out;
}

uint64_t ComponentsGeneration() { return World::Get().componentsGeneration; }
uint64_t DestructionCount() { return World::Get().destructionCount; }

std::vector<GameObject*> AllObjects() {
  std::vector<GameObject*> out;
  for (auto& o : World::Get().objects)
    if (!o->IsDestroyed()) out.push_back(o.get());
  return out;
}

ConstructionScope::ConstructionScope() { World::Get().OpenScope(); }
ConstructionScope::~ConstructionScope() { World::Get().CloseScope(); }

// --- World ----------------------------------------------------------------------------------

World& World::Get() {
  static World world;
  return world;
}

void World::AddObject(std::shared_ptr<GameObject> aObject) { objects.push_back(std::move(aObject)); }

void World::Awaken(Component* aComponent) {
  if (aComponent->awoken || aComponent->IsDestroyed()) return;
  // Set before the call, so an Awake that activates or enables something and comes back here does
  // not run twice.
  aComponent->awoken = true;
  aComponent->Awake();
}

void World::RefreshComponent(Component* aComponent, bool aActiveInHierarchy) {
  if (aComponent->IsDestroyed()) return;
  if (aActiveInHierarchy && !aComponent->awoken) Awaken(aComponent);
  // Awake may have destroyed its own component or object, and then OnEnable must not follow.
  if (aComponent->IsDestroyed()) return;
  bool shouldBeEnabled = aActiveInHierarchy && aComponent->isEnabled && aComponent->awoken;
  if (shouldBeEnabled == aComponent->notifiedEnabled) return;
  // Recorded before the hook: if OnEnable disables its own component, the nested call sees the
  // state as enabled and sends the matching OnDisable.
  aComponent->notifiedEnabled = shouldBeEnabled;
  if (shouldBeEnabled) {
    aComponent->OnEnable();
  } else {
    aComponent->OnDisable();
  }
}

void World::Refresh(GameObject* aObject) {
  if (aObject->IsDestroyed()) return;
  bool activeHere = aObject->ActiveInHierarchy();
  // Copied because a hook may add components to this object, which would invalidate the iteration;
  // the copy also keeps the components alive.
  auto list = aObject->componentList;
  for (auto& c : list) {
    RefreshComponent(c.get(), activeHere);
    // Tasks end when the object becomes inactive; disabling just the component leaves them
    // running.
    if (!activeHere) tasks::StopTasksOf(c.get());
  }
  auto children = aObject->transform.children();
  for (auto* child : children) Refresh(&child->gameObject());
}

void World::OnComponentAttached(Component* aComponent) {
  if (scopeDepth > 0) {
    // Held weakly, so waiting in the list does not keep a component alive; CloseScope skips those
    // that have gone.
    deferred.push_back(aComponent->weak_from_this());
    return;
  }
  RefreshComponent(aComponent, aComponent->owner->ActiveInHierarchy());
}

void World::OnActiveChanged(GameObject* aObject) {
  if (scopeDepth > 0) {
    for (auto& c : aObject->componentList) deferred.push_back(c);
    return;
  }
  Refresh(aObject);
}

void World::OnEnabledChanged(Component* aComponent) {
  if (scopeDepth > 0) {
    deferred.push_back(aComponent->weak_from_this());
    return;
  }
  RefreshComponent(aComponent, aComponent->owner->ActiveInHierarchy());
}

void World::CloseScope() {
  // Scopes nest, and only the outermost one releases the waiting components. From here the depth
  // is 0, so components that hooks add are refreshed at once.
  if (--scopeDepth > 0) return;
  // Awake every new component first, in the order they were added, then enable them.
  auto pending = std::move(deferred);
  deferred.clear();
  for (auto& weak : pending) {
    auto c = weak.lock();
    if (c && c->owner->ActiveInHierarchy()) Awaken(c.get());
  }
  // A second pass, so that an OnEnable can use other components of the batch whose Awake has run.
  // A component listed twice is harmless, as awoken and notifiedEnabled stop repeated hooks.
  for (auto& weak : pending) {
    auto c = weak.lock();
    if (c) RefreshComponent(c.get(), c->owner->ActiveInHierarchy());
  }
}

void World::MarkDestroy(GameObject* aObject) {
  // Stopping here relies on the whole subtree being marked already; Attach and SetParent keep that
  // true for later additions.
  if (aObject->destroyPending) return;
  aObject->destroyPending = true;
  pendingDestroy = true;
  ++destructionCount;
  for (auto& c : aObject->componentList) c->destroyPending = true;
  for (auto* child : aObject->transform.children()) MarkDestroy(&child->gameObject());
}

void World::MarkDestroy(Component* aComponent) {
  if (aComponent->destroyPending) return;
  aComponent->destroyPending = true;
  pendingDestroy = true;
  ++destructionCount;
}

void World::RunStarts() {
  // The copy holds shared pointers, so components stay alive during the loop, and those added by a
  // Start wait for the next call.
  auto snapshot = components;
  for (auto& c : snapshot) {
    if (c->started || !c->awoken || !c->IsActiveAndEnabled()) continue;
    // Marked before the call, so Start runs once even if it leads back here.
    c->started = true;
    c->Start();
  }
}

void World::RunUpdates() {
  auto snapshot = components;
  // The started test holds back a component created during this frame until RunStarts has reached
  // it.
  for (auto& c : snapshot)
    if (c->started && c->IsActiveAndEnabled()) c->Update();
}

void World::RunLateUpdates() {
  auto snapshot = components;
  for (auto& c : snapshot)
    if (c->started && c->IsActiveAndEnabled()) c->LateUpdate();
}

void World::DestroyComponentNow(Component* aComponent) {
  // OnDisable goes only to a component that was told it was enabled, and OnDestroy only to one
  // that had its Awake, so hooks stay paired.
  if (aComponent->notifiedEnabled) {
    aComponent->notifiedEnabled = false;
    aComponent->OnDisable();
  }
  if (aComponent->awoken) aComponent->OnDestroy();
  tasks::StopTasksOf(aComponent);
}

void World::FlushDestroyed() {
  // Hooks may destroy more objects; loop until none is pending.
  while (pendingDestroy) {
    // Cleared before the hooks run, so that a Destroy called from one of them sets it again and
    // brings another pass.
    pendingDestroy = false;
    std::vector<std::shared_ptr<Component>> dying;
    for (auto& c : components)
      if (c->destroyPending) dying.push_back(c);
    for (auto& c : dying) DestroyComponentNow(c.get());
    std::erase_if(components, [](const std::shared_ptr<Component>& c) { return c->destroyPending; });
    // Tells holders of raw pointers, such as the FindObjectsOfType cache, to rebuild before these
    // components are freed.
    ++componentsGeneration;
    for (auto& o : objects) {
      // Objects share ownership of their components, so a component destroyed on its own has to
      // leave this list too.
      std::erase_if(o->componentList, [](const std::shared_ptr<Component>& c) { return c->destroyPending; });
    }
    std::vector<std::shared_ptr<GameObject>> dead;
    for (auto& o : objects)
      if (o->destroyPending) dead.push_back(o);
    for (auto& o : dead) {
      // Only a surviving parent needs its child list corrected; one that is dying goes away with
      // its list.
      if (auto* p = o->transform.parent(); p && !p->owner->destroyPending) std::erase(p->childList, &o->transform);
    }
    std::erase_if(objects, [](const std::shared_ptr<GameObject>& o) { return o->destroyPending; });
    // `dead` releases the objects here, after every hook has run.
  }
}

void World::DestroySceneObjects() {
  auto snapshot = objects;
  for (auto& o : snapshot)
    if (!o->destroyPending && !o->parent() && !o->keepOnLoad) MarkDestroy(o.get());
  FlushDestroyed();
}

void World::DestroyAll() {
  auto snapshot = objects;
  for (auto& o : snapshot)
    if (!o->parent()) MarkDestroy(o.get());
  FlushDestroyed();
  objects.clear();
  components.clear();
  // Both counters move even if nothing was destroyed above, so cached pointers are dropped after
  // the lists are emptied.
  ++componentsGeneration;
  ++destructionCount;
  deferred.clear();
  scopeDepth = 0;
}

void World::BroadcastPause(bool aPaused) {
  auto snapshot = components;
  for (auto& c : snapshot)
    if (c->IsActiveAndEnabled()) c->OnApplicationPause(aPaused);
}

void World::BroadcastFocus(bool aFocused) {
  auto snapshot = components;
  for (auto& c : snapshot)
    if (c->IsActiveAndEnabled()) c->OnApplicationFocus(aFocused);
}

void World::BroadcastQuit() {
  auto snapshot = components;
  for (auto& c : snapshot)
    if (c->awoken && !c->IsDestroyed()) c->OnApplicationQuit();
}

}  // namespace engine
