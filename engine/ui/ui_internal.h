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
struct SDL_Rect;

namespace engine::ui {
struct RecordedDraw;
}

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
  // The placement the node's children are laid out in, and what it inherits from above (before its
  // own groups and turn): what a walk of its subtree on its own starts from.
  Rect layout;
  ScreenMap childMap;
  GroupState parentGroup;
  float parentAngle;
};

// Canvases that are live (active, enabled), ascending sortingOrder, stable by creation.
std::vector<Canvas*> LiveCanvases();
// Walks a canvas's subtree in drawing order, not descending into nested canvases or inactive objects.
void WalkCanvas(Canvas* aCanvas, const std::function<void(const VisitNode&)>& aVisit);
// The same, where the visitor says whether to go on into the node's children.
void WalkCanvasPruned(Canvas* aCanvas, const std::function<bool(const VisitNode&)>& aVisit);
// Walks a visited node's subtree again, placed relative to the node: its rectangle's top-left at 0,0,
// no clip from above, the group state and turn it inherits. Needs the node's map unmirrored.
void WalkRelative(const VisitNode& aRoot, const std::function<void(const VisitNode&)>& aVisit);
// Draws a visited node's graphics.
void DrawNodeGraphics(const VisitNode& aNode);
Rect Intersect(const Rect& a, const Rect& b);

// Drawing (logical coordinates; converted to pixels inside).
void FillRoundedRect(const Rect& aRect, float aRadius, Color aColor, const DrawContext& aContext);
// Turned and mirrored as the context says.
void DrawTexture(SDL_Texture* aTexture, const Rect& aSource, const Rect& aDest, Color aColor, const DrawContext& aContext);
// The same with the destination in pixels.
void DrawTexturePixels(SDL_Texture* aTexture, float aX, float aY, float aWidth, float aHeight, Color aColor, const DrawContext& aContext);
// While on, the primitives only add their draws to aDraws (pixels, clips from the contexts) and touch
// no pixels; calls do not nest. Textures made meanwhile (text, corners) are made as usual.
void BeginDryRun(std::vector<RecordedDraw>* aDraws);
void EndDryRun();
// Draws recorded draws moved by whole pixels, each clip also cut to aClip when given; kept in the
// frame's recording when aKeep says so and one is on. Unturned copies start on whole pixels, as the
// software renderer places them, so that the same list drawn in pieces meets without seams.
void ReplayMoved(const std::vector<RecordedDraw>& aDraws, int aDx, int aDy, const SDL_Rect* aClip, bool aKeep);
// A number for a texture the UI made (text, corners), new for every texture even at a reused address.
void NoteNewTexture(SDL_Texture* aTexture);
// The clip of a context in pixels; false when the context is unclipped.
bool ClipPixels(const DrawContext& aContext, SDL_Rect& aClip);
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
