// The recorder's hot paths, each beside its baseline in the same run:
// - BM_RecordStep/n: one recorded frame (voice step, the change test of n entities, one 52-byte record
//   per entity that moved) against BM_CompareTransformsBaseline/n, a bare loop that compares the same
//   transforms the recorder compares (world position, world Euler angles, local scale) with the same
//   threshold and keeps the last state. Both move every piece first, in the same way.
// - BM_SaveFullPool: compressing and writing one full data pool as a file, synchronously, against
//   BM_LzfCompressPoolBaseline, lzf_compress of the same bytes alone.
// - BM_PoolSwitchFrame: the main thread's cost of the frame in which a pool closes and is handed to
//   the file thread, against BM_OrdinaryFrame, a frame of the same recording that does not close one.
#include <benchmark/benchmark.h>
#include <liblzf/lzf.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/test_world.h"
#include "recording/frame_record.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"

namespace {

struct Stage {
  std::unique_ptr<engine::TestWorld> world;
  RecordKeeper* recorder = nullptr;
  std::vector<RecordKeeperEntity*> entities;
  int frame = 0;

  explicit Stage(int aEntities) {
    engine::Log::SetStderrEnabled(false);
    world = std::make_unique<engine::TestWorld>();
    engine::Microphone::UseSimulatedDevices({});
    recorder = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
    for (int i = 0; i < aEntities; ++i) {
      auto* object = engine::GameObject::Create("piece" + std::to_string(i));
      object->transform.SetPosition({static_cast<float>(i), 0, static_cast<float>(i)});
      auto* entity = object->AddComponent<RecordKeeperEntity>();
      entity->possibleAnimStates = {"Idle"};
      entity->animStateClipTimes = {1};
      recorder->AddEntity(entity, {object->name, "bench", nullptr});
      entities.push_back(entity);
    }
  }
  ~Stage() { recorder->WaitForFileWork(); }

  // The user drags every piece: every entity changes in every frame, the recorder's worst case.
  void Move() {
    ++frame;
    for (size_t i = 0; i < entities.size(); ++i)
      entities[i]->transform().SetPosition({i + 0.001f * frame, std::sin(0.01f * frame), static_cast<float>(i)});
  }
  void Restart() {
    recorder->StopRecording(false);
    recorder->WaitForFileWork();
    recorder->DeleteCurrentFiles();
    recorder->StartRecording("Bench", true);
  }
};

void BM_RecordStep(benchmark::State& aState) {
  Stage stage(static_cast<int>(aState.range(0)));
  const int n = static_cast<int>(stage.entities.size());
  stage.recorder->StartRecording("Bench", true);
  for (auto _ : aState) {
    // Stay inside one pool: closing pools is measured on its own below.
    if (stage.recorder->framesUsed + 2 * n >= RecordKeeper::frameCap) {
      aState.PauseTiming();
      stage.Restart();
      aState.ResumeTiming();
    }
    stage.Move();
    stage.recorder->Update();
  }
  aState.SetItemsProcessed(aState.iterations() * n);
}
BENCHMARK(BM_RecordStep)->Arg(1)->Arg(10)->Arg(50);

void BM_CompareTransformsBaseline(benchmark::State& aState) {
  Stage stage(static_cast<int>(aState.range(0)));
  struct Last {
    engine::Vector3 position, rotation, scale;
  };
  std::vector<Last> last(stage.entities.size());
  int changed = 0;
  for (auto _ : aState) {
    stage.Move();
    for (size_t i = 0; i < stage.entities.size(); ++i) {
      const engine::Transform& t = stage.entities[i]->transform();
      engine::Vector3 p = t.position(), r = t.EulerAngles(), s = t.localScale;
      if ((p - last[i].position).SqrMagnitude() >= 1e-10f || (r - last[i].rotation).SqrMagnitude() >= 1e-10f ||
          (s - last[i].scale).SqrMagnitude() >= 1e-10f) {
        last[i] = {p, r, s};
        ++changed;
      }
    }
    benchmark::DoNotOptimize(changed);
  }
  aState.SetItemsProcessed(aState.iterations() * static_cast<int64_t>(stage.entities.size()));
}
BENCHMARK(BM_CompareTransformsBaseline)->Arg(1)->Arg(10)->Arg(50);

// A full pool as a long recording leaves it: every record slot used, positions drifting.
std::vector<uint8_t> FullPool() {
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes, 0);
  for (int r = 0; r < RecordLayout::frameCap; ++r) {
    WriteInt32(pool.data() + 4 * r, r);
    FrameRecord rec;
    rec.xPosition = (r % 50) + 0.001f * (r / 50);
    rec.yPosition = std::sin(0.01f * (r / 50));
    rec.zPosition = static_cast<float>(r % 50);
    rec.xScale = rec.yScale = 1;
    rec.frames = 1;
    rec.animFrame = r / 50;
    rec.soundFrame = r / 50;
    rec.particleFrame = r / 50;
    rec.Write(pool.data() + RecordLayout::indexAreaBytes + r * RecordLayout::sizeOfFrameData);
  }
  return pool;
}

