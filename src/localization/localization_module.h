// The localization subsystem's registration: the language service, and the text binder that core's screens use.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterLocalization();
