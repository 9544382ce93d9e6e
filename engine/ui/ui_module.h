// Start-up of the UI module: its frame systems (layout and pointer events before Update, canvases
// drawn after the world) and its shutdown hook. Called once per Engine::Init from engine/modules.cpp.
#pragma once

namespace engine::ui {
// Sorting of the canvas pass among Render systems (the world draws at 100).
constexpr int kCanvasRenderOrder = 200;
void InitUiModule();
// Registers the UI components with the template registry (done by InitUiModule).
void RegisterUiComponents();
}  // namespace engine::ui
