// Engine modules (rendering, audio, UI, web, ...) start here: each adds its frame systems and its
// shutdown hook. Called by Engine::Init after the display is open. Only engine/ includes this.
#pragma once

namespace engine {
struct EngineConfig;
void InitModules(const EngineConfig& aConfig);
}  // namespace engine
