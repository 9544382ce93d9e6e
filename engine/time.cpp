/*
 * Keeps the frame clock in one static state that BeginFrame advances and the getters read.
 * BeginFrame turns a raw frame length into scaled and unscaled deltas, running totals and a
 * smoothed value, so a new time scale shows in the delta only from the next frame. The conversions
 * at the end do not touch that state.
 */
#include "engine/time.h"

#include <cmath>

namespace engine {
namespace {
struct TimeState {
  float delta = 0, unscaledDelta = 0, smooth = 1.0f / 60.0f, scale = 1, fixed = 0;
  double time = 0, unscaledTime = 0;
  int frame = 0, target = -1;
  bool unpaced = false;
};
TimeState& S() {
  static TimeState state;
  return state;
}
}  // namespace

float Time::DeltaTime() { return S().delta; }
float Time::UnscaledDeltaTime() { return S().unscaledDelta; }
double Time::time() { return S().time; }
double Time::UnscaledTime() { return S().unscaledTime; }
float Time::SmoothDeltaTime() { return S().smooth; }
float Time::TimeScale() { return S().scale; }
void Time::SetTimeScale(float aScale) { S().scale = aScale < 0 ? 0 : aScale; }
int Time::FrameCount() { return S().frame; }
int Time::TargetFrameRate() { return S().target; }
void Time::SetTargetFrameRate(int aFps) { S().target = aFps; }
float Time::FixedFrameTime() { return S().fixed; }
bool Time::IsUnpaced() { return S().unpaced; }
void Time::SetUnpaced(bool aUnpaced) { S().unpaced = aUnpaced; }
void Time::SetFixedFrameTime(float aSeconds) { S().fixed = aSeconds > 0 ? aSeconds : 0; }

void Time::BeginFrame(float aUnscaledDelta) {
  auto& s = S();
  if (s.fixed > 0) aUnscaledDelta = s.fixed;
  if (aUnscaledDelta < 0) aUnscaledDelta = 0;
  // A long stall (a debugger, a slow load) must not throw every timer forward at once.
  if (aUnscaledDelta > 0.25f) aUnscaledDelta = 0.25f;
  s.frame++;
  s.unscaledDelta = aUnscaledDelta;
  s.delta = aUnscaledDelta * s.scale;
  s.time += s.delta;
  s.unscaledTime += aUnscaledDelta;
  // The first frame seeds the average; later ones move it a fifth of the way, so 0.016 followed by
  // a 0.026 frame gives 0.018.
  s.smooth = s.frame == 1 ? aUnscaledDelta : s.smooth + (aUnscaledDelta - s.smooth) * 0.2f;
}

void Time::Reset() {
  // The fixed step outlives the reset; time scale, target rate and the unpaced flag go back to
  // their defaults.
  float fixed = S().fixed;
  S() = TimeState{};
  S().fixed = fixed;
}

int SecondsToFramesFloor(double aSeconds, double aFps) {
  // The 1e-9 saves a frame when the product lands just under a whole number: 0.29 s at 100 fps
  // computes as slightly less than 29 and still gives 29.
  return aFps <= 0 ? 0 : static_cast<int>(std::floor(aSeconds * aFps + 1e-9));
}
int SecondsToFramesRound(double aSeconds, double aFps) {
  return aFps <= 0 ? 0 : static_cast<int>(std::lround(aSeconds * aFps));
}
double FramesToSeconds(int aFrames, double aFps) { return aFps <= 0 ? 0.0 : aFrames / aFps; }

}  // namespace engine
