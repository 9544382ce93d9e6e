/*
 * Records microphone input into audio clips, from simulated devices paced by the frame clock or
 * from SDL capture devices. Start creates a capture and returns its clip at once; StepMicrophone
 * then adds the new samples each frame, until End removes the capture or a non-looping clip is
 * full. An SDL device delivers on its own thread into a pending buffer guarded by the capture's
 * lock, and only the main thread writes to the clip. The captures, the device list and the choice
 * between the two kinds of device live in one shared state.
 */
#include "engine/audio/microphone.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>

#include "engine/audio/audio_internal.h"
#include "engine/log.h"

namespace engine {
namespace {

// Keeps the sample count that Start computes within an int. At 44,100 Hz the longest length
// accepted is 6086 s.
constexpr int64_t kMaxClipSamples = int64_t{1} << 28;
constexpr int kSdlCaptureBuffer = 1024;

// SDL holds the raw address of a capture as callback data, so the object must not move or die
// while its device is open. That is why the list stores it through unique_ptr.
struct Capture {
  std::string device;
  // The name Start was given ("" for the first device).
  std::string requested;
  AudioClipPtr clip;
  bool loop = true;
  int rate = 44100;
  // Samples written since the start; the write position is this modulo the clip's length.
  int64_t written = 0;
  bool simulated = true;
  SimulatedMicrophone signal;
  // Simulated: the frame clock since the start, and the device's own WAV signal (mono).
  double seconds = 0;
  AudioClipPtr wav;
  // SDL: the callback hands samples over here; the main thread moves them into the clip each frame.
  SDL_AudioDeviceID id = 0;
  // Guards pending only; the other fields are set before the device opens or belong to the main
  // thread.
  std::mutex lock;
  std::vector<float> pending;
};

struct MicState {
  // Decides where device names and samples come from: SDL when true, the simulated list when
  // false.
  bool useSystem = false;
  bool sdlStarted = false;
  // Told once: without a sound system there are simply no devices.
  bool sdlFailed = false;
  std::vector<SimulatedMicrophone> simulated;
  std::vector<std::unique_ptr<Capture>> captures;
};

MicState& S() {
  static MicState state;
  return state;
}

// Builds at most one device. "tone:880" sets an 880 Hz tone, while "tone:abc" parses as 0 and
// keeps the default frequency. "broken" leaves the device listed but makes Start refuse it, and an
// unrecognised value changes nothing.
std::vector<SimulatedMicrophone> DefaultSimulated() {
  SimulatedMicrophone device;
  const char* setting = std::getenv("POMZEE_MICROPHONE");
  std::string value = setting ? setting : "";
  if (value == "none") return {};
  if (value == "broken") device.failsToOpen = true;
  if (value == "silence") {
    device.signal = SimulatedMicrophone::Signal::Silence;
  } else if (value.rfind("wav:", 0) == 0) {
    device.signal = SimulatedMicrophone::Signal::WavFile;
    device.wavPath = value.substr(4);
  } else if (value.rfind("tone:", 0) == 0) {
    double hz = std::atof(value.c_str() + 5);
    if (hz > 0) device.toneFrequency = hz;
  }
  return {device};
}

// Any non-empty value counts, even one DefaultSimulated does not recognise, and keeps the system's
// devices out of use.
bool OverriddenBySetting() {
  const char* setting = std::getenv("POMZEE_MICROPHONE");
  return setting && *setting;
}

// Runs when devices are first listed, not at start-up. A failure is remembered, so that repeated
// listing neither retries nor warns again until ShutdownMicrophone clears it.
bool StartSdl() {
  auto& s = S();
  if (s.sdlStarted) return true;
  if (s.sdlFailed) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    s.sdlFailed = true;
    Log::Warning(std::string("Microphone: no sound system (") + SDL_GetError() + "); there is no microphone.");
    return false;
  }
  s.sdlStarted = true;
  return true;
}

// The result points into the simulated list and is valid only until that list is replaced.
const SimulatedMicrophone* FindSimulated(const std::string& aDevice) {
  auto& list = S().simulated;
  if (list.empty()) return nullptr;
  if (aDevice.empty()) return &list.front();
  for (auto& d : list)
    if (d.name == aDevice) return &d;
  return nullptr;
}

// The SDL device name for aDevice ("" is the first); empty when there is none.
std::string FindSystemDevice(const std::string& aDevice) {
  auto names = Microphone::devices();
  if (names.empty()) return {};
  if (aDevice.empty()) return names.front();
  return std::find(names.begin(), names.end(), aDevice) != names.end() ? aDevice : std::string();
}

// Matching the requested name as well lets a recording started with "" be found by "" even if
// another device has become first since. The fallback covers the opposite case: one started under
// the first device's real name and then asked for with "".
Capture* FindCapture(const std::string& aDevice) {
  for (auto& c : S().captures)
    if (c->device == aDevice || c->requested == aDevice) return c.get();
  if (!aDevice.empty()) return nullptr;
  auto names = Microphone::devices();
  if (names.empty()) return nullptr;
  for (auto& c : S().captures)
    if (c->device == names.front()) return c.get();
  return nullptr;
}

// Runs on SDL's capture thread. It may read the clip's length because the clip is set before the
// device opens and stays until it is closed.
void CaptureCallback(void* aUser, Uint8* aStream, int aLength) {
  auto* capture = static_cast<Capture*>(aUser);
  const auto* samples = reinterpret_cast<const float*>(aStream);
  size_t count = static_cast<size_t>(aLength) / sizeof(float);
  std::lock_guard guard(capture->lock);
  // A main thread that stops collecting must not make this grow without end: beyond one clip's
  // length the oldest samples would be overwritten anyway.
  size_t limit = static_cast<size_t>(capture->clip->samples());
  capture->pending.insert(capture->pending.end(), samples, samples + count);
  // With a limit of 44,100, 44,000 waiting samples and 1024 new ones make 45,024, so the oldest
  // 924 go.
  if (capture->pending.size() > limit)
    capture->pending.erase(capture->pending.begin(), capture->pending.end() - static_cast<std::ptrdiff_t>(limit));
}

// Writes samples at the capture's write position; false once a non-looping clip is full.
bool Append(Capture& aCapture, const float* aSamples, int64_t aCount) {
  int64_t length = aCapture.clip->samples();
  // A non-looping clip takes only what still fits: with 900 of 1000 samples written, 200 new ones
  // are cut to 100.
  if (!aCapture.loop) aCount = std::min(aCount, length - aCapture.written);
  if (aCount > 0) {
    // When looping, the offset plus the count may pass the clip's end. The block is not split
    // here; the wrap is left to SetData.
    int offset = static_cast<int>(aCapture.written % length);
    aCapture.clip->SetData(aSamples, static_cast<size_t>(std::min(aCount, length)), offset);
    // More than a whole clip in one step: only the newest clip's worth survives, at its place.
    if (aCount > length) {
      // For 2500 samples into a clip of 1000 with 200 written, the first 1500 are skipped and the
      // last 1000 go in from offset 700, where they would have landed one by one.
      int64_t skip = aCount - length;
      aCapture.clip->SetData(aSamples + skip, static_cast<size_t>(length), static_cast<int>((aCapture.written + skip) % length));
    }
    aCapture.written += aCount;
  }
  return aCapture.loop || aCapture.written < length;
}

// Resamples by linear interpolation and repeats the file endlessly. With a 22,050 Hz file recorded
// at 44,100 Hz, index 3 falls at 1.5, halfway between file samples 1 and 2. The last sample blends
// into the first.
float WavSample(const Capture& aCapture, int64_t aIndex) {
  const AudioClip& wav = *aCapture.wav;
  double at = static_cast<double>(aIndex) * wav.frequency() / aCapture.rate;
  int64_t length = wav.samples();
  int64_t i0 = static_cast<int64_t>(std::floor(at));
  float frac = static_cast<float>(at - static_cast<double>(i0));
  auto mono = [&](int64_t i) {
    const float* f = wav.data() + (i % length) * wav.channels();
    return wav.channels() == 2 ? (f[0] + f[1]) * 0.5f : f[0];
  };
  float a = mono(i0), b = mono(i0 + 1);
  return a + (b - a) * frac;
}

void StepSimulated(Capture& aCapture, double aSeconds) {
  aCapture.seconds += aSeconds;
  // Derived from the total time, so fractions are not lost: at 16,000 Hz, steps of 1/60 s yield
  // 266, 267 and 267 samples, 800 in all. The small offset absorbs rounding error just below a
  // whole sample.
  int64_t due = static_cast<int64_t>(std::floor(aCapture.seconds * aCapture.rate + 1e-4));
  int64_t count = due - aCapture.written;
  if (count <= 0) return;
  static thread_local std::vector<float> block;
  block.resize(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    // Counted from the start of the recording, not of the block, so the signal continues without a
    // jump between frames.
    int64_t n = aCapture.written + i;
    switch (aCapture.signal.signal) {
      case SimulatedMicrophone::Signal::Silence: block[i] = 0; break;
      case SimulatedMicrophone::Signal::Tone: block[i] = aCapture.signal.ToneSample(n, aCapture.rate); break;
      case SimulatedMicrophone::Signal::WavFile: block[i] = aCapture.wav ? WavSample(aCapture, n) : 0.0f; break;
    }
  }
  Append(aCapture, block.data(), count);
}

// Swapping the buffer out keeps the lock short; the clip is written after it is released, so the
// capture thread does not wait for that.
void StepSystem(Capture& aCapture) {
  std::vector<float> samples;
  {
    std::lock_guard guard(aCapture.lock);
    samples.swap(aCapture.pending);
  }
  if (!samples.empty()) Append(aCapture, samples.data(), static_cast<int64_t>(samples.size()));
}

// Does nothing for a simulated capture or one already stopped, since their id is 0.
void StopCapture(Capture& aCapture) {
  if (aCapture.id != 0) {
    // Closing waits for a running callback, so nothing arrives afterwards.
    SDL_CloseAudioDevice(aCapture.id);
    aCapture.id = 0;
    // Collects what the callback delivered after the last frame step, so the end of the recording
    // is not lost.
    StepSystem(aCapture);
  }
}

// Append never takes a non-looping clip past its length, so full means exactly at the end. A
// looping capture is never full.
bool IsFull(const Capture& aCapture) { return !aCapture.loop && aCapture.written >= aCapture.clip->samples(); }

}  // namespace

