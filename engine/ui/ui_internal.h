// UI module internals shared by engine/ui/*.cpp only: screen mapping, the canvas walk used by drawing
// and hit-testing, and the drawing primitives.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

struct SDL_Texture;

namespace engine::ui::internal {

// Scale then offset: layout space -> logical screen.
struct ScreenMap {
  float sx = 1, sy = 1, ox = 0, oy = 0;
  Vector2 Apply(Vector2 p) const { return {p.x * sx + ox, p.y * sy + oy}; }
  // A negative scale (a mirrored bubble) still gives a rectangle with a positive size.
  Rect Apply(const Rect& r) const {
    float x0 = r.x * sx + ox, x1 = (r.x + r.width) * sx + ox;
    float y0 = r.y * sy + oy, y1 = (r.y + r.height) * sy + oy;
    return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
  }
};

struct Placement {
  Rect layout;         // in the parent's layout space
  ScreenMap childMap;  // this object's layout space (with its own scale) -> screen
};

Rect ScreenBounds();
Placement Place(const RectTransform* aRect, const Rect& aParentLayout, const ScreenMap& aParentMap);
Placement Resolve(const RectTransform* aRect);
Rect ParentLayoutRect(const RectTransform* aRect);

struct DrawContext {
  Rect screenRect;       // logical
  float alpha = 1;       // group alpha
  float scale = 1;       // uniform-ish scale of the mapping (for text size)
  bool clipped = false;  // clip in logical units
  Rect clip;
  // Turn (degrees, counter-clockwise, summed up the hierarchy) about the pivot, and mirroring; only
  // pictures are drawn turned or mirrored (shapes and text stay upright and readable).
  float angle = 0;
  Vector2 pivot;
  bool mirrorX = false;
  bool mirrorY = false;
};

// One visited node of a canvas walk, in drawing order.
struct VisitNode {
  GameObject* object;
  RectTransform* rect;
  Rect screenRect;
  GroupState group;
  bool clipped;
  Rect clip;
  float scale;
  float angle;
  Vector2 pivot;
  bool mirrorX;
  bool mirrorY;
};

// Canvases that are live (active, enabled), ascending sortingOrder, stable by creation.
std::vector<Canvas*> LiveCanvases();
// Walks a canvas's subtree in drawing order, not descending into nested canvases or inactive objects.
void WalkCanvas(Canvas* aCanvas, const std::function<void(const VisitNode&)>& aVisit);
Rect Intersect(const Rect& a, const Rect& b);

// Drawing (logical coordinates; converted to pixels inside).
void FillRoundedRect(const Rect& aRect, float aRadius, Color aColor, const DrawContext& aContext);
// Turned and mirrored as the context says.
void DrawTexture(SDL_Texture* aTexture, const Rect& aSource, const Rect& aDest, Color aColor, const DrawContext& aContext);
// The same with the destination in pixels.
void DrawTexturePixels(SDL_Texture* aTexture, float aX, float aY, float aWidth, float aHeight, Color aColor, const DrawContext& aContext);
// Counts renderers made: a texture from an earlier one is gone with it and must not be freed.
int RendererGeneration();
void BeginRendererGeneration();
// Pixel scale of the display (pixels per logical unit).
float PixelScale();

// Fonts and text (text.cpp).
void ShutdownText();
// Runs the layout groups of every live canvas (layout_group.cpp).
void RunLayout();
// Drops cached textures made for the current renderer.
void ShutdownDraw();

}  // namespace engine::ui::internal
