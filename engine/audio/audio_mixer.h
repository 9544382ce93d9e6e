// The mixer: sums every playing audio source into interleaved stereo float output.
//
// Once per frame (the PreRender phase) the mixer mixes as much output as the frame's unscaled time
// covers. With a sound device the result goes into a ring that the device's callback drains; the
// amount mixed is nudged so that the ring stays about AudioMixer::kTargetLatencyFrames full (more
// after the main thread was once held up long enough for the device to run dry). Without
// a device (headless, or when the device cannot be opened) the same mixing runs and the output is
// kept for inspection, so timing and isPlaying behave the same in tests. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

class AudioSource;

class AudioMixer {
 public:
  static constexpr int kChannels = 2;
  // Rate of the device-less mixer and the rate asked of a device.
  static constexpr int kDefaultFrequency = 44100;
  // Output frames kept queued ahead of a device at first (about 70 ms); each gap doubles it.
  static constexpr int kTargetLatencyFrames = 3072;

  // Output rate (the device's when one is open).
  static int OutputFrequency();
  static bool HasDevice();

  // Mixes aFrames frames of every playing source into aOut (aFrames × kChannels floats, overwritten),
  // advancing each source. The frame step calls this; tests and benchmarks may call it directly.
  static void Mix(float* aOut, int aFrames);

  // Pauses all output, as for an advert (sources keep reporting that they play).
  static void SetPaused(bool aPaused);
  static bool Paused();
  // Scales everything mixed (0..1).
  static void SetMasterVolume(float aVolume);
  static float MasterVolume();
  // Sources heard at once; further playing sources are silent by priority but keep their timing.
  static void SetMaxVoices(int aVoices);
  static int MaxVoices();

  // The output mixed in the most recent frame (interleaved stereo).
  static const std::vector<float>& LastOutput();
  // Keeps every frame's output from now on until TakeRecordedOutput, for tests of what was heard.
  static void StartRecordingOutput();
  static std::vector<float> TakeRecordedOutput();

  // Times the device's callback found the ring empty (heard as a glitch) since the device opened.
  static int64_t UnderrunCount();

  // Source registration (AudioSource use).
  static void Register(AudioSource* aSource);
  static void Unregister(AudioSource* aSource);
  // The app's own pause (background); sources report the pause through this.
  static void SetApplicationPaused(bool aPaused);
};

}  // namespace engine
