// The segment index ("Segment<k>.xml"): what it reads, written again, reads again.
#include "fuzz/fuzz_support.h"
#include "recording/recording_storage.h"

// Takes an index through a read, a write and a second read, trapping if either of the last two
// fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string path = fuzz::AsFile("Segment0.xml", aData, aSize);
  auto index = RecordingStorage::ReadSegmentIndex(path);
  if (!index) return 0;
  std::string again = fuzz::Scratch() + "/again.xml";
  fuzz::Check(RecordingStorage::WriteSegmentIndex(again, *index));
  auto reread = RecordingStorage::ReadSegmentIndex(again);
  fuzz::Check(reread.has_value());
  // Only the number of entries is compared, so a changed name would pass unnoticed.
  fuzz::Check(reread->audioFiles.size() == index->audioFiles.size() && reread->dataFiles.size() == index->dataFiles.size());
  return 0;
}
