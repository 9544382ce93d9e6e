/*
 * Measures the frame rate over a ring of recent frame times, in a single meter that survives scene
 * changes. Update refreshes the reading; TimelineFrameRate uses it once the ring is full and
 * otherwise falls back to the engine's timing.
 */
#include "recording/fps.h"

#include <cmath>

#include "engine/time.h"

FPS* FPS::instance = nullptr;

void FPS::Awake() {
  // Comes before the duplicate check, so a later copy still applies its targetFps.
  if (targetFps > 0) engine::Time::SetTargetFrameRate(targetFps);
  index = 0;
  if (instance && instance != this) {
    engine::Destroy(&gameObject());
    return;
  }
  instance = this;
  deltaTimes.fill(0);
  filledSlots = 0;
  engine::DontDestroyOnLoad(&gameObject());
}

void FPS::Update() {
  if (instance != this) return;
  deltaTimes[index] = engine::Time::SmoothDeltaTime();
  index += 1;
  if (index >= kSlots) index = 0;
  if (filledSlots < kSlots) filledSlots += 1;
  double sum = 0;
  for (float d : deltaTimes) sum += d;
  // Divides by all 30 slots even while some are zero: ten frames of 1/60 s read as about 180.
  double rate = sum > 0 ? 1.0 / (sum / kSlots) : 0.0;
  // A reading beyond int range (a zero-length frame) is not a rate.
  frameRate = std::isfinite(rate) && rate < 1e6 ? static_cast<int32_t>(rate) : 0;
}

void FPS::OnDestroy() {
  if (instance == this) instance = nullptr;
}

int32_t FPS::TimelineFrameRate() {
  if (instance && instance->filledSlots >= kSlots && instance->frameRate > 0) return instance->frameRate;
  // Rounded, not truncated: 0.0167 s gives 59.88, hence 60.
  if (float fixed = engine::Time::FixedFrameTime(); fixed > 0) return static_cast<int32_t>(std::lround(1.0 / fixed));
  if (int target = engine::Time::TargetFrameRate(); target > 0) return target;
  return 60;
}

FPS* FPS::Ensure() {
  if (instance) return instance;
  return engine::GameObject::Create("FPS")->AddComponent<FPS>();
}