void BM_SaveFullPool(benchmark::State& aState) {
  Stage stage(1);
  RecordKeeper& r = *stage.recorder;
  r.StartRecording("Bench", true);
  r.StopRecording(false);
  TransformData& pool = r.transformDataA;
  pool.dataPool = FullPool();
  pool.sessions.assign(1, EntitySessionData{});
  // The write fills the index area from the session, so the session names every record as FullPool
  // does: the file then holds the same bytes as the baseline compresses.
  pool.sessions[0].allFrameDataIndexes.resize(RecordLayout::frameCap);
  std::iota(pool.sessions[0].allFrameDataIndexes.begin(), pool.sessions[0].allFrameDataIndexes.end(), 0);
  pool.sessions[0].currentFrameCount = RecordLayout::frameCap;
  for (auto _ : aState) {
    r.SaveDataPool(pool, false);
    aState.PauseTiming();
    r.DeleteCurrentFiles();
    aState.ResumeTiming();
  }
  aState.SetBytesProcessed(aState.iterations() * static_cast<int64_t>(RecordLayout::dataPoolBytes));
}
BENCHMARK(BM_SaveFullPool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LzfCompressPoolBaseline(benchmark::State& aState) {
  std::vector<uint8_t> pool = FullPool();
  std::vector<uint8_t> out(pool.size() + pool.size() / 16 + 64);
  for (auto _ : aState) {
    unsigned n = lzf_compress(pool.data(), pool.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
  }
  aState.SetBytesProcessed(aState.iterations() * static_cast<int64_t>(pool.size()));
}
BENCHMARK(BM_LzfCompressPoolBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a 50-entity recording up to the frame before a pool closes, untimed, then times one frame:
// the closing frame (aClosing) or an ordinary one.
void PoolFrame(benchmark::State& aState, bool aClosing) {
  Stage stage(50);
  const int n = 50;
  for (auto _ : aState) {
    aState.PauseTiming();
    stage.Restart();
    while (stage.recorder->framesUsed + (aClosing ? 2 * n : 3 * n) < RecordKeeper::frameCap) {
      stage.Move();
      stage.recorder->Update();
    }
    stage.Move();
    aState.ResumeTiming();
    stage.recorder->Update();
    aState.PauseTiming();
    if (aClosing && stage.recorder->dataPoolVersion != RecordKeeper::PoolID::B) aState.SkipWithError("the pool did not close");
    aState.ResumeTiming();
  }
}
void BM_PoolSwitchFrame(benchmark::State& aState) { PoolFrame(aState, true); }
void BM_OrdinaryFrame(benchmark::State& aState) { PoolFrame(aState, false); }
BENCHMARK(BM_PoolSwitchFrame)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OrdinaryFrame)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
