// The save file ("savefile.kvd", and the cloud copy): a JSON document of the player's progress.
#include "fuzz/fuzz_support.h"
#include "playerdata/persistent_game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  auto save = PersistentGameData::SaveFile::FromJson(fuzz::Text(aData, aSize));
  (void)save;
  return 0;
}
