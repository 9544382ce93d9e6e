// Translation XML of the menus and of content bundles.
#include "fuzz/fuzz_support.h"
#include "localization/translation_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  auto table = TranslationContainer::FromXml(fuzz::Text(aData, aSize), "en", "fuzz input");
  fuzz::Check(table.Count() >= 0);
  return 0;
}
