#include "engine/ui/ui_module.h"

#include <SDL.h>

#include "engine/display.h"
#include "engine/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_cache.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {
namespace {

void DrawCanvases(bool aOverlays) {
  SDL_Renderer* renderer = Display::renderer();
  if (!renderer) return;
  // Overlays are for the screen alone: a frame that is not shown has no use for them.
  if (aOverlays && !Display::IsFrameShown()) return;
  Display::ClearIfPending();
  if (!aOverlays) internal::RunLayout();
  // Widgets are placed in whole pixels by the primitives, so the pass draws at pixel scale.
  float sx = 1, sy = 1;
  SDL_RenderGetScale(renderer, &sx, &sy);
  SDL_RenderSetScale(renderer, 1, 1);
  for (Canvas* canvas : internal::LiveCanvases()) {
    if (canvas->RootCanvas()->overlay != aOverlays) continue;
    internal::WalkCanvasPruned(canvas, [](const internal::VisitNode& aNode) {
      // A cached subtree draws itself as a whole (from its pictures when nothing in it changed).
      if (auto* cache = aNode.object->GetComponent<DrawCache>(); cache && cache->enabled()) return !cache->DrawSubtree(aNode);
      internal::DrawNodeGraphics(aNode);
      return true;
    });
  }
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_RenderSetScale(renderer, sx, sy);
}

}  // namespace

namespace internal {
void DrawNodeGraphics(const VisitNode& aNode) {
  if (aNode.group.alpha <= 0.001f) return;
  for (auto* graphic : aNode.object->GetComponents<Graphic>()) {
    if (!graphic->enabled()) continue;
    DrawContext context{aNode.screenRect, aNode.group.alpha, aNode.scale, aNode.clipped, aNode.clip,
                        aNode.angle, aNode.pivot, aNode.mirrorX, aNode.mirrorY};
    graphic->Draw(context);
  }
}
}  // namespace internal

void InitUiModule() {
  internal::BeginRendererGeneration();
  RegisterUiComponents();
  EventSystem::Reset();
  Engine::AddSystem(FramePhase::BeginFrame, [] {
    internal::RunLayout();
    EventSystem::Process();
  });
  Engine::AddSystem(FramePhase::Render, [] { DrawCanvases(false); }, kCanvasRenderOrder);
  Engine::AddSystem(FramePhase::PostRender, [] { DrawCanvases(true); }, Canvas::kOverlayDrawOrder);
  Engine::AddShutdownHook([] {
    EventSystem::Reset();
    internal::ShutdownText();
    internal::ShutdownDraw();
  });
}

}  // namespace engine::ui
