#include "engine/ui/draw_cache.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/display.h"
#include "engine/log.h"
#include "engine/ui/draw_recording.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {

namespace {

constexpr int T = DrawCache::kTileSize;

struct Tile {
  SDL_Texture* texture = nullptr;  // none: nothing of the subtree shows there
  SDL_Rect used{0, 0, 0, 0};       // the part with something in it, in the tile's pixels
  bool opaque = false;             // every pixel of that part
  int lastUsed = 0;
};

// Positions are compared to a sixteenth of a pixel: a zoom that has settled to the last bits of a
// float shows the same picture.
long Q(float aValue) { return std::lround(aValue * 16.0f); }

bool SameRect(const SDL_FRect& a, const SDL_FRect& b) { return Q(a.x) == Q(b.x) && Q(a.y) == Q(b.y) && Q(a.w) == Q(b.w) && Q(a.h) == Q(b.h); }

bool SameDraw(const RecordedDraw& a, const RecordedDraw& b) {
  if (a.texture != b.texture || a.serial != b.serial || a.blend != b.blend || a.clipped != b.clipped || a.flip != b.flip) return false;
  if (a.color.r != b.color.r || a.color.g != b.color.g || a.color.b != b.color.b || a.color.a != b.color.a) return false;
  if (a.source.x != b.source.x || a.source.y != b.source.y || a.source.w != b.source.w || a.source.h != b.source.h) return false;
  if (a.clipped && (a.clip.x != b.clip.x || a.clip.y != b.clip.y || a.clip.w != b.clip.w || a.clip.h != b.clip.h)) return false;
  if (!SameRect(a.dest, b.dest)) return false;
  if (a.angle != 0 || b.angle != 0)
    if (Q(static_cast<float>(a.angle)) != Q(static_cast<float>(b.angle)) || Q(a.center.x) != Q(b.center.x) || Q(a.center.y) != Q(b.center.y))
      return false;
  return true;
}

bool SameDraws(const std::vector<RecordedDraw>& a, const std::vector<RecordedDraw>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameDraw(a[i], b[i])) return false;
  return true;
}

