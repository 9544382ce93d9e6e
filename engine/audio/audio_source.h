// An audio source: a component that plays a clip through the mixer.
//
// Position rules the callers rely on:
// - `Play` starts from the current time; a time set while stopped is kept and `Play` starts there.
//   `Play` on a paused source resumes it; on a playing source it starts the clip again from 0.
// - `Stop` on a playing or paused source rewinds it to 0; on a stopped source it changes nothing.
// - Assigning the clip that is already assigned changes nothing; another clip stops the source and
//   rewinds it.
// - A source that plays a non-looping clip to its end stops and rewinds to 0 (isPlaying turns false).
// - While the app is paused (in the background) or the mixer is paused, nothing advances and a
//   playing source still reports that it is playing.
// A new source does not play on its own unless playOnAwake is set (it then starts on OnEnable when
// it has a clip). Disabling the source stops it, and a disabled source does not start. Main thread only.
//
// Object-template fields of "AudioSource" (all optional; defaults as below): "clip": an audio clip's
// name; "playOnAwake", "loop", "mute": bool; "volume", "pitch": number; "priority": int.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/object.h"

namespace engine {

class AudioSource : public Component {
 public:
  AudioSource();
  ~AudioSource() override;

  // Plain settings, read by the mixer every time it mixes.
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;
  // 0..1 (values outside are clamped when mixed).
  float volume = 1;
  // Playback speed and pitch, 0..3 (clamped when mixed).
  float pitch = 1;
  // 0 is the most important, 256 the least; when more sources play than the mixer has voices, the
  // least important ones keep their timing but are not heard.
  int priority = 128;
  // Above 0: the source never puts out a sample louder than this (after its volume). Louder
  // passages are turned down at once and the gain comes back over about a fifth of a second, so a
  // shout is heard quieter rather than clipped. 0: no limit.
  float peakCeiling = 0;
  // Above 0: the source is levelled towards this RMS (linear, after its volume), as a voice of
  // unknown loudness would be: its level is followed (rising within 50 ms, falling over 0.5 s) and
  // the gain set so that it meets the target, between a hundredth and four times; near silence leaves
  // the gain where it is. The gain starts at 1.
  // Peaks are then held under peakCeiling when that is set. 0: no levelling.
  float levelTargetRms = 0;

  const AudioClipPtr& clip() const { return currentClip; }
  void SetClip(AudioClipPtr aClip);

  void Play();
  // Starts after aDelay samples at 44,100 Hz.
  void Play(uint64_t aDelay);
  void PlayDelayed(float aSeconds);
  // Plays a clip once over whatever this source plays, at volume × aVolumeScale; it does not touch
  // the source's own clip or time. Stop ends it too.
  void PlayOneShot(AudioClipPtr aClip, float aVolumeScale = 1);
  void Stop();
  void Pause();
  void UnPause();

  // Playing, waiting out a delay, or playing a one-shot; false while paused by Pause().
  bool IsPlaying() const;
  bool isPaused() const { return state == State::Paused; }

  // Position in the clip in seconds / in sample frames. Setting clamps to [0, clip length] and works
  // in any state; a looping source reads back the position within the loop.
  float time() const;
  void SetTime(float aSeconds);
  int TimeSamples() const;
  void SetTimeSamples(int aSamples);

  // Mixer use: adds aFrames frames of this source into aOut (interleaved, aOutChannels channels at
  // aOutRate Hz) at aGain, advancing its position. With aAudible false it only advances.
  void MixInto(float* aOut, int aFrames, int aOutChannels, int aOutRate, float aGain, bool aAudible);
  bool WantsMixing() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnApplicationPause(bool aPaused) override;

 private:
  void MixAll(float* aOut, int aFrames, int aOutChannels, int aOutRate, float aGain, bool aAudible, float aSpeed);
  // The limiter's present gain (1: untouched) and its scratch buffer.
  float limiterGain = 1;
  float levelGain = 1;
  double levelEnvelope = 0;
  double levelPower = 0;
  std::vector<float> limiterScratch;
  enum class State { Stopped, Playing, Paused };
  struct OneShot {
    AudioClipPtr clip;
    double position = 0;
    float volumeScale = 1;
  };
  void Rewind();
  void MixOwnClip(float* aOut, int aFrames, int aOutChannels, int aOutRate, float aGain, bool aAudible, float aSpeed);
  // Mixes one clip from aPosition; returns false when a non-looping clip reached its end.
  static bool MixClip(const AudioClip& aClip, double& aPosition, bool aLoop, float* aOut, int aFrames,
                      int aOutChannels, double aStep, float aGain, bool aAudible);

  AudioClipPtr currentClip;
  State state = State::Stopped;
  // Sample frames of the clip; fractional because of resampling and pitch.
  double position = 0;
  // Output frames at 44,100 Hz still to wait before the clip starts.
  double delayRemaining = 0;
  std::vector<OneShot> oneShots;
};

}  // namespace engine
