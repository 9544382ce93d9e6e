// Image bytes: bundle sprites, movie icons and designed-doll icons, all PNG.
#include "engine/render/texture.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  // The limits of a test run: a few megabytes of pixels, so each input stays quick.
  engine::ImageLimits limits;
  limits.maxWidth = limits.maxHeight = 1024;
  limits.maxDecodedBytes = 4u << 20;
  if (engine::DecodePng(aData, aSize, rgba, width, height, limits))
    fuzz::Check(width > 0 && height > 0 && rgba.size() == static_cast<size_t>(width) * height * 4);
  return 0;
}
