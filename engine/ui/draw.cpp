// Drawing primitives for the canvas pass. Everything is drawn in whole pixels (the pass sets the
// renderer's scale to 1) so rounded corners and fills meet without seams at any window size.
#include <SDL.h>

#include <cmath>
#include <map>
#include <unordered_map>

#include "engine/display.h"
#include "engine/render/texture.h"
#include "engine/ui/draw_recording.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {
namespace internal {
namespace {

// The state shared by the drawing functions here and the recording calls below. Record appends to
// whatever list `recording` points to; while `dryRun` is set, the same functions compute and
// record their draws but send nothing to the renderer.
struct DrawState {
  // DrawCache compares this number with its own to tell whether its tile textures still belong to
  // the living renderer.
  int generation = 0;
  // Keyed by radius in pixels. A null entry marks a disc that could not be made.
  std::map<int, SDL_Texture*> circles;
  // While a recording is on: the draws so far.
  std::vector<RecordedDraw>* recording = nullptr;
  // While a dry run is on: where its draws go (and the recording it put aside).
  std::vector<RecordedDraw>* dryRun = nullptr;
  std::vector<RecordedDraw>* recordingAside = nullptr;
  // Numbers of the textures the UI made, by address.
  std::unordered_map<SDL_Texture*, uint64_t> serials;
  // Starts at 1 because Record uses 0 for textures that are not in `serials`.
  uint64_t nextSerial = 1;
};

DrawState& D() {
  static DrawState state;
  return state;
}

// Keeps one draw when a recording is on; the clip is the context's, as ApplyClip sets it.
void Record(SDL_Texture* aTexture, const SDL_Rect* aSource, SDL_FRect aDest, SDL_Color aColor, bool aBlend,
            const DrawContext& aContext, double aAngle = 0, SDL_FPoint aCenter = {0, 0}, int aFlip = SDL_FLIP_NONE) {
  auto* out = D().recording;
  if (!out) return;
  RecordedDraw d;
  d.texture = aTexture;
  // With no source given, the field keeps its default; on replay IssueDraw reads a source without
  // area as the whole texture.
  if (aSource) d.source = *aSource;
  d.dest = aDest;
  d.color = aColor;
  d.blend = aBlend;
  d.angle = aAngle;
  d.center = aCenter;
  d.flip = static_cast<SDL_RendererFlip>(aFlip);
  // The clip is stored in pixels, so a replay needs neither the context nor the display scale.
  d.clipped = ClipPixels(aContext, d.clip);
  if (aTexture) {
    auto it = D().serials.find(aTexture);
    // An address can be reused after a texture is freed. The serial lets DrawCache's comparison
    // tell the new texture from the old one.
    d.serial = it != D().serials.end() ? it->second : 0;
  }
  out->push_back(d);
}

bool DryRun() { return D().dryRun != nullptr; }

SDL_FRect ToF(const SDL_Rect& aRect) {
  return {static_cast<float>(aRect.x), static_cast<float>(aRect.y), static_cast<float>(aRect.w), static_cast<float>(aRect.h)};
}

SDL_Color ColorBytes(Color aColor, float aAlpha) {
  return {Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b), Color::ToByte(aColor.a * aAlpha)};
}

// A white disc of radius aRadius pixels with anti-aliased edges (4x4 samples per pixel).
SDL_Texture* CircleTexture(int aRadius) {
  // The disc is looked up by radius and built on the CPU only on a miss. It is made even in a dry
  // run, since the recorded draw has to name its texture.
  auto& d = D();
  auto it = d.circles.find(aRadius);
  if (it != d.circles.end()) return it->second;
  int size = aRadius * 2;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_Texture* texture = nullptr;
  if (surface) {
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    float r = static_cast<float>(aRadius);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            // Samples sit at 0.125, 0.375, 0.625 and 0.875 within the pixel, measured from the
            // disc's centre.
            float px = x + (sx + 0.5f) / 4 - r, py = y + (sy + 0.5f) / 4 - r;
            inside += px * px + py * py <= r * r ? 1 : 0;
          }
        uint8_t* p = pixels + y * surface->pitch + x * 4;
        // White, so that the colour modulation at draw time can tint one disc to any colour.
        p[0] = p[1] = p[2] = 255;
        // Coverage becomes alpha: 16 samples inside give 255, 8 give 127, none give 0.
        p[3] = static_cast<uint8_t>(inside * 255 / 16);
      }
    }
    texture = SDL_CreateTextureFromSurface(Display::renderer(), surface);
    SDL_FreeSurface(surface);
    if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    NoteNewTexture(texture);
  }
  // All discs go at once when more than 64 are held. This comes before the new one is stored, so
  // the texture returned is not among those destroyed.
  if (d.circles.size() > 64) {
    for (auto& [k, t] : d.circles)
      if (t) SDL_DestroyTexture(t);
    d.circles.clear();
  }
  // A failed (null) texture is stored too, so that radius is not tried again until the map is
  // emptied.
  d.circles[aRadius] = texture;
  return texture;
}

