/*
 * Reads the catalogue's texts and assets out of content bundles and turns them into lists, names,
 * templates, clips and icons. The series list and the master inventory go through ReadOnce, which
 * opens their bundle if need be, and their callbacks run while it is still open. The other loads
 * answer at once and open nothing, so the caller must have the bundle open before and keep it open
 * as long as needed. Failures come back as an empty result, not as an exception.
 */
#include "collection/content_catalogue.h"

#include <algorithm>

#include "content/asset_bundle_manager.h"
#include "core/utilities.h"
#include "engine/audio/audio_clip.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/render/texture.h"
#include "localization/localization_manager.h"

namespace ContentCatalogue {
namespace {

// Opens a bundle for one read, reads it, and closes it again only when this read was the one that
// opened it: closing a bundle that a scene holds open would pull its content from under it.
void ReadOnce(const std::string& aBundleName, bool aSafetyCheck, std::function<void(bool)> aRead) {
  // aRead is called on each path, with false when there is no bundle to read. It may run before
  // ReadOnce returns, as it does without a manager or with the bundle already open, so callers
  // must have their state ready first.
  auto* manager = AssetBundleManager::Instance();
  if (!manager) {
    engine::Log::Warning("ContentCatalogue: AssetBundleManager does not exist; " + aBundleName + " cannot be read.");
    aRead(false);
    return;
  }
  const auto& loaded = manager->explicitlyLoadedBundles;
  if (std::find(loaded.begin(), loaded.end(), aBundleName) != loaded.end()) {
    aRead(true);
    return;
  }
  auto entry = manager->trackingData.find(aBundleName);
  // Taken before this read asks for the bundle, so it tells only of a load that someone else has
  // already started. That other party expects the bundle to stay open, so it is not closed below.
  const bool shared = entry != manager->trackingData.end() && entry->second->explicitLoadRunning;
  manager->LoadAssetBundle(
      aBundleName,
      [aBundleName, shared, aRead](bool aLoaded) {
        // Reading has to come before the unload, since ReadText takes the text from the open
        // bundle. The manager is then looked up again because it may have gone while the load was
        // running.
        aRead(aLoaded);
        auto* m = AssetBundleManager::Instance();
        if (aLoaded && !shared && m) m->UnloadBundle(aBundleName, false);
      },
      aSafetyCheck);
}

std::optional<std::string> ReadText(const std::string& aBundleName, const std::string& aAssetName) {
  auto* manager = AssetBundleManager::Instance();
  if (!manager) return std::nullopt;
  auto text = manager->LoadTextAsset(aBundleName, aAssetName);
  if (!text) return std::nullopt;
  // The result holds its own string, so it stays valid after the bundle is closed.
  return text->text;
}

}  // namespace

void LoadSeriesList(std::function<void(std::optional<SeriesList>)> aOnLoaded, bool aSafetyCheck) {
  ReadOnce(seriesListBundleName, aSafetyCheck, [aOnLoaded](bool aLoaded) {
    std::optional<SeriesList> list;
    if (aLoaded)
      if (auto text = ReadText(seriesListBundleName, seriesListAssetName))
        list = SeriesList::FromJson(*text, std::string(seriesListBundleName) + "/" + seriesListAssetName);
    // A bundle that did not open, a missing text and a text that does not parse all end here, and
    // the callback still runs with none.
    if (!list) engine::Log::Warning("ContentCatalogue.LoadSeriesList: no series list could be read.");
    if (aOnLoaded) aOnLoaded(std::move(list));
  });
}

void LoadMasterInventory(std::function<void(std::optional<MasterInventory>)> aOnLoaded, bool aSafetyCheck) {
  ReadOnce(masterInventoryBundleName, aSafetyCheck, [aOnLoaded](bool aLoaded) {
    std::optional<MasterInventory> master;
    if (aLoaded)
      if (auto text = ReadText(masterInventoryBundleName, masterInventoryAssetName))
        if (auto inventory = UnlockableContentInventory::FromJson(*text, masterInventoryAssetName)) {
          // Filled only once the text has parsed, so the caller gets either a complete inventory
          // or none.
          master.emplace();
          master->inventory = std::move(*inventory);
          // Summed from the inventory in its new place, because the parsed one has just been moved
          // from. The shuffle changes only the order, so the sum stays right for the draws.
          master->totalWeight = master->inventory.TotalWeight();
          Utilities::ShuffleArray(&master->inventory.content);
        }
    if (!master) engine::Log::Error("CapsuleOpeningController.FinishedLoadingMasterInventory: No master inventory detected.");
    if (aOnLoaded) aOnLoaded(std::move(master));
  });
}

std::optional<UnlockableContentInventory> LoadInventory(const std::string& aBundleName) {
  auto text = ReadText(aBundleName, inventoryAssetName);
  if (!text) return std::nullopt;
  // The second argument names the source as "<bundle>/Inventory", in the same form LoadSeriesList
  // uses for its list.
  return UnlockableContentInventory::FromJson(*text, aBundleName + "/" + inventoryAssetName);
}

TranslationContainer LoadDisplayNames(const std::string& aBundleName) {
  auto* manager = AssetBundleManager::Instance();
  auto bundle = manager ? manager->GetLoadedBundle(aBundleName) : nullptr;
  if (!bundle) {
    // An empty table is returned here, so a screen can go on without names.
    engine::Log::Warning("ContentCatalogue.LoadDisplayNames: " + aBundleName + " has not been loaded.");
    return {};
  }
  auto* localization = LocalizationManager::Instance();
  return TranslationContainer::FromBundle(*bundle, localization ? localization->CurrentLanguage() : SystemLanguage::English);
}

std::shared_ptr<engine::ObjectTemplate> LoadContentTemplate(const UnlockableContent& aContent) {
  auto* manager = AssetBundleManager::Instance();
  // contentName is the asset's name inside the bundle. Templates and music share this field, so
  // the caller has to pick the loader that fits the item's type.
  return manager ? manager->LoadAsset<engine::ObjectTemplate>(aContent.assetBundleName, aContent.contentName) : nullptr;
}

std::shared_ptr<engine::AudioClip> LoadMusicClip(const UnlockableContent& aContent) {
  auto* manager = AssetBundleManager::Instance();
  return manager ? manager->LoadAsset<engine::AudioClip>(aContent.assetBundleName, aContent.contentName) : nullptr;
}

std::shared_ptr<engine::Sprite> LoadIcon(const UnlockableContent& aContent) {
  auto* manager = AssetBundleManager::Instance();
  auto bundle = manager ? manager->GetLoadedBundle(aContent.assetBundleName) : nullptr;
  // Contains is asked first, so a missing icon never becomes a failed load. Past this line the
  // manager cannot be null, because a bundle was got from it.
  if (!bundle || !bundle->Contains(aContent.iconName)) return nullptr;
  return manager->LoadAsset<engine::Sprite>(aContent.assetBundleName, aContent.iconName);
}

}  // namespace ContentCatalogue
