// The end-of-frame save of a full record (100 unlocked items) as the main thread pays for it, against
// serialising the same document, writing the same bytes with a plain stdio write, and a frame with
// nothing to save. Same binary, same run.
//
// The save's cost is what a frame that saves spends over one that does not. The writer thread does
// the rest (the document, the temporary file, the flushes, the rename) and can compete with the main
// thread for a core: the CPU column is the main thread's own time (Google Benchmark times the thread
// that runs the loop), and the wall column means the same only with a second core to spare (pin the
// run to two cores or more, e.g. taskset -c 2,3); preempted_per_frame counts how often the main
// thread lost its core during a saving frame. BM_PersistentGameData_SaveAgainstSerializing
// interleaves the three kinds of frame and reports the ratio itself, so the machine's load drifts
// alike for all of them; its wall counters, too, need the second core (on one, the writer's work
// lands in whichever frame comes next).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/engine.h"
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
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  for (auto _ : state) {
    f.data->MarkDirty();
    f.world->Frames(1);
  }
  getrusage(RUSAGE_THREAD, &after);
  state.counters["preempted_per_frame"] =
      static_cast<double>(after.ru_nivcsw - before.ru_nivcsw) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * engine::Files::FileSize(PersistentGameData::SaveFilePath()));
}

// Making the document in a tight loop: the cost the save is held against.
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

// Serialising the same document at the end of a frame, where the save happens: after drawing, with
// the caches holding the frame's pixels rather than the record, it costs more than in a tight loop.
struct SerializeAtEndOfFrame {
  PersistentGameData* data;
  bool due = false;
  int system;
  explicit SerializeAtEndOfFrame(PersistentGameData* aData) : data(aData) {
    system = engine::Engine::AddSystem(engine::FramePhase::EndOfFrame, [this] {
      if (!due) return;
      due = false;
      PersistentGameData::SaveFile record;
      record.Write(*data);
      std::string json = record.ToJson();
      benchmark::DoNotOptimize(json.data());
    });
  }
  ~SerializeAtEndOfFrame() { engine::Engine::RemoveSystem(system); }
};

void BM_PersistentGameData_FrameThatSerializesTheDocument(benchmark::State& state) {
  SaveFixture f;
  SerializeAtEndOfFrame serialize(f.data);
  for (auto _ : state) {
    serialize.due = true;
    f.world->Frames(1);
  }
}

// One frame each of nothing, a save and serialising the document, in turn (the order rotating). The
// counters are microseconds a frame over the frame with nothing to do, on the main thread's own
// clock (cpu) and on the wall clock (wall), and the save's as a multiple of serialising's.
void BM_PersistentGameData_SaveAgainstSerializing(benchmark::State& state) {
  SaveFixture f;
  SerializeAtEndOfFrame serialize(f.data);
  auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
  };
  auto wall = [] { return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  enum Kind { kNothing, kSave, kSerialize };
  double cpu[3] = {}, walls[3] = {};
  int64_t turn = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      const int kind = static_cast<int>((turn + i) % 3);
      if (kind == kSave) f.data->MarkDirty();
      if (kind == kSerialize) serialize.due = true;
      const double c0 = threadCpu(), w0 = wall();
      f.world->Frames(1);
      cpu[kind] += threadCpu() - c0;
      walls[kind] += wall() - w0;
    }
    ++turn;
  }
  const double n = static_cast<double>(state.iterations());
  const double saveCpu = (cpu[kSave] - cpu[kNothing]) / n, serializeCpu = (cpu[kSerialize] - cpu[kNothing]) / n;
  const double saveWall = (walls[kSave] - walls[kNothing]) / n, serializeWall = (walls[kSerialize] - walls[kNothing]) / n;
  state.counters["save_cpu_us"] = saveCpu;
  state.counters["serialize_cpu_us"] = serializeCpu;
  state.counters["save_wall_us"] = saveWall;
  state.counters["serialize_wall_us"] = serializeWall;
  state.counters["ratio_cpu"] = serializeCpu > 0 ? saveCpu / serializeCpu : 0;
  state.counters["ratio_wall"] = serializeWall > 0 ? saveWall / serializeWall : 0;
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
BENCHMARK(BM_PersistentGameData_FrameThatSerializesTheDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PersistentGameData_SaveAgainstSerializing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeSaveDocumentBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFileWriteOfTheSameBytes)->Unit(benchmark::kMicrosecond);
