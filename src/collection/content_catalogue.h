// Where the catalogue lives and how it is read: the series list (bundle "series_list", text asset
// "SeriesList"), one inventory and one table of display names per content bundle ("Inventory",
// "Translation"), and the master inventory of everything capsules can yield (bundle
// "master_inventory", "MasterInventory"). All of it goes through AssetBundleManager.
//
// The asynchronous loads call back exactly once, with none when the bundle or its text cannot be had
// (the bundle store always answers). A bundle that these loads open only for themselves is closed
// again once read, without unloading what was taken from it; a bundle someone else had open stays open.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collection/unlockable_content.h"
#include "localization/translation_container.h"

namespace engine {
class AudioClip;
class ObjectTemplate;
class Sprite;
}  // namespace engine

namespace ContentCatalogue {

inline constexpr const char* seriesListBundleName = "series_list";
inline constexpr const char* seriesListAssetName = "SeriesList";
inline constexpr const char* inventoryAssetName = "Inventory";
inline constexpr const char* translationAssetName = "Translation";
inline constexpr const char* masterInventoryBundleName = "master_inventory";
inline constexpr const char* masterInventoryAssetName = "MasterInventory";

// The master inventory ready for capsule draws: its items in shuffled order and their total weight.
struct MasterInventory {
  UnlockableContentInventory inventory;
  float totalWeight = 0;
};

// Loads "series_list", reads and parses "SeriesList", and closes the bundle.
void LoadSeriesList(std::function<void(std::optional<SeriesList>)> aOnLoaded, bool aSafetyCheck = true);
// Loads "master_inventory", reads "MasterInventory", closes the bundle, sums the weights and shuffles
// the items (engine random). None with the error "CapsuleOpeningController.FinishedLoadingMasterInventory:
// No master inventory detected." when there is none.
void LoadMasterInventory(std::function<void(std::optional<MasterInventory>)> aOnLoaded, bool aSafetyCheck = true);

// With the bundle open: its "Inventory"; none (warned) when the bundle is not open or has none.
std::optional<UnlockableContentInventory> LoadInventory(const std::string& aBundleName);
// With the bundle open: its "Translation" for the current language (English without a language
// service); an empty table (warned) when there is none. Look items up by DisplayNameTranslationId.
TranslationContainer LoadDisplayNames(const std::string& aBundleName);

// With the item's bundle open: its main asset as an object template (characters, backgrounds, props)
// or audio clip (music), and its icon sprite. None when missing (the icon quietly).
std::shared_ptr<engine::ObjectTemplate> LoadContentTemplate(const UnlockableContent& aContent);
std::shared_ptr<engine::AudioClip> LoadMusicClip(const UnlockableContent& aContent);
std::shared_ptr<engine::Sprite> LoadIcon(const UnlockableContent& aContent);

}  // namespace ContentCatalogue
