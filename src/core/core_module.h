// The core subsystem's registration: the start-up scenes (Splash, Nothing), the loading overlay and the back-key service, and the widget showcase.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterCore();
