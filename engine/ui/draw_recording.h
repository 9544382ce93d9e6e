// A record of the canvas pass's renderer calls, for measuring what the UI costs above its bare
// drawing: while a recording is on, every fill and copy the pass makes is also kept, with its colour,
// blend, clip and texture, so that a plain SDL loop can draw the very same list again.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace engine::ui {

struct RecordedDraw {
  // Null: a fill of dest with the colour; otherwise a copy of the texture (source empty: all of it).
  SDL_Texture* texture = nullptr;
  SDL_Rect source{0, 0, 0, 0};
  SDL_FRect dest{0, 0, 0, 0};
  SDL_Color color{255, 255, 255, 255};
  bool blend = true;
  bool clipped = false;
  SDL_Rect clip{0, 0, 0, 0};
  double angle = 0;
  SDL_FPoint center{0, 0};
  SDL_RendererFlip flip = SDL_FLIP_NONE;
  // Which of the textures ever made at that address (0 when not one the UI made).
  uint64_t serial = 0;
};

// Starts keeping the draws (clearing any earlier record); the textures stay owned by the UI and are
// valid while the scene that drew them is open.
void StartRecordingDraws();
// Stops and hands the record over.
std::vector<RecordedDraw> StopRecordingDraws();
// Draws a record with plain renderer calls, as a program without the UI would.
void ReplayDraws(SDL_Renderer* aRenderer, const std::vector<RecordedDraw>& aDraws);

}  // namespace engine::ui
