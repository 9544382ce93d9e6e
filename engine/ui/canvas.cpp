/*
 * Walks the objects under a canvas and works out the screen rectangle, clip, rotation and combined
 * CanvasGroup state of each one it visits. WalkCanvasPruned gathers what the canvas inherits from
 * its ancestors, then Visit and VisitChildren call each other down the tree, handing these values
 * on through VisitNode. A nested enabled canvas ends its branch, and LiveCanvases lists enabled
 * canvases in sorting order so that each can have its own walk. WalkRelative runs the same
 * recursion from a node already visited, with its screen position taken out.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {

Canvas* Canvas::RootCanvas() const {
  // Each enabled canvas found further up replaces the last, so the topmost wins. With none above,
  // the result is this canvas, even when it is disabled.
  Canvas* root = const_cast<Canvas*>(this);
  for (const GameObject* o = gameObject().parent(); o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) root = c;
  return root;
}

namespace {
void Combine(GroupState& aState, const CanvasGroup& aGroup) {
  // Replaces the state instead of multiplying: alpha 0.5 under a 0.5 parent gives 0.25, but stays
  // 0.5 with ignoreParentGroups.
  if (aGroup.ignoreParentGroups) {
    aState = {aGroup.alpha, aGroup.interactable, aGroup.blocksRaycasts};
    return;
  }
  aState.alpha *= aGroup.alpha;
  aState.interactable = aState.interactable && aGroup.interactable;
  aState.blocksRaycasts = aState.blocksRaycasts && aGroup.blocksRaycasts;
}
}  // namespace

GroupState EffectiveGroupState(const GameObject* aObject) {
  // Collected upward, applied downward, so ignoreParentGroups cuts off everything above it.
  std::vector<const CanvasGroup*> chain;
  for (const GameObject* o = aObject; o; o = o->parent()) {
    bool stop = false;
    for (auto* g : o->GetComponents<CanvasGroup>()) {
      if (!g->enabled()) continue;
      chain.push_back(g);
      stop = stop || g->ignoreParentGroups;
    }
    if (stop) break;
  }
  GroupState state;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) Combine(state, **it);
  return state;
}

// Stops at the nearest enabled canvas, the object's own included, where RootCanvas goes on to the
// topmost.
Canvas* CanvasOf(const GameObject* aObject) {
  for (const GameObject* o = aObject; o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) return c;
  return nullptr;
}

Canvas* CreateCanvas(const std::string& aName, int aSortingOrder, GameObject* aParent) {
  auto* object = GameObject::Create(aName, aParent);
  RectOf(object)->Stretch();
  auto* canvas = object->AddComponent<Canvas>();
  canvas->sortingOrder = aSortingOrder;
  return canvas;
}

namespace internal {

Rect Intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.XMax(), b.XMax()), y1 = std::min(a.YMax(), b.YMax());
  // Rectangles that don't overlap give a zero size, not a negative one: x spans 0..10 and 20..30
  // give x 20, width 0.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

std::vector<Canvas*> LiveCanvases() {
  std::vector<Canvas*> out;
  for (auto* c : FindObjectsOfType<Canvas>())
    if (c->enabled() && !c->IsDestroyed()) out.push_back(c);
  // The stable sort keeps canvases of equal sortingOrder in the order they were found.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

namespace {
using Visitor = std::function<bool(const VisitNode&)>;

void VisitChildren(GameObject* aObject, const VisitNode& aNode, const Visitor& aVisit);

void Visit(GameObject* aObject, const Rect& aParentLayout, const ScreenMap& aParentMap, GroupState aGroup, bool aClipped, Rect aClip,
           float aAngle, bool aIsRoot, const Visitor& aVisit) {
  if (!aObject->ActiveSelf() || aObject->IsDestroyed()) return;
  // The root is exempt, or a walk would end at its own canvas. A disabled nested canvas is walked
  // like an ordinary object.
  if (!aIsRoot)
    if (auto* c = aObject->GetComponent<Canvas>(); c && c->enabled()) return;
  // Saved before this object's own groups are folded in, so the visitor gets the state both with
  // and without them.
  const GroupState parentGroup = aGroup;
  for (auto* g : aObject->GetComponents<CanvasGroup>())
    if (g->enabled()) Combine(aGroup, *g);
  auto* rect = aObject->GetComponent<RectTransform>();
  // An object without a RectTransform passes its parent's layout and map straight through to its
  // children.
  Placement placement{aParentLayout, aParentMap};
  if (rect) placement = Place(rect, aParentLayout, aParentMap);
  Rect screen = placement.childMap.Apply(placement.layout);
  // Local z angles add up down the tree: 30 on a parent and 15 on its child give 45.
  float angle = aAngle + (rect ? aObject->transform.localEulerAngles.z : 0.0f);
  Vector2 pivot = screen.Center();
  if (rect)
    pivot = placement.childMap.Apply(Vector2{placement.layout.x + placement.layout.width * rect->pivot.x,
                                             placement.layout.y + placement.layout.height * rect->pivot.y});
  const ScreenMap& m = placement.childMap;
  VisitNode node{aObject, rect, screen, aGroup, aClipped, aClip, std::fabs(m.sx), angle, pivot, m.sx < 0, m.sy < 0,
                 placement.layout, placement.childMap, parentGroup, aAngle};
  // False skips this object's descendants only; its siblings are still visited.
  if (!aVisit(node)) return;
  VisitChildren(aObject, node, aVisit);
}

void VisitChildren(GameObject* aObject, const VisitNode& aNode, const Visitor& aVisit) {
  bool clipped = aNode.clipped;
  Rect clip = aNode.clip;
  if (auto* mask = aObject->GetComponent<RectMask>(); mask && mask->enabled()) {
    // A mask clips its children, not itself, as its own node has already been visited with the
    // outer clip. Nested masks can only shrink the area.
    clip = clipped ? Intersect(clip, aNode.screenRect) : aNode.screenRect;
    clipped = true;
  }
  const auto& children = aObject->transform.children();
  for (size_t i = 0; i < children.size(); ++i)
    Visit(&children[i]->gameObject(), aNode.layout, aNode.childMap, aNode.group, clipped, clip, aNode.angle, false, aVisit);
}
}  // namespace

void WalkCanvasPruned(Canvas* aCanvas, const std::function<bool(const VisitNode&)>& aVisit) {
  GameObject* root = &aCanvas->gameObject();
  // Visit checks ActiveSelf alone, so an inactive ancestor above the canvas has to be caught here.
  if (!root->ActiveInHierarchy()) return;
  Rect parentLayout = ScreenBounds();
  ScreenMap parentMap;
  bool clipped = false;
  Rect clip;
  GameObject* parent = root->parent();
  if (auto* rect = root->GetComponent<RectTransform>(); rect && rect->ParentRect()) {
    Placement outer = Resolve(rect->ParentRect());
    parentLayout = outer.layout;
    parentMap = outer.childMap;
  }
  // The walk starts below these ancestors, so their masks must be collected here to clip a nested
  // canvas.
  for (GameObject* o = parent; o; o = o->parent()) {
    auto* mask = o->GetComponent<RectMask>();
    auto* rect = o->GetComponent<RectTransform>();
    if (mask && mask->enabled() && rect) {
      Rect r = rect->ScreenRect();
      clip = clipped ? Intersect(clip, r) : r;
      clipped = true;
    }
  }
  float angle = 0;
  for (GameObject* o = parent; o; o = o->parent())
    if (o->GetComponent<RectTransform>()) angle += o->transform.localEulerAngles.z;
  // Takes the parent's group state because Visit folds in the root's own groups; starting from the
  // root's state would apply them twice, turning alpha 0.5 into 0.25.
  Visit(root, parentLayout, parentMap, parent ? EffectiveGroupState(parent) : GroupState{}, clipped, clip, angle, true, aVisit);
}

void WalkCanvas(Canvas* aCanvas, const std::function<void(const VisitNode&)>& aVisit) {
  WalkCanvasPruned(aCanvas, [&](const VisitNode& aNode) {
    aVisit(aNode);
    return true;
  });
}

void WalkRelative(const VisitNode& aRoot, const std::function<void(const VisitNode&)>& aVisit) {
  // The layout space moved so that the node's rectangle starts at 0,0, and the map with it: every
  // position below is then the same whatever the node's place on the screen, to the last bit.
  VisitNode root = aRoot;
  const ScreenMap& m = aRoot.childMap;
  root.layout = {0, 0, aRoot.layout.width, aRoot.layout.height};
  root.childMap = ScreenMap{m.sx, m.sy, 0, 0};
  root.screenRect = root.childMap.Apply(root.layout);
  root.pivot = {aRoot.pivot.x - aRoot.screenRect.x, aRoot.pivot.y - aRoot.screenRect.y};
  // The outer clip is in screen coordinates and no longer fits the moved space. Masks on this node
  // or below it still clip, through VisitChildren.
  root.clipped = false;
  root.clip = {};
  aVisit(root);
  VisitChildren(root.object, root, [&](const VisitNode& aNode) {
    aVisit(aNode);
    return true;
  });
}

}  // namespace internal
}  // namespace engine::ui
