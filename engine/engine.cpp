/*
 * Drives the engine through its life: Init brings up SDL, paths, preferences, time, input, display
 * and modules, Frame runs one pass of the loop, and Shutdown takes it down again. Everything here
 * shares the one EngineState behind S(). SDL events become Input, Display or Application calls in
 * PumpEvents, while engine modules join the loop as systems that RunPhase picks out by phase.
 * MeasureDelta stamps the start of a frame and Pace sleeps relative to that same stamp, so both
 * belong exactly once in a frame. Frame does nothing until Init has succeeded.
 */
#include "engine/engine.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/application.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/modules_internal.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/task.h"
#include "engine/time.h"
#include "engine/world_internal.h"

namespace engine {
namespace {

struct System {
  int id;
  FramePhase phase;
  int order;
  std::function<void()> step;
};

// Shutdown resets only part of this. The SDL and text input flags stay set, so a later Init does
// not start them twice, and nextSystemId keeps counting, so an id from an earlier session cannot
// remove a newer system.
struct EngineState {
  bool initialized = false;
  EngineConfig config;
  std::vector<System> systems;
  std::vector<std::function<void()>> shutdownHooks;
  int nextSystemId = 1;
  std::chrono::steady_clock::time_point lastFrame;
  // Starting at -1 makes an unpaced frame at time 0 count as a full second late, so at 60 frames
  // per second it is shown.
  double lastShownTime = -1;
  bool sdlStarted = false;
  bool textInputStarted = false;
};

// Built on first use, so a caller that runs during static initialisation still finds a constructed
// state.
EngineState& S() {
  static EngineState state;
  return state;
}

// Steps run from a copy because a step may add or remove systems, which would invalidate the
// iteration. A system removed during its phase therefore still runs this time, and one added waits
// until the phase next runs.
void RunPhase(FramePhase aPhase) {
  std::vector<System> copy;
  for (auto& s : S().systems)
    if (s.phase == aPhase) copy.push_back(s);
  for (auto& s : copy) s.step();
}

KeyCode MapKey(SDL_Keycode aKey) {
  // Relies on the letters being consecutive in KeyCode as they are in SDL: SDLK_c is 2 past
  // SDLK_a, so it gives KeyCode::A + 2. The digits and function keys work the same way.
  if (aKey >= SDLK_a && aKey <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (aKey - SDLK_a));
  if (aKey >= SDLK_0 && aKey <= SDLK_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (aKey - SDLK_0));
  if (aKey >= SDLK_F1 && aKey <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (aKey - SDLK_F1));
  switch (aKey) {
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_AC_BACK: return KeyCode::Escape;
    case SDLK_RETURN: return KeyCode::Return;
    case SDLK_KP_ENTER: return KeyCode::Return;
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_LEFT: return KeyCode::Left;
    case SDLK_RIGHT: return KeyCode::Right;
    case SDLK_UP: return KeyCode::Up;
    case SDLK_DOWN: return KeyCode::Down;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LALT: return KeyCode::LeftAlt;
    case SDLK_RALT: return KeyCode::RightAlt;
    default: return KeyCode::None;
  }
}

void PumpEvents() {
  if (!S().sdlStarted) return;
  SDL_Event e;
  if (Application::IsHeadless()) {
    // No window, but SDL still turns SIGINT and SIGTERM into a quit event: a headless run that
    // has no frame limit ends on them like a windowed one does on closing.
    SDL_PumpEvents();
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) Application::Quit();
    // Nothing else reads the queue in a headless run, so the remaining events are dropped before
    // they pile up.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return;
  }
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: Application::Quit(); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Auto-repeat is ignored, so holding a key counts as one press; repeated characters still
        // arrive as SDL_TEXTINPUT.
        if (!e.key.repeat) Input::InjectKey(MapKey(e.key.keysym.sym), e.type == SDL_KEYDOWN);
        break;
      case SDL_TEXTINPUT: Input::InjectText(e.text.text); break;
      case SDL_MOUSEMOTION:
        // SDL also makes mouse events out of touches. They are skipped here and for buttons, since
        // the finger events below already report the same touch.
        if (e.motion.which != SDL_TOUCH_MOUSEID) Input::InjectMouseMove(Display::WindowToLogical(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        // Left is 0 and right is 1; the middle button and any extra ones all become 2.
        int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        Input::InjectMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, Display::WindowToLogical(e.button.x, e.button.y));
        break;
      }
      case SDL_MOUSEWHEEL: Input::InjectScroll(static_cast<float>(e.wheel.y)); break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        Vector2 size = Display::LogicalSize();
        TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                           : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                    : TouchPhase::Moved;
        // SDL gives finger positions as fractions of the window, so 0.5, 0.5 on a 1280 by 720
        // logical screen becomes 640, 360.
        Input::InjectDeviceTouch(static_cast<int64_t>(e.tfinger.fingerId), phase, {e.tfinger.x * size.x, e.tfinger.y * size.y});
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED: Display::OnWindowResized(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: Engine::SimulateFocus(false); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: Engine::SimulateFocus(true); break;
          case SDL_WINDOWEVENT_MINIMIZED: Engine::SimulatePause(true); break;
          case SDL_WINDOWEVENT_RESTORED: Engine::SimulatePause(false); break;
          default: break;
        }
        break;
      default: break;
    }
  }
}

