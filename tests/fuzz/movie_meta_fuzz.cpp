// A movie's "Meta.xml": title, author and segment count.
#include "fuzz/fuzz_support.h"
#include "recording/recording_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string path = fuzz::AsFile("Meta.xml", aData, aSize);
  auto meta = RecordingStorage::ReadMovieMeta(path);
  if (meta) fuzz::Check(meta->segments >= 0);
  return 0;
}