// The renderer keeps its clip between calls, so an unclipped context has to switch it off
// explicitly.
void ApplyClip(const DrawContext& aContext) {
  SDL_Renderer* r = Display::renderer();
  SDL_Rect clip;
  if (!ClipPixels(aContext, clip)) {
    SDL_RenderSetClipRect(r, nullptr);
    return;
  }
  SDL_RenderSetClipRect(r, &clip);
}

void SetDrawColor(Color aColor, float aAlpha) {
  SDL_SetRenderDrawColor(Display::renderer(), Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b),
                         Color::ToByte(aColor.a * aAlpha));
}

}  // namespace

// Returns false and leaves aClip untouched when the context has no clip. Edges are rounded rather
// than sizes: at scale 1.5, x 3 and width 3 give edges 5 and 9, so 4 pixels. An inverted clip
// becomes an empty one.
bool ClipPixels(const DrawContext& aContext, SDL_Rect& aClip) {
  if (!aContext.clipped) return false;
  float ps = PixelScale();
  int x0 = static_cast<int>(std::lround(aContext.clip.x * ps)), y0 = static_cast<int>(std::lround(aContext.clip.y * ps));
  int x1 = static_cast<int>(std::lround(aContext.clip.XMax() * ps)), y1 = static_cast<int>(std::lround(aContext.clip.YMax() * ps));
  aClip = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  return true;
}

// Call this for each texture the UI creates. Noting an address again replaces its old serial,
// which is what marks the texture there as a different one.
void NoteNewTexture(SDL_Texture* aTexture) {
  if (!aTexture) return;
  auto& d = D();
  // Freed textures stay listed; now and then the list starts again (caches then redraw once).
  if (d.serials.size() > 8192) d.serials.clear();
  // The counter keeps rising even after the list is cleared, so no two textures get the same
  // number.
  d.serials[aTexture] = d.nextSerial++;
}

// aDraws must not be null, as the pointer doubles as the dry-run flag, and must live until
// EndDryRun. Dry runs do not nest: a second Begin is ignored, and the first End closes the run.
void BeginDryRun(std::vector<RecordedDraw>* aDraws) {
  auto& d = D();
  if (d.dryRun) return;
  d.dryRun = aDraws;
  // An active recording is put aside so that draws merely being measured do not end up in it.
  d.recordingAside = d.recording;
  d.recording = aDraws;
}

void EndDryRun() {
  auto& d = D();
  if (!d.dryRun) return;
  d.recording = d.recordingAside;
  d.recordingAside = nullptr;
  d.dryRun = nullptr;
}

// Falls back to 1 when the display reports no positive scale, so coordinates do not collapse to
// zero.
float PixelScale() { return Display::Scale() > 0 ? Display::Scale() : 1.0f; }

int RendererGeneration() { return D().generation; }

void BeginRendererGeneration() { D().generation++; }

