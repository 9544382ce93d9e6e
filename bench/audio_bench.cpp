// One second of mixer output with 32 playing sources, against one second with nothing playing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/test_world.h"

namespace {

void BM_MixOneSecond(benchmark::State& aState) {
  const int sourceCount = static_cast<int>(aState.range(0));
  engine::TestWorld world;
  // A spread like the app's: music in stereo, voices and effects in mono, some needing resampling.
  const int rates[] = {44100, 22050, 48000, 44100};
  for (int i = 0; i < sourceCount; ++i) {
    int rate = rates[i % 4];
    int channels = i % 3 == 0 ? 2 : 1;
    auto clip = engine::AudioClip::Create("clip" + std::to_string(i), rate * 3, channels, rate);
    for (int s = 0; s < clip->samples() * channels; ++s)
      clip->data()[s] = 0.02f * std::sin(0.01f * static_cast<float>(s * (i + 1)));
    auto* source = engine::GameObject::Create("source" + std::to_string(i))->AddComponent<engine::AudioSource>();
    source->SetClip(clip);
    source->loop = true;
    source->volume = 0.8f;
    source->Play();
  }
  const int frames = engine::AudioMixer::OutputFrequency();
  std::vector<float> out(static_cast<size_t>(frames) * engine::AudioMixer::kChannels);
  for (auto _ : aState) {
    engine::AudioMixer::Mix(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  aState.counters["sources"] = sourceCount;
  aState.SetItemsProcessed(aState.iterations() * frames);
}

// 0 sources is the silence baseline.
BENCHMARK(BM_MixOneSecond)->Arg(0)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
