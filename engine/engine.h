// The engine: start-up, the frame loop and shut-down.
//
// One frame, in order: time; input and window events; work posted to the main thread; queued log
// lines; BeginFrame systems; a requested scene load; Start hooks; Update hooks; tasks; LateUpdate
// hooks; PreRender systems (the audio mixer); Render systems in their order; PostRender systems
// (render-target captures); present; end-of-frame tasks; EndOfFrame systems; destruction of
// everything destroyed during the frame. Windowed, and headless on the wall clock, the loop paces
// itself to the target frame rate (unless Time::SetUnpaced holds it off); headless with a fixed frame
// time it runs as fast as it can, with no display or sound device, through the same code.
#pragma once

#include <functional>
#include <string>

#include "engine/math.h"

namespace engine {

struct EngineConfig {
  bool headless = false;
  int width = 1280;
  int height = 720;
  // Frames per second of a fixed frame time; 0 follows the wall clock.
  float fixedFps = 0;
  std::string dataPath;
  std::string shippedDataPath;
  std::string appVersion = "1.0.0";
  std::string productName = "Pomzee Movie Maker";
  // Written with the last rendered frame when the engine shuts down (empty: none).
  std::string screenshotPath;
  // Open the sound device (windowed runs); headless never does.
  bool audioDevice = true;
  Color clearColor{0.08f, 0.06f, 0.12f, 1};
};

enum class FramePhase { BeginFrame, PreRender, Render, PostRender, EndOfFrame };

class Engine {
 public:
  // Starts every engine system; false (with an error line) when the display cannot be opened.
  static bool Init(const EngineConfig& aConfig);
  // Runs quit hooks when quitting, destroys every object, writes the screenshot and preferences.
  static void Shutdown();
  static bool IsInitialized();
  static const EngineConfig& config();

  // Runs one frame; false once the app has been asked to quit.
  static bool Frame();
  // Runs frames until quit, or aMaxFrames frames when that is positive; returns the frames run.
  static int Run(int aMaxFrames = -1);

  // Adds a system step to a phase; lower order runs first. Returns an id for RemoveSystem.
  static int AddSystem(FramePhase aPhase, std::function<void()> aStep, int aOrder = 0);
  static void RemoveSystem(int aId);
  // Called by Shutdown, after every object is gone: modules drop their state here.
  static void AddShutdownHook(std::function<void()> aHook);

  // The app was sent to the background or came back / lost or gained focus.
  static void SimulatePause(bool aPaused);
  static void SimulateFocus(bool aFocused);
  // Set the clear colour of the screen.
  static void SetClearColor(Color aColor);
};

// Whether a display can be opened here (a DISPLAY or WAYLAND_DISPLAY is set).
bool HasDisplay();

}  // namespace engine