// At 441 Hz and a rate of 44,100, index 25 is a quarter cycle, where the sine peaks and the result
// equals the amplitude.
float SimulatedMicrophone::ToneSample(int64_t aIndex, int aRate) const {
  // The phase is reduced to one cycle first, so late samples are as exact as early ones.
  double cycles = std::fmod(toneFrequency * static_cast<double>(aIndex) / aRate, 1.0);
  return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * cycles));
}

// The order matters: the first name is the device that an empty name stands for.
std::vector<std::string> Microphone::devices() {
  auto& s = S();
  std::vector<std::string> names;
  if (!s.useSystem) {
    for (auto& d : s.simulated) names.push_back(d.name);
    return names;
  }
  if (!StartSdl()) return names;
  // SDL may return -1 when it cannot list devices; the loop then does not run and the list stays
  // empty.
  int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.push_back(name);
  return names;
}

// Leaves both limits at 0 for a missing device and for any system device; only the warning tells
// them apart.
void Microphone::GetDeviceCaps(const std::string& aDevice, int& aMinFrequency, int& aMaxFrequency) {
  aMinFrequency = 0;
  aMaxFrequency = 0;
  if (!S().useSystem) {
    if (const auto* d = FindSimulated(aDevice)) {
      aMinFrequency = d->minFrequency;
      aMaxFrequency = d->maxFrequency;
    } else {
      Log::Warning("Microphone.GetDeviceCaps: no device \"" + aDevice + "\".");
    }
    return;
  }
  // SDL converts to whatever rate is asked for.
  if (FindSystemDevice(aDevice).empty()) Log::Warning("Microphone.GetDeviceCaps: no device \"" + aDevice + "\".");
}