// Paced frames are all shown; unpaced ones at the target rate at most, by the frame clock (so a
// fixed-step run shows every frame it steps at or below that rate).
bool FrameIsShown() {
  auto& s = S();
  const double now = Time::UnscaledTime();
  const double rate = Time::TargetFrameRate() > 0 ? Time::TargetFrameRate() : 60;
  // Nine tenths of a frame: steps of exactly one frame must not be lost to rounding.
  if (Time::IsUnpaced() && now - s.lastShownTime < 0.9 / rate && now >= s.lastShownTime) return false;
  // Moves only on shown frames, so the gap grows over skipped ones. At a 60 rate the threshold is
  // 15 ms: with 5 ms steps after a shown frame, those at 5 and 10 ms are skipped and the next is
  // due at about 15 ms.
  s.lastShownTime = now;
  return true;
}

float MeasureDelta() {
  auto now = std::chrono::steady_clock::now();
  float delta = std::chrono::duration<float>(now - S().lastFrame).count();
  S().lastFrame = now;
  return delta;
}

void Pace() {
  // Fixed-step headless runs (tests, the demo) go as fast as they can; on the wall clock a headless
  // run is paced like a window, or waits measured in seconds would spin thousands of frames.
  if (Application::IsHeadless() && Time::FixedFrameTime() > 0) return;
  if (Time::IsUnpaced()) return;
  int target = Time::TargetFrameRate() > 0 ? Time::TargetFrameRate() : 60;
  auto frameLength = std::chrono::duration<double>(1.0 / target);
  // Counted from the start of the frame, so the work done is part of the wait: at 60 frames per
  // second, 6 ms of work leaves about 10.7 ms to sleep. A late frame does not sleep, and its delay
  // is not made up later.
  auto next = S().lastFrame + std::chrono::duration_cast<std::chrono::steady_clock::duration>(frameLength);
  auto now = std::chrono::steady_clock::now();
  if (next > now) std::this_thread::sleep_for(next - now);
}

}  // namespace

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

bool Engine::Init(const EngineConfig& aConfig) {
  auto& s = S();
  // Starting again tears the running session down first, including its systems and shutdown hooks.
  if (s.initialized) Shutdown();
  s.config = aConfig;
  Log::SetMainThread();
  if (!s.sdlStarted) {
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
      Log::Error(std::string("Engine: SDL could not start: ") + SDL_GetError());
      return false;
    }
    IMG_Init(IMG_INIT_PNG);
    s.sdlStarted = true;
  }
  std::string dataPath = aConfig.dataPath;
  if (dataPath.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An unset or empty XDG_DATA_HOME falls back to the home folder, and an unset HOME to the
    // current directory.
    dataPath = (xdg && *xdg) ? std::string(xdg) + "/pomzee" : std::string(home ? home : ".") + "/.local/share/pomzee";
  }
  std::string shipped = aConfig.shippedDataPath;
#ifdef POMZEE_SHIPPED_DATA_DIR
  if (shipped.empty()) shipped = POMZEE_SHIPPED_DATA_DIR;
#endif
  Application::Configure(dataPath, shipped, aConfig.appVersion, aConfig.productName, aConfig.headless);
  // The resolved paths are stored back, so config() and InitModules see them rather than the empty
  // defaults.
  s.config.dataPath = dataPath;
  s.config.shippedDataPath = shipped;
  // Before anything is read: a kill between writing a file and renaming it leaves its temporary.
  Files::SweepAtomicWriteTemps(dataPath);
  PlayerPrefs::Load(dataPath + "/prefs.json");
  Time::Reset();
  Time::SetFixedFrameTime(aConfig.fixedFps > 0 ? 1.0f / aConfig.fixedFps : 0.0f);
  Input::Reset();
  if (!Display::Init(aConfig.headless, aConfig.width, aConfig.height, aConfig.productName)) return false;
  if (!aConfig.headless && !s.textInputStarted) {
    SDL_StartTextInput();
    s.textInputStarted = true;
  }
  // Stamped after the display has opened, so that time stays out of the first frame's delta.
  s.lastFrame = std::chrono::steady_clock::now();
  s.initialized = true;
  InitModules(s.config);
  return true;
}

