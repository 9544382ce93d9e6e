#include "engine/audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/files.h"
#include "engine/log.h"

namespace engine::Wav {
namespace {

constexpr size_t kHeaderSize = 44;

void PutU32(std::vector<uint8_t>& aOut, size_t aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aOut[aAt + i] = static_cast<uint8_t>(aValue >> (8 * i));
}

void PutU16(std::vector<uint8_t>& aOut, size_t aAt, uint16_t aValue) {
  aOut[aAt] = static_cast<uint8_t>(aValue);
  aOut[aAt + 1] = static_cast<uint8_t>(aValue >> 8);
}

int16_t ToPcm16(float aSample) {
  // Clamped before the conversion: out-of-range float to int16 is undefined and would wrap into noise.
  float scaled = std::isfinite(aSample) ? aSample * 32767.0f : 0.0f;
  return static_cast<int16_t>(std::clamp(scaled, -32767.0f, 32767.0f));
}

}  // namespace

namespace {

std::vector<uint8_t> Header(const AudioClip& aClip) {
  const uint32_t channels = static_cast<uint32_t>(aClip.channels());
  const uint32_t rate = static_cast<uint32_t>(aClip.frequency());
  const size_t values = static_cast<size_t>(aClip.samples()) * channels;
  const uint32_t dataBytes = static_cast<uint32_t>(values * 2);
  std::vector<uint8_t> out(kHeaderSize);
  std::memcpy(&out[0], "RIFF", 4);
  PutU32(out, 4, static_cast<uint32_t>(kHeaderSize + values * 2 - 8));
  std::memcpy(&out[8], "WAVE", 4);
  std::memcpy(&out[12], "fmt ", 4);
  PutU32(out, 16, 16);
  PutU16(out, 20, 1);
  PutU16(out, 22, static_cast<uint16_t>(channels));
  PutU32(out, 24, rate);
  PutU32(out, 28, rate * channels * 2);
  PutU16(out, 32, static_cast<uint16_t>(channels * 2));
  PutU16(out, 34, 16);
  std::memcpy(&out[36], "data", 4);
  PutU32(out, 40, dataBytes);
  return out;
}

// Appends the 16-bit samples of sample frames [aFrom, aFrom + aFrames) to aOut.
void AppendSamples(const AudioClip& aClip, int aFrom, int aFrames, std::vector<float>& aScratch, std::vector<uint8_t>& aOut) {
  const size_t values = static_cast<size_t>(aFrames) * aClip.channels();
  aScratch.resize(values);
  if (values == 0) return;
  // The header has promised these samples: a part that cannot be read is written as silence.
  if (!aClip.GetData(aScratch.data(), values, aFrom)) std::fill(aScratch.begin(), aScratch.end(), 0.0f);
  const size_t at = aOut.size();
  aOut.resize(at + values * 2);
  for (size_t i = 0; i < values; ++i) {
    auto v = static_cast<uint16_t>(ToPcm16(aScratch[i]));
    aOut[at + 2 * i] = static_cast<uint8_t>(v);
    aOut[at + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

// Sample frames converted at a time: the file is written in parts, so a clip streamed from disk or
// minutes long is never held twice.
constexpr int kPartFrames = 1 << 16;

}  // namespace

std::vector<uint8_t> Encode(const AudioClip& aClip) {
  std::vector<uint8_t> out = Header(aClip);
  out.reserve(kHeaderSize + static_cast<size_t>(aClip.samples()) * aClip.channels() * 2);
  std::vector<float> scratch;
  for (int at = 0; at < aClip.samples(); at += kPartFrames)
    AppendSamples(aClip, at, std::min(kPartFrames, aClip.samples() - at), scratch, out);
  return out;
}

bool Write(const std::string& aPath, const AudioClip& aClip) {
  // 16-bit data beyond 4 GiB does not fit the header's 32-bit sizes.
  if (static_cast<uint64_t>(aClip.samples()) * aClip.channels() * 2 + kHeaderSize > UINT32_MAX) {
    Log::Error("Wav.Write: \"" + aClip.name() + "\" is too long for a WAV file.");
    return false;
  }
  bool headerDone = false;
  int at = 0;
  std::vector<float> scratch;
  auto nextPart = [&](std::vector<uint8_t>& aPart) {
    if (!headerDone) {
      aPart = Header(aClip);
      headerDone = true;
      return true;
    }
    if (at >= aClip.samples()) return false;
    const int frames = std::min(kPartFrames, aClip.samples() - at);
    AppendSamples(aClip, at, frames, scratch, aPart);
    at += frames;
    return true;
  };
  if (!Files::WriteAtomic(aPath, nextPart)) {
    Log::Error("Wav.Write: \"" + aPath + "\" cannot be written.");
    return false;
  }
  return true;
}

}  // namespace engine::Wav