AudioClipPtr Microphone::Start(const std::string& aDevice, bool aLoop, int aLengthSeconds, int aFrequency) {
  auto& s = S();
  // Multiplied in 64 bits, since 100,000 s at 44,100 Hz would overflow an int before the
  // comparison. These checks and the device lookup come before End, so a request refused here
  // leaves a running recording alone.
  if (aLengthSeconds <= 0 || aFrequency <= 0 || static_cast<int64_t>(aLengthSeconds) * aFrequency > kMaxClipSamples) {
    Log::Error("Microphone.Start: a length of " + std::to_string(aLengthSeconds) + " s at " + std::to_string(aFrequency) +
               " Hz cannot be recorded.");
    return nullptr;
  }
  std::string name;
  const SimulatedMicrophone* simulated = nullptr;
  if (s.useSystem) {
    name = FindSystemDevice(aDevice);
  } else if ((simulated = FindSimulated(aDevice))) {
    name = simulated->name;
  }
  if (name.empty()) {
    Log::Error("Microphone.Start: no device \"" + aDevice + "\".");
    return nullptr;
  }
  if (simulated && simulated->failsToOpen) {
    Log::Error("Microphone.Start: \"" + name + "\" cannot be opened.");
    return nullptr;
  }
  // Keeps one capture per device. From here on a failure no longer preserves the earlier
  // recording.
  End(name);
  auto capture = std::make_unique<Capture>();
  capture->device = name;
  capture->requested = aDevice;
  capture->loop = aLoop;
  capture->rate = aFrequency;
  capture->clip = AudioClip::Create("Microphone", aLengthSeconds * aFrequency, 1, aFrequency);
  if (!capture->clip) return nullptr;
  if (simulated) {
    capture->simulated = true;
    capture->signal = *simulated;
    if (simulated->signal == SimulatedMicrophone::Signal::WavFile) {
      capture->wav = AudioClip::Load(simulated->wavPath);
      if (!capture->wav) Log::Warning("Microphone: \"" + name + "\" records silence, its WAV file cannot be read.");
    }
  } else {
    capture->simulated = false;
    SDL_AudioSpec want{};
    want.freq = aFrequency;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kSdlCaptureBuffer;
    want.callback = CaptureCallback;
    // The later move into the list moves only the unique_ptr, so this address stays good.
    want.userdata = capture.get();
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts to the requested rate, mono and float, so the samples
    // match the clip as they arrive.
    capture->id = SDL_OpenAudioDevice(name.c_str(), 1, &want, &have, 0);
    if (capture->id == 0) {
      Log::Error("Microphone.Start: \"" + name + "\" cannot be opened: " + SDL_GetError());
      return nullptr;
    }
    SDL_PauseAudioDevice(capture->id, 0);
  }
  // Copied before the move below, which leaves capture null.
  AudioClipPtr clip = capture->clip;
  s.captures.push_back(std::move(capture));
  return clip;
}