bool Engine::IsInitialized() { return S().initialized; }
const EngineConfig& Engine::config() { return S().config; }

bool Engine::Frame() {
  auto& s = S();
  if (!s.initialized) return false;
  Time::BeginFrame(MeasureDelta());
  // Needs the time that Time::BeginFrame has just advanced, and has to be settled before anything
  // draws.
  Display::SetFrameShown(FrameIsShown());
  PumpEvents();
  Input::BeginFrame();
  MainThread::Drain();
  Log::DeliverQueued();
  RunPhase(FramePhase::BeginFrame);
  SceneManager::ProcessPendingLoads();
  World& world = World::Get();
  world.RunStarts();
  world.RunUpdates();
  tasks::StepFrame();
  world.RunLateUpdates();
  RunPhase(FramePhase::PreRender);
  Display::BeginFrame(s.config.clearColor);
  RunPhase(FramePhase::Render);
  RunPhase(FramePhase::PostRender);
  // Taken before Present, because SDL does not keep the back buffer's contents valid after
  // presenting.
  if (!s.config.screenshotPath.empty() && Application::IsQuitRequested()) {
    Display::SaveScreenshot(s.config.screenshotPath);
  }
  Display::Present();
  tasks::StepEndOfFrame();
  RunPhase(FramePhase::EndOfFrame);
  world.FlushDestroyed();
  Pace();
  return !Application::IsQuitRequested();
}

int Engine::Run(int aMaxFrames) {
  int frames = 0;
  while (aMaxFrames <= 0 || frames < aMaxFrames) {
    // The last allowed frame is run as a quitting frame, so the screenshot holds it.
    if (aMaxFrames > 0 && frames == aMaxFrames - 1) Application::Quit();
    // Counted before the frame runs, so the quitting frame is included: Run(3) returns 3 although
    // its third Frame returns false.
    frames++;
    if (!Frame()) break;
  }
  return frames;
}

int Engine::AddSystem(FramePhase aPhase, std::function<void()> aStep, int aOrder) {
  auto& s = S();
  int id = s.nextSystemId++;
  s.systems.push_back({id, aPhase, aOrder, std::move(aStep)});
  // The stable sort keeps systems of equal order as they were added: orders 0, 10, 0 run as first,
  // third, second. Phases are mixed in this list and RunPhase filters them.
  std::stable_sort(s.systems.begin(), s.systems.end(), [](const System& a, const System& b) { return a.order < b.order; });
  return id;
}

void Engine::RemoveSystem(int aId) { std::erase_if(S().systems, [aId](const System& s) { return s.id == aId; }); }

void Engine::AddShutdownHook(std::function<void()> aHook) { S().shutdownHooks.push_back(std::move(aHook)); }

void Engine::SimulatePause(bool aPaused) { World::Get().BroadcastPause(aPaused); }

void Engine::SimulateFocus(bool aFocused) {
  // Set before the broadcast, so hooks that ask Application see the new focus.
  Application::SetFocused(aFocused);
  World::Get().BroadcastFocus(aFocused);
}

void Engine::SetClearColor(Color aColor) { S().config.clearColor = aColor; }

void Engine::Shutdown() {
  auto& s = S();
  if (!s.initialized) return;
  // Comes before DestroyAll, while the objects that receive it still exist.
  if (Application::IsQuitRequested()) World::Get().BroadcastQuit();
  World::Get().DestroyAll();
  tasks::StopAll();
  // Saves handed to the file-writer thread reach the disk before anything goes.
  Files::FlushBackgroundWrites();
  // The writer posts each completion callback before it reports itself idle, so after the flush
  // they are all queued and run here.
  MainThread::Drain();
  Log::DeliverQueued();
  // Moved out first, so a hook that registers another one does not disturb the loop.
  auto hooks = std::move(s.shutdownHooks);
  s.shutdownHooks.clear();
  // Last registered goes first, so a module can still use those registered before it.
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  s.systems.clear();
  SceneManager::Reset();
  // Saved after the quit broadcast, object destruction and hooks, so preferences they change are
  // included.
  PlayerPrefs::Save();
  PlayerPrefs::Unload();
  Display::Shutdown();
  Input::Reset();
  MainThread::Clear();
  // Otherwise the first Frame after another Init would report a quit at once.
  Application::ResetQuit();
  s.initialized = false;
}

}  // namespace engine