// The shape is cut into three bands and four disc quarters that do not overlap, so a translucent
// colour is blended once per pixel. A 100x40 box with radius 10 gives bands of 80x10, 100x20 and
// 80x10 plus four 10x10 corners.
void FillRoundedRect(const Rect& aRect, float aRadius, Color aColor, const DrawContext& aContext) {
  SDL_Renderer* r = Display::renderer();
  if (!r || aColor.a * aContext.alpha <= 0.001f) return;
  float ps = PixelScale();
  // Rounding edges instead of sizes makes neighbours meet: at scale 1.5, boxes spanning 1 to 2 and
  // 2 to 3 become pixels 2 to 3 and 3 to 5.
  int x0 = static_cast<int>(std::lround(aRect.x * ps)), y0 = static_cast<int>(std::lround(aRect.y * ps));
  int x1 = static_cast<int>(std::lround(aRect.XMax() * ps)), y1 = static_cast<int>(std::lround(aRect.YMax() * ps));
  int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  const bool dry = DryRun();
  if (!dry) ApplyClip(aContext);
  // The radius is capped at half the shorter side: a 30x12 box asking for 20 gets 6.
  int radius = std::min({static_cast<int>(std::lround(aRadius * ps)), w / 2, h / 2});
  if (!dry) SetDrawColor(aColor, aContext.alpha);
  // Opaque fills are copies, not blends: the software renderer (headless runs) is several times faster so.
  bool opaque = Color::ToByte(aColor.a * aContext.alpha) == 255;
  if (opaque && !dry) SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  if (radius < 1) {
    SDL_Rect all{x0, y0, w, h};
    if (!dry) SDL_RenderFillRect(r, &all);
    Record(nullptr, nullptr, ToF(all), ColorBytes(aColor, aContext.alpha), !opaque, aContext);
  } else {
    SDL_Rect bands[3] = {{x0 + radius, y0, w - 2 * radius, radius}, {x0, y0 + radius, w, h - 2 * radius},
                         {x0 + radius, y1 - radius, w - 2 * radius, radius}};
    // Bands can be empty: at 30x12 with radius 6 the middle one has no height and is skipped.
    for (auto& b : bands)
      if (b.w > 0 && b.h > 0) {
        if (!dry) SDL_RenderFillRect(r, &b);
        Record(nullptr, nullptr, ToF(b), ColorBytes(aColor, aContext.alpha), !opaque, aContext);
      }
  }
  // BLEND is the resting mode between draws. Translucent fills do not set it themselves, so they
  // rely on it being put back here.
  if (opaque && !dry) SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  if (radius < 1) return;
  SDL_Texture* circle = CircleTexture(radius);
  // Without a disc the bands stay drawn and only the corners are left out.
  if (!circle) return;
  if (!dry) {
    SDL_SetTextureColorMod(circle, Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b));
    SDL_SetTextureAlphaMod(circle, Color::ToByte(aColor.a * aContext.alpha));
  }
  // The disc is 2 * radius wide, so each quarter is radius by radius. Sources and targets must
  // keep the same order, as the loop pairs them by index.
  SDL_Rect sources[4] = {{0, 0, radius, radius}, {radius, 0, radius, radius}, {0, radius, radius, radius}, {radius, radius, radius, radius}};
  SDL_Rect targets[4] = {{x0, y0, radius, radius}, {x1 - radius, y0, radius, radius}, {x0, y1 - radius, radius, radius},
                         {x1 - radius, y1 - radius, radius, radius}};
  for (int i = 0; i < 4; ++i) {
    if (!dry) SDL_RenderCopy(r, circle, &sources[i], &targets[i]);
    Record(circle, &sources[i], ToF(targets[i]), ColorBytes(aColor, aContext.alpha), true, aContext);
  }
}

