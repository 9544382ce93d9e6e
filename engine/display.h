// The display: an SDL2 window with an accelerated renderer (software as fallback), or headless an
// off-screen surface with SDL2's software renderer, so headless runs draw real pixels. The logical
// screen is 720 units high and as wide as the window's aspect makes it (1280 at 16:9), so layouts
// anchor to screen edges rather than assume one shape. Engine modules draw through renderer();
// components never talk to SDL directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/math.h"

struct SDL_Renderer;
struct SDL_Window;

namespace engine {

class Display {
 public:
  static bool Init(bool aHeadless, int aWidth, int aHeight, const std::string& aTitle);
  static void Shutdown();
  static bool IsOpen();
  static bool IsHeadless();

  static SDL_Renderer* renderer();
  static SDL_Window* Window();
  // Logical screen size (see above) and the pixel size of the drawing surface.
  static Vector2 LogicalSize();
  static int PixelWidth();
  static int PixelHeight();
  // Pixels per logical unit.
  static float Scale();
  // Window pixels to logical units (input events).
  static Vector2 WindowToLogical(float aX, float aY);

  // Starts a frame on the screen. The clear is held back until something first draws to the screen:
  // a camera that covers the whole screen itself cancels it (DiscardPendingClear), every other
  // drawing path runs it first (ClearIfPending), so a frame costs no pass that is drawn over.
  static void BeginFrame(Color aClear);
  static void ClearIfPending();
  static void DiscardPendingClear();
  // Shows the frame (nothing on a frame that is not shown).
  static void Present();
  // Whether this frame reaches the screen. Unpaced frames (Time::SetUnpaced) are shown at the target
  // frame rate at most; the others skip the screen's overlays and the present and are drawn only for
  // what reads them back (a video export's capture). Set by the frame loop.
  static bool IsFrameShown();
  static void SetFrameShown(bool aShown);
  // Reads the frame drawn so far as top-down RGBA rows.
  static bool ReadPixels(std::vector<uint8_t>& aRgba, int& aWidth, int& aHeight);
  // Hands the frame drawn so far to aUse as top-down RGBA rows (pixels, bytes from one row to the
  // next, width, height): in place where the frame is in memory (headless), read back first where it
  // is not. The pixels last only for the call. False when the frame cannot be read.
  static bool UseFramePixels(const std::function<void(const uint8_t*, int, int, int)>& aUse);
  // Writes the frame drawn so far as PNG.
  static bool SaveScreenshot(const std::string& aPath);
  static void OnWindowResized();
  // Fills a rectangle of the logical screen (overlays, fades).
  static void FillRect(const Rect& aRect, Color aColor);
};

// Writes top-down RGBA pixels as a PNG file; false on failure.
bool WritePng(const std::string& aPath, const uint8_t* aRgba, int aWidth, int aHeight);

}  // namespace engine
