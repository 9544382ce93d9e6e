/*
 * Wraps a texture, or a sprite's part of one, in a UiPicture that shares ownership of its source
 * and names the region to draw; unusable input gives a null result.
 */
#include "engine/ui/picture.h"

#include "engine/render/texture.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

std::shared_ptr<UiPicture> PictureFromTexture(const std::shared_ptr<Texture>& aTexture) {
  if (!aTexture || aTexture->width() <= 0 || aTexture->height() <= 0) return nullptr;
  auto picture = std::make_shared<UiPicture>();
  picture->texture = aTexture->sdlTexture();
  picture->width = aTexture->width();
  picture->height = aTexture->height();
  picture->source = {0, 0, static_cast<float>(aTexture->width()), static_cast<float>(aTexture->height())};
  picture->keepAlive = aTexture;
  if (!picture->texture) return nullptr;
  return picture;
}

std::shared_ptr<UiPicture> PictureFromSprite(const std::shared_ptr<Sprite>& aSprite) {
  if (!aSprite) return nullptr;
  auto picture = PictureFromTexture(aSprite->texture);
  if (!picture) return nullptr;
  // Only the region is narrowed; width and height remain those of the whole texture.
  picture->source = aSprite->rect;
  picture->keepAlive = aSprite;
  return picture;
}

}  // namespace engine::ui