// The pixels a draw can touch (a turned copy: the circle its corners sweep).
SDL_Rect Reach(const RecordedDraw& d) {
  float x0 = d.dest.x, y0 = d.dest.y, x1 = d.dest.x + d.dest.w, y1 = d.dest.y + d.dest.h;
  if (d.texture && (d.angle != 0 || d.flip != SDL_FLIP_NONE)) {
    const float cx = d.dest.x + d.center.x, cy = d.dest.y + d.center.y;
    float reach = 0;
    for (float x : {x0, x1})
      for (float y : {y0, y1}) reach = std::max(reach, std::hypot(x - cx, y - cy));
    x0 = cx - reach, y0 = cy - reach, x1 = cx + reach, y1 = cy + reach;
  }
  SDL_Rect r{static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1, 0, 0};
  r.w = static_cast<int>(std::ceil(x1)) + 1 - r.x;
  r.h = static_cast<int>(std::ceil(y1)) + 1 - r.y;
  if (d.clipped && !SDL_IntersectRect(&r, &d.clip, &r)) return {0, 0, 0, 0};
  return r;
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

struct DrawCache::State {
  // What the tiles show (the subtree's own pixels), and last frame's list while it differed.
  std::vector<RecordedDraw> shown;
  std::vector<RecordedDraw> previous;
  std::vector<SDL_Rect> reach;  // of each draw in shown
  bool hasShown = false;
  bool hasPrevious = false;
  SDL_Rect bounds{0, 0, 0, 0};
  std::map<std::pair<int, int>, Tile> tiles;
  int generation = -1;
  int frame = 0;
  int lastX = 0;
  int heading = 1;  // which way the view went last: where the next tile is made ahead
  bool failed = false;
  bool fromTiles = false;

  void FreeTiles() {
    // Textures of an earlier renderer went with it.
    if (generation == internal::RendererGeneration())
      for (auto& [k, t] : tiles)
        if (t.texture) SDL_DestroyTexture(t.texture);
    tiles.clear();
  }
  void Forget() {
    FreeTiles();
    shown.clear();
    previous.clear();
    reach.clear();
    hasShown = hasPrevious = false;
  }

  void Show(std::vector<RecordedDraw> aDraws) {
    FreeTiles();
    shown = std::move(aDraws);
    hasShown = true;
    previous.clear();
    hasPrevious = false;
    reach.clear();
    bounds = {0, 0, 0, 0};
    for (const auto& d : shown) {
      reach.push_back(Reach(d));
      const SDL_Rect& r = reach.back();
      if (r.w <= 0 || r.h <= 0) continue;
      if (bounds.w <= 0)
        bounds = r;
      else
        SDL_UnionRect(&bounds, &r, &bounds);
    }
  }

  // Draws the tile's part of the subtree into a new texture and stores it in straight alpha.
  bool Make(SDL_Renderer* aRenderer, Tile& aTile, int aTx, int aTy) {
    const SDL_Rect area{aTx * T, aTy * T, T, T};
    std::vector<RecordedDraw> inside;
    for (size_t i = 0; i < shown.size(); ++i)
      if (reach[i].w > 0 && SDL_HasIntersection(&reach[i], &area)) inside.push_back(shown[i]);
    if (inside.empty()) return true;
    SDL_Texture* texture = SDL_CreateTexture(aRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, T, T);
    if (!texture) {
      Log::Error(std::string("DrawCache: cannot make a tile, drawing directly: ") + SDL_GetError());
      return false;
    }
    SDL_Texture* previousTarget = SDL_GetRenderTarget(aRenderer);
    SDL_SetRenderTarget(aRenderer, texture);
    SDL_RenderSetScale(aRenderer, 1, 1);
    SDL_SetRenderDrawBlendMode(aRenderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(aRenderer, 0, 0, 0, 0);
    SDL_RenderClear(aRenderer);
    const SDL_Rect local{0, 0, T, T};
    internal::ReplayMoved(inside, -area.x, -area.y, &local, false);
    // Drawn over clear pixels, see-through parts hold colour times alpha; copied over the screen they
    // would be darkened twice, so the colours are divided back.
    std::vector<uint8_t> pixels(static_cast<size_t>(T) * T * 4);
    bool read = SDL_RenderReadPixels(aRenderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), T * 4) == 0;
    SDL_SetRenderTarget(aRenderer, previousTarget);
    SDL_RenderSetScale(aRenderer, 1, 1);
    if (!read) {
      Log::Error(std::string("DrawCache: cannot read a tile back, drawing directly: ") + SDL_GetError());
      SDL_DestroyTexture(texture);
      return false;
    }
    // Only the part with something in it is copied to the screen: a small button in a corner of a
    // tile costs the button's pixels, not the tile's.
    int x0 = T, y0 = T, x1 = -1, y1 = -1;
    for (int y = 0; y < T; ++y)
      for (int x = 0; x < T; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * T + x) * 4];
        const unsigned a = p[3];
        if (a == 0) {
          p[0] = p[1] = p[2] = 0;
          continue;
        }
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        if (a < 255)
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
      }
    if (x1 < 0) {
      SDL_DestroyTexture(texture);
      return true;
    }
    bool opaque = true;
    for (int y = y0; y <= y1 && opaque; ++y)
      for (int x = x0; x <= x1 && opaque; ++x) opaque = pixels[(static_cast<size_t>(y) * T + x) * 4 + 3] == 255;
    SDL_UpdateTexture(texture, nullptr, pixels.data(), T * 4);
    SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    aTile.texture = texture;
    aTile.used = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    aTile.opaque = opaque;
    return true;
  }
};

DrawCache::DrawCache() : state(std::make_unique<State>()) {}
DrawCache::~DrawCache() { state->Forget(); }

void DrawCache::OnDisable() { Release(); }
void DrawCache::OnDestroy() { Release(); }
void DrawCache::Release() {
  state->Forget();
  state->fromTiles = false;
}

bool DrawCache::DrewFromTiles() const { return state->fromTiles; }

size_t DrawCache::TileCount() const {
  size_t n = 0;
  for (auto& [k, t] : state->tiles) n += t.texture ? 1 : 0;
  return n;
}

