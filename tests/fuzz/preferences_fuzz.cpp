// The preferences file ("prefs.json"): a damaged one is put aside and the store starts empty.
#include "engine/prefs.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string path = fuzz::AsFile("prefs.json", aData, aSize);
  engine::PlayerPrefs::Load(path);
  (void)engine::PlayerPrefs::GetInt("saved_recording_count");
  (void)engine::PlayerPrefs::GetString("playback_recording_path");
  (void)engine::PlayerPrefs::GetFloat("volume");
  engine::PlayerPrefs::Unload();
  return 0;
}
