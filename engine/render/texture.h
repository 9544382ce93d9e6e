// Textures, sprites and PNG encoding.
//
// A Texture keeps its pixels on the CPU (top-down RGBA rows) and makes the SDL texture for the current
// renderer on first draw, so textures outlive a restart of the display (tests restart the engine).
// A Sprite is a region of a texture with a pivot and a pixels-per-unit scale; sprites are shared
// (std::shared_ptr) between renderers, clips and UI images. Textures and sprites are made and drawn
// on the main thread; EncodePng/DecodePng touch no engine state and may run on any thread (the
// recorder encodes icons on its file thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

struct SDL_Texture;

namespace engine {

enum class FilterMode { Point, Bilinear };

// What an image file may claim before it is refused as damaged. The defaults suit bundle sprites
// and backgrounds; small pictures (movie icons) pass tighter ones.
struct ImageLimits {
  int maxWidth = 8192;
  int maxHeight = 8192;
  size_t maxDecodedBytes = 128u << 20;  // the RGBA pixels
  size_t maxChunkBytes = 8u << 20;      // any one chunk libpng keeps in memory
  size_t maxFileBytes = 64u << 20;
};

class Texture {
 public:
  // Pixels are top-down RGBA rows of aWidth * aHeight * 4 bytes; none for an empty size.
  static std::shared_ptr<Texture> FromPixels(std::vector<uint8_t> aRgba, int aWidth, int aHeight,
                                             const std::string& aName = "");
  // A PNG from bytes or a file; none, with an error line, when the data is not a PNG, is damaged or
  // breaks the limits. No other format is decoded.
  static std::shared_ptr<Texture> FromImageBytes(const uint8_t* aData, size_t aSize, const std::string& aName,
                                                 const ImageLimits& aLimits = {});
  static std::shared_ptr<Texture> LoadImageFile(const std::string& aPath, const ImageLimits& aLimits = {});
  // A texture of one colour.
  static std::shared_ptr<Texture> Solid(int aWidth, int aHeight, Color aColor, const std::string& aName = "");

  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  std::string name;
  int width() const { return textureWidth; }
  int height() const { return textureHeight; }
  const std::vector<uint8_t>& pixels() const { return rgba; }
  // The pixel at (x, y) counted from the top-left; clear outside the texture.
  Color GetPixel(int aX, int aY) const;
  // Replaces the pixels (same size or new); the GPU copy is remade on the next draw.
  void SetPixels(std::vector<uint8_t> aRgba, int aWidth, int aHeight);
  FilterMode filterMode() const { return filter; }
  void SetFilterMode(FilterMode aMode);
  // Whether every pixel has full alpha (kept until the pixels change): such a texture is drawn
  // as a copy rather than a blend, and one covering the screen makes clearing it needless.
  bool IsOpaque() const;

  // Rendering use: the SDL texture for the current renderer (made on demand); none without a display.
  SDL_Texture* sdlTexture();
  // Rendering use: a number, unique over all textures, that changes whenever the SDL texture gets
  // new pixels; pictures made from this one are stale once it differs.
  uint64_t uploadSerial() const { return serial; }
  // Drops every SDL texture (the renderer is going away).
  static void ReleaseAllDeviceTextures();

 private:
  Texture() = default;
  std::vector<uint8_t> rgba;
  int textureWidth = 0, textureHeight = 0;
  FilterMode filter = FilterMode::Bilinear;
  SDL_Texture* device = nullptr;
  bool dirty = true;
  uint64_t serial = 0;
  // -1 not yet known, else whether every pixel has full alpha.
  mutable int opaqueState = -1;
};

class Sprite {
 public:
  // aRect is in texture pixels from the top-left; aPivot is normalised with (0, 0) the bottom-left of
  // the rect and (0.5, 0.5) its centre. Pixels per unit below or at 0 fall back to 100.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> aTexture, Rect aRect, Vector2 aPivot = {0.5f, 0.5f},
                                        float aPixelsPerUnit = 100, const std::string& aName = "");
  // A sprite over the whole texture, pivot at the centre.
  static std::shared_ptr<Sprite> FromTexture(std::shared_ptr<Texture> aTexture, float aPixelsPerUnit = 100,
                                             const std::string& aName = "");

  std::string name;
  std::shared_ptr<Texture> texture;
  Rect rect;
  Vector2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100;

  // Size in world units, and the local-space rectangle the sprite covers around its pivot
  // (x, y is the bottom-left corner, y up).
  Vector2 size() const { return {rect.width / pixelsPerUnit, rect.height / pixelsPerUnit}; }
  Rect LocalBounds() const;
};

// PNG of top-down RGBA rows. Thread-safe: no engine state. DecodePng reads PNG only (through libpng,
// within aLimits) and says why it refused in aError.
bool EncodePng(const uint8_t* aRgba, int aWidth, int aHeight, std::vector<uint8_t>& aPng);
bool DecodePng(const uint8_t* aData, size_t aSize, std::vector<uint8_t>& aRgba, int& aWidth, int& aHeight,
               const ImageLimits& aLimits = {}, std::string* aError = nullptr);

}  // namespace engine
