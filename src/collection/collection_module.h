// The collection subsystem's registration: the content components of templates, and the collection's scenes (Store, OpenBlindBox, Gallery, Boutique).
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterCollection();