// Position and size are already in pixels, so PixelScale is not applied. The whole texture is
// copied, and the context's angle and mirroring are ignored.
void DrawTexturePixels(SDL_Texture* aTexture, float aX, float aY, float aWidth, float aHeight, Color aColor, const DrawContext& aContext) {
  SDL_Renderer* r = Display::renderer();
  if (!r || !aTexture || aColor.a * aContext.alpha <= 0.001f) return;
  SDL_Rect dest{static_cast<int>(std::lround(aX)), static_cast<int>(std::lround(aY)), static_cast<int>(std::lround(aWidth)),
                static_cast<int>(std::lround(aHeight))};
  if (!DryRun()) {
    ApplyClip(aContext);
    SDL_SetTextureColorMod(aTexture, Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b));
    SDL_SetTextureAlphaMod(aTexture, Color::ToByte(aColor.a * aContext.alpha));
    SDL_RenderCopy(r, aTexture, nullptr, &dest);
  }
  Record(aTexture, nullptr, ToF(dest), ColorBytes(aColor, aContext.alpha), true, aContext);
}

// Unlike the fills, the destination is scaled but keeps its fractions. An aSource without area
// means the whole texture.
void DrawTexture(SDL_Texture* aTexture, const Rect& aSource, const Rect& aDest, Color aColor, const DrawContext& aContext) {
  SDL_Renderer* r = Display::renderer();
  if (!r || !aTexture || aColor.a * aContext.alpha <= 0.001f) return;
  const bool dry = DryRun();
  if (!dry) {
    ApplyClip(aContext);
    SDL_SetTextureColorMod(aTexture, Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b));
    SDL_SetTextureAlphaMod(aTexture, Color::ToByte(aColor.a * aContext.alpha));
  }
  float ps = PixelScale();
  SDL_FRect dest{aDest.x * ps, aDest.y * ps, aDest.width * ps, aDest.height * ps};
  SDL_Rect src{static_cast<int>(aSource.x), static_cast<int>(aSource.y), static_cast<int>(aSource.width), static_cast<int>(aSource.height)};
  const SDL_Rect* source = aSource.width > 0 && aSource.height > 0 ? &src : nullptr;
  if (aContext.angle == 0 && !aContext.mirrorX && !aContext.mirrorY) {
    if (!dry) SDL_RenderCopyF(r, aTexture, source, &dest);
    Record(aTexture, source, dest, ColorBytes(aColor, aContext.alpha), true, aContext);
    return;
  }
  int flip = (aContext.mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (aContext.mirrorY ? SDL_FLIP_VERTICAL : 0);
  // SDL wants the turning point relative to the destination's corner: at scale 2, a pivot at x 110
  // and a destination at x 100 give 220 - 200 = 20.
  SDL_FPoint center{aContext.pivot.x * ps - dest.x, aContext.pivot.y * ps - dest.y};
  // Counter-clockwise on screen is a negative angle for SDL, whose y points down.
  if (!dry) SDL_RenderCopyExF(r, aTexture, source, &dest, -aContext.angle, &center, static_cast<SDL_RendererFlip>(flip));
  // The angle is recorded with SDL's sign already applied, so a replay passes it on as it is.
  Record(aTexture, source, dest, ColorBytes(aColor, aContext.alpha), true, aContext, -aContext.angle, center, flip);
}

void ShutdownDraw() {
  auto& d = D();
  // The renderer is still open when shutdown hooks run.
  for (auto& [k, t] : d.circles)
    if (t) SDL_DestroyTexture(t);
  d.circles.clear();
  d.serials.clear();
  // Makes caches that are released later drop their tile pointers instead of destroying textures
  // of a renderer that is gone.
  d.generation++;
}

}  // namespace internal

