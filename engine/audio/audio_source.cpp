#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_mixer.h"
#include "engine/log.h"

namespace engine {
namespace {

// The rate Play(aDelay) counts its delay in.
constexpr double kDelayRate = 44100.0;

}  // namespace

void AudioSource::SetClip(AudioClipPtr aClip) {
  if (aClip == currentClip) return;
  currentClip = std::move(aClip);
  state = State::Stopped;
  Rewind();
}

void AudioSource::Rewind() {
  position = 0;
  delayRemaining = 0;
}

void AudioSource::Play() { Play(uint64_t{0}); }

void AudioSource::Play(uint64_t aDelay) {
  if (!currentClip) return;
  if (!IsActiveAndEnabled()) {
    Log::Warning("AudioSource.Play: a disabled source cannot play.");
    return;
  }
  // A second Play restarts the clip, so a sound played again is heard again from its start.
  if (state == State::Playing) position = 0;
  state = State::Playing;
  delayRemaining = static_cast<double>(aDelay) / kDelayRate;
}

void AudioSource::PlayDelayed(float aSeconds) {
  Play(uint64_t{0});
  if (state == State::Playing) delayRemaining = std::max(0.0f, aSeconds);
}

void AudioSource::PlayOneShot(AudioClipPtr aClip, float aVolumeScale) {
  if (!aClip) return;
  oneShots.push_back({std::move(aClip), 0.0, aVolumeScale});
}

void AudioSource::Stop() {
  oneShots.clear();
  if (state == State::Stopped) return;
  state = State::Stopped;
  Rewind();
}

void AudioSource::Pause() {
  if (state == State::Playing) state = State::Paused;
}

void AudioSource::UnPause() {
  if (state == State::Paused) state = State::Playing;
}

bool AudioSource::IsPlaying() const { return (state == State::Playing && currentClip) || !oneShots.empty(); }

bool AudioSource::WantsMixing() const { return IsPlaying(); }

float AudioSource::time() const {
  if (!currentClip) return 0;
  return static_cast<float>(position / currentClip->frequency());
}

void AudioSource::SetTime(float aSeconds) {
  if (!currentClip) return;
  double seconds = std::isfinite(aSeconds) ? std::clamp<double>(aSeconds, 0.0, currentClip->length()) : 0.0;
  position = seconds * currentClip->frequency();
  // The very end of a looping clip is its start.
  if (loop && position >= currentClip->samples()) position = 0;
}

int AudioSource::TimeSamples() const { return static_cast<int>(position); }

void AudioSource::SetTimeSamples(int aSamples) {
  if (!currentClip) return;
  position = std::clamp(aSamples, 0, currentClip->samples());
  if (loop && position >= currentClip->samples()) position = 0;
}

bool AudioSource::MixClip(const AudioClip& aClip, double& aPosition, bool aLoop, float* aOut, int aFrames,
                          int aOutChannels, double aStep, float aGain, bool aAudible) {
  const int length = aClip.samples();
  const int channels = aClip.channels();
  const float* held = aClip.data();
  const double end = length;
  // A streamed clip is read a run at a time into this window (main thread only, like all mixing).
  static std::vector<float> window;
  int done = 0;
  while (done < aFrames) {
    if (aPosition >= end) {
      if (!aLoop) return false;
      aPosition = std::fmod(aPosition, end);
    }
    // Frames until the clip's end, so the inner loop needs no end test.
    int run = aFrames - done;
    if (aStep > 0) {
      double left = std::ceil((end - aPosition) / aStep);
      if (left < run) run = std::max(1, static_cast<int>(left));
    }
    if (!aAudible) {
      aPosition += aStep * run;
      done += run;
      continue;
    }
    // The frames [first, last] that this run can touch; all of them for a clip held in memory. A
    // streamed clip's are read into the window, followed by its first frame when a loop reaches it.
    const float* pcm = held;
    int first = 0, last = length - 1;
    const float* start = held;
    if (!held) {
      first = std::min(static_cast<int>(aPosition), length - 1);
      last = static_cast<int>(std::min<double>(length - 1, std::floor(aPosition + aStep * run) + 2));
      const size_t values = static_cast<size_t>(last - first + 1) * channels;
      const bool wraps = aLoop && last == length - 1;
      window.resize(values + (wraps ? channels : 0));
      if (!aClip.GetData(window.data(), values, first)) std::fill(window.begin(), window.end(), 0.0f);
      if (wraps && !aClip.GetData(window.data() + values, static_cast<size_t>(channels), 0))
        std::fill(window.begin() + static_cast<std::ptrdiff_t>(values), window.end(), 0.0f);
      pcm = window.data();
      start = wraps ? window.data() + values : nullptr;
    }
    float* out = aOut + static_cast<size_t>(done) * aOutChannels;
    for (int i = 0; i < run; ++i, out += aOutChannels) {
      int index = std::clamp(static_cast<int>(aPosition), first, last);
      float frac = static_cast<float>(aPosition - index);
      const float* a = pcm + static_cast<size_t>(index - first) * channels;
      const float* b = a;
      if (index + 1 < length)
        b = index + 1 <= last ? a + channels : a;
      else if (aLoop && start)
        b = start;
      float left = a[0] + (b[0] - a[0]) * frac;
      float right = channels == 2 ? a[1] + (b[1] - a[1]) * frac : left;
      if (aOutChannels == 2) {
        out[0] += left * aGain;
        out[1] += right * aGain;
      } else {
        out[0] += (left + right) * 0.5f * aGain;
      }
      aPosition += aStep;
    }
    done += run;
  }
  if (aPosition >= end) {
    if (!aLoop) return false;
    aPosition = std::fmod(aPosition, end);
  }
  return true;
}

void AudioSource::MixInto(float* aOut, int aFrames, int aOutChannels, int aOutRate, float aGain, bool aAudible) {
  float gain = aGain * std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
  bool audible = aAudible && !mute && gain > 0;
  float speed = std::clamp(std::isfinite(pitch) ? pitch : 1.0f, 0.0f, 3.0f);
  if (audible && (peakCeiling > 0 || levelTargetRms > 0) && aFrames > 0) {
    // Mixed on its own first, so that only this source's peaks are limited.
    const size_t n = static_cast<size_t>(aFrames) * aOutChannels;
    limiterScratch.assign(n, 0.0f);
    MixAll(limiterScratch.data(), aFrames, aOutChannels, aOutRate, gain, true, speed);
    // About 0.2 s for the limiter's gain to come back, 0.3 s over which the level is followed.
    const float release = 1.0f - std::exp(-1.0f / (0.2f * static_cast<float>(aOutRate)));
    // The level rises fast (50 ms) so that a sudden shout is caught, and falls slowly (0.5 s) so
    // that the gaps between words are not pumped up.
    // The power is first smoothed over 20 ms, so that the fast rise follows the level rather than
    // each wave's crest.
    const double smooth = 1.0 - std::exp(-1.0 / (0.02 * aOutRate));
    const double rise = 1.0 - std::exp(-1.0 / (0.05 * aOutRate));
    const double fall = 1.0 - std::exp(-1.0 / (0.5 * aOutRate));
    // About -50 dBFS: quieter than that is a pause, not a quiet voice.
    constexpr double kSilence = 1e-5;
    // The follower starts as if the target were already met, so the first word is not boosted.
    if (levelTargetRms > 0 && levelEnvelope <= 0) levelEnvelope = levelPower = static_cast<double>(levelTargetRms) * levelTargetRms;
    for (size_t frame = 0; frame < static_cast<size_t>(aFrames); ++frame) {
      float* sample = &limiterScratch[frame * aOutChannels];
      if (levelTargetRms > 0) {
        double power = 0;
        for (int c = 0; c < aOutChannels; ++c) power += static_cast<double>(sample[c]) * sample[c];
        levelPower += (power / aOutChannels - levelPower) * smooth;
        double level = levelPower;
        levelEnvelope += (level - levelEnvelope) * (level > levelEnvelope ? rise : fall);
        if (levelEnvelope > kSilence)
          levelGain = std::clamp(static_cast<float>(levelTargetRms / std::sqrt(levelEnvelope)), 0.01f, 4.0f);
        for (int c = 0; c < aOutChannels; ++c) sample[c] *= levelGain;
      }
      float peak = 0;
      for (int c = 0; c < aOutChannels; ++c) peak = std::max(peak, std::fabs(sample[c]));
      if (peakCeiling > 0) {
        limiterGain += (1.0f - limiterGain) * release;
        if (peak * limiterGain > peakCeiling) limiterGain = peakCeiling / peak;
      } else {
        limiterGain = 1;
      }
      for (int c = 0; c < aOutChannels; ++c) aOut[frame * aOutChannels + c] += sample[c] * limiterGain;
    }
    return;
  }
  MixAll(aOut, aFrames, aOutChannels, aOutRate, gain, audible, speed);
}

void AudioSource::MixAll(float* aOut, int aFrames, int aOutChannels, int aOutRate, float gain, bool audible, float speed) {
  for (auto& shot : oneShots) {
    double step = static_cast<double>(shot.clip->frequency()) * speed / aOutRate;
    if (!MixClip(*shot.clip, shot.position, false, aOut, aFrames, aOutChannels, step, gain * shot.volumeScale, audible))
      shot.clip.reset();
  }
  std::erase_if(oneShots, [](const OneShot& s) { return !s.clip; });
  MixOwnClip(aOut, aFrames, aOutChannels, aOutRate, gain, audible, speed);
}

void AudioSource::MixOwnClip(float* aOut, int aFrames, int aOutChannels, int aOutRate, float aGain, bool aAudible,
                             float aSpeed) {
  if (state != State::Playing || !currentClip) return;
  int start = 0;
  if (delayRemaining > 0) {
    double delayFrames = delayRemaining * aOutRate;
    if (delayFrames >= aFrames) {
      delayRemaining -= static_cast<double>(aFrames) / aOutRate;
      return;
    }
    start = static_cast<int>(std::ceil(delayFrames));
    delayRemaining = 0;
    if (start >= aFrames) return;
  }
  double step = static_cast<double>(currentClip->frequency()) * aSpeed / aOutRate;
  if (!MixClip(*currentClip, position, loop, aOut + static_cast<size_t>(start) * aOutChannels, aFrames - start,
               aOutChannels, step, aGain, aAudible)) {
    state = State::Stopped;
    Rewind();
  }
}

AudioSource::AudioSource() { AudioMixer::Register(this); }

AudioSource::~AudioSource() { AudioMixer::Unregister(this); }

void AudioSource::OnEnable() {
  if (playOnAwake && currentClip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
  Stop();
  AudioMixer::Unregister(this);
}

void AudioSource::OnApplicationPause(bool aPaused) { AudioMixer::SetApplicationPaused(aPaused); }

}  // namespace engine

