// Sprite pictures kept at their drawn size for the software renderer.
//
// SDL's software renderer draws a picture at another size than its own by scaling it into a new
// surface on every draw, and a turned or mirrored one by scaling it into a new surface, turning that
// into another new surface and blending the result. Sprites are mostly drawn smaller than their
// pictures (made for larger screens) and keep their size from frame to frame while their turn changes
// (idle animations sway them by a fraction of a degree a frame), so the scaled picture is what can be
// kept: a sprite's picture is scaled once, by the renderer's own scaler, into a texture of its drawn
// size, and later frames blend that texture one to one or turn it without the scaling step. The
// renderer makes the same pixels as it would scaling each draw.
//
// A sprite's colour tint is kept in its picture too. The software renderer's blend with a colour
// modulation is its slowest path (four to seven times a plain blend, worst onto an RGBA32 surface,
// for which SDL has no specialised blitter), and a tint is what the sprite keeps from frame to frame.
// The renderer's modulation multiplies each picked pixel's colour by the tint, before or after
// scaling and turning alike (both only pick pixels), so tinting the picture once gives the same
// pixels. A tinted sprite gets a picture even at its own size, and so does one drawn from part of a
// texture (the renderer would crop it into a new surface before every turn). Only a fade (the alpha
// modulation) is left to each draw.
//
// Pictures are made in the layout of the surface they are drawn onto: a blend between two layouts
// goes through SDL's generic per-channel blitter.
//
// A sprite keeps one picture, made only when it shows the same size twice running (so a sprite that
// changes size every frame costs what it did). Pictures not drawn for a while are dropped, and all of
// them stay within a memory budget.
#include <SDL.h>

#include <cstring>
#include <unordered_map>

#include "engine/render/render_internal.h"
#include "engine/time.h"

