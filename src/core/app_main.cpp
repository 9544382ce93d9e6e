/*
 * Brings the engine up, headless where no display exists, runs it, shuts it down.
 */
#include "core/app_main.h"

#include "engine/engine.h"

int RunPomzee(int argc, char** argv) {
  engine::EngineConfig config;
  config.headless = !engine::HasDisplay();
  if (!engine::Engine::Init(config)) return 1;
  engine::Engine::Run(10);
  engine::Engine::Shutdown();
  return 0;
}
