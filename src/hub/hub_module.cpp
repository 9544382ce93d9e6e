#include "hub/hub_module.h"

#include "core/app_scenes.h"
#include "core/scene_names.h"

void RegisterHub() { RegisterAppScene(SceneNames::kTitleScreen, BuildTitleScreenScene); }
