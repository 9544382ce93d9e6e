// The app's one start-up: registers every subsystem's scenes, components and services, bottom to top.
// The app, every tool and every test world call it after engine::Engine::Init, so none of them can
// start fewer subsystems than the app does. Safe to call more than once (registrations replace
// themselves). Main thread.
#pragma once

void InitApp();
