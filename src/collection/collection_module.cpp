#include "collection/collection_module.h"

#include "collection/unlockable_content_container.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"

void RegisterCollection() {
  RegisterCollectionComponents();
  RegisterAppScene(SceneNames::kOpenBlindBox, [] { BuildPlaceholderScene(SceneNames::kOpenBlindBox); });
  RegisterAppScene(SceneNames::kStore, [] { BuildPlaceholderScene(SceneNames::kStore); });
  RegisterAppScene(SceneNames::kGallery, [] { BuildPlaceholderScene(SceneNames::kGallery); });
  RegisterAppScene(SceneNames::kBoutique, [] { BuildPlaceholderScene(SceneNames::kBoutique); });
}
