// Pictures for UI images from the rendering module's textures and sprites.
#pragma once

#include <memory>

namespace engine {
class Texture;
class Sprite;
}  // namespace engine

namespace engine::ui {

struct UiPicture;

// The whole texture as a picture (the picture keeps the texture alive); none for none.
std::shared_ptr<UiPicture> PictureFromTexture(const std::shared_ptr<Texture>& aTexture);
// The sprite's region of its texture; none for none.
std::shared_ptr<UiPicture> PictureFromSprite(const std::shared_ptr<Sprite>& aSprite);

}  // namespace engine::ui
