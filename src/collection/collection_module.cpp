#include "collection/collection_module.h"

#include "collection/boutique_controller.h"
#include "collection/capsule_opening_controller.h"
#include "collection/cloud_dolls.h"
#include "collection/gallery_scene.h"
#include "collection/house_advert.h"
#include "collection/store_controller.h"
#include "collection/unlockable_content_container.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"

void RegisterCollection() {
  RegisterCollectionComponents();
  CloudDolls::Register();
  RegisterAppScene(SceneNames::kOpenBlindBox, BuildOpenBlindBoxScene);
  RegisterAppScene(SceneNames::kStore, BuildStoreScene);
  // Adverts come from the simulated network, which shows the app's own house advert, and pause the
  // audio while they play.
  ProvideSimulatedAdNetwork();
  ConnectAdvertsToAudio();
  RegisterAppScene(SceneNames::kGallery, BuildGalleryScene);
  RegisterAppScene(SceneNames::kBoutique, BuildBoutiqueScene);
}
