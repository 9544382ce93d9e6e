// Render targets: textures a camera draws into, read back to the CPU and written as PNG.
//
// RGBA 8-bit, no depth buffer, no anti-aliasing, clamped, bilinear. The SDL target texture is made on
// first use (and again after a display restart). ReadPixels returns top-down rows, so a PNG written
// from them is upright (GL-style read-back is bottom-up; this one is not, and nothing here flips twice).
// There is one "active" render texture, the last one set active; Release clears it when it was this one.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

struct SDL_Texture;

namespace engine {

class Texture;

class RenderTexture {
 public:
  static std::shared_ptr<RenderTexture> Create(int aWidth, int aHeight, const std::string& aName = "");
  ~RenderTexture();
  RenderTexture(const RenderTexture&) = delete;
  RenderTexture& operator=(const RenderTexture&) = delete;

  std::string name;
  int width() const { return targetWidth; }
  int height() const { return targetHeight; }

  // Reads a region (pixels from the top-left; the whole target by default) as top-down RGBA rows.
  // False, with an error line, without a display or when the target cannot be made.
  bool ReadPixels(std::vector<uint8_t>& aRgba) const;
  bool ReadPixels(std::vector<uint8_t>& aRgba, int aX, int aY, int aWidth, int aHeight) const;
  // Reads the target and writes it as PNG (written whole: temporary file, then renamed).
  bool SavePng(const std::string& aPath) const;
  // A CPU copy of the current contents as a texture (for UI previews); none on failure.
  std::shared_ptr<Texture> ToTexture() const;
  // Fills with a colour.
  void Clear(Color aColor);
  // Frees the GPU texture (made again on next use) and clears the active texture when it was this one.
  void Release();

  static RenderTexture* active();
  static void SetActive(RenderTexture* aTexture);

  // Rendering use: the SDL target texture (made on demand).
  SDL_Texture* sdlTexture() const;
  static void ReleaseAllDeviceTextures();

 private:
  RenderTexture() = default;
  int targetWidth = 0, targetHeight = 0;
  mutable SDL_Texture* device = nullptr;
};

}  // namespace engine
