/*
 * Keeps off-screen SDL targets whose device texture is made on demand, fills them, and copies
 * their pixels back to memory. Clear and ReadPixels get the texture from sdlTexture, bind it, do
 * their work, then put the previous target and scale back. SavePng and ToTexture build on the
 * full-size ReadPixels. A set of raw pointers to live objects lets their device textures be
 * dropped together while the objects survive.
 */
#include "engine/render/render_texture.h"

#include <SDL.h>

#include <set>

#include "engine/display.h"
#include "engine/log.h"
#include "engine/render/render_internal.h"
#include "engine/render/texture.h"

namespace engine {
namespace {
std::set<RenderTexture*>& LiveTargets() {
  static std::set<RenderTexture*> live;
  return live;
}
RenderTexture*& Active() {
  static RenderTexture* active = nullptr;
  return active;
}
}  // namespace

std::shared_ptr<RenderTexture> RenderTexture::Create(int aWidth, int aHeight, const std::string& aName) {
  if (aWidth <= 0 || aHeight <= 0) {
    Log::Error("RenderTexture: invalid size " + std::to_string(aWidth) + "x" + std::to_string(aHeight) + ".");
    return nullptr;
  }
  // The constructor is private, which rules out std::make_shared. The set gets a non-owning
  // pointer, which the destructor takes out again.
  std::shared_ptr<RenderTexture> target(new RenderTexture());
  target->name = aName;
  target->targetWidth = aWidth;
  target->targetHeight = aHeight;
  LiveTargets().insert(target.get());
  return target;
}

RenderTexture::~RenderTexture() {
  LiveTargets().erase(this);
  if (Active() == this) Active() = nullptr;
  if (device) SDL_DestroyTexture(device);
}

SDL_Texture* RenderTexture::sdlTexture() const {
  SDL_Renderer* r = Display::renderer();
  if (!r) return nullptr;
  // A failed creation leaves device null, so the next call tries again.
  if (!device) {
    device = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, targetWidth, targetHeight);
    if (!device) {
      Log::Error("RenderTexture: cannot make " + name + ": " + SDL_GetError());
      return nullptr;
    }
    SDL_SetTextureBlendMode(device, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(device, SDL_ScaleModeLinear);
  }
  return device;
}

bool RenderTexture::ReadPixels(std::vector<uint8_t>& aRgba) const {
  return ReadPixels(aRgba, 0, 0, targetWidth, targetHeight);
}

bool RenderTexture::ReadPixels(std::vector<uint8_t>& aRgba, int aX, int aY, int aWidth, int aHeight) const {
  SDL_Renderer* r = Display::renderer();
  SDL_Texture* target = sdlTexture();
  if (!r || !target) {
    Log::Error("RenderTexture.ReadPixels: no renderer for " + name + ".");
    return false;
  }
  // The region may touch the far edges: at width 100, a region at x 60 may be 40 wide, while 41
  // reaches 101 and is refused. aRgba is still untouched here.
  if (aX < 0 || aY < 0 || aWidth <= 0 || aHeight <= 0 || aX + aWidth > targetWidth || aY + aHeight > targetHeight) {
    Log::Error("RenderTexture.ReadPixels: region outside " + name + ".");
    return false;
  }
  SDL_Texture* previous = SDL_GetRenderTarget(r);
  float sx = 1, sy = 1;
  SDL_RenderGetScale(r, &sx, &sy);
  SDL_SetRenderTarget(r, target);
  // Rows are packed without padding: a 64x32 region takes 64 * 4 = 256 bytes a row and 8192 in
  // all.
  aRgba.resize(static_cast<size_t>(aWidth) * aHeight * 4);
  SDL_Rect region{aX, aY, aWidth, aHeight};
  // SDL reads rows top-down from the target's top-left, which is the order PNG stores them in.
  int rc = SDL_RenderReadPixels(r, &region, SDL_PIXELFORMAT_RGBA32, aRgba.data(), aWidth * 4);
  SDL_SetRenderTarget(r, previous);
  SDL_RenderSetScale(r, sx, sy);
  if (rc != 0) {
    Log::Error(std::string("RenderTexture.ReadPixels: ") + SDL_GetError());
    return false;
  }
  return true;
}

bool RenderTexture::SavePng(const std::string& aPath) const {
  std::vector<uint8_t> rgba;
  if (!ReadPixels(rgba)) return false;
  return WritePng(aPath, rgba.data(), targetWidth, targetHeight);
}

std::shared_ptr<Texture> RenderTexture::ToTexture() const {
  std::vector<uint8_t> rgba;
  if (!ReadPixels(rgba)) return nullptr;
  return Texture::FromPixels(std::move(rgba), targetWidth, targetHeight, name);
}

void RenderTexture::Clear(Color aColor) {
  SDL_Renderer* r = Display::renderer();
  SDL_Texture* target = sdlTexture();
  if (!r || !target) return;
  SDL_Texture* previous = SDL_GetRenderTarget(r);
  float sx = 1, sy = 1;
  SDL_RenderGetScale(r, &sx, &sy);
  SDL_SetRenderTarget(r, target);
  // With blending, a translucent colour would mix with the old pixels and alpha 0 would change
  // nothing; without it, colour and alpha replace them.
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  SDL_Color c = render_internal::ToSdl(aColor);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  SDL_RenderFillRect(r, nullptr);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_SetRenderTarget(r, previous);
  SDL_RenderSetScale(r, sx, sy);
}

void RenderTexture::Release() {
  if (device) SDL_DestroyTexture(device);
  device = nullptr;
  if (Active() == this) Active() = nullptr;
}

RenderTexture* RenderTexture::active() { return Active(); }
void RenderTexture::SetActive(RenderTexture* aTexture) { Active() = aTexture; }

// The objects stay registered with their size and name, so the next sdlTexture call makes a new
// texture, without the old pixels. Unlike Release, this leaves the active target set.
void RenderTexture::ReleaseAllDeviceTextures() {
  for (RenderTexture* t : LiveTargets()) {
    if (t->device) SDL_DestroyTexture(t->device);
    t->device = nullptr;
  }
}

}  // namespace engine
