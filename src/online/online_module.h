// The online subsystem's registration: the back-end session and analytics state, reset between test worlds.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterOnline();
