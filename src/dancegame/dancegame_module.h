// The dance game's registration: the DanceAndJam scene.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterDanceGame();