// A sprite wins over a picture, and a picture over the plain box with its shadow and outline.
void Image::Draw(const internal::DrawContext& aContext) {
  const Rect& r = aContext.screenRect;
  float s = aContext.scale;
  if (sprite) {
    SDL_Texture* texture = sprite->texture ? sprite->texture->sdlTexture() : nullptr;
    // A sprite whose texture is not there draws nothing; it does not fall back to the picture or
    // the box.
    if (!texture) return;
    Rect source = sprite->rect;
    Rect dest = r;
    if (keepAspect && source.width > 0 && source.height > 0 && r.width > 0 && r.height > 0) {
      // The smaller ratio fits both sides: a 200x100 sprite in a 100x100 box gets 0.5, so it is
      // drawn 100x50 and moved down 25.
      float fit = std::min(r.width / source.width, r.height / source.height);
      dest = {r.x + (r.width - source.width * fit) / 2, r.y + (r.height - source.height * fit) / 2, source.width * fit,
              source.height * fit};
    }
    internal::DrawTexture(texture, source, dest, DrawColor(), aContext);
    return;
  }
  if (picture && picture->IsValid()) {
    Rect source = picture->source;
    if (source.width <= 0 || source.height <= 0) source = {0, 0, static_cast<float>(picture->width), static_cast<float>(picture->height)};
    Rect dest = r;
    if (keepAspect && r.width > 0 && r.height > 0) {
      float fit = std::min(r.width / source.width, r.height / source.height);
      dest = {r.x + (r.width - source.width * fit) / 2, r.y + (r.height - source.height * fit) / 2, source.width * fit,
              source.height * fit};
    }
    internal::DrawTexture(picture->texture, source, dest, DrawColor(), aContext);
    return;
  }
  if (shadowOffset.x != 0 || shadowOffset.y != 0) {
    Rect shadow{r.x + shadowOffset.x * s, r.y + shadowOffset.y * s, r.width, r.height};
    internal::DrawContext shadowContext = aContext;
    // Under an opaque face a downward shadow shows only below the face's lower corners; blending the
    // rest is wasted work on the software renderer.
    bool opaqueFace = DrawColor().a * aContext.alpha >= 0.999f && (outlineWidth <= 0 || outlineColor.a >= 0.999f);
    // Any sideways or upward offset shows along other edges too, so only a straight downward
    // shadow can be cut to a strip.
    if (opaqueFace && shadowOffset.x == 0 && shadowOffset.y > 0) {
      // With the box ending at 40, radius 8, scale 1 and offset 4, the strip runs from 31 to 45:
      // the corner zone, the shadow below it and a pixel to spare.
      float top = r.YMax() - cornerRadius * s - 1;
      Rect visible{r.x - 1, top, r.width + 2, shadow.YMax() - top + 1};
      shadowContext.clip = aContext.clipped ? internal::Intersect(aContext.clip, visible) : visible;
      shadowContext.clipped = true;
    }
    // The shadow fades with the image's own alpha here; FillRoundedRect multiplies in the
    // context's alpha.
    internal::FillRoundedRect(shadow, cornerRadius * s, shadowColor.WithAlpha(shadowColor.a * DrawColor().a), shadowContext);
  }
  // The outline is a full-size box with the face laid over it, so its colour also lies beneath the
  // face and shows through a translucent one.
  if (outlineWidth > 0) {
    float o = outlineWidth * s;
    Color oc = outlineColor;
    oc.a *= DrawColor().a;
    internal::FillRoundedRect(r, cornerRadius * s, oc, aContext);
    // Shrinking the radius by the outline's width keeps the ring even: radius 10 and outline 3
    // give 7. If the outline uses up the whole box, the face has no size and is skipped.
    internal::FillRoundedRect({r.x + o, r.y + o, r.width - 2 * o, r.height - 2 * o}, std::max(0.0f, cornerRadius * s - o), DrawColor(), aContext);
    return;
  }
  internal::FillRoundedRect(r, cornerRadius * s, DrawColor(), aContext);
}

// The full rectangle counts, including the area outside rounded corners and the margins left by
// keepAspect.
bool Image::HitTest(Vector2 aPoint, const Rect& aScreenRect) const { return aScreenRect.Contains(aPoint); }

Image* CreateImage(GameObject* aParent, const std::string& aName, Color aColor, float aCornerRadius) {
  auto* object = GameObject::Create(aName, aParent);
  RectOf(object);
  auto* image = object->AddComponent<Image>();
  image->color = aColor;
  image->cornerRadius = aCornerRadius;
  return image;
}

}  // namespace engine::ui

