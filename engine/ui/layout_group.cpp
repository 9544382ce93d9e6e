/*
 * Measures a group's participating children and writes their anchors, sizes and positions so they
 * form a row, column or grid inside the padding. RunLayout gathers the enabled groups and arranges
 * them twice, from the deepest out and then from the outermost in. Sizes pass between groups
 * through RectTransform: a group that fits its content changes its own size, and the group around
 * it reads that when measuring its children.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>

#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {
namespace {

struct Child {
  RectTransform* rect;
  Vector2 size;
};

// A child left out here takes up no spacing either. Each preferred axis overrides separately: with
// preferredWidth 80 and preferredHeight -1, a 50 by 30 child is measured as 80 by 30.
std::vector<Child> LayoutChildren(GameObject& aObject) {
  std::vector<Child> out;
  for (auto* t : aObject.transform.children()) {
    GameObject& o = t->gameObject();
    if (!o.ActiveSelf() || o.IsDestroyed()) continue;
    auto* rect = o.GetComponent<RectTransform>();
    if (!rect) continue;
    auto* element = o.GetComponent<LayoutElement>();
    if (element && element->enabled() && element->ignoreLayout) continue;
    Vector2 size = rect->size();
    if (element && element->enabled()) {
      if (element->preferredWidth >= 0) size.x = element->preferredWidth;
      if (element->preferredHeight >= 0) size.y = element->preferredHeight;
    }
    out.push_back({rect, size});
  }
  return out;
}

// Pins a child's top-left corner at aTopLeft in the parent's rectangle, with its size, keeping its pivot.
void PlaceChild(RectTransform* aRect, Vector2 aTopLeft, Vector2 aSize) {
  // Both anchors must meet at the corner so that sizeDelta is the whole size. A 100 wide child
  // with pivot x 0.5 placed at 20 then gets an anchored x of 70.
  aRect->anchorMin = {0, 0};
  aRect->anchorMax = {0, 0};
  aRect->sizeDelta = aSize;
  aRect->anchoredPosition = {aTopLeft.x + aSize.x * aRect->pivot.x, aTopLeft.y + aSize.y * aRect->pivot.y};
}

float AlignOffset(float aSpare, int aColumnOrRow) { return aColumnOrRow == 0 ? 0 : aColumnOrRow == 1 ? aSpare / 2 : aSpare; }

}  // namespace

void LayoutGroup::Arrange() {
  auto* own = GetComponent<RectTransform>();
  if (!own) return;
  auto children = LayoutChildren(gameObject());
  bool horizontal = axis == LayoutAxis::Horizontal;
  float total = 0;
  float cross = 0;
  for (auto& c : children) {
    total += horizontal ? c.size.x : c.size.y;
    cross = std::max(cross, horizontal ? c.size.y : c.size.x);
  }
  if (!children.empty()) total += spacing * static_cast<float>(children.size() - 1);
  if (fitContent) {
    Vector2 size = own->size();
    if (horizontal) size.x = total + padding.left + padding.right;
    else size.y = total + padding.top + padding.bottom;
    own->SetSize(size);
  }
  Vector2 size = own->size();
  float innerMain = horizontal ? size.x - padding.left - padding.right : size.y - padding.top - padding.bottom;
  float innerCross = horizontal ? size.y - padding.top - padding.bottom : size.x - padding.left - padding.right;
  float extra = 0;
  // Spare length is split equally: 60 left over among 3 children gives each 20. The result is
  // written to the children, so in a group of unchanged length the next pass finds nothing left to
  // add to children without a preferred size.
  if (spreadChildren && !children.empty() && innerMain > total) extra = (innerMain - total) / static_cast<float>(children.size());
  float shrink = 1;
  if (shrinkChildren && !children.empty() && total > innerMain) {
    const float gaps = spacing * static_cast<float>(children.size() - 1);
    const float lengths = total - gaps;
    // Gaps keep their size and only the lengths shrink: children totalling 300 with gaps of 20 in
    // a space of 220 are scaled by 200 / 300. The max keeps the scale from going negative when the
    // gaps alone are too long.
    if (lengths > 0) shrink = std::max(0.0f, innerMain - gaps) / lengths;
    total = lengths * shrink + gaps;
  }
  // TextAlign lists its values row by row in threes, so Right, value 5, gives column 2 and row 1.
  // Reordering that enum would break this.
  int column = static_cast<int>(childAlignment) % 3, row = static_cast<int>(childAlignment) / 3;
  float mainSpare = std::max(0.0f, innerMain - total - extra * static_cast<float>(children.size()));
  float pos = (horizontal ? padding.left + AlignOffset(mainSpare, column) : padding.top + AlignOffset(mainSpare, row));
  for (auto& c : children) {
    Vector2 childSize = c.size;
    // References into childSize, so the changes below reach PlaceChild whichever axis is the main
    // one.
    float& mainSize = horizontal ? childSize.x : childSize.y;
    float& crossSize = horizontal ? childSize.y : childSize.x;
    mainSize = mainSize * shrink + extra;
    if (expandChildren) crossSize = innerCross;
    // Negative for a child larger than the group, which then sticks out on both sides when
    // centred.
    float crossSpare = innerCross - crossSize;
    float crossPos = horizontal ? padding.top + AlignOffset(crossSpare, row) : padding.left + AlignOffset(crossSpare, column);
    Vector2 topLeft = horizontal ? Vector2{pos, crossPos} : Vector2{crossPos, pos};
    PlaceChild(c.rect, topLeft, childSize);
    pos += mainSize + spacing;
  }
}

void GridLayoutGroup::Arrange() {
  auto* own = GetComponent<RectTransform>();
  if (!own) return;
  auto children = LayoutChildren(gameObject());
  Vector2 size = own->size();
  float innerW = size.x - padding.left - padding.right;
  // A row has one gap fewer than cells, hence the added spacing: a width of 320 with 100 wide
  // cells and gaps of 10 gives 330 / 110 = 3 columns. Keeping at least one column also avoids a
  // division by zero below.
  int columns = columnCount > 0 ? columnCount
                                : std::max(1, static_cast<int>((innerW + spacing.x) / std::max(1.0f, cellSize.x + spacing.x)));
  int count = static_cast<int>(children.size());
  // Rounds up, so 7 children in 3 columns take (7 + 2) / 3 = 3 rows.
  int rows = count == 0 ? 0 : (count + columns - 1) / columns;
  float usedH = rows == 0 ? 0 : rows * cellSize.y + (rows - 1) * spacing.y;
  if (fitContent) {
    own->SetHeight(usedH + padding.top + padding.bottom);
    size = own->size();
  }
  // A single, partly filled row is aligned by the cells it has, not by the columns that would fit.
  int usedColumns = std::min(columns, std::max(count, 1));
  float usedW = usedColumns * cellSize.x + (usedColumns - 1) * spacing.x;
  int column = static_cast<int>(childAlignment) % 3, row = static_cast<int>(childAlignment) / 3;
  float startX = padding.left + AlignOffset(std::max(0.0f, innerW - usedW), column);
  float startY = padding.top + AlignOffset(std::max(0.0f, size.y - padding.top - padding.bottom - usedH), row);
  for (int i = 0; i < count; ++i) {
    int cx = i % columns, cy = i / columns;
    PlaceChild(children[i].rect, {startX + cx * (cellSize.x + spacing.x), startY + cy * (cellSize.y + spacing.y)}, cellSize);
  }
}

LayoutGroup* AddRow(GameObject* aObject, float aSpacing) {
  auto* g = aObject->AddComponent<LayoutGroup>();
  g->axis = LayoutAxis::Horizontal;
  g->spacing = aSpacing;
  return g;
}

LayoutGroup* AddColumn(GameObject* aObject, float aSpacing) {
  auto* g = aObject->AddComponent<LayoutGroup>();
  g->axis = LayoutAxis::Vertical;
  g->spacing = aSpacing;
  return g;
}

namespace internal {
namespace {
int Depth(const GameObject* aObject) {
  int d = 0;
  for (const GameObject* o = aObject->parent(); o; o = o->parent()) ++d;
  return d;
}
}  // namespace

void RunLayout() {
  struct Entry {
    int depth;
    Component* group;
  };
  std::vector<Entry> entries;
  for (auto* g : FindObjectsOfType<LayoutGroup>())
    if (g->enabled()) entries.push_back({Depth(&g->gameObject()), g});
  for (auto* g : FindObjectsOfType<GridLayoutGroup>())
    if (g->enabled()) entries.push_back({Depth(&g->gameObject()), g});
  if (entries.empty()) return;
  // Groups at equal depth keep the order they were gathered in.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.depth > b.depth; });
  auto arrange = [](Component* aGroup) {
    if (auto* row = dynamic_cast<LayoutGroup*>(aGroup)) row->Arrange();
    else if (auto* grid = dynamic_cast<GridLayoutGroup*>(aGroup)) grid->Arrange();
  };
  // Deepest first, so fitted sizes are known to the groups around them; then outermost first, so a
  // child group that an outer one stretched arranges itself in its final size.
  for (auto& e : entries) arrange(e.group);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) arrange(it->group);
}
}  // namespace internal

}  // namespace engine::ui
