/*
 * Turns registered audio sources into stereo output once per frame. The PreRender step works out
 * how many frames the elapsed unscaled time calls for, mixes them (or silence while paused), keeps
 * a copy for inspection and, when a device is open, pushes them into a ring that SDL's audio
 * thread drains. The main thread owns all the state except the ring's counters and samples and the
 * underrun counter, which it shares with the device callback. InitAudio resets the state before it
 * opens the device, because opening replaces the default output rate with the device's own.
 */
#include "engine/audio/audio_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/audio/audio_internal.h"
#include "engine/audio/audio_source.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/time.h"

namespace engine {
namespace {

// A frame longer than this (a stall) is mixed as this long: the rest is lost rather than played late.
constexpr double kMaxFrameSeconds = 0.25;
// After a gap the queue ahead of the device is doubled, up to this many frames (about 0.37 s).
constexpr int kMaxLatencyFrames = 16384;

// Single producer (the main thread), single consumer (the device callback).
class OutputRing {
 public:
  // Takes no precaution against a concurrent Read, so it must run while the callback is idle.
  // OpenDevice calls it on a device that SDL has opened but not yet started.
  void Reset(size_t aFrames) {
    buffer.assign(aFrames * AudioMixer::kChannels, 0.0f);
    capacity = aFrames;
    written.store(0);
    read.store(0);
  }
  // Both counters are running totals that are reduced only when indexing, so a full ring and an
  // empty one stay distinct: 5000 written and 2000 read leaves 3000 queued.
  size_t Fill() const { return static_cast<size_t>(written.load(std::memory_order_acquire) - read.load(std::memory_order_acquire)); }
  size_t Capacity() const { return capacity; }
  // Does not check for space: the caller must pass at most Capacity() - Fill() frames, or unread
  // samples are overwritten. FramesForThisFrame keeps to that limit.
  void Write(const float* aData, size_t aFrames) {
    uint64_t w = written.load(std::memory_order_relaxed);
    for (size_t i = 0; i < aFrames; ++i) {
      size_t at = static_cast<size_t>((w + i) % capacity) * AudioMixer::kChannels;
      for (int c = 0; c < AudioMixer::kChannels; ++c) buffer[at + c] = aData[i * AudioMixer::kChannels + c];
    }
    // Published with release only after the samples are in place, so a callback that sees the new
    // total also sees the samples.
    written.store(w + aFrames, std::memory_order_release);
  }
  size_t Read(float* aOut, size_t aFrames) {
    uint64_t r = read.load(std::memory_order_relaxed);
    size_t n = std::min(aFrames, static_cast<size_t>(written.load(std::memory_order_acquire) - r));
    for (size_t i = 0; i < n; ++i) {
      size_t at = static_cast<size_t>((r + i) % capacity) * AudioMixer::kChannels;
      for (int c = 0; c < AudioMixer::kChannels; ++c) aOut[i * AudioMixer::kChannels + c] = buffer[at + c];
    }
    // Hands the slots back to the producer, hence after the copy out of them.
    read.store(r + n, std::memory_order_release);
    return n;
  }

 private:
  std::vector<float> buffer;
  size_t capacity = 1;
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};
};

struct MixerState {
  std::vector<AudioSource*> sources;
  std::vector<AudioSource*> playing;
  bool paused = false;
  bool applicationPaused = false;
  float master = 1;
  int voices = 64;
  int frequency = AudioMixer::kDefaultFrequency;
  SDL_AudioDeviceID device = 0;
  bool deviceStarted = false;
  // Kept apart from the device id: the subsystem can be up although no device could be opened, and
  // it must still be shut down.
  bool sdlAudioStarted = false;
  OutputRing ring;
  std::atomic<int64_t> underruns{0};
  int64_t underrunsSeen = 0;
  int targetFrames = AudioMixer::kTargetLatencyFrames;
  // Device-less pacing: unscaled seconds since start-up and frames mixed for them.
  double clockSeconds = 0;
  int64_t clockFrames = 0;
  std::vector<float> scratch;
  std::vector<float> last;
  bool recording = false;
  std::vector<float> recorded;
};

// Built on first use, so a source constructed before InitAudio can already register itself.
MixerState& M() {
  static MixerState state;
  return state;
}

// Runs on SDL's audio thread. A short read is padded with silence and counts as one underrun,
// however many frames were missing.
void DeviceCallback(void* aUser, Uint8* aStream, int aLength) {
  auto& m = *static_cast<MixerState*>(aUser);
  auto* out = reinterpret_cast<float*>(aStream);
  size_t frames = static_cast<size_t>(aLength) / (sizeof(float) * AudioMixer::kChannels);
  size_t got = m.ring.Read(out, frames);
  if (got < frames) {
    std::memset(out + got * AudioMixer::kChannels, 0, (frames - got) * AudioMixer::kChannels * sizeof(float));
    m.underruns.fetch_add(1, std::memory_order_relaxed);
  }
}

// Every failure leaves the device id at 0, which switches FramesForThisFrame to the device-less
// clock. On success the device stays paused until StepMixer has queued enough.
void OpenDevice() {
  auto& m = M();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Warning(std::string("AudioMixer: no sound system (") + SDL_GetError() + "); mixing without a device.");
    return;
  }
  m.sdlAudioStarted = true;
  SDL_AudioSpec want{};
  want.freq = AudioMixer::kDefaultFrequency;
  want.format = AUDIO_F32SYS;
  want.channels = AudioMixer::kChannels;
  want.samples = 1024;
  want.callback = DeviceCallback;
  want.userdata = &m;
  SDL_AudioSpec have{};
  // Only the rate may differ from what was asked; SDL converts sample format and channel count, so
  // the callback can count on stereo floats.
  m.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (m.device == 0) {
    Log::Warning(std::string("AudioMixer: the sound device cannot be opened (") + SDL_GetError() +
                 "); mixing without a device.");
    return;
  }
  m.frequency = have.freq;
  // Room for the target latency, the device's own buffer and a long frame.
  m.ring.Reset(static_cast<size_t>(kMaxLatencyFrames) + static_cast<size_t>(have.samples) * 2 +
               static_cast<size_t>(kMaxFrameSeconds * have.freq));
  m.underruns.store(0);
  m.underrunsSeen = 0;
  m.targetFrames = AudioMixer::kTargetLatencyFrames;
  Log::Info("AudioMixer: output " + std::to_string(have.freq) + " Hz, " + std::to_string(have.samples) +
            "-frame device buffer (" + SDL_GetCurrentAudioDriver() + ").");
}

