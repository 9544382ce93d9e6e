#include "engine/audio/audio_internal.h"
#include "engine/bundles/bundles_internal.h"
#include "engine/engine.h"
#include "engine/modules_internal.h"
#include "engine/render/render_module.h"
#include "engine/ui/ui_module.h"
#include "engine/web/web_module.h"

namespace engine {

// Each module's start-up, in dependency order. A module keeps its own state in its .cpp and adds its
// frame systems with Engine::AddSystem.
void InitModules(const EngineConfig& aConfig) {
  InitRenderModule(aConfig);
  InitAudio(aConfig);
  ui::InitUiModule();
  InitWebModule();
  InitBundles();
}

}  // namespace engine
