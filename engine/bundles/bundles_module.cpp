/*
 * Ties asynchronous bundle opens to the engine: completed at frame start, dropped at shutdown.
 */
#include "engine/bundles/bundles_internal.h"
#include "engine/engine.h"

namespace engine {

void InitBundles() {
  Engine::AddSystem(FramePhase::BeginFrame, [] { bundles_internal::CompletePendingOpens(); });
  Engine::AddShutdownHook([] { bundles_internal::DropPendingOpens(); });
}

}  // namespace engine
