// Frame time. The frame loop sets these once per frame; everything else reads them. With a fixed
// frame time (--fps) every frame advances by exactly 1/fps, which makes runs reproducible.
#pragma once

namespace engine {

class Time {
 public:
  // Scaled seconds of this frame (0 while timeScale is 0).
  static float DeltaTime();
  static float UnscaledDeltaTime();
  // Scaled and unscaled seconds since start-up, at the start of this frame.
  static double time();
  static double UnscaledTime();
  // An exponentially smoothed unscaled frame time.
  static float SmoothDeltaTime();
  static float TimeScale();
  static void SetTimeScale(float aScale);
  // Frames started so far; the first frame is 1.
  static int FrameCount();
  // Frame rate the loop paces itself to when windowed (-1: the default of 60).
  static int TargetFrameRate();
  static void SetTargetFrameRate(int aFps);
  // 0 when frames follow the wall clock.
  static float FixedFrameTime();
  // While set, the loop runs its frames back to back, windowed too: for work counted in frames rather
  // than seconds (a video export draws the film's frames as fast as it can take them).
  static bool IsUnpaced();
  static void SetUnpaced(bool aUnpaced);

  // Frame loop use.
  static void SetFixedFrameTime(float aSeconds);
  static void BeginFrame(float aUnscaledDelta);
  static void Reset();
};

// Seconds to frames, with the rounding named. Every frames<->seconds conversion goes through these.
int SecondsToFramesFloor(double aSeconds, double aFps);
int SecondsToFramesRound(double aSeconds, double aFps);
double FramesToSeconds(int aFrames, double aFps);

}  // namespace engine
