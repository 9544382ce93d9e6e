// PNG decoding through libpng alone, with limits: a file's bytes come from bundles, saved movies
// and designed dolls, any of which may be damaged, so nothing in the file is trusted before it is
// checked. Reads past the end of the data are errors (a chunk claiming more bytes than the file
// holds ends the decode instead of waiting for bytes that never come).
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/render/texture.h"

namespace engine {
namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
};

struct Failure {
  std::string message;
};

void ReadFromMemory(png_structp aPng, png_bytep aOut, png_size_t aLength) {
  auto* source = static_cast<Source*>(png_get_io_ptr(aPng));
  if (aLength > source->size - source->position) png_error(aPng, "the data ends inside the image");
  std::memcpy(aOut, source->data + source->position, aLength);
  source->position += aLength;
}

void OnError(png_structp aPng, png_const_charp aMessage) {
  if (auto* failure = static_cast<Failure*>(png_get_error_ptr(aPng))) failure->message = aMessage ? aMessage : "";
  png_longjmp(aPng, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: each step jumps back into a frame of its own that holds no
// C++ object, and the caller's vectors stay out of the jump.
bool ReadHeader(png_structp aPng, png_infop aInfo) {
  if (setjmp(png_jmpbuf(aPng))) return false;
  png_read_info(aPng, aInfo);
  return true;
}

bool UpdateInfo(png_structp aPng, png_infop aInfo) {
  if (setjmp(png_jmpbuf(aPng))) return false;
  png_read_update_info(aPng, aInfo);
  return true;
}

bool ReadRows(png_structp aPng, png_bytepp aRows) {
  if (setjmp(png_jmpbuf(aPng))) return false;
  png_read_image(aPng, aRows);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* aData, size_t aSize, std::vector<uint8_t>& aRgba, int& aWidth, int& aHeight,
               const ImageLimits& aLimits, std::string* aError) {
  auto fail = [&](const std::string& aWhy) {
    if (aError) *aError = aWhy;
    aRgba.clear();
    return false;
  };
  if (!aData || aSize < 8 || png_sig_cmp(aData, 0, 8) != 0) return fail("not a PNG file");
  if (aSize > aLimits.maxFileBytes) return fail("the file is larger than " + std::to_string(aLimits.maxFileBytes) + " bytes");

  // The size stands in the first chunk: checked here so that the refusal names it (libpng only
  // says the header is invalid).
  if (aSize >= 24 && std::memcmp(aData + 12, "IHDR", 4) == 0) {
    auto be32 = [&](size_t aAt) {
      return static_cast<uint32_t>(aData[aAt]) << 24 | static_cast<uint32_t>(aData[aAt + 1]) << 16 |
             static_cast<uint32_t>(aData[aAt + 2]) << 8 | aData[aAt + 3];
    };
    uint32_t width = be32(16), height = be32(20);
    if (width > static_cast<uint32_t>(aLimits.maxWidth) || height > static_cast<uint32_t>(aLimits.maxHeight))
      return fail("the image is " + std::to_string(width) + "x" + std::to_string(height) + ", more than the " +
                  std::to_string(aLimits.maxWidth) + "x" + std::to_string(aLimits.maxHeight) + " allowed");
  }

  Failure failure;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
  if (!png) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("out of memory");
  }
  Source source{aData, aSize, 0};
  auto damaged = [&] {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(failure.message.empty() ? "the image is damaged" : failure.message);
  };
  png_set_read_fn(png, &source, ReadFromMemory);
  png_set_user_limits(png, static_cast<png_uint_32>(aLimits.maxWidth), static_cast<png_uint_32>(aLimits.maxHeight));
  png_set_chunk_cache_max(png, 64);
  png_set_chunk_malloc_max(png, aLimits.maxChunkBytes);
  // Only the chunks that change the pixels are read; text, profiles, colour hints and the rest are
  // skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kTransparency[] = {'t', 'R', 'N', 'S', 0};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kTransparency, 1);
  if (!ReadHeader(png, info)) return damaged();

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0 || width > static_cast<png_uint_32>(aLimits.maxWidth) ||
      height > static_cast<png_uint_32>(aLimits.maxHeight)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail("the image is " + std::to_string(width) + "x" + std::to_string(height) + ", more than the " +
                std::to_string(aLimits.maxWidth) + "x" + std::to_string(aLimits.maxHeight) + " allowed");
  }
  if (static_cast<uint64_t>(width) * height * 4 > aLimits.maxDecodedBytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail("the image's pixels would take more than " + std::to_string(aLimits.maxDecodedBytes) + " bytes");
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  if (!UpdateInfo(png, info)) return damaged();
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail("the image's pixel format is not supported");
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * width * 4;
  if (!ReadRows(png, rows.data())) return damaged();
  png_destroy_read_struct(&png, &info, nullptr);
  aRgba = std::move(pixels);
  aWidth = static_cast<int>(width);
  aHeight = static_cast<int>(height);
  return true;
}

}  // namespace engine
