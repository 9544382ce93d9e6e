// Bundle bytes: the zip, its index, and every asset in it loaded as the type the index names.
#include "engine/bundles/asset_bundle.h"
#include "engine/bundles/bundle_writer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  auto bundle = engine::AssetBundle::LoadFromMemory(std::vector<uint8_t>(aData, aData + aSize), "fuzz input");
  if (!bundle) return 0;
  int loaded = 0;
  for (const std::string& path : bundle->GetAllAssetNames()) {
    std::string name = engine::BundleWriter::AssetNameOf(path);
    if (loaded++ >= 16) break;
    (void)bundle->ReadBytes(name);
    if (const auto* info = bundle->Find(name)) (void)bundle->LoadAsset(name, info->type);
  }
  bundle->Unload(true);
  return 0;
}
