// Hand-made PNG files for tests of damaged images: chunks with a correct checksum and any length
// field, so that a test can reach the exact chunk it damages.
#pragma once

#include <cstdint>
#include <string>

namespace png_bytes {

inline uint32_t Crc32(const std::string& aBytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : aBytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

inline std::string Be32(uint32_t aValue) {
  return {static_cast<char>(aValue >> 24), static_cast<char>(aValue >> 16), static_cast<char>(aValue >> 8),
          static_cast<char>(aValue)};
}

// A chunk whose length field says aClaimedLength (by default the data's own length).
inline std::string Chunk(const std::string& aType, const std::string& aData, int64_t aClaimedLength = -1) {
  std::string typed = aType + aData;
  return Be32(static_cast<uint32_t>(aClaimedLength < 0 ? aData.size() : aClaimedLength)) + typed + Be32(Crc32(typed));
}

inline const std::string kSignature = "\x89PNG\r\n\x1a\n";

// An 8-bit RGBA header.
inline std::string Ihdr(uint32_t aWidth, uint32_t aHeight) {
  return Chunk("IHDR", Be32(aWidth) + Be32(aHeight) + std::string("\x08\x06\x00\x00\x00", 5));
}

// 57 bytes whose background-colour chunk claims 262,150 bytes.
inline std::string LyingBackgroundChunk() {
  return kSignature + Ihdr(4, 4) + Chunk("bKGD", std::string(16, '\0'), 262150).substr(0, 24);
}

}  // namespace png_bytes
