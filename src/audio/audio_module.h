// The audio subsystem's registration: the audio service and the audio components of templates.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterAudio();
