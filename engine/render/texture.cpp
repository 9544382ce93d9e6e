/*
 * Keeps RGBA pixels in memory, turns them into SDL textures on demand and writes them out as PNG
 * bytes. Each way of making a Texture ends in FromPixels, which checks the buffer against the size
 * and enters the object in a set of live textures. sdlTexture makes the device copy when there is
 * none and uploads when the pixels are marked dirty, as SetPixels and ReleaseAllDeviceTextures
 * leave them. That release has to run while the renderer still exists, because SDL frees a
 * renderer's textures along with it and the device pointers would dangle.
 */
#include "engine/render/texture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <set>

#include "engine/display.h"
#include "engine/files.h"
#include "engine/log.h"

namespace engine {
namespace {

// SDL's software renderer turns bilinear-filtered textures about four times slower than nearest ones
// (45 ms against 11 ms for 200 turning sprites), so it draws every texture with nearest sampling;
// the accelerated renderer of a window filters as asked.
SDL_ScaleMode ScaleModeFor(SDL_Renderer* aRenderer, FilterMode aMode) {
  SDL_RendererInfo info;
  // If the renderer cannot be queried, the requested bilinear filter stands.
  if (aMode == FilterMode::Point || (SDL_GetRendererInfo(aRenderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)))
    return SDL_ScaleModeNearest;
  return SDL_ScaleModeLinear;
}

// Bilinear filtering mixes the colour of fully transparent pixels into the edge of a picture; most
// images store those as black, which draws a dark fringe. The copy sent to the renderer gives each
// transparent pixel next to a visible one the mean colour of its visible neighbours.
std::vector<uint8_t> BleedEdges(const std::vector<uint8_t>& aRgba, int aWidth, int aHeight) {
  // Neighbours are read from the input and results go to the copy, so a filled pixel never feeds
  // the next one and the colour spreads by one pixel only. Alpha stays 0.
  std::vector<uint8_t> out = aRgba;
  for (int y = 0; y < aHeight; ++y)
    for (int x = 0; x < aWidth; ++x) {
      size_t i = (static_cast<size_t>(y) * aWidth + x) * 4;
      if (aRgba[i + 3] != 0) continue;
      int r = 0, g = 0, b = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= aWidth || ny >= aHeight) continue;
          size_t j = (static_cast<size_t>(ny) * aWidth + nx) * 4;
          if (aRgba[j + 3] == 0) continue;
          r += aRgba[j];
          g += aRgba[j + 1];
          b += aRgba[j + 2];
          n++;
        }
      if (n == 0) continue;
      // Integer mean: two visible neighbours with red 200 and 101 give 301 / 2 = 150.
      out[i] = static_cast<uint8_t>(r / n);
      out[i + 1] = static_cast<uint8_t>(g / n);
      out[i + 2] = static_cast<uint8_t>(b / n);
    }
  return out;
}

// Holds plain pointers without owning them; the Texture destructor takes its own entry out.
std::set<Texture*>& LiveTextures() {
  static std::set<Texture*> live;
  return live;
}

// SDL_image writes PNGs only through an SDL_RWops, so this one appends to a byte vector.
struct VectorStream {
  std::vector<uint8_t>* out;
  size_t position = 0;
};
size_t StreamWrite(SDL_RWops* aContext, const void* aData, size_t aSize, size_t aCount) {
  auto* s = static_cast<VectorStream*>(aContext->hidden.unknown.data1);
  size_t bytes = aSize * aCount;
  // Grows only when the write passes the end. With 10 bytes stored, 3 bytes written at position 4
  // overwrite in place, while 3 written at position 9 grow the vector to 12.
  if (s->position + bytes > s->out->size()) s->out->resize(s->position + bytes);
  std::memcpy(s->out->data() + s->position, aData, bytes);
  s->position += bytes;
  return aCount;
}
Sint64 StreamSeek(SDL_RWops* aContext, Sint64 aOffset, int aWhence) {
  auto* s = static_cast<VectorStream*>(aContext->hidden.unknown.data1);
  Sint64 base = aWhence == RW_SEEK_SET ? 0 : aWhence == RW_SEEK_CUR ? static_cast<Sint64>(s->position)
                                                                     : static_cast<Sint64>(s->out->size());
  Sint64 target = base + aOffset;
  if (target < 0) return -1;
  // A position past the end is accepted; the next write fills the gap with zeros through resize.
  s->position = static_cast<size_t>(target);
  return target;
}
Sint64 StreamSize(SDL_RWops* aContext) {
  return static_cast<Sint64>(static_cast<VectorStream*>(aContext->hidden.unknown.data1)->out->size());
}
size_t StreamRead(SDL_RWops*, void*, size_t, size_t) { return 0; }
// Frees the SDL_RWops alone: the VectorStream is a local of EncodePng and the bytes belong to its
// caller.
int StreamClose(SDL_RWops* aContext) {
  SDL_FreeRW(aContext);
  return 0;
}

}  // namespace

