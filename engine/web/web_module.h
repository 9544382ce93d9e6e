// Start-up of the web module (engine use: called from InitModules).
#pragma once

namespace engine {
void InitWebModule();
}  // namespace engine
