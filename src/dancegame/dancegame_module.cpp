/*
 * Ties the dance scene's name to the function building it.
 */
#include "dancegame/dancegame_module.h"

#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "dancegame/dance_scene.h"

void RegisterDanceGame() { RegisterAppScene(SceneNames::kDanceAndJam, BuildDanceAndJamScene); }
