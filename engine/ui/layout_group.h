// Automatic layouts: a row, a column or a grid places its active children, in sibling order, inside
// its rectangle less padding. The layout runs once per frame before hit-testing and again before
// drawing, deepest groups first, so a group that fits its content (fitContent) has its size ready for
// the group or scroll view around it.
//
// A child keeps its own size along the layout's direction unless a LayoutElement gives one; across it
// the child keeps its size, or fills the group with expandChildren. Children with
// LayoutElement::ignoreLayout are left where they are.
#pragma once

#include "engine/object.h"
#include "engine/ui/label.h"

namespace engine::ui {

struct Padding {
  float left = 0, top = 0, right = 0, bottom = 0;
};

class LayoutElement : public Component {
 public:
  // Negative: use the child's own size.
  float preferredWidth = -1;
  float preferredHeight = -1;
  bool ignoreLayout = false;
};

enum class LayoutAxis { Horizontal, Vertical };

class LayoutGroup : public Component {
 public:
  LayoutAxis axis = LayoutAxis::Vertical;
  Padding padding;
  float spacing = 0;
  // Where the children sit when they do not fill the group (the row/column as a block).
  TextAlign childAlignment = TextAlign::TopLeft;
  // Children fill the group across the direction (width of a column, height of a row).
  bool expandChildren = false;
  // Children share out the spare length along the direction.
  bool spreadChildren = false;
  // Children that do not fit along the direction give up length in proportion to their own, so a row
  // made for a wide screen still fits a narrow one. A child with a LayoutElement is measured by its
  // preferred size every time, so it grows back when there is room again.
  bool shrinkChildren = false;
  // The group's own length along the direction becomes what its children need.
  bool fitContent = false;

  // Places the children now.
  void Arrange();
};

class GridLayoutGroup : public Component {
 public:
  Padding padding;
  Vector2 cellSize{100, 100};
  Vector2 spacing{0, 0};
  // Columns per row; 0 fits as many as the width allows.
  int columnCount = 0;
  TextAlign childAlignment = TextAlign::TopLeft;
  // The group's height becomes what its rows need.
  bool fitContent = false;

  void Arrange();
};

// A row (horizontal) or column (vertical) group on an object.
LayoutGroup* AddRow(GameObject* aObject, float aSpacing = 0);
LayoutGroup* AddColumn(GameObject* aObject, float aSpacing = 0);

}  // namespace engine::ui
