#include "dancegame/dancegame_module.h"

#include "core/app_scenes.h"
#include "core/scene_names.h"

void RegisterDanceGame() {
  RegisterAppScene(SceneNames::kDanceAndJam, [] { BuildPlaceholderScene(SceneNames::kDanceAndJam); });
}