// Works in any state, including after a failed open. The device goes before the subsystem, and
// closing it ends the callbacks that read the ring.
void CloseDevice() {
  auto& m = M();
  if (m.device != 0) SDL_CloseAudioDevice(m.device);
  m.device = 0;
  m.deviceStarted = false;
  if (m.sdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  m.sdlAudioStarted = false;
}

// Frames to mix this frame.
int FramesForThisFrame(double aSeconds) {
  auto& m = M();
  aSeconds = std::clamp(aSeconds, 0.0, kMaxFrameSeconds);
  if (m.device == 0) {
    // Whole frames of the running clock, so n frames of 1/60 s at 44.1 kHz mix exactly n × 735.
    m.clockSeconds += aSeconds;
    // Taking the difference of running totals carries fractions over instead of losing them each
    // frame. The small offset stops rounding error from costing a frame: 734.99999 counts as 735.
    int64_t due = static_cast<int64_t>(std::floor(m.clockSeconds * m.frequency + 1e-4));
    int frames = static_cast<int>(due - m.clockFrames);
    m.clockFrames = due;
    return std::max(frames, 0);
  }
  // A gap was heard (the main thread was held up longer than the queue lasts): queue more from now on.
  int64_t underruns = m.underruns.load();
  // One doubling per step, however many underruns came in since the last: 3072, 6144, 12288, then
  // the cap of 16384.
  if (m.deviceStarted && underruns != m.underrunsSeen && m.targetFrames < kMaxLatencyFrames) {
    m.targetFrames = std::min(m.targetFrames * 2, kMaxLatencyFrames);
    Log::Info("AudioMixer: the output ran dry; now keeping " + std::to_string(m.targetFrames) + " frames queued.");
  }
  m.underrunsSeen = underruns;
  double fill = static_cast<double>(m.ring.Fill());
  // The callback can only lower the fill between here and the write, so this room is still there
  // when StepMixer uses it.
  double room = static_cast<double>(m.ring.Capacity()) - fill;
  double target = m.targetFrames;
  // For 1/60 s at 44,100 Hz this is 735. With a target of 3072, a fill of 2672 adds 100 and gives
  // 835, while a fill of 1000 is below half and adds the whole 2072.
  double frames = aSeconds * m.frequency;
  // Near empty: refill at once; otherwise steer gently, so sources advance smoothly frame to frame.
  frames += fill < target / 2 ? target - fill : (target - fill) / 4;
  // An overfull queue can make the sum negative: a fill of 8000 against 3072 takes off 1232, more
  // than the 735, so nothing is mixed that frame.
  return static_cast<int>(std::clamp(std::round(frames), 0.0, room));
}

void StepMixer() {
  auto& m = M();
  int frames = FramesForThisFrame(Time::UnscaledDeltaTime());
  m.scratch.resize(static_cast<size_t>(frames) * AudioMixer::kChannels);
  // Silence is still queued while paused, so the device does not run dry, and the sources are not
  // advanced.
  if (m.paused || m.applicationPaused) {
    std::fill(m.scratch.begin(), m.scratch.end(), 0.0f);
  } else {
    AudioMixer::Mix(m.scratch.data(), frames);
  }
  m.last = m.scratch;
  if (m.recording) m.recorded.insert(m.recorded.end(), m.scratch.begin(), m.scratch.end());
  if (m.device != 0) {
    m.ring.Write(m.scratch.data(), static_cast<size_t>(frames));
    // The first step finds the ring empty and asks for at least 3072 frames, so playback normally
    // starts right there.
    if (!m.deviceStarted && m.ring.Fill() >= static_cast<size_t>(AudioMixer::kTargetLatencyFrames)) {
      m.deviceStarted = true;
      SDL_PauseAudioDevice(m.device, 0);
    }
  }
}

// Leaves the source list, the ring and the device alone; sources that registered earlier go on
// being mixed.
void ResetState() {
  auto& m = M();
  m.paused = false;
  m.applicationPaused = false;
  m.master = 1;
  m.voices = 64;
  m.frequency = AudioMixer::kDefaultFrequency;
  m.clockSeconds = 0;
  m.clockFrames = 0;
  m.last.clear();
  m.recording = false;
  m.recorded.clear();
}

}  // namespace

