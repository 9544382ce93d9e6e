// The end-of-frame save of a full record (100 unlocked items) as the main thread pays for it (the
// record built and serialised and handed to the file-writer thread, which replaces the file
// atomically), against making the document alone, writing the same bytes with a plain stdio write,
// and a frame with nothing to save. Same binary, same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/files.h"
#include "engine/test_world.h"
#include "playerdata/persistent_game_data.h"

namespace {

struct SaveFixture {
  std::unique_ptr<engine::TestWorld> world;
  PersistentGameData* data = nullptr;

  SaveFixture() {
    auto& h = PersistentGameData::hooks();
    h.serverTime = [] { return UtcNow(); };
    h.playerId = [] { return std::string("BENCH-PLAYER"); };
    h.uploadSave = [](const std::string&) {};
    world = std::make_unique<engine::TestWorld>();
    data = engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
    world->Frames(1);
    for (int i = 0; i < 100; ++i) data->unlockedContent.push_back("series_" + std::to_string(i / 10) + "_item_" + std::to_string(i));
    data->viewedMarketingMessages = {"welcome", "summer_sale", "new_series"};
    data->coins.SetValue(123456);
    data->Save();
  }
  ~SaveFixture() {
    world.reset();
    PersistentGameData::ResetHooks();
  }
};

void BM_PersistentGameData_EndOfFrameSave(benchmark::State& state) {
  SaveFixture f;
  for (auto _ : state) {
    f.data->MarkDirty();
    f.world->Frames(1);
  }
  state.SetBytesProcessed(state.iterations() * engine::Files::FileSize(PersistentGameData::SaveFilePath()));
}

// Making the document alone: the part of a save that has to happen on the main thread.
void BM_SerializeSaveDocumentBaseline(benchmark::State& state) {
  SaveFixture f;
  for (auto _ : state) {
    PersistentGameData::SaveFile record;
    record.Write(*f.data);
    std::string json = record.ToJson();
    benchmark::DoNotOptimize(json.data());
  }
}

void BM_PersistentGameData_FrameWithoutSave(benchmark::State& state) {
  SaveFixture f;
  for (auto _ : state) f.world->Frames(1);
}

void BM_PlainFileWriteOfTheSameBytes(benchmark::State& state) {
  SaveFixture f;
  const std::string bytes = engine::Files::ReadText(PersistentGameData::SaveFilePath()).value_or("");
  const std::string path = f.world->dataPath() + "/plain.kvd";
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_PersistentGameData_EndOfFrameSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PersistentGameData_FrameWithoutSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeSaveDocumentBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFileWriteOfTheSameBytes)->Unit(benchmark::kMicrosecond);
