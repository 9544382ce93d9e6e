// pomzee-audio_check: plays a steady tone through the sound device for a while and reports whether
// it was heard without gaps. The tone repeats every 100 samples, so with SDL_AUDIODRIVER=disk the
// written file (SDL_DISKAUDIOFILE) must repeat every 100 frames from the first sound to the last;
// any dropped or repeated block breaks that.
// With --capture it also records the first microphone into a 10-second looping clip at 44.1 kHz and
// reports how far the write position came and whether the recording repeats every 100 samples (feed
// it such a tone, e.g. SDL_DISKAUDIOFILEIN with raw mono floats, or POMZEE_MICROPHONE=tone:441).
//   pomzee-audio_check [--seconds S] [--sources N] [--stall MS --every FRAMES] [--capture] [--headless]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/init_app.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/audio/permissions.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/test_world.h"

namespace {

// Holds up the main thread now and then, as a scene load or a big file write would.
struct Staller : engine::Component {
  int everyFrames = 0;
  int milliseconds = 0;
  int count = 0;
  void Update() override {
    if (everyFrames > 0 && ++count % everyFrames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

// Checks the raw F32 stereo output for a 100-frame period; returns the number of broken frames.
int CheckPeriodic(const std::string& aPath, int aExpectedFrames) {
  auto bytes = engine::Files::ReadBytes(aPath);
  if (!bytes) {
    std::printf("cannot read %s\n", aPath.c_str());
    return -1;
  }
  size_t frames = bytes->size() / (2 * sizeof(float));
  std::vector<float> pcm(frames * 2);
  std::memcpy(pcm.data(), bytes->data(), frames * 2 * sizeof(float));
  size_t first = 0;
  while (first < frames && pcm[2 * first] == 0.0f && pcm[2 * first + 1] == 0.0f) ++first;
  size_t last = frames;
  while (last > first && pcm[2 * (last - 1)] == 0.0f && pcm[2 * (last - 1) + 1] == 0.0f) --last;
  int broken = 0;
  size_t firstBroken = 0;
  for (size_t i = first + 100; i < last; ++i)
    if (std::fabs(pcm[2 * i] - pcm[2 * (i - 100)]) > 1e-4f || std::fabs(pcm[2 * i + 1] - pcm[2 * (i - 100) + 1]) > 1e-4f) {
      if (broken++ == 0) firstBroken = i;
    }
  std::printf("device output: %zu frames written, tone from frame %zu to %zu (%.3f s, expected about %.3f s)\n",
              frames, first, last, (last - first) / 44100.0, aExpectedFrames / 44100.0);
  if (broken) std::printf("  %d frames break the tone, the first at frame %zu (%.3f s)\n", broken, firstBroken, firstBroken / 44100.0);
  return broken;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  int sources = 1;
  bool headless = false;
  int stallMs = 0;
  int stallEvery = 0;
  bool capture = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--sources" && i + 1 < argc) sources = std::max(1, std::atoi(argv[++i]));
    else if (a == "--stall" && i + 1 < argc) stallMs = std::atoi(argv[++i]);
    else if (a == "--every" && i + 1 < argc) stallEvery = std::atoi(argv[++i]);
    else if (a == "--headless") headless = true;
    else if (a == "--capture") capture = true;
  }
  engine::EngineConfig config;
  config.headless = headless;
  config.dataPath = engine::MakeTempDirectory("pomzee-audio-check");
  config.productName = "Pomzee audio check";
  if (!engine::Engine::Init(config)) return 2;
  InitApp();
  std::printf("sound device: %s, output %d Hz\n", engine::AudioMixer::HasDevice() ? "open" : "none",
              engine::AudioMixer::OutputFrequency());

  // 441 Hz at 44.1 kHz: exactly 100 samples a cycle, so the loop has no seam.
  auto tone = engine::AudioClip::Create("tone", 4400, 1, 44100);
  for (int i = 0; i < tone->samples(); ++i) tone->data()[i] = 0.3f * std::sin(2 * 3.14159265358979 * i / 100.0);
  for (int s = 0; s < sources; ++s) {
    auto* source = engine::GameObject::Create("tone" + std::to_string(s))->AddComponent<engine::AudioSource>();
    source->SetClip(tone);
    source->loop = true;
    source->volume = 1.0f / sources;
    source->Play();
  }
  auto* staller = engine::GameObject::Create("staller")->AddComponent<Staller>();
  staller->milliseconds = stallMs;
  staller->everyFrames = stallEvery;
  int frames = static_cast<int>(seconds * 60);
  engine::AudioClipPtr recording;
  if (capture) {
    auto devices = engine::Microphone::devices();
    std::printf("microphones: %zu%s%s; permission %s\n", devices.size(), devices.empty() ? "" : ", first: ",
                devices.empty() ? "" : devices[0].c_str(),
                engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone) ? "granted" : "denied");
    recording = engine::Microphone::Start("", true, 10, 44100);
  }
  engine::Engine::Run(frames);
  int capturePosition = engine::Microphone::GetPosition("");
  bool captureRan = engine::Microphone::IsRecording("");
  engine::Microphone::End("");
  int64_t underruns = engine::AudioMixer::UnderrunCount();
  bool hadDevice = engine::AudioMixer::HasDevice();
  engine::Engine::Shutdown();
  engine::Files::DeleteDirectory(config.dataPath);
  std::printf("frames run: %d; device underruns: %lld\n", frames, static_cast<long long>(underruns));
  int captureBroken = 0;
  if (capture) {
    std::printf("capture %s; write position %d (%.3f s)\n", captureRan ? "ran" : "did not run", capturePosition,
                capturePosition / 44100.0);
    if (!recording || !captureRan) return 1;
    int start = 0;
    while (start < capturePosition && recording->data()[start] == 0.0f) ++start;
    for (int i = start + 100; i < capturePosition; ++i)
      if (std::fabs(recording->data()[i] - recording->data()[i - 100]) > 1e-4f) captureBroken++;
    std::printf("  recorded signal from sample %d; %d samples break a 100-sample period\n", start, captureBroken);
  }

  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const char* file = std::getenv("SDL_DISKAUDIOFILE");
  if (hadDevice && driver && std::string(driver) == "disk") {
    int broken = CheckPeriodic(file && *file ? file : "sdlaudio.raw", static_cast<int>(seconds * 44100));
    return broken == 0 && underruns == 0 && captureBroken == 0 ? 0 : 1;
  }
  return underruns == 0 && captureBroken == 0 ? 0 : 1;
}