// The device is closed before the capture is erased; otherwise the callback could write into freed
// memory. An unknown name is ignored.
void Microphone::End(const std::string& aDevice) {
  auto& list = S().captures;
  Capture* capture = FindCapture(aDevice);
  if (!capture) return;
  StopCapture(*capture);
  std::erase_if(list, [capture](const std::unique_ptr<Capture>& c) { return c.get() == capture; });
}

// A full capture stays in the list until End but no longer counts as recording.
bool Microphone::IsRecording(const std::string& aDevice) {
  Capture* capture = FindCapture(aDevice);
  return capture && !IsFull(*capture);
}

// Wraps with a looping clip: 50,000 samples written into a clip of 44,100 give 5900. Zero also
// stands for no recording and for a finished one.
int Microphone::GetPosition(const std::string& aDevice) {
  Capture* capture = FindCapture(aDevice);
  if (!capture || IsFull(*capture)) return 0;
  return static_cast<int>(capture->written % capture->clip->samples());
}

// Ends every recording, including those from system devices, before the new list takes effect.
void Microphone::UseSimulatedDevices(const std::vector<SimulatedMicrophone>& aDevices) {
  auto& s = S();
  for (auto& c : s.captures) StopCapture(*c);
  s.captures.clear();
  s.useSystem = false;
  s.simulated = aDevices;
}

namespace audio_internal {

void InitMicrophone(bool aUseSystemDevices) {
  auto& s = S();
  s.captures.clear();
  s.useSystem = aUseSystemDevices && !OverriddenBySetting();
  s.simulated = s.useSystem ? std::vector<SimulatedMicrophone>{} : DefaultSimulated();
}

// The time drives simulated captures only; system captures take whatever has arrived, even when it
// is 0.
void StepMicrophone(double aSeconds) {
  for (auto& c : S().captures) {
    if (IsFull(*c)) continue;
    if (c->simulated) {
      StepSimulated(*c, aSeconds);
    } else {
      StepSystem(*c);
    }
    // Closes the device as soon as the clip is full rather than waiting for End.
    if (IsFull(*c)) StopCapture(*c);
  }
}

// Captures are stopped first, because their devices must be closed before the subsystem is given
// back. Clearing the failure flag lets a later start try SDL again.
void ShutdownMicrophone() {
  auto& s = S();
  for (auto& c : s.captures) StopCapture(*c);
  s.captures.clear();
  s.simulated.clear();
  s.useSystem = false;
  if (s.sdlStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.sdlStarted = false;
  s.sdlFailed = false;
}

// Returns false only when the first device exists but cannot be opened; having no device counts as
// true.
bool ProbeCaptureDevice() {
  auto& s = S();
  if (!s.useSystem) {
    // Like a system device: none at all leaves nothing to guard; a first one that cannot be opened is no.
    if (s.simulated.empty() || !s.simulated.front().failsToOpen) return true;
    Log::Warning("Microphone: \"" + s.simulated.front().name + "\" cannot be opened.");
    return false;
  }
  auto names = Microphone::devices();
  if (names.empty()) {
    Log::Info("Microphone: no capture device; nothing to ask permission for.");
    return true;
  }
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kSdlCaptureBuffer;
  SDL_AudioSpec have{};
  // No callback: the device is opened and closed at once, never started.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(names.front().c_str(), 1, &want, &have, 0);
  if (id == 0) {
    Log::Warning("Microphone: \"" + names.front() + "\" cannot be opened: " + SDL_GetError());
    return false;
  }
  SDL_CloseAudioDevice(id);
  return true;
}

}  // namespace audio_internal

}  // namespace engine
