// Designed-doll blueprints, the doll parts inventory, content inventories and the series list:
// the JSON files of the catalogue, from bundles and from the save data.
#include "collection/custom_character_blueprint.h"
#include "collection/unlockable_content.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  std::string text = fuzz::Text(aData, aSize);
  (void)CustomCharacterBlueprint::FromJson(text);
  (void)CustomCharacterComponentInventory::FromJson(text);
  (void)UnlockableContentInventory::FromJson(text);
  (void)SeriesList::FromJson(text);
  return 0;
}
