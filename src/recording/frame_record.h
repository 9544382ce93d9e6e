// The recorder's frame record and pool geometry.
//
// A frame record is 52 bytes: thirteen little-endian 4-byte values at fixed offsets. It holds the
// state an entity was in and for how many frames. A data pool is frameCap × 56 bytes: an index area
// of frameCap int32 values (each entity's record numbers, entity after entity) followed by the record
// area of frameCap records. These numbers are the data file format: changing any of them makes every
// saved movie unreadable.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "records are stored in the machine's byte order");

namespace RecordLayout {
inline constexpr int sizeOfFrameData = 52;
inline constexpr int xPositionOffset = 0;
inline constexpr int yPositionOffset = 4;
inline constexpr int zPositionOffset = 8;
inline constexpr int zAngleOffset = 12;
inline constexpr int xScaleOffset = 16;
inline constexpr int yScaleOffset = 20;
inline constexpr int framesOffset = 24;
inline constexpr int animStateOffset = 28;
inline constexpr int animFrameOffset = 32;
inline constexpr int soundStateOffset = 36;
inline constexpr int soundFrameOffset = 40;
inline constexpr int particleStateOffset = 44;
inline constexpr int particleFrameOffset = 48;

inline constexpr int frameCap = 116508;
inline constexpr int indexAreaBytes = frameCap * 4;                 // 466,032
inline constexpr int recordAreaBytes = frameCap * sizeOfFrameData;  // 6,058,416
inline constexpr int dataPoolBytes = indexAreaBytes + recordAreaBytes;  // 6,524,448
static_assert(dataPoolBytes == 6524448);
}  // namespace RecordLayout

// One record as values. Read and Write touch exactly 52 bytes at aBytes.
struct FrameRecord {
  float xPosition = 0, yPosition = 0, zPosition = 0;
  float zAngle = 0;
  float xScale = 0, yScale = 0;
  int32_t frames = 0;
  int32_t animState = 0, animFrame = 0;
  int32_t soundState = 0, soundFrame = 0;
  int32_t particleState = 0, particleFrame = 0;

  static FrameRecord Read(const uint8_t* aBytes) {
    FrameRecord r;
    // The struct mirrors the record field for field (thirteen 4-byte values, no padding).
    std::memcpy(&r, aBytes, RecordLayout::sizeOfFrameData);
    return r;
  }
  void Write(uint8_t* aBytes) const { std::memcpy(aBytes, this, RecordLayout::sizeOfFrameData); }
};
static_assert(sizeof(FrameRecord) == RecordLayout::sizeOfFrameData);
static_assert(offsetof(FrameRecord, zAngle) == RecordLayout::zAngleOffset);
static_assert(offsetof(FrameRecord, xScale) == RecordLayout::xScaleOffset);
static_assert(offsetof(FrameRecord, frames) == RecordLayout::framesOffset);
static_assert(offsetof(FrameRecord, animState) == RecordLayout::animStateOffset);
static_assert(offsetof(FrameRecord, soundFrame) == RecordLayout::soundFrameOffset);
static_assert(offsetof(FrameRecord, particleFrame) == RecordLayout::particleFrameOffset);

inline int32_t ReadInt32(const uint8_t* aBytes) {
  int32_t v;
  std::memcpy(&v, aBytes, 4);
  return v;
}
inline void WriteInt32(uint8_t* aBytes, int32_t aValue) { std::memcpy(aBytes, &aValue, 4); }
