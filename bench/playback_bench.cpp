// Movie assembly and seeking on a long movie, each beside its baseline in the same run:
// - BM_LoadAmalgam: assembling a 10-minute, 20-entity movie at 30 fps (every entity moves in every
//   frame: 360,000 records in 4 data files, 60 voice files) against
//   BM_PlainReadAndDecompressBaseline, which reads the files the assembly reads (the segment index
//   and the data files; the voice files are read as the film plays) with one fread each and
//   lzf_decompress into buffers made once. BM_DecompressDataFilesBaseline and
//   BM_DecompressAllFilesBaseline decode the data files, and all files, through the storage reader.
// - BM_PlayAmalgamVoice: the assembled voice read from start to end as playback and export read it,
//   against BM_PlainReadAndDecompressVoiceBaseline, fread and lzf_decompress of every voice file.
// - BM_SetFrame: one seek of that movie to a random frame (all 20 entities) against
//   BM_ReadOneRecordBaseline, reading one record of the assembled pool.
// The assembly's figures are wall time: it decodes on the recorder's file thread while the main
// thread joins the files already decoded, so measure it on two cores (taskset -c N,M).
// The movie is written straight in the file format (as the recorder writes it), once per run.
#include <benchmark/benchmark.h>
#include <liblzf/lzf.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/test_world.h"
#include "engine/time.h"
#include "recording/frame_record.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"

namespace {

constexpr int kEntities = 20;
constexpr int kFps = 30;
constexpr int kFrames = 10 * 60 * kFps;
constexpr int kRate = 44100;

struct LongMovie {
  std::unique_ptr<engine::TestWorld> world;
  RecordKeeper* keeper = nullptr;
  std::string folder;
  std::vector<std::string> dataFiles, audioFiles;
  std::vector<int32_t> delays{60, 90};

