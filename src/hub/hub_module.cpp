#include "hub/hub_module.h"

#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "hub/debug_menu_controller.h"

void RegisterHub() {
  RegisterAppScene(SceneNames::kTitleScreen, BuildTitleScreenScene);
#ifdef POMZEE_DEBUG_CHEATS
  // Developer builds: the debug overlay comes with every scene and stays once made.
  RegisterServiceFactory("DebugMenu", CreateDebugMenu);
#endif
}
