// Microphone capture into a looping clip.
//
// With a window, devices are SDL2's capture devices. Headless (or when POMZEE_MICROPHONE is set)
// they are simulated devices that produce a generated tone, silence or a WAV file at real-time pace,
// driven by the frame clock: after frames covering t seconds, floor(t × rate) samples have been
// captured, so a known signal can be checked sample for sample. Captured samples reach the clip at
// the start of each frame (the BeginFrame phase), so GetPosition is steady for a whole frame.
// POMZEE_MICROPHONE: "none" (no device), "silence", "tone" or "tone:<Hz>", "wav:<path>", or "broken"
// (a listed device that cannot be opened).
// A device name of "" means the first device. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {

struct SimulatedMicrophone {
  enum class Signal { Silence, Tone, WavFile };
  std::string name = "Simulated Microphone";
  // Reported by GetDeviceCaps; 0 and 0 mean any rate.
  int minFrequency = 44100;
  int maxFrequency = 44100;
  Signal signal = Signal::Tone;
  double toneFrequency = 440;
  float amplitude = 0.5f;
  // Signal::WavFile: played in a loop, mixed down to mono and resampled to the capture rate.
  std::string wavPath;
  // Listed but refused when opened (a device held by another app, a broken driver): Start gives
  // none and the automatic permission answer is no, as with such a system device.
  bool failsToOpen = false;

  // Sample n (from 0 at the start of capture) of the tone at aRate.
  float ToneSample(int64_t aIndex, int aRate) const;
};

class Microphone {
 public:
  static std::vector<std::string> devices();
  // aMinFrequency and aMaxFrequency are both 0 when the device takes any rate (SDL converts).
  // Both 0, with a warning, for an unknown device.
  static void GetDeviceCaps(const std::string& aDevice, int& aMinFrequency, int& aMaxFrequency);
  // Starts capture into a new mono clip of aLengthSeconds × aFrequency samples named "Microphone".
  // With aLoop the write position wraps to 0 at the end; without, capture ends when the clip is full.
  // None (with an error line) when the device is unknown, cannot be opened or a value is out of range.
  // Starting a device that already records restarts it.
  static AudioClipPtr Start(const std::string& aDevice, bool aLoop, int aLengthSeconds, int aFrequency);
  // Ends capture; the clip keeps its samples.
  static void End(const std::string& aDevice);
  static bool IsRecording(const std::string& aDevice);
  // The next sample the device writes, in samples from the start of its clip; 0 when not recording.
  static int GetPosition(const std::string& aDevice);

  // Replaces the device list with simulated devices (an empty list: no microphone). Kept until the
  // engine shuts down, which returns to the default devices.
  static void UseSimulatedDevices(const std::vector<SimulatedMicrophone>& aDevices);
};

}  // namespace engine
