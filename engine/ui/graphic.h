// Graphics: the visible, hit-testable parts of widgets.
//
// A Graphic draws inside its RectTransform when its object is active, it is enabled and it sits under
// an enabled Canvas. With raycastTarget set it is what the event system hits (labels usually turn it
// off so the button beneath takes the press); an Image in a clear colour still takes hits, which makes
// it an invisible blocker or a larger touch area. color is the designer's colour; a Selectable multiplies
// its state tint on top (stateTint) so code that sets color keeps working. Images draw a flat or rounded
// rectangle, optionally with an outline and a drop shadow, or a sprite (keepAspect fits it inside the
// rectangle without stretching). A RectMask clips drawing and hits of its subtree to its rectangle.
#pragma once

#include <memory>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui/rect_transform.h"

struct SDL_Texture;

namespace engine {
class Sprite;
}

namespace engine::ui {

namespace internal {
struct DrawContext;
}

class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;
  // Multiplied with color; owned by the Selectable that targets this graphic.
  Color stateTint = Color::White();

  RectTransform* rectTransform() const { return GetComponent<RectTransform>(); }
  Color DrawColor() const {
    return {color.r * stateTint.r, color.g * stateTint.g, color.b * stateTint.b, color.a * stateTint.a};
  }
  // Whether a screen point counts as a hit (the rectangle by default).
  virtual bool HitTest(Vector2 aPoint, const Rect& aScreenRect) const { return aScreenRect.Contains(aPoint); }
  // Drawing, called by the canvas pass with the screen rectangle and inherited alpha and clip.
  virtual void Draw(const internal::DrawContext& aContext) = 0;
};

// A picture as an SDL texture with its size and source part, kept alive by keepAlive. Prefer
// Image::sprite: a sprite's texture is remade for a new renderer, while this handle's texture belongs
// to the renderer it was taken from.
struct UiPicture {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  // Part of the texture to draw, in texture pixels (the whole texture when empty).
  Rect source;
  std::shared_ptr<void> keepAlive;
  bool IsValid() const { return texture != nullptr && width > 0 && height > 0; }
};

class Image : public Graphic {
 public:
  // A picture (drawn tinted by the colour) instead of the flat shape; none: the shape.
  std::shared_ptr<Sprite> sprite;
  // The same from an SDL texture handle, drawn when there is no sprite (see UiPicture).
  std::shared_ptr<UiPicture> picture;
  bool keepAspect = false;
  float cornerRadius = 0;
  float outlineWidth = 0;
  Color outlineColor = Color::Black();
  // Shadow drawn under the shape (logical px, y down); none at zero.
  Vector2 shadowOffset;
  Color shadowColor{0, 0, 0, 0.25f};

  void Draw(const internal::DrawContext& aContext) override;
  bool HitTest(Vector2 aPoint, const Rect& aScreenRect) const override;
};

class RectMask : public Component {};

// A child object with a RectTransform and an Image.
Image* CreateImage(GameObject* aParent, const std::string& aName, Color aColor, float aCornerRadius = 0);

}  // namespace engine::ui
