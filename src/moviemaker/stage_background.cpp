/*
 * Widens a background to the camera's view by measuring all its sprites together and multiplying
 * its scale.
 */
#include "moviemaker/stage_background.h"

#include <optional>

#include "engine/object.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"

void FitBackgroundToView(engine::GameObject* aBackground, const engine::Camera* aCamera) {
  if (!aBackground || !aCamera || !aCamera->orthographic) return;
  std::optional<engine::Bounds> art;
  for (auto* sprite : aBackground->GetComponentsInChildren<engine::SpriteRenderer>(true)) {
    if (!art) art = sprite->bounds();
    else art->Encapsulate(sprite->bounds());
  }
  const float viewWidth = 2 * aCamera->orthographicSize * aCamera->Aspect();
  if (!art || art->size().x <= 0 || art->size().x >= viewWidth) return;
  // With a half height of 3.6 and a 20:9 screen the view is 16 wide, so art 12.8 wide grows by
  // 1.25.
  aBackground->transform.localScale = aBackground->transform.localScale * (viewWidth / art->size().x);
}
