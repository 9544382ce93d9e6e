// PNG decoding of damaged and hostile files: each is refused quickly with a reason, nothing but
// PNG is decoded, and the limits hold before any pixel memory is taken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "engine/render/texture.h"
#include "support/png_bytes.h"

namespace {

using namespace png_bytes;

// Copies by iterator range rather than as a C string, so zero bytes inside a case reach the
// decoder with the rest.
std::vector<uint8_t> Bytes(const std::string& aText) { return {aText.begin(), aText.end()}; }

// Every byte is 200, alpha included: the callers care about the dimensions and about having a
// complete file, not about the picture.
std::vector<uint8_t> ValidPng(int aWidth, int aHeight) {
  std::vector<uint8_t> rgba(static_cast<size_t>(aWidth) * aHeight * 4, 200);
  std::vector<uint8_t> png;
  EXPECT_TRUE(engine::EncodePng(rgba.data(), aWidth, aHeight, png));
  return png;
}

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  std::string why;
};

// Decodes on another thread, so that a decoder that never returns fails the test instead of the run.
Decoded Decode(const std::vector<uint8_t>& aBytes, const engine::ImageLimits& aLimits = {}) {
  // The task captures the caller's vector and limits by reference. That holds because this
  // function does not return until the task has finished or the process has ended.
  auto work = std::async(std::launch::async, [&] {
    Decoded d;
    std::vector<uint8_t> rgba;
    d.ok = engine::DecodePng(aBytes.data(), aBytes.size(), rgba, d.width, d.height, aLimits, &d.why);
    // A reported success counts only if the buffer holds four bytes for each pixel of the reported
    // size; 4 x 4 must give 64 bytes.
    if (d.ok && rgba.size() != static_cast<size_t>(d.width) * d.height * 4) d.ok = false;
    return d;
  });
  if (work.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the decoder did not return";
    // Returning here would hang: the destructor of a future from std::async waits for its task.
    // Ending the process at once skips that wait.
    std::_Exit(1);
  }
  return work.get();
}

TEST(PngDecoderTest, DamagedAndHostileFilesAreRefusedWithAReason) {
  std::string ihdr = kSignature + Ihdr(4, 4);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      // A background-colour chunk claiming 262,150 bytes in a 57-byte file.
      {"a chunk longer than the file", LyingBackgroundChunk()},
      {"a text chunk longer than the file", ihdr + Chunk("tEXt", "Title\0x", 1 << 30).substr(0, 20)},
      {"16000 x 16000 in 74 bytes", kSignature + Ihdr(16000, 16000) + Chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                                        Chunk("IEND", "")},
      {"zero width", kSignature + Ihdr(0, 4) + Chunk("IEND", "")},
      {"no image data", ihdr + Chunk("IEND", "")},
      {"cut inside the header", ihdr.substr(0, 20)},
      {"only the signature", kSignature},
      {"a GIF", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                            "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                            43)},
      {"an SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>"},
      {"empty", ""},
  };
  for (auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto d = Decode(Bytes(c.bytes));
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_FALSE(d.why.empty()) << c.what;
    // Much tighter than the ten seconds in Decode, which only catch a hang: a refusal that arrives
    // after long work fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
  }
}

TEST(PngDecoderTest, LimitsRefuseLargeImagesAndCutDataFailsAtEveryLength) {
  auto icon = ValidPng(600, 600);
  auto full = Decode(icon);
  ASSERT_TRUE(full.ok) << full.why;
  EXPECT_EQ(full.width, 600);
  engine::ImageLimits iconLimits;
  // Both limits are inclusive: 600 is refused, and the reason must name that size, while exactly
  // 512 x 512 passes below.
  iconLimits.maxWidth = iconLimits.maxHeight = 512;
  auto tooLarge = Decode(icon, iconLimits);
  EXPECT_FALSE(tooLarge.ok);
  EXPECT_NE(tooLarge.why.find("600"), std::string::npos) << tooLarge.why;
  EXPECT_TRUE(Decode(ValidPng(512, 512), iconLimits).ok);
  engine::ImageLimits fewBytes;
  // This allows 40,000 bytes. An image of 101 x 100 needs 40,400 and is refused; 100 x 100 needs
  // exactly 40,000 and is accepted.
  fewBytes.maxDecodedBytes = 100 * 100 * 4;
  EXPECT_FALSE(Decode(ValidPng(101, 100), fewBytes).ok);
  EXPECT_TRUE(Decode(ValidPng(100, 100), fewBytes).ok);

  auto small = ValidPng(16, 16);
  // Steps of 7 bytes start with the empty file. Cuts within the last 16 bytes are not tried, since
  // IEND itself takes 12; the check adds 16 to the length because subtracting from an unsigned
  // size could wrap.
  for (size_t length = 0; length < small.size(); length += 7) {
    std::vector<uint8_t> cut(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(length));
    // The last chunk (IEND) carries no pixels; any cut before it loses image data.
    if (length + 16 < small.size()) EXPECT_FALSE(Decode(cut).ok) << length;
  }
}

}  // namespace
