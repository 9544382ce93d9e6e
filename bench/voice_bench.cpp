// The voice effect on the whole voice of a 10-minute movie (44.1 kHz mono), as movie assembly gives
// a take its voice. The normal voice is the baseline: the same copy of the samples with no effect,
// which is what assembly does for every take anyway. "realtime" is seconds of voice per second of
// work; the target is at least 20 for every voice.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/log.h"
#include "recording/voice_effect.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;

// Speech-like: half-second words of a wavering low voice with harmonics, short pauses between them.
const std::vector<float>& TenMinutesOfVoice() {
  static const std::vector<float> voice = [] {
    std::vector<float> v(static_cast<size_t>(kRate) * kSeconds);
    double phase = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double word = std::fmod(t, 0.7);
      const double hz = 180 + 40 * std::sin(2 * 3.14159265358979 * 1.3 * t);
      phase += 2 * 3.14159265358979 * hz / kRate;
      const double envelope = word < 0.5 ? std::sin(3.14159265358979 * word / 0.5) : 0;
      v[i] = static_cast<float>(envelope * (0.3 * std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.05 * std::sin(3 * phase)));
    }
    return v;
  }();
  return voice;
}

void BM_VoiceOnATenMinuteMovie(benchmark::State& aState) {
  const Voice voice = static_cast<Voice>(aState.range(0));
  const std::vector<float>& original = TenMinutesOfVoice();
  std::vector<float> samples(original.size());
  engine::Log::SetStderrThreshold(engine::LogType::Error);
  for (auto _ : aState) {
    samples.assign(original.begin(), original.end());
    VoiceEffect::Apply(samples.data(), static_cast<int64_t>(samples.size()), kRate, voice);
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  aState.SetLabel(VoiceEffect::Name(voice));
  aState.counters["realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(aState.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// Normal (0) is the baseline; then high, low and robot.
BENCHMARK(BM_VoiceOnATenMinuteMovie)
    ->Arg(static_cast<int>(Voice::Normal))
    ->Arg(static_cast<int>(Voice::High))
    ->Arg(static_cast<int>(Voice::Low))
    ->Arg(static_cast<int>(Voice::Robot))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
