// The recording subsystem's registration: the recordable-entity component of templates.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterRecording();
