// Data and voice pool files: LZF streams that must decode to exactly one pool.
#include "fuzz/fuzz_support.h"
#include "recording/frame_record.h"
#include "recording/recording_storage.h"

// Decodes each input against two fixed pool sizes in memory, then from a file whose pool may have
// any size up to a limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::vector<uint8_t> file(aData, aData + aSize);
  // Static, so the large buffers are allocated once and not for every input.
  static std::vector<uint8_t> data(RecordLayout::dataPoolBytes);
  static std::vector<uint8_t> voice(44100 * 10 * sizeof(float));
  std::string error;
  RecordingStorage::DecompressPool(file, data.data(), data.size(), error);
  RecordingStorage::DecompressPool(file, voice.data(), voice.size(), error);
  std::string path = fuzz::AsFile("Audio.aud", aData, aSize);
  std::vector<uint8_t> any;
  // With 4-byte floats the limit is 7,680,000 bytes.
  if (RecordingStorage::ReadPoolFileUpTo(path, any, 192000 * 10 * sizeof(float), error))
    fuzz::Check(!any.empty() && any.size() <= 192000 * 10 * sizeof(float));
  return 0;
}