// aPng holds data only when this returns true; it is emptied at the start and again after a failed
// save.
bool EncodePng(const uint8_t* aRgba, int aWidth, int aHeight, std::vector<uint8_t>& aPng) {
  aPng.clear();
  if (!aRgba || aWidth <= 0 || aHeight <= 0) return false;
  // The surface borrows the caller's pixels, so they must outlive it and SDL_FreeSurface leaves
  // them alone. RGBA32 names the order of the bytes in memory, so it fits on either endianness.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(aRgba), aWidth, aHeight, 32,
                                                            aWidth * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return false;
  VectorStream stream{&aPng};
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    SDL_FreeSurface(surface);
    return false;
  }
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &stream;
  rw->write = StreamWrite;
  rw->seek = StreamSeek;
  rw->size = StreamSize;
  rw->read = StreamRead;
  rw->close = StreamClose;
  // The final 1 makes SDL_image close the stream, which ends in StreamClose, so rw must not be
  // freed here.
  int rc = IMG_SavePNG_RW(surface, rw, 1);
  SDL_FreeSurface(surface);
  if (rc != 0) aPng.clear();
  return rc == 0 && !aPng.empty();
}

std::shared_ptr<Texture> Texture::FromPixels(std::vector<uint8_t> aRgba, int aWidth, int aHeight, const std::string& aName) {
  // The cast comes before the multiplication so that the product is not computed in int: 30000 by
  // 30000 pixels need 3.6 billion bytes, more than an int holds.
  if (aWidth <= 0 || aHeight <= 0 || aRgba.size() != static_cast<size_t>(aWidth) * aHeight * 4) {
    Log::Error("Texture: pixels of " + aName + " do not match the size " + std::to_string(aWidth) + "x" +
               std::to_string(aHeight) + ".");
    return nullptr;
  }
  // The constructor is private, which std::make_shared cannot reach.
  std::shared_ptr<Texture> texture(new Texture());
  texture->name = aName;
  texture->rgba = std::move(aRgba);
  texture->textureWidth = aWidth;
  texture->textureHeight = aHeight;
  LiveTextures().insert(texture.get());
  return texture;
}

std::shared_ptr<Texture> Texture::FromImageBytes(const uint8_t* aData, size_t aSize, const std::string& aName,
                                                 const ImageLimits& aLimits) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  std::string why;
  if (!DecodePng(aData, aSize, rgba, w, h, aLimits, &why)) {
    Log::Error("Texture: cannot decode the image " + aName + ": " + why + ".");
    return nullptr;
  }
  return FromPixels(std::move(rgba), w, h, aName);
}

std::shared_ptr<Texture> Texture::LoadImageFile(const std::string& aPath, const ImageLimits& aLimits) {
  // Checked before reading, so that an oversized file is never brought into memory.
  if (Files::FileSize(aPath) > static_cast<int64_t>(aLimits.maxFileBytes)) {
    Log::Error("Texture: the image " + aPath + " is larger than " + std::to_string(aLimits.maxFileBytes) + " bytes.");
    return nullptr;
  }
  auto bytes = Files::ReadBytes(aPath);
  if (!bytes) {
    Log::Error("Texture: cannot read the image " + aPath + ".");
    return nullptr;
  }
  return FromImageBytes(bytes->data(), bytes->size(), aPath, aLimits);
}

std::shared_ptr<Texture> Texture::Solid(int aWidth, int aHeight, Color aColor, const std::string& aName) {
  // Negative sizes count as 0 here, which gives an empty buffer; FromPixels then refuses the size
  // with an error line.
  std::vector<uint8_t> rgba(static_cast<size_t>(std::max(aWidth, 0)) * std::max(aHeight, 0) * 4);
  uint8_t px[4] = {Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b), Color::ToByte(aColor.a)};
  for (size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], px, 4);
  return FromPixels(std::move(rgba), aWidth, aHeight, aName);
}

Texture::~Texture() {
  // Without this, ReleaseAllDeviceTextures would follow a pointer to a destroyed object.
  LiveTextures().erase(this);
  if (device) SDL_DestroyTexture(device);
}

Color Texture::GetPixel(int aX, int aY) const {
  if (aX < 0 || aY < 0 || aX >= textureWidth || aY >= textureHeight) return Color::Clear();
  const uint8_t* p = &rgba[(static_cast<size_t>(aY) * textureWidth + aX) * 4];
  return Color::FromBytes(p[0], p[1], p[2], p[3]);
}