int AudioMixer::OutputFrequency() { return M().frequency; }
bool AudioMixer::HasDevice() { return M().device != 0; }

void AudioMixer::Mix(float* aOut, int aFrames) {
  auto& m = M();
  if (aFrames <= 0) return;
  std::memset(aOut, 0, static_cast<size_t>(aFrames) * kChannels * sizeof(float));
  m.playing.clear();
  for (auto* s : m.sources)
    if (s->WantsMixing() && s->IsActiveAndEnabled()) m.playing.push_back(s);
  // Sorting is needed only when some source must go silent. Being stable, it keeps registration
  // order among equals: with two voices and priorities 128, 0, 128, the last one registered is
  // unheard. It still gets its MixInto call, so its position moves on.
  if (static_cast<int>(m.playing.size()) > m.voices)
    std::stable_sort(m.playing.begin(), m.playing.end(),
                     [](const AudioSource* a, const AudioSource* b) { return a->priority < b->priority; });
  for (size_t i = 0; i < m.playing.size(); ++i)
    m.playing[i]->MixInto(aOut, aFrames, kChannels, m.frequency, m.master, static_cast<int>(i) < m.voices);
  // Many loud sources together would wrap round in the device's integer conversion.
  for (size_t i = 0, n = static_cast<size_t>(aFrames) * kChannels; i < n; ++i) aOut[i] = std::clamp(aOut[i], -1.0f, 1.0f);
}

void AudioMixer::SetPaused(bool aPaused) { M().paused = aPaused; }
bool AudioMixer::Paused() { return M().paused; }
void AudioMixer::SetMasterVolume(float aVolume) {
  // Infinity and NaN both give silence; clamping alone would turn infinity into full volume.
  M().master = std::isfinite(aVolume) ? std::clamp(aVolume, 0.0f, 1.0f) : 0.0f;
}
float AudioMixer::MasterVolume() { return M().master; }
void AudioMixer::SetMaxVoices(int aVoices) { M().voices = std::max(0, aVoices); }
int AudioMixer::MaxVoices() { return M().voices; }

// Refers to the mixer's own buffer, which the next StepMixer overwrites; copy it to keep it.
const std::vector<float>& AudioMixer::LastOutput() { return M().last; }

void AudioMixer::StartRecordingOutput() {
  M().recording = true;
  M().recorded.clear();
}

std::vector<float> AudioMixer::TakeRecordedOutput() {
  auto& m = M();
  m.recording = false;
  return std::move(m.recorded);
}

int64_t AudioMixer::UnderrunCount() { return M().underruns.load(); }

// The pointer is not owned. The duplicate check matters because a source listed twice would be
// mixed and advanced twice per frame.
void AudioMixer::Register(AudioSource* aSource) {
  auto& s = M().sources;
  if (std::find(s.begin(), s.end(), aSource) == s.end()) s.push_back(aSource);
}

// Called from both OnDestroy and the destructor, so a source that is no longer listed must be
// accepted.
void AudioMixer::Unregister(AudioSource* aSource) {
  auto& m = M();
  std::erase(m.sources, aSource);
  std::erase(m.playing, aSource);
  // The pause is told through the sources; with none left, none would tell the resume either.
  if (m.sources.empty()) m.applicationPaused = false;
}

void AudioMixer::SetApplicationPaused(bool aPaused) { M().applicationPaused = aPaused; }

void InitAudio(const EngineConfig& aConfig) {
  ResetState();
  audio_internal::RegisterAudioAssets();
  bool useDevice = !aConfig.headless && aConfig.audioDevice;
  if (useDevice) OpenDevice();
  audio_internal::InitMicrophone(useDevice);
  // Only the application pause stops the simulated recording clock; SetPaused affects output
  // alone.
  Engine::AddSystem(FramePhase::BeginFrame,
                    [] { audio_internal::StepMicrophone(M().applicationPaused ? 0.0 : Time::UnscaledDeltaTime()); });
  Engine::AddSystem(FramePhase::PreRender, StepMixer);
  Engine::AddShutdownHook([] {
    audio_internal::ShutdownMicrophone();
    audio_internal::ResetPermissions();
    CloseDevice();
    ResetState();
  });
}

}  // namespace engine
