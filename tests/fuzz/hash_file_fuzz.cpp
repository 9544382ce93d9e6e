// The bundle hash file that says which downloaded bundles are current.
#include "content/asset_bundle_hash_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  (void)AssetBundleHashData::FromJson(fuzz::Text(aData, aSize));
  return 0;
}