void Texture::SetPixels(std::vector<uint8_t> aRgba, int aWidth, int aHeight) {
  // A refused call leaves the old pixels, size and device texture as they were.
  if (aWidth <= 0 || aHeight <= 0 || aRgba.size() != static_cast<size_t>(aWidth) * aHeight * 4) {
    Log::Error("Texture.SetPixels: pixels of " + name + " do not match the size.");
    return;
  }
  // An SDL texture cannot change its size, so a new size drops it; with the same size it is kept
  // and only gets new pixels.
  if (aWidth != textureWidth || aHeight != textureHeight) {
    if (device) SDL_DestroyTexture(device);
    device = nullptr;
  }
  rgba = std::move(aRgba);
  textureWidth = aWidth;
  textureHeight = aHeight;
  dirty = true;
  opaqueState = -1;
}

bool Texture::IsOpaque() const {
  // Scans the alpha bytes once (index 3, then every fourth) and stops at the first below 255;
  // SetPixels sets the state back to -1 to force a new scan.
  if (opaqueState < 0) {
    opaqueState = textureWidth > 0 && textureHeight > 0 ? 1 : 0;
    for (size_t i = 3; opaqueState == 1 && i < rgba.size(); i += 4)
      if (rgba[i] != 255) opaqueState = 0;
  }
  return opaqueState == 1;
}

void Texture::SetFilterMode(FilterMode aMode) {
  if (filter == aMode) return;
  filter = aMode;
  // Without a device texture there is nothing to change yet: sdlTexture applies the stored filter
  // when it makes one.
  if (device && Display::renderer()) SDL_SetTextureScaleMode(device, ScaleModeFor(Display::renderer(), filter));
}

SDL_Texture* Texture::sdlTexture() {
  SDL_Renderer* renderer = Display::renderer();
  if (!renderer) return nullptr;
  if (!device) {
    device = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, textureWidth, textureHeight);
    if (!device) {
      Log::Error("Texture: cannot make " + name + " on the renderer: " + SDL_GetError());
      return nullptr;
    }
    SDL_SetTextureBlendMode(device, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(device, ScaleModeFor(renderer, filter));
    // A new SDL texture has undefined content, so it must go through the upload below.
    dirty = true;
  }
  if (dirty) {
    // Only the uploaded copy gets the bled edges; pixels() and GetPixel still give the original
    // colours.
    std::vector<uint8_t> upload = BleedEdges(rgba, textureWidth, textureHeight);
    SDL_UpdateTexture(device, nullptr, upload.data(), textureWidth * 4);
    static uint64_t uploads = 0;
    // The counter is shared by all textures and starts at 1, so no two uploads have the same
    // serial and 0 means never uploaded.
    serial = ++uploads;
    dirty = false;
  }
  return device;
}

void Texture::ReleaseAllDeviceTextures() {
  // The Texture objects and their pixels stay, so the next sdlTexture call rebuilds each one on
  // the renderer current by then.
  for (Texture* t : LiveTextures()) {
    if (t->device) SDL_DestroyTexture(t->device);
    t->device = nullptr;
    t->dirty = true;
  }
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> aTexture, Rect aRect, Vector2 aPivot, float aPixelsPerUnit,
                                       const std::string& aName) {
  auto sprite = std::make_shared<Sprite>();
  // The name has to be read before the next line moves aTexture away.
  sprite->name = aName.empty() && aTexture ? aTexture->name : aName;
  sprite->texture = std::move(aTexture);
  sprite->rect = aRect;
  sprite->pivot = aPivot;
  sprite->pixelsPerUnit = aPixelsPerUnit > 0 ? aPixelsPerUnit : 100;
  return sprite;
}

std::shared_ptr<Sprite> Sprite::FromTexture(std::shared_ptr<Texture> aTexture, float aPixelsPerUnit, const std::string& aName) {
  if (!aTexture) return nullptr;
  // Measured before the move below empties the pointer.
  Rect all{0, 0, static_cast<float>(aTexture->width()), static_cast<float>(aTexture->height())};
  return Create(std::move(aTexture), all, {0.5f, 0.5f}, aPixelsPerUnit, aName);
}

Rect Sprite::LocalBounds() const {
  Vector2 s = size();
  // A 200 by 100 pixel rect at 100 pixels per unit is 2 by 1 units; with pivot (0.5, 0) the result
  // is x -1, y 0, width 2, height 1.
  return {-pivot.x * s.x, -pivot.y * s.y, s.x, s.y};
}

}  // namespace engine
