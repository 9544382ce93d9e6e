// The hub's registration: the title hub scene (TitleScreen).
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterHub();

// The hub scene's builder, defined beside its controller.
void BuildTitleScreenScene();