namespace engine {
namespace render_internal {
namespace {

constexpr size_t kBudgetBytes = 64u << 20;
constexpr int kIdleFramesBeforeDrop = 120;

struct FrameKey {
  SDL_Texture* source = nullptr;
  uint64_t sourceSerial = 0;
  SDL_Rect sourceRect{};
  int width = 0, height = 0;
  SDL_ScaleMode scaleMode = SDL_ScaleModeNearest;
  uint8_t tintR = 255, tintG = 255, tintB = 255;
  uint32_t format = SDL_PIXELFORMAT_ARGB8888;
  bool operator==(const FrameKey& o) const {
    return source == o.source && sourceSerial == o.sourceSerial && sourceRect.x == o.sourceRect.x &&
           sourceRect.y == o.sourceRect.y && sourceRect.w == o.sourceRect.w && sourceRect.h == o.sourceRect.h &&
           width == o.width && height == o.height && scaleMode == o.scaleMode && tintR == o.tintR &&
           tintG == o.tintG && tintB == o.tintB && format == o.format;
  }
};

struct SizedFrame {
  FrameKey seen;  // how the owner drew last
  bool seenValid = false;
  FrameKey made;  // what the picture holds
  SDL_Texture* picture = nullptr;
  int lastFrame = 0;
};

struct Store {
  SDL_Renderer* renderer = nullptr;
  bool software = false;
  uint32_t screenFormat = SDL_PIXELFORMAT_RGBA32;
  std::unordered_map<const void*, SizedFrame> frames;
  size_t bytes = 0;
  size_t made = 0;
  int lastSweep = 0;
};

Store& S() {
  static Store store;
  return store;
}

size_t BytesOf(const FrameKey& aKey) { return static_cast<size_t>(aKey.width) * aKey.height * 4; }

void DropPicture(SizedFrame& aFrame) {
  if (!aFrame.picture) return;
  SDL_DestroyTexture(aFrame.picture);
  S().bytes -= BytesOf(aFrame.made);
  aFrame.picture = nullptr;
}

bool UsesSoftwareRenderer(SDL_Renderer* aRenderer) {
  auto& s = S();
  if (s.renderer != aRenderer) {
    // Pictures belong to the renderer they were made on (all released before it goes away).
    for (auto& [owner, frame] : s.frames) DropPicture(frame);
    s.frames.clear();
    s.renderer = aRenderer;
    SDL_RendererInfo info;
    s.software = SDL_GetRendererInfo(aRenderer, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
    // The screen's layout: the window's, or (a renderer without a window) the off-screen display
    // surface's, which is RGBA32.
    SDL_Window* window = SDL_RenderGetWindow(aRenderer);
    s.screenFormat = window ? SDL_GetWindowPixelFormat(window) : SDL_PIXELFORMAT_RGBA32;
  }
  return s.software;
}

// The layout of what the renderer draws onto now: a target texture's or the screen's.
uint32_t TargetFormat(SDL_Renderer* aRenderer) {
  uint32_t format = S().screenFormat;
  if (SDL_Texture* target = SDL_GetRenderTarget(aRenderer)) SDL_QueryTexture(target, &format, nullptr, nullptr, nullptr);
  // The picture needs alpha: the same layout with it, or the renderer's own scaling format.
  switch (format) {
    case SDL_PIXELFORMAT_ABGR8888:
    case SDL_PIXELFORMAT_XBGR8888:
      return SDL_PIXELFORMAT_ABGR8888;
    case SDL_PIXELFORMAT_RGBA8888:
    case SDL_PIXELFORMAT_RGBX8888:
      return SDL_PIXELFORMAT_RGBA8888;
    case SDL_PIXELFORMAT_BGRA8888:
    case SDL_PIXELFORMAT_BGRX8888:
      return SDL_PIXELFORMAT_BGRA8888;
    default:
      return SDL_PIXELFORMAT_ARGB8888;
  }
}

void Sweep(int aNow) {
  auto& s = S();
  if (aNow - s.lastSweep < kIdleFramesBeforeDrop / 2 && aNow >= s.lastSweep) return;
  s.lastSweep = aNow;
  for (auto it = s.frames.begin(); it != s.frames.end();) {
    if (aNow - it->second.lastFrame > kIdleFramesBeforeDrop || aNow < it->second.lastFrame) {
      DropPicture(it->second);
      it = s.frames.erase(it);
    } else {
      ++it;
    }
  }
}

// Scales the source rectangle into aFrame's texture; false when it cannot (budget, no target).
bool MakePicture(SDL_Renderer* aRenderer, SizedFrame& aFrame, const FrameKey& aKey) {
  auto& s = S();
  if (!aFrame.picture || aFrame.made.width != aKey.width || aFrame.made.height != aKey.height ||
      aFrame.made.format != aKey.format) {
    DropPicture(aFrame);
    if (s.bytes + BytesOf(aKey) > kBudgetBytes) return false;
    aFrame.picture = SDL_CreateTexture(aRenderer, aKey.format, SDL_TEXTUREACCESS_TARGET, aKey.width, aKey.height);
    if (!aFrame.picture) return false;
    aFrame.made = aKey;
    s.bytes += BytesOf(aKey);
    SDL_SetTextureBlendMode(aFrame.picture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(aFrame.picture, aKey.scaleMode);
  }
  // The renderer's state around the detour: target, viewport, clip and scale.
  SDL_Texture* previous = SDL_GetRenderTarget(aRenderer);
  SDL_Rect viewport, clip;
  SDL_RenderGetViewport(aRenderer, &viewport);
  bool clipped = SDL_RenderIsClipEnabled(aRenderer);
  SDL_RenderGetClipRect(aRenderer, &clip);
  float scaleX = 1, scaleY = 1;
  SDL_RenderGetScale(aRenderer, &scaleX, &scaleY);

  bool ok = SDL_SetRenderTarget(aRenderer, aFrame.picture) == 0;
  if (ok) {
    SDL_RenderSetScale(aRenderer, 1, 1);
    // Without blending the scaled (and tinted) pixels land as they are, alpha included, as in the
    // renderer's own scaling step; every pixel of the picture is written.
    SDL_SetTextureBlendMode(aKey.source, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(aKey.source, aKey.tintR, aKey.tintG, aKey.tintB);
    SDL_SetTextureAlphaMod(aKey.source, 255);
    ok = SDL_RenderCopy(aRenderer, aKey.source, &aKey.sourceRect, nullptr) == 0;
    SDL_SetTextureBlendMode(aKey.source, SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(aKey.source, 255, 255, 255);
  }
  SDL_SetRenderTarget(aRenderer, previous);
  SDL_RenderSetViewport(aRenderer, &viewport);
  SDL_RenderSetClipRect(aRenderer, clipped ? &clip : nullptr);
  SDL_RenderSetScale(aRenderer, scaleX, scaleY);
  if (!ok) {
    DropPicture(aFrame);
    return false;
  }
  aFrame.made = aKey;
  s.made++;
  return true;
}

}  // namespace

SDL_Texture* SizedPicture(const void* aOwner, uint64_t aSourceSerial, SDL_Renderer* aRenderer, SDL_Texture* aTexture,
                          const SDL_Rect& aSource, const SDL_FRect& aDest, SDL_Color aTint) {
  if (!aOwner || !aTexture || !UsesSoftwareRenderer(aRenderer)) return nullptr;
  float scaleX = 1, scaleY = 1;
  SDL_RenderGetScale(aRenderer, &scaleX, &scaleY);
  if (scaleX != 1 || scaleY != 1) return nullptr;
  FrameKey key;
  // The software renderer sizes in whole pixels, truncating.
  key.width = static_cast<int>(aDest.w);
  key.height = static_cast<int>(aDest.h);
  if (key.width <= 1 || key.height <= 1) return nullptr;  // too small to be worth a picture
  bool tinted = aTint.r != 255 || aTint.g != 255 || aTint.b != 255;
  int textureW = 0, textureH = 0;
  SDL_QueryTexture(aTexture, nullptr, nullptr, &textureW, &textureH);
  bool whole = aSource.x == 0 && aSource.y == 0 && aSource.w == textureW && aSource.h == textureH;
  // Already as drawn: its own size, untinted and whole.
  if (key.width == aSource.w && key.height == aSource.h && !tinted && whole) return nullptr;
  int now = Time::FrameCount();
  Sweep(now);
  key.source = aTexture;
  key.sourceSerial = aSourceSerial;
  key.sourceRect = aSource;
  SDL_GetTextureScaleMode(aTexture, &key.scaleMode);
  key.tintR = aTint.r;
  key.tintG = aTint.g;
  key.tintB = aTint.b;
  key.format = TargetFormat(aRenderer);

  SizedFrame& frame = S().frames[aOwner];
  frame.lastFrame = now;
  if (frame.picture && frame.made == key) return frame.picture;
  // Made only for a size seen twice running; until then the renderer scales it directly.
  bool steady = frame.seenValid && frame.seen == key;
  frame.seen = key;
  frame.seenValid = true;
  if (!steady || !MakePicture(aRenderer, frame, key)) return nullptr;
  return frame.picture;
}

void ForgetSizedPicture(const void* aOwner) {
  auto& s = S();
  auto it = s.frames.find(aOwner);
  if (it == s.frames.end()) return;
  DropPicture(it->second);
  s.frames.erase(it);
}

void ReleaseSizedPictures() {
  auto& s = S();
  for (auto& [owner, frame] : s.frames) DropPicture(frame);
  s.frames.clear();
  s.renderer = nullptr;
}

size_t SizedPictureBytes() { return S().bytes; }
size_t SizedPicturesMade() { return S().made; }

}  // namespace render_internal
}  // namespace engine
