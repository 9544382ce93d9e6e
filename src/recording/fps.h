// FPS: the frame-rate meter. One meter lives for the whole run (kept across scenes); it averages the
// last 30 smoothed frame times and converts between frames and seconds for movie assembly and the
// playback scene. A later copy destroys itself. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/object.h"

class FPS : public engine::Component {
 public:
  static constexpr int kSlots = 30;

  static FPS* instance;

  // Designer setting: when positive, the app's target frame rate is set to it when the meter wakes.
  int32_t targetFps = -1;
  int32_t frameRate = 0;
  int32_t index = 0;
  std::array<float, kSlots> deltaTimes{};

  int32_t GetFrameRate() const { return frameRate; }

  // The frame rate to time a movie by. The meter's reading once its 30 slots hold real frame times
  // and it is positive; before that (it reads high while slots are empty), without a meter, or after
  // a stall that read 0, the loop's own rate: the fixed frame time when there is one, else the target
  // frame rate, else 60. Never 0, so frames and seconds always convert.
  static int32_t TimelineFrameRate();
  // Creates the meter object when none exists (scenes that can start on their own call this).
  static FPS* Ensure();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  int32_t filledSlots = 0;
};
