// Engine wiring of the bundle reader: the frame step that completes asynchronous opens.
#pragma once

namespace engine {
void InitBundles();
namespace bundles_internal {
void CompletePendingOpens();
void DropPendingOpens();
void RegisterMediaLoaders();
}  // namespace bundles_internal
}  // namespace engine
