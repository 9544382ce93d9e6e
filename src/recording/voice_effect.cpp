#include "recording/voice_effect.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log.h"

namespace VoiceEffect {

namespace {

constexpr int32_t kMinRateHz = 8000;
constexpr int32_t kMaxRateHz = 192000;
// Samples handed to SoundTouch at a time: large enough that the per-call work is negligible.
constexpr int64_t kBlock = 8192;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

const char* Name(Voice aVoice) {
  switch (aVoice) {
    case Voice::High: return "high";
    case Voice::Low: return "low";
    case Voice::Robot: return "robot";
    case Voice::Normal: break;
  }
  return "normal";
}

std::optional<Voice> FromName(std::string_view aName) {
  for (Voice voice : kAllVoices)
    if (aName == Name(voice)) return voice;
  return std::nullopt;
}

double PitchRatio(Voice aVoice) {
  switch (aVoice) {
    case Voice::High: return 1.5;   // a fifth up: a cartoon squeak that still reads as words
    case Voice::Low: return 0.7;    // about half an octave down: a giant
    case Voice::Robot: return 0.85; // a little lower, so the buzz sounds like a machine, not a wasp
    case Voice::Normal: break;
  }
  return 1.0;
}

bool Apply(float* aSamples, int64_t aCount, int32_t aRateHz, Voice aVoice, int64_t aTimelineStart) {
  if (aVoice == Voice::Normal || aCount <= 0) return true;
  if (!aSamples || aRateHz < kMinRateHz || aRateHz > kMaxRateHz) {
    engine::Log::Warning("VoiceEffect.Apply: cannot give a voice to samples at " + std::to_string(aRateHz) +
                         " Hz; the voice is left as it was recorded.");
    return false;
  }
  soundtouch::SoundTouch shifter;
  shifter.setSampleRate(static_cast<unsigned>(aRateHz));
  shifter.setChannels(1);
  shifter.setPitch(PitchRatio(aVoice));
  // The quick search costs a little smoothness in return for several times the speed; a child's
  // voice through a cartoon voice does not show the difference.
  shifter.setSetting(SETTING_USE_QUICKSEEK, 1);

  // In place: the output trails the input (SoundTouch holds back its window), and each receive is
  // capped so it never reaches samples not yet handed over. After the flush SoundTouch has given
  // back exactly as many samples as it took, aligned with the input, so the length and the timing
  // are kept.
  int64_t written = 0;
  for (int64_t read = 0; read < aCount; read += kBlock) {
    const int64_t count = std::min(kBlock, aCount - read);
    shifter.putSamples(aSamples + read, static_cast<unsigned>(count));
    const int64_t fed = read + count;
    while (written < fed) {
      const unsigned room = static_cast<unsigned>(std::min<int64_t>(fed - written, kBlock));
      const unsigned got = shifter.receiveSamples(aSamples + written, room);
      if (got == 0) break;
      written += got;
    }
  }
  shifter.flush();
  while (written < aCount) {
    const unsigned room = static_cast<unsigned>(std::min<int64_t>(aCount - written, kBlock));
    const unsigned got = shifter.receiveSamples(aSamples + written, room);
    if (got == 0) break;
    written += got;
  }
  // Should the library ever give back less, the end is silence rather than the unprocessed voice.
  std::fill(aSamples + written, aSamples + aCount, 0.0f);

  if (aVoice == Voice::Robot) {
    // A buzz that never reaches silence, so the words stay clear; the phase runs on in a recurrence
    // rather than a sine per sample.
    const double step = 2 * kPi * kRobotBuzzHz / aRateHz;
    // The phase at the first sample, from its place on the timeline (whole buzz periods dropped first).
    const double period = aRateHz / kRobotBuzzHz;
    const double phase = step * std::fmod(static_cast<double>(aTimelineStart), period);
    double c = std::cos(phase), s = std::sin(phase);
    const double cs = std::cos(step), sn = std::sin(step);
    for (int64_t i = 0; i < aCount; ++i) {
      aSamples[i] *= static_cast<float>(0.55 + 0.45 * s);
      const double nc = c * cs - s * sn;
      s = s * cs + c * sn;
      c = nc;
      // Renormalise now and then: rounding would otherwise let the oscillator drift in size.
      if ((i & 4095) == 4095) {
        const double m = std::sqrt(c * c + s * s);
        c /= m;
        s /= m;
      }
    }
  }
  return true;
}

}  // namespace VoiceEffect
