// Start-up of the rendering module (sprites, cameras, animators, particles, trails, templates and
// built-in resources): registers its component readers and adds its frame systems. Only
// engine/modules.cpp calls it.
#pragma once

namespace engine {
struct EngineConfig;
void InitRenderModule(const EngineConfig& aConfig);
}  // namespace engine
