#include "engine/render/sprite_renderer.h"

#include <cmath>

#include "engine/render/camera.h"
#include "engine/render/render_internal.h"

namespace engine {

namespace render_internal {
void DrawQuad(SDL_Renderer* aRenderer, SDL_Texture* aTexture, const Vector3 (&aCorners)[4], float aU0, float aV0, float aU1,
              float aV1, SDL_Color aColor, bool aOpaque, const void* aKeepOwner, uint64_t aSourceSerial) {
  // Corners run bottom-left, bottom-right, top-right, top-left; v grows downwards in the texture.
  Vector2 w = (aCorners[1] - aCorners[0]).xy();
  Vector2 h = (aCorners[3] - aCorners[0]).xy();
  float wl = w.Magnitude(), hl = h.Magnitude();
  if (wl < 1e-4f || hl < 1e-4f) return;
  int texW = 0, texH = 0;
  SDL_QueryTexture(aTexture, nullptr, nullptr, &texW, &texH);
  // A turned, scaled or mirrored rectangle goes through RenderCopyEx. SDL's software renderer draws
  // RenderGeometry with point sampling (jagged edges, no smoothing) and not faster than CopyEx, which
  // turns with smoothing.
  if (std::fabs(Vector2::Dot(w, h)) <= 1e-3f * wl * hl && texW > 0 && texH > 0) {
    float cross = w.x * h.y - w.y * h.x;
    bool mirrored = cross > 0;
    Vector2 d = mirrored ? w * (-1.0f / wl) : w * (1.0f / wl);
    double angle = std::atan2(d.y, d.x) * kRad2Deg;
    Vector2 centre = ((aCorners[0] + aCorners[2]) * 0.5f).xy();
    // The renderer sizes in whole pixels, truncating. Art is mostly drawn at a whole number of pixels,
    // which the float transform gives a hair above or below from frame to frame (54.00001, 53.99995):
    // truncated as it is, such a sprite would flip between two sizes (and remake its kept picture).
    constexpr float kWholePixelSlack = 1.0f / 256;
    float drawnW = std::ceil(wl) - wl < kWholePixelSlack ? std::ceil(wl) : wl;
    float drawnH = std::ceil(hl) - hl < kWholePixelSlack ? std::ceil(hl) : hl;
    SDL_FRect dst{centre.x - drawnW * 0.5f, centre.y - drawnH * 0.5f, drawnW, drawnH};
    SDL_Rect src{static_cast<int>(std::lround(aU0 * texW)), static_cast<int>(std::lround(aV0 * texH)),
                 static_cast<int>(std::lround((aU1 - aU0) * texW)), static_cast<int>(std::lround((aV1 - aV0) * texH))};
    // On the software renderer a sprite that keeps its size is drawn from its picture scaled and
    // tinted once: no scaling pass (and its temporary surfaces) and no colour modulation per draw, the
    // same pixels.
    SDL_Texture* drawn = aTexture;
    const SDL_Rect* from = &src;
    SDL_Color tint = aColor;
    if (SDL_Texture* sized = SizedPicture(aKeepOwner, aSourceSerial, aRenderer, aTexture, src, dst, aColor)) {
      drawn = sized;
      from = nullptr;
      tint = {255, 255, 255, aColor.a};
    }
    SDL_SetTextureColorMod(drawn, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(drawn, aColor.a);
    if (angle == 0 && !mirrored) {
      // Blending an opaque picture gives the picture itself; a copy skips the blend's per-pixel work
      // (the software renderer's blended stretch is its slowest path, llvmpipe is bound by fill).
      bool copy = aOpaque && aColor.a == 255;
      if (copy) SDL_SetTextureBlendMode(drawn, SDL_BLENDMODE_NONE);
      SDL_RenderCopyF(aRenderer, drawn, from, &dst);
      if (copy) SDL_SetTextureBlendMode(drawn, SDL_BLENDMODE_BLEND);
    } else {
      SDL_RenderCopyExF(aRenderer, drawn, from, &dst, angle, nullptr, mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    }
    SDL_SetTextureColorMod(drawn, 255, 255, 255);
    SDL_SetTextureAlphaMod(drawn, 255);
    return;
  }
  SDL_Vertex v[4];
  const float us[4] = {aU0, aU1, aU1, aU0};
  const float vs[4] = {aV1, aV1, aV0, aV0};
  for (int i = 0; i < 4; ++i) {
    v[i].position = {aCorners[i].x, aCorners[i].y};
    v[i].color = aColor;
    v[i].tex_coord = {us[i], vs[i]};
  }
  static const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(aRenderer, aTexture, v, 4, indices, 6);
}
}  // namespace render_internal

SpriteRenderer::~SpriteRenderer() { render_internal::ForgetSizedPicture(this); }

bool SpriteRenderer::WorldCorners(Vector3 (&aCorners)[4]) const {
  if (!sprite) return false;
  Rect local = sprite->LocalBounds();
  float x0 = local.x, x1 = local.XMax(), y0 = local.y, y1 = local.YMax();
  if (flipX) {
    x0 = -x0;
    x1 = -x1;
  }
  if (flipY) {
    y0 = -y0;
    y1 = -y1;
  }
  const Transform& t = transform();
  aCorners[0] = t.TransformPoint({x0, y0, 0});
  aCorners[1] = t.TransformPoint({x1, y0, 0});
  aCorners[2] = t.TransformPoint({x1, y1, 0});
  aCorners[3] = t.TransformPoint({x0, y1, 0});
  return true;
}

Bounds SpriteRenderer::bounds() const {
  Vector3 corners[4];
  if (!WorldCorners(corners)) return Bounds(transform().position(), {});
  Bounds b(corners[0], {});
  for (int i = 1; i < 4; ++i) b.Encapsulate(corners[i]);
  return b;
}

bool SpriteRenderer::CoversTargetOpaquely(const DrawContext& aContext) const {
  if (!HasSomethingToDraw() || render_internal::ToSdl(color).a != 255 || !sprite->texture->IsOpaque()) return false;
  Vector3 corners[4];
  if (!WorldCorners(corners)) return false;
  for (auto& c : corners) c = aContext.WorldToPixel(c);
  // Upright: bottom and top edges level, sides plumb (mirrored or not).
  constexpr float kLevel = 1e-3f;
  if (std::fabs(corners[0].y - corners[1].y) > kLevel || std::fabs(corners[2].y - corners[3].y) > kLevel ||
      std::fabs(corners[0].x - corners[3].x) > kLevel || std::fabs(corners[1].x - corners[2].x) > kLevel)
    return false;
  float x0 = std::min(corners[0].x, corners[1].x), x1 = std::max(corners[0].x, corners[1].x);
  float y0 = std::min(corners[0].y, corners[3].y), y1 = std::max(corners[0].y, corners[3].y);
  return x0 <= 0 && y0 <= 0 && x1 >= static_cast<float>(aContext.targetWidth) && y1 >= static_cast<float>(aContext.targetHeight);
}

void SpriteRenderer::Draw(const DrawContext& aContext) {
  Vector3 corners[4];
  if (!WorldCorners(corners)) return;
  Texture& texture = *sprite->texture;
  SDL_Texture* device = texture.sdlTexture();
  if (!device || texture.width() <= 0 || texture.height() <= 0) return;
  for (auto& c : corners) c = aContext.WorldToPixel(c);
  float w = static_cast<float>(texture.width()), h = static_cast<float>(texture.height());
  const Rect& r = sprite->rect;
  render_internal::DrawQuad(aContext.renderer, device, corners, r.x / w, r.y / h, r.XMax() / w, r.YMax() / h,
                            render_internal::ToSdl(color), texture.IsOpaque(), this, texture.uploadSerial());
}

}  // namespace engine
