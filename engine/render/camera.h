// Cameras: what part of the world is drawn, and where.
//
// A camera looks along +z from its object's position (put it at negative z; the stage uses z = -10).
// Orthographic by default: orthographicSize is half the view height in world units and the width
// follows the aspect of the target. Without a target texture a camera draws onto the screen; with one
// it draws into that RenderTexture (any size, 512 x 512 for icons) and onPostRender fires right after,
// while the target still holds that frame, so captures read it there. Cameras draw in `depth` order,
// lower first; a camera whose object is inactive or which is disabled does not draw.
//
// Screen points are the camera's own pixels with the origin at the top-left and y down: logical
// screen pixels (as Input reports them) for a screen camera, texture pixels for a target camera.
// Camera rotation is not supported (cameras face +z). Main thread only.
#pragma once

#include <memory>

#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {

class RenderTexture;

struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};
  Vector3 GetPoint(float aDistance) const { return origin + direction * aDistance; }
};

enum class CameraClearFlags { SolidColor, Nothing };

class Camera : public Component {
 public:
  bool orthographic = true;
  float orthographicSize = 5;
  // Vertical field of view in degrees, for a perspective camera.
  float fieldOfView = 60;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float depth = 0;
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  Color backgroundColor{0.19f, 0.30f, 0.47f, 1};
  // Draws into this texture instead of the screen when set.
  std::shared_ptr<RenderTexture> targetTexture;

  // Fired after this camera has drawn a frame, with its target still bound and readable.
  Event<Camera&> onPostRender;

  // The enabled camera tagged "MainCamera" (else the first enabled screen camera); none when there is none.
  static Camera* main();
  static std::vector<Camera*> AllCameras();

  // Size of what this camera draws into: its target's pixels, or the logical screen.
  int pixelWidth() const;
  int pixelHeight() const;
  float Aspect() const;

  // Screen point (x, y in the camera's pixels, z the distance in front of the camera) to world.
  // Orthographic: z only moves along the view axis, so z = -cameraZ gives world depth 0.
  Vector3 ScreenToWorldPoint(Vector3 aScreen) const;
  // World to screen (x, y in the camera's pixels; z the distance in front of the camera).
  Vector3 WorldToScreenPoint(Vector3 aWorld) const;
  // The ray through a screen point, starting on the near plane.
  Ray ScreenPointToRay(Vector2 aScreen) const;
  // The world point at depth 0 (z = 0) under a screen point; the stage's drag and drop uses this.
  Vector3 ScreenToWorldPointOnPlane(Vector2 aScreen, float aWorldZ = 0) const;
  // World box this camera sees at depth 0 (orthographic).
  Rect WorldViewRect() const;

  // Draws the world now into the target (the frame's pass calls this for every camera).
  void Render();

  void OnDestroy() override;
};

}  // namespace engine
