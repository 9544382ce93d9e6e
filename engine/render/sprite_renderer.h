// SpriteRenderer: draws a sprite at its object's world transform.
//
// The sprite is placed with its pivot at the object's position, turned by the world z angle and
// scaled by the world scale; a negative scale (or flipX / flipY) mirrors it. The colour multiplies the
// sprite's pixels (a tint) and its alpha fades it. Draw order: see renderer.h. Main thread only.
#pragma once

#include <memory>

#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace engine {

class SpriteRenderer : public Renderer {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color = Color::White();
  bool flipX = false;
  bool flipY = false;

  ~SpriteRenderer() override;

  // World box around the sprite's four corners; zero size at the position without a sprite.
  Bounds bounds() const override;
  // The world positions of the sprite's corners: bottom-left, bottom-right, top-right, top-left
  // (in sprite space, before mirroring).
  bool WorldCorners(Vector3 (&aCorners)[4]) const;

  // Whether drawing it hides every pixel of the camera's target: opaque, upright and covering it.
  bool CoversTargetOpaquely(const DrawContext& aContext) const;

  void Draw(const DrawContext& aContext) override;
  bool HasSomethingToDraw() const override { return sprite && sprite->texture && color.a > 0; }
};

}  // namespace engine