  LongMovie() {
    engine::Log::SetStderrEnabled(false);
    engine::TestWorld::Options options;
    options.fps = kFps;
    world = std::make_unique<engine::TestWorld>(options);
    folder = engine::Files::Join(RecordingStorage::RecordingsPath(), "Long");
    engine::Files::CreateDirectories(folder);
    RecordingStorage::SegmentIndex index;
    index.background = "b/x";
    index.music = "m/y";
    index.sampleRate = kRate;
    for (int e = 0; e < kEntities; ++e) index.resourceNames.push_back("bench/piece" + std::to_string(e));
    // Pools close as the recorder closes them: when frames used + entities reach the cap.
    const int framesPerFile = (RecordLayout::frameCap - kEntities) / kEntities + 1;
    std::vector<uint8_t> pool(RecordLayout::dataPoolBytes);
    int file = 0;
    for (int start = 0; start < kFrames; start += framesPerFile, ++file) {
      const int frames = std::min(framesPerFile, kFrames - start);
      std::fill(pool.begin(), pool.end(), 0);
      for (int e = 0; e < kEntities; ++e)
        for (int t = 0; t < frames; ++t) {
          const int32_t r = t * kEntities + e;
          WriteInt32(pool.data() + (static_cast<size_t>(e) * frames + t) * 4, r);
          FrameRecord record;
          record.xPosition = 0.001f * static_cast<float>(start + t);
          record.yPosition = static_cast<float>(e);
          record.xScale = record.yScale = 1;
          record.frames = 1;
          record.Write(pool.data() + RecordLayout::indexAreaBytes + static_cast<size_t>(r) * RecordLayout::sizeOfFrameData);
        }
      const std::string name = RecordingStorage::DataFileName("00000000-0000-4000-8000-000000000000", file);
      std::string error;
      RecordingStorage::WritePoolFile(engine::Files::Join(folder, name), pool.data(), pool.size(), error);
      index.dataFiles.push_back({name, frames, std::vector<int32_t>(kEntities, frames)});
      dataFiles.push_back(name);
    }
    std::vector<float> voice(static_cast<size_t>(kRate) * 10);
    for (size_t i = 0; i < voice.size(); ++i) voice[i] = 0.3f * static_cast<float>((i * 7919) % 1000) / 1000.0f;
    for (int k = 0; k < 60; ++k) {
      const std::string name = RecordingStorage::AudioFileName("00000000-0000-4000-8000-000000000001", k);
      std::string error;
      RecordingStorage::WritePoolFile(engine::Files::Join(folder, name), reinterpret_cast<const uint8_t*>(voice.data()),
                                      voice.size() * sizeof(float), error);
      index.audioFiles.push_back({name, kRate * 10});
      audioFiles.push_back(name);
    }
    RecordingStorage::WriteSegmentIndex(engine::Files::Join(folder, "Segment0.xml"), index);
    keeper = engine::GameObject::Create("Player")->AddComponent<RecordKeeper>();
    keeper->amalgamEntitySource = [](RecordKeeper& aKeeper, const AmalgamEntityRequest& aRequest) {
      auto* object = engine::GameObject::Create(aRequest.resourceName);
      auto* entity = object->AddComponent<RecordKeeperEntity>();
      entity->possibleAnimStates = {"Idle"};
      entity->animStateClipTimes = {1};
      aKeeper.AddEntity(entity, {aRequest.resourceName, aRequest.bundleName, nullptr});
    };
    Load();
  }
  // Without bundle waits the whole assembly runs inside StartTask.
  void Load() { keeper->StartTask(keeper->LoadAmalgam("Long", {"Segment0.xml"}, delays, std::nullopt)); }
};

LongMovie& Movie() {
  static LongMovie movie;
  return movie;
}

void BM_LoadAmalgam(benchmark::State& state) {
  LongMovie& m = Movie();
  for (auto _ : state) {
    m.Load();
    benchmark::DoNotOptimize(m.keeper->AmalgamLoaded);
  }
  if (!m.keeper->AmalgamLoaded || m.keeper->totalFrames != kFrames + 150) state.SkipWithError("the movie did not assemble");
  state.counters["records"] = static_cast<double>(kFrames) * kEntities;
}
BENCHMARK(BM_LoadAmalgam)->Unit(benchmark::kMillisecond)->Iterations(5);

void DecodeFiles(benchmark::State& state, bool aAudioToo) {
  LongMovie& m = Movie();
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes), audio(static_cast<size_t>(kRate) * 40);
  for (auto _ : state) {
    std::string error;
    for (const auto& name : m.dataFiles)
      RecordingStorage::ReadPoolFile(engine::Files::Join(m.folder, name), pool.data(), pool.size(), error);
    if (aAudioToo)
      for (const auto& name : m.audioFiles)
        RecordingStorage::ReadPoolFile(engine::Files::Join(m.folder, name), audio.data(), audio.size(), error);
    benchmark::DoNotOptimize(pool.data());
    benchmark::DoNotOptimize(audio.data());
  }
}
// One fread of a whole file and lzf_decompress into a buffer made once: the same files with nothing of ours.
struct PlainReader {
  std::vector<uint8_t> bytes;
  size_t Read(const std::string& aPath) {
    FILE* f = std::fopen(aPath.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return got;
  }
  void Decode(const std::string& aPath, std::vector<uint8_t>& aOut) {
    size_t got = Read(aPath);
    lzf_decompress(bytes.data(), static_cast<unsigned>(got), aOut.data(), static_cast<unsigned>(aOut.size()));
  }
};
void BM_PlainReadAndDecompressBaseline(benchmark::State& state) {
  LongMovie& m = Movie();
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes);
  PlainReader reader;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.Read(engine::Files::Join(m.folder, "Segment0.xml")));
    for (const auto& name : m.dataFiles) reader.Decode(engine::Files::Join(m.folder, name), pool);
    benchmark::DoNotOptimize(pool.data());
  }
}
BENCHMARK(BM_PlainReadAndDecompressBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecompressDataFilesBaseline(benchmark::State& state) { DecodeFiles(state, false); }
void BM_DecompressAllFilesBaseline(benchmark::State& state) { DecodeFiles(state, true); }
BENCHMARK(BM_DecompressDataFilesBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecompressAllFilesBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole voice in the blocks a mixer asks for.
void BM_PlayAmalgamVoice(benchmark::State& state) {
  LongMovie& m = Movie();
  const engine::AudioClipPtr& clip = m.keeper->audioDataA.clip;
  if (!clip || !clip->IsStreamed()) {
    state.SkipWithError("the voice is not streamed");
    return;
  }
  std::vector<float> block(4096);
  for (auto _ : state) {
    for (int at = 0; at < clip->samples(); at += static_cast<int>(block.size())) {
      const size_t count = std::min<size_t>(block.size(), static_cast<size_t>(clip->samples() - at));
      clip->GetData(block.data(), count, at);
    }
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_PlayAmalgamVoice)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainReadAndDecompressVoiceBaseline(benchmark::State& state) {
  LongMovie& m = Movie();
  std::vector<uint8_t> audio(static_cast<size_t>(kRate) * 40);
  PlainReader reader;
  for (auto _ : state) {
    for (const auto& name : m.audioFiles) reader.Decode(engine::Files::Join(m.folder, name), audio);
    benchmark::DoNotOptimize(audio.data());
  }
}
BENCHMARK(BM_PlainReadAndDecompressVoiceBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SetFrame(benchmark::State& state) {
  LongMovie& m = Movie();
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> frame(0, m.keeper->totalFrames);
  for (auto _ : state) m.keeper->SetFrame(frame(random), kFps);
  state.counters["entities"] = kEntities;
}
BENCHMARK(BM_SetFrame)->Unit(benchmark::kMicrosecond);

void BM_ReadOneRecordBaseline(benchmark::State& state) {
  LongMovie& m = Movie();
  const auto& pool = m.keeper->transformDataA.dataPool;
  const size_t records = pool.size() / RecordLayout::sizeOfFrameData;
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, records - 1);
  for (auto _ : state) {
    FrameRecord record = FrameRecord::Read(pool.data() + pick(random) * RecordLayout::sizeOfFrameData);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_ReadOneRecordBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
