#include "engine/display.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <string>

#include "engine/files.h"
#include "engine/log.h"

namespace engine {
namespace {
constexpr float kLogicalHeight = 720.0f;
struct DisplayState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;
  bool headless = true;
  bool open = false;
  bool clearPending = false;
  bool frameShown = true;
  std::vector<uint8_t> readBack;  // UseFramePixels' copy where the frame is not in memory
  Color clearColor;
  int pixelW = 1280, pixelH = 720;
};
DisplayState& S() {
  static DisplayState state;
  return state;
}
void ApplyScale() {
  auto& s = S();
  if (!s.renderer) return;
  float scale = s.pixelH / kLogicalHeight;
  SDL_RenderSetScale(s.renderer, scale, scale);
}
// The name of the OpenGL rasterizer behind aRenderer when it is one that runs on the CPU (Mesa's
// llvmpipe and softpipe, the software fallbacks of machines without a graphics driver), else empty.
std::string CpuRasterizerOf(SDL_Renderer* aRenderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(aRenderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return {};
  // The renderer's context is current once it is made.
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return {};
  std::string text(reinterpret_cast<const char*>(name));
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (text.find(cpu) != std::string::npos) return text;
  return {};
}

// The window's renderer: OpenGL on a graphics processor. Where OpenGL itself rasterizes on the CPU,
// SDL's software renderer draws the stage faster (it blends with fewer passes, and sprites keep
// their scaled and tinted pictures there, see render/sized_frames.cpp): on llvmpipe with two cores the
// recording scene with 50 pieces takes 4 ms a frame against 12 ms through OpenGL. A renderer asked for
// by name (SDL_RENDER_DRIVER) is kept.
SDL_Renderer* CreateWindowRenderer(SDL_Window* aWindow) {
  SDL_Renderer* renderer = SDL_CreateRenderer(aWindow, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
    std::string cpu = CpuRasterizerOf(renderer);
    if (!cpu.empty()) {
      SDL_DestroyRenderer(renderer);
      // The software renderer draws into the window's surface. Unless told not to, SDL shows that
      // surface by uploading it to an accelerated renderer of its own each frame: OpenGL on the same
      // CPU rasterizer, which cost 6 ms of a 14 ms frame here. The window system's own framebuffer
      // (shared memory on X11) shows it with one copy.
      if (!SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer = SDL_CreateRenderer(aWindow, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
      if (renderer) {
        Log::Info("Display: OpenGL runs on the CPU here (" + cpu + "); drawing with the software renderer.");
        return renderer;
      }
      Log::Warning(std::string("Display: no software renderer (") + SDL_GetError() + "); keeping OpenGL.");
      return SDL_CreateRenderer(aWindow, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    }
  }
  if (!renderer) {
    Log::Warning(std::string("Display: no accelerated renderer (") + SDL_GetError() + "); using the software one.");
    renderer = SDL_CreateRenderer(aWindow, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  }
  return renderer;
}
}  // namespace

bool Display::Init(bool aHeadless, int aWidth, int aHeight, const std::string& aTitle) {
  auto& s = S();
  if (s.open) Shutdown();
  s.headless = aHeadless;
  s.pixelW = aWidth > 0 ? aWidth : 1280;
  s.pixelH = aHeight > 0 ? aHeight : 720;
  if (aHeadless) {
    s.surface = SDL_CreateRGBSurfaceWithFormat(0, s.pixelW, s.pixelH, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s.surface) {
      Log::Error(std::string("Display: cannot create the off-screen surface: ") + SDL_GetError());
      return false;
    }
    s.renderer = SDL_CreateSoftwareRenderer(s.surface);
  } else {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      Log::Error(std::string("Display: cannot start the video system: ") + SDL_GetError());
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    s.window = SDL_CreateWindow(aTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.pixelW, s.pixelH,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!s.window) {
      Log::Error(std::string("Display: cannot open a window: ") + SDL_GetError());
      return false;
    }
    s.renderer = CreateWindowRenderer(s.window);
    SDL_GetRendererOutputSize(s.renderer, &s.pixelW, &s.pixelH);
  }
  if (!s.renderer) {
    Log::Error(std::string("Display: cannot create a renderer: ") + SDL_GetError());
    return false;
  }
  SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_BLEND);
  ApplyScale();
  s.open = true;
  return true;
}

void Display::Shutdown() {
  auto& s = S();
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.surface) SDL_FreeSurface(s.surface);
  if (s.window) SDL_DestroyWindow(s.window);
  s.renderer = nullptr;
  s.surface = nullptr;
  s.window = nullptr;
  s.open = false;
}

bool Display::IsOpen() { return S().open; }
bool Display::IsHeadless() { return S().headless; }
SDL_Renderer* Display::renderer() { return S().renderer; }
SDL_Window* Display::Window() { return S().window; }
int Display::PixelWidth() { return S().pixelW; }
int Display::PixelHeight() { return S().pixelH; }
float Display::Scale() { return S().pixelH / kLogicalHeight; }

Vector2 Display::LogicalSize() {
  auto& s = S();
  return {kLogicalHeight * s.pixelW / static_cast<float>(s.pixelH), kLogicalHeight};
}

Vector2 Display::WindowToLogical(float aX, float aY) {
  auto& s = S();
  if (!s.window) return {aX / Scale(), aY / Scale()};
  int ww = 0, wh = 0;
  SDL_GetWindowSize(s.window, &ww, &wh);
  float px = ww > 0 ? aX * s.pixelW / ww : aX;
  float py = wh > 0 ? aY * s.pixelH / wh : aY;
  return {px / Scale(), py / Scale()};
}

void Display::OnWindowResized() {
  auto& s = S();
  if (!s.renderer || !s.window) return;
  SDL_GetRendererOutputSize(s.renderer, &s.pixelW, &s.pixelH);
  if (s.pixelH <= 0) s.pixelH = 1;
  ApplyScale();
}

void Display::BeginFrame(Color aClear) {
  auto& s = S();
  auto* r = s.renderer;
  if (!r) return;
  SDL_SetRenderTarget(r, nullptr);
  ApplyScale();
  s.clearColor = aClear;
  s.clearPending = true;
}

void Display::ClearIfPending() {
  auto& s = S();
  auto* r = s.renderer;
  if (!r || !s.clearPending) return;
  s.clearPending = false;
  SDL_Texture* target = SDL_GetRenderTarget(r);
  if (target) SDL_SetRenderTarget(r, nullptr);
  Uint8 red = 0, green = 0, blue = 0, alpha = 0;
  SDL_GetRenderDrawColor(r, &red, &green, &blue, &alpha);
  SDL_SetRenderDrawColor(r, Color::ToByte(s.clearColor.r), Color::ToByte(s.clearColor.g), Color::ToByte(s.clearColor.b), 255);
  SDL_RenderClear(r);
  SDL_SetRenderDrawColor(r, red, green, blue, alpha);
  if (target) SDL_SetRenderTarget(r, target);
}

void Display::DiscardPendingClear() { S().clearPending = false; }

void Display::FillRect(const Rect& aRect, Color aColor) {
  auto* r = S().renderer;
  if (!r || aColor.a <= 0) return;
  ClearIfPending();
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b), Color::ToByte(aColor.a));
  SDL_FRect rect{aRect.x, aRect.y, aRect.width, aRect.height};
  SDL_RenderFillRectF(r, &rect);
}

bool Display::IsFrameShown() { return S().frameShown; }
void Display::SetFrameShown(bool aShown) { S().frameShown = aShown; }

void Display::Present() {
  if (!S().renderer || !S().frameShown) return;
  ClearIfPending();
  SDL_RenderPresent(S().renderer);
}

bool Display::ReadPixels(std::vector<uint8_t>& aRgba, int& aWidth, int& aHeight) {
  auto& s = S();
  if (!s.renderer) return false;
  ClearIfPending();
  aWidth = s.pixelW;
  aHeight = s.pixelH;
  aRgba.resize(static_cast<size_t>(aWidth) * aHeight * 4);
  SDL_Rect all{0, 0, aWidth, aHeight};
  // Read in physical pixels, ignoring the logical scale.
  float sx = 1, sy = 1;
  SDL_RenderGetScale(s.renderer, &sx, &sy);
  SDL_RenderSetScale(s.renderer, 1, 1);
  int rc = SDL_RenderReadPixels(s.renderer, &all, SDL_PIXELFORMAT_RGBA32, aRgba.data(), aWidth * 4);
  SDL_RenderSetScale(s.renderer, sx, sy);
  if (rc != 0) {
    Log::Error(std::string("Display.ReadPixels: ") + SDL_GetError());
    return false;
  }
  return true;
}

bool Display::UseFramePixels(const std::function<void(const uint8_t*, int, int, int)>& aUse) {
  auto& s = S();
  if (!s.renderer) return false;
  ClearIfPending();
  if (s.surface && s.surface->format->format == SDL_PIXELFORMAT_RGBA32 && !SDL_GetRenderTarget(s.renderer) &&
      SDL_RenderFlush(s.renderer) == 0) {
    // The software renderer draws into this surface, so once its queued draws are done the frame is there.
    if (SDL_MUSTLOCK(s.surface) && SDL_LockSurface(s.surface) != 0) return false;
    aUse(static_cast<const uint8_t*>(s.surface->pixels), s.surface->pitch, s.surface->w, s.surface->h);
    if (SDL_MUSTLOCK(s.surface)) SDL_UnlockSurface(s.surface);
    return true;
  }
  std::vector<uint8_t>& pixels = s.readBack;
  int w = 0, h = 0;
  if (!ReadPixels(pixels, w, h)) return false;
  aUse(pixels.data(), w * 4, w, h);
  return true;
}

bool Display::SaveScreenshot(const std::string& aPath) {
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  if (!ReadPixels(pixels, w, h)) return false;
  return WritePng(aPath, pixels.data(), w, h);
}

bool WritePng(const std::string& aPath, const uint8_t* aRgba, int aWidth, int aHeight) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(aRgba), aWidth, aHeight, 32, aWidth * 4,
                                                            SDL_PIXELFORMAT_RGBA32);
  if (!surface) return false;
  // Written beside the target first, then renamed, so a reader never sees half a picture.
  std::string temp = aPath + ".part.png";
  int rc = IMG_SavePNG(surface, temp.c_str());
  SDL_FreeSurface(surface);
  if (rc != 0 || !Files::Rename(temp, aPath)) {
    Files::DeleteFile(temp);
    Log::Error("WritePng: cannot write " + aPath + ": " + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace engine