bool DrawCache::DrawSubtree(const internal::VisitNode& aNode) {
  SDL_Renderer* renderer = Display::renderer();
  State& s = *state;
  s.fromTiles = false;
  if (!renderer || s.failed || aNode.childMap.sx <= 0 || aNode.childMap.sy <= 0) {
    s.Forget();
    return false;
  }
  if (s.generation != internal::RendererGeneration()) {
    s.Forget();
    s.generation = internal::RendererGeneration();
  }
  std::vector<RecordedDraw> now;
  internal::BeginDryRun(&now);
  internal::WalkRelative(aNode, internal::DrawNodeGraphics);
  internal::EndDryRun();

  const float ps = internal::PixelScale();
  const int x = static_cast<int>(std::lround(aNode.screenRect.x * ps)), y = static_cast<int>(std::lround(aNode.screenRect.y * ps));
  internal::DrawContext outer;
  outer.clipped = aNode.clipped;
  outer.clip = aNode.clip;
  SDL_Rect clip{0, 0, 0, 0};
  const bool clipped = internal::ClipPixels(outer, clip);

  if (!s.hasShown || !SameDraws(now, s.shown)) {
    if (!(s.hasPrevious && SameDraws(now, s.previous))) {
      // Changing: drawn directly this frame, kept to see whether it holds still.
      internal::ReplayMoved(now, x, y, clipped ? &clip : nullptr, true);
      s.previous = std::move(now);
      s.hasPrevious = true;
      return true;
    }
    s.Show(std::move(now));
  } else if (s.hasPrevious) {
    s.previous.clear();
    s.hasPrevious = false;
  }

  // The part on the screen (or the target being drawn), in the subtree's pixels.
  int width = 0, height = 0;
  if (SDL_Texture* target = SDL_GetRenderTarget(renderer))
    SDL_QueryTexture(target, nullptr, nullptr, &width, &height);
  else
    SDL_GetRendererOutputSize(renderer, &width, &height);
  SDL_Rect view{0, 0, width, height};
  if (clipped && !SDL_IntersectRect(&view, &clip, &view)) return true;
  view.x -= x;
  view.y -= y;
  SDL_Rect area;
  if (s.bounds.w <= 0 || !SDL_IntersectRect(&view, &s.bounds, &area)) return true;
  const int tx0 = FloorDiv(area.x, T), tx1 = FloorDiv(area.x + area.w - 1, T);
  const int ty0 = FloorDiv(area.y, T), ty1 = FloorDiv(area.y + area.h - 1, T);
  if (x != s.lastX) s.heading = x < s.lastX ? 1 : -1;
  s.lastX = x;
  ++s.frame;

  int made = 0;
  std::vector<RecordedDraw> copies;
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      auto [it, added] = s.tiles.try_emplace({tx, ty});
      Tile& tile = it->second;
      if (added) {
        ++made;
        if (!s.Make(renderer, tile, tx, ty)) {
          s.failed = true;
          s.tiles.erase(it);
          internal::ReplayMoved(s.shown, x, y, clipped ? &clip : nullptr, true);
          s.Forget();
          return true;
        }
      }
      tile.lastUsed = s.frame;
      if (!tile.texture) continue;
      RecordedDraw copy;
      copy.texture = tile.texture;
      copy.source = tile.used;
      copy.dest = {static_cast<float>(tx * T + tile.used.x), static_cast<float>(ty * T + tile.used.y), static_cast<float>(tile.used.w),
                   static_cast<float>(tile.used.h)};
      copy.blend = !tile.opaque;
      copies.push_back(copy);
    }
  internal::ReplayMoved(copies, x, y, clipped ? &clip : nullptr, true);
  s.fromTiles = true;

  // One tile ahead, on the side the view is heading, in a frame that made none.
  const int bx0 = FloorDiv(s.bounds.x, T), bx1 = FloorDiv(s.bounds.x + s.bounds.w - 1, T);
  if (made == 0) {
    const int tx = s.heading > 0 ? tx1 + 1 : tx0 - 1;
    if (tx >= bx0 && tx <= bx1)
      for (int ty = ty0; ty <= ty1; ++ty) {
        auto [it, added] = s.tiles.try_emplace({tx, ty});
        if (!added) continue;
        it->second.lastUsed = s.frame;
        if (!s.Make(renderer, it->second, tx, ty)) s.tiles.erase(it);
        break;
      }
  }
  // Held: what is on the view and a ring of tiles around it; the longest unused go first.
  const size_t columns = static_cast<size_t>(tx1 - tx0 + 1), rows = static_cast<size_t>(ty1 - ty0 + 1);
  const size_t limit = columns * rows + 2 * (columns + rows) + 4;
  while (s.tiles.size() > limit) {
    auto oldest = s.tiles.begin();
    for (auto it = s.tiles.begin(); it != s.tiles.end(); ++it)
      if (it->second.lastUsed < oldest->second.lastUsed) oldest = it;
    if (oldest->second.lastUsed == s.frame) break;
    if (oldest->second.texture) SDL_DestroyTexture(oldest->second.texture);
    s.tiles.erase(oldest);
  }
  return true;
}

}  // namespace engine::ui