namespace engine::ui {

// Starting again discards a recording still in progress. Do not call it during a dry run:
// `recording` then points to the caller's own list, which would be deleted here.
void StartRecordingDraws() {
  auto& d = internal::D();
  delete d.recording;
  d.recording = new std::vector<RecordedDraw>();
}

// Ends the recording and hands over its draws; the result is empty if none was started.
std::vector<RecordedDraw> StopRecordingDraws() {
  auto& d = internal::D();
  std::vector<RecordedDraw> out;
  if (d.recording) out = std::move(*d.recording);
  delete d.recording;
  d.recording = nullptr;
  return out;
}

namespace {
// Makes one recorded fill or copy again, with its clip, colour and blend.
void IssueDraw(SDL_Renderer* aRenderer, const RecordedDraw& d) {
  SDL_RenderSetClipRect(aRenderer, d.clipped ? &d.clip : nullptr);
  const SDL_Color& c = d.color;
  // The recorded blend flag matters only for fills. Copies use the blend mode set on the texture
  // itself.
  if (!d.texture) {
    SDL_SetRenderDrawBlendMode(aRenderer, d.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(aRenderer, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(aRenderer, &d.dest);
    return;
  }
  SDL_SetTextureColorMod(d.texture, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(d.texture, c.a);
  const SDL_Rect* source = d.source.w > 0 && d.source.h > 0 ? &d.source : nullptr;
  if (d.angle == 0 && d.flip == SDL_FLIP_NONE)
    SDL_RenderCopyF(aRenderer, d.texture, source, &d.dest);
  else
    SDL_RenderCopyExF(aRenderer, d.texture, source, &d.dest, d.angle, &d.center, d.flip);
}
}  // namespace

// Textures are held as bare pointers, so they must still exist at replay. These draws bypass
// Record and are not added to an active recording.
void ReplayDraws(SDL_Renderer* aRenderer, const std::vector<RecordedDraw>& aDraws) {
  for (const RecordedDraw& d : aDraws) IssueDraw(aRenderer, d);
  SDL_SetRenderDrawBlendMode(aRenderer, SDL_BLENDMODE_BLEND);
  SDL_RenderSetClipRect(aRenderer, nullptr);
}

}  // namespace engine::ui

namespace engine::ui::internal {

// Shifts a list by whole pixels and draws it at once. aClip is in the target's coordinates and is
// not shifted. With aKeep, the draws as issued also join the active recording, so it includes what
// cached subtrees put on the screen.
void ReplayMoved(const std::vector<RecordedDraw>& aDraws, int aDx, int aDy, const SDL_Rect* aClip, bool aKeep) {
  SDL_Renderer* r = Display::renderer();
  if (!r) return;
  std::vector<RecordedDraw>* keep = aKeep ? D().recording : nullptr;
  const float dx = static_cast<float>(aDx), dy = static_cast<float>(aDy);
  // Each draw is copied because it is changed below, while DrawCache goes on using its list.
  for (RecordedDraw d : aDraws) {
    d.dest.x += dx;
    d.dest.y += dy;
    if (d.texture && d.angle == 0 && d.flip == SDL_FLIP_NONE) {
      // Floor gives the same result before or after a whole-pixel shift, negative positions
      // included, so a texture lands on the same pixel in a tile as when drawn directly.
      d.dest.x = std::floor(d.dest.x);
      d.dest.y = std::floor(d.dest.y);
    }
    if (d.clipped) {
      // The draw's own clip moves with it and is then narrowed by aClip; if nothing remains, the
      // draw is dropped.
      d.clip.x += aDx;
      d.clip.y += aDy;
      if (aClip && !SDL_IntersectRect(&d.clip, aClip, &d.clip)) continue;
    } else if (aClip) {
      d.clip = *aClip;
      d.clipped = true;
    }
    // Whatever lies wholly outside the clip is left out (a strip wider than the screen, a tile).
    if (d.clipped && d.angle == 0) {
      // Turned copies skip this test, as their corners can reach outside dest.
      SDL_FRect clip = ToF(d.clip);
      SDL_FRect overlap;
      if (!SDL_IntersectFRect(&d.dest, &clip, &overlap)) continue;
    }
    IssueDraw(r, d);
    if (keep) keep->push_back(d);
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_RenderSetClipRect(r, nullptr);
}

}  // namespace engine::ui::internal
