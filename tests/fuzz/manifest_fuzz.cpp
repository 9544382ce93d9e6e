// The bundle manifest: each bundle's hash and dependencies; what it reads writes out and reads again.
#include "engine/bundles/asset_bundle.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  auto manifest = engine::AssetBundleManifest::FromJson(fuzz::Text(aData, aSize));
  if (!manifest) return 0;
  auto again = engine::AssetBundleManifest::FromJson(manifest->ToJson());
  fuzz::Check(again.has_value());
  return 0;
}
