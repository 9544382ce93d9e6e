/*
 * Converts between world and pixel coordinates and draws the world for one camera. Project and
 * Unproject are inverses built on the same half height, and the public conversions call them with
 * the size of the camera's target or of the logical screen. Render works in real target pixels
 * instead: it gathers the visible renderers, sorts them back to front, clears the target if
 * needed, draws and then notifies listeners. It changes the SDL target and scale on the way and
 * sets both for the screen again at the end.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/display.h"
#include "engine/render/render_internal.h"
#include "engine/render/render_texture.h"
#include "engine/render/sprite_renderer.h"

namespace engine {
namespace render_internal {

namespace {
// World units covered by half the target's height at depth aDepth.
float HalfHeight(const Camera& aCamera, float aDepth) {
  // The floors here and below keep the result above zero, because Project divides by it. A point
  // level with the eye or behind it is treated as being at depth 1e-6.
  if (aCamera.orthographic) return std::max(aCamera.orthographicSize, 1e-6f);
  return std::max(aDepth, 1e-6f) * std::tan(aCamera.fieldOfView * 0.5f * kDeg2Rad);
}
}  // namespace

// Scales the offset from the eye and flips y, since pixels run down. With orthographicSize 5 and a
// target 1000 high, one unit is 100 pixels, so a point 2 units above the eye lands at y = 500 -
// 200 = 300.
Vector3 Project(const Camera& aCamera, Vector3 aWorld, float aWidth, float aHeight) {
  Vector3 eye = aCamera.transform().position();
  float depth = aWorld.z - eye.z;
  float half = HalfHeight(aCamera, depth);
  float pixelsPerUnit = aHeight * 0.5f / half;
  return {aWidth * 0.5f + (aWorld.x - eye.x) * pixelsPerUnit, aHeight * 0.5f - (aWorld.y - eye.y) * pixelsPerUnit, depth};
}

Vector3 Unproject(const Camera& aCamera, Vector3 aScreen, float aWidth, float aHeight) {
  Vector3 eye = aCamera.transform().position();
  float half = HalfHeight(aCamera, aScreen.z);
  float unitsPerPixel = half / (aHeight * 0.5f);
  return {eye.x + (aScreen.x - aWidth * 0.5f) * unitsPerPixel, eye.y - (aScreen.y - aHeight * 0.5f) * unitsPerPixel,
          eye.z + aScreen.z};
}

}  // namespace render_internal

using namespace render_internal;

Vector3 DrawContext::WorldToPixel(Vector3 aWorld) const {
  return Project(*camera, aWorld, static_cast<float>(targetWidth), static_cast<float>(targetHeight));
}

float DrawContext::PixelsPerUnit() const {
  Vector3 eye = camera->transform().position();
  // The scale holds for the world plane z = 0. In a perspective view, objects at other depths have
  // a different scale.
  float depth = -eye.z;
  float half = camera->orthographic ? std::max(camera->orthographicSize, 1e-6f)
                                    : std::max(depth, 1e-6f) * std::tan(camera->fieldOfView * 0.5f * kDeg2Rad);
  return targetHeight * 0.5f / half;
}

Camera* Camera::main() {
  Camera* firstScreen = nullptr;
  for (Camera* c : FindObjectsOfType<Camera>()) {
    if (!c->enabled()) continue;
    // The tag wins at once, even for a camera with a target texture. The fallback takes screen
    // cameras only.
    if (c->gameObject().tag == "MainCamera") return c;
    if (!firstScreen && !c->targetTexture) firstScreen = c;
  }
  return firstScreen;
}

std::vector<Camera*> Camera::AllCameras() {
  std::vector<Camera*> out;
  for (Camera* c : FindObjectsOfType<Camera>())
    if (c->enabled()) out.push_back(c);
  // Stable, so that cameras of equal depth keep the order in which they were found.
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

int Camera::pixelWidth() const {
  if (targetTexture) return targetTexture->width();
  return static_cast<int>(std::lround(Display::LogicalSize().x));
}

int Camera::pixelHeight() const {
  if (targetTexture) return targetTexture->height();
  return static_cast<int>(std::lround(Display::LogicalSize().y));
}

float Camera::Aspect() const {
  if (targetTexture) return targetTexture->height() > 0 ? targetTexture->width() / static_cast<float>(targetTexture->height()) : 1.0f;
  Vector2 size = Display::LogicalSize();
  return size.y > 0 ? size.x / size.y : 1.0f;
}

namespace {
Vector2 ScreenSize(const Camera& aCamera) {
  if (aCamera.targetTexture)
    return {static_cast<float>(aCamera.targetTexture->width()), static_cast<float>(aCamera.targetTexture->height())};
  return Display::LogicalSize();
}
}  // namespace

Vector3 Camera::ScreenToWorldPoint(Vector3 aScreen) const {
  Vector2 size = ScreenSize(*this);
  return Unproject(*this, aScreen, size.x, size.y);
}

Vector3 Camera::WorldToScreenPoint(Vector3 aWorld) const {
  Vector2 size = ScreenSize(*this);
  return Project(*this, aWorld, size.x, size.y);
}

Ray Camera::ScreenPointToRay(Vector2 aScreen) const {
  Vector3 nearPoint = ScreenToWorldPoint({aScreen.x, aScreen.y, nearClipPlane});
  if (orthographic) return {nearPoint, {0, 0, 1}};
  // In perspective the ray's direction comes from two points under the same pixel, one unit apart
  // in depth.
  Vector3 farPoint = ScreenToWorldPoint({aScreen.x, aScreen.y, nearClipPlane + 1});
  return {nearPoint, (farPoint - nearPoint).Normalized()};
}

Vector3 Camera::ScreenToWorldPointOnPlane(Vector2 aScreen, float aWorldZ) const {
  float depth = aWorldZ - transform().position().z;
  Vector3 p = ScreenToWorldPoint({aScreen.x, aScreen.y, depth});
  // Adding the depth back to the eye's z can round, so the plane's own z is set exactly.
  p.z = aWorldZ;
  return p;
}

Rect Camera::WorldViewRect() const {
  Vector2 size = ScreenSize(*this);
  float depth = -transform().position().z;
  Vector3 topLeft = Unproject(*this, {0, 0, depth}, size.x, size.y);
  Vector3 bottomRight = Unproject(*this, {size.x, size.y, depth}, size.x, size.y);
  // Pixel y runs down, so the bottom right corner has the smaller world y and the rectangle starts
  // at its lower left. Eye at x = y = 0, orthographicSize 5, target 800 x 400: x -10, y -5, width
  // 20, height 10.
  return {topLeft.x, bottomRight.y, bottomRight.x - topLeft.x, topLeft.y - bottomRight.y};
}

void Camera::Render() {
  SDL_Renderer* r = Display::renderer();
  if (!r) return;
  int width = Display::PixelWidth(), height = Display::PixelHeight();
  if (targetTexture) {
    SDL_Texture* target = targetTexture->sdlTexture();
    if (!target) return;
    SDL_SetRenderTarget(r, target);
    width = targetTexture->width();
    height = targetTexture->height();
  } else {
    SDL_SetRenderTarget(r, nullptr);
  }
  // The world is drawn in target pixels; the logical scale is for the UI.
  SDL_RenderSetScale(r, 1, 1);

  struct Item {
    Renderer* renderer;
    int layer;
    float depth;
  };
  std::vector<Item> items;
  float eyeZ = transform().position().z;
  // Sprites wholly outside an orthographic view are skipped: objects parked far off-stage would
  // otherwise still cost a full rotated copy on the software renderer.
  Rect view = WorldViewRect();
  for (Renderer* renderer : FindObjectsOfType<Renderer>()) {
    if (!renderer->enabled() || !renderer->HasSomethingToDraw()) continue;
    float depth = renderer->transform().position().z - eyeZ;
    if (depth < nearClipPlane || depth > farClipPlane) continue;
    // An orthographic view has the same rectangle at every depth, so the test holds for any z. In
    // perspective it would not, so nothing is skipped there.
    if (orthographic && dynamic_cast<SpriteRenderer*>(renderer)) {
      Bounds b = renderer->bounds();
      Vector3 lo = b.min(), hi = b.max();
      if (hi.x < view.x || lo.x > view.XMax() || hi.y < view.y || lo.y > view.YMax()) continue;
    }
    items.push_back({renderer, SortingLayers::IndexOf(renderer->sortingLayerName), depth});
  }
  // Layer, then sorting order, then farther first. The serial settles full ties, because std::sort
  // is not stable and equal sprites could otherwise swap places.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.renderer->sortingOrder != b.renderer->sortingOrder) return a.renderer->sortingOrder < b.renderer->sortingOrder;
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.renderer->RenderSerial() < b.renderer->RenderSerial();
  });
  DrawContext context{r, this, width, height};
  // A first sprite that hides the whole target (a stage background) makes both the screen's clear
  // and the camera's own fill passes that nobody sees.
  auto* first = items.empty() ? nullptr : dynamic_cast<SpriteRenderer*>(items.front().renderer);
  bool covered = first && first->CoversTargetOpaquely(context);
  if (!targetTexture) {
    if (covered || clearFlags == CameraClearFlags::SolidColor)
      Display::DiscardPendingClear();
    else
      Display::ClearIfPending();
  }
  if (clearFlags == CameraClearFlags::SolidColor && !covered) {
    // Without blending the fill replaces the pixels, alpha included, so a transparent background
    // colour really empties a target texture.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_Color c = ToSdl(backgroundColor);
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  }
  for (auto& item : items) item.renderer->Draw(context);

  // Listeners run before the target is released, so they can still read the frame from it.
  onPostRender.Invoke(*this);
  SDL_SetRenderTarget(r, nullptr);
  SDL_RenderSetScale(r, Display::Scale(), Display::Scale());
}

void Camera::OnDestroy() { onPostRender.RemoveAllListeners(); }

}  // namespace engine
