// Renderers and draw order.
//
// A Renderer is a component that draws something of its object into the world: sprites, trails and
// particles derive from it. Each frame the world pass (Render phase, order kRenderOrderWorld) draws
// every enabled renderer on an active object for each camera, ordered by sorting layer (the order of
// SortingLayers::names()), then sortingOrder, then depth: farther from the camera first, so with the
// camera at negative z looking along +z a lower z is nearer and drawn on top. Remaining ties keep
// creation order. UI canvases draw after the world pass (orders 200 and up). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

struct SDL_Renderer;

namespace engine {

class Camera;

// What a renderer needs to draw for one camera: the SDL renderer bound to the camera's target (in
// target pixels, no logical scale) and the camera's projection.
struct DrawContext {
  SDL_Renderer* renderer = nullptr;
  const Camera* camera = nullptr;
  int targetWidth = 0;
  int targetHeight = 0;
  // World point to target pixels (origin top-left, y down); z is the distance in front of the camera.
  Vector3 WorldToPixel(Vector3 aWorld) const;
  // Target pixels per world unit at depth 0 (orthographic: everywhere).
  float PixelsPerUnit() const;
};

// Render-phase orders: the world cameras first, then the UI layer.
constexpr int kRenderOrderWorld = 100;
constexpr int kRenderOrderUi = 200;

// An axis-aligned box in world space.
struct Bounds {
  Vector3 center;
  Vector3 extents;
  Bounds() = default;
  Bounds(Vector3 aCenter, Vector3 aSize) : center(aCenter), extents(aSize * 0.5f) {}
  Vector3 size() const { return extents * 2.0f; }
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  void SetMinMax(Vector3 aMin, Vector3 aMax) {
    center = (aMin + aMax) * 0.5f;
    extents = (aMax - aMin) * 0.5f;
  }
  // Grows to hold the point or box.
  void Encapsulate(Vector3 aPoint);
  void Encapsulate(const Bounds& aOther);
  // Inclusive of the faces; z is ignored when aIgnoreZ.
  bool Contains(Vector3 aPoint, bool aIgnoreZ = true) const;
  bool operator==(const Bounds&) const = default;
};

// The named, ordered sorting layers. Names not in the list draw with "Default".
class SortingLayers {
 public:
  static const std::vector<std::string>& names();
  // Replaces the list; "Default" is added at the front when missing.
  static void SetNames(std::vector<std::string> aNames);
  // Position in the list; the position of "Default" for an unknown name.
  static int IndexOf(const std::string& aName);
  static bool Exists(const std::string& aName);
  // Back to "Default", "Background", "Characters", "Props", "Foreground", "UI".
  static void Reset();
};

class Renderer : public Component {
 public:
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  // World-space box around what this renderer draws (zero size at the object's position when it
  // draws nothing).
  virtual Bounds bounds() const;
  // Drawn by a camera when enabled and active. Rendering use.
  virtual void Draw(const DrawContext& aContext) {}
  // Whether the world pass should draw this renderer at all this frame.
  virtual bool HasSomethingToDraw() const { return true; }

  // Creation order, the last tie-break of the draw order.
  uint64_t RenderSerial() const { return serial; }

  Renderer();

 private:
  uint64_t serial;
};

}  // namespace engine
