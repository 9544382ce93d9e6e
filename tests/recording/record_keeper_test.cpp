#include "recording/record_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <pugixml.hpp>

#include "engine/application.h"
#include "engine/audio/audio_source.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/time.h"
#include "recording/recording_fixture.h"
#include "recording/recording_storage.h"

using namespace recording_test;
using RecordLayout::dataPoolBytes;

namespace {

// Records aFrames frames in which the script calls aStep(f) before the recorder samples, and returns
// what the recorder saw: entry 0 is the state at the start, entry f the state in frame f.
std::vector<std::vector<Observed>> Record(RecorderWorld& aWorld, const std::vector<RecordKeeperEntity*>& aEntities, int aFrames,
                                          std::function<void(int)> aStep, const std::string& aName = "Movie") {
  std::vector<std::vector<Observed>> seen(aFrames + 1);
  EXPECT_TRUE(aWorld.recorder->StartRecording(aName, true));
  for (auto* e : aEntities) seen[0].push_back(Observe(*e));
  aWorld.script->frame = 0;
  aWorld.script->step = std::move(aStep);
  for (int f = 1; f <= aFrames; ++f) {
    aWorld.world.Frames(1);
    for (auto* e : aEntities) seen[f].push_back(Observe(*e));
  }
  aWorld.script->step = nullptr;
  EXPECT_TRUE(aWorld.recorder->StopRecording(true));
  return seen;
}

// Plays the segment back and checks that frame p shows what the recorder saw in frame p - 1 (a record
// holds the state that was in force until the frame in which the change was seen).
void ExpectPlayback(RecorderWorld& aWorld, const std::vector<RecordKeeperEntity*>& aEntities,
                    const std::vector<std::vector<Observed>>& aSeen) {
  ASSERT_TRUE(aWorld.recorder->Play());
  const int frames = static_cast<int>(aSeen.size()) - 1;
  int mismatches = 0;
  for (int p = 1; p <= frames; ++p) {
    ASSERT_TRUE(aWorld.recorder->IsPlaying()) << "stopped early at frame " << p;
    aWorld.world.Frames(1);
    for (size_t i = 0; i < aEntities.size(); ++i) {
      Observed now = Observe(*aEntities[i]);
      if (!Same(now, aSeen[p - 1][i]) && ++mismatches < 5)
        ADD_FAILURE() << "frame " << p << " entity " << i << ": " << now << " instead of " << aSeen[p - 1][i];
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(aWorld.recorder->IsPlaying()) << "the last frame of the segment did not end playback";
}

// Builds the assembled form of the segment just recorded, as movie assembly does: all records in one
// pool without an index area, each entity's records in time order with their starting frames.
void LoadAssembled(RecorderWorld& aWorld, size_t aEntities) {
  RecordKeeper& r = *aWorld.recorder;
  std::vector<uint8_t> pool;
  std::vector<EntitySessionData> sessions(aEntities);
  int32_t total = 0;
  for (size_t k = 0; k < r.allFileData.size(); ++k) {
    std::vector<uint8_t> file = aWorld.DataFile(k);
    for (size_t e = 0; e < aEntities; ++e) {
      auto& s = sessions[e];
      s.entityIndex = static_cast<int32_t>(e);
      if (s.startingFrames.empty()) s.startingFrames.push_back(0);
      for (const FrameRecord& rec : RecordsOf(file, r.allFileData[k], e)) {
        s.allFrameDataIndexes.push_back(static_cast<int32_t>(pool.size() / 52));
        pool.resize(pool.size() + 52);
        rec.Write(pool.data() + pool.size() - 52);
        s.startingFrames.push_back(s.startingFrames.back() + rec.frames);
      }
    }
    total += r.allFileData[k].frameCount;
  }
  // The movie's voice: as long as its frames, the time of a frame readable from its value.
  auto voice = engine::AudioClip::Create("ClipA", total * 735, 1, 44100);
  for (int i = 0; i < voice->samples(); ++i) voice->data()[i] = static_cast<float>(i) / voice->samples();
  ASSERT_TRUE(r.LoadAssembled(std::move(pool), std::move(sessions), total, voice, total / 60.0f));
}

struct Stage {
  RecordKeeperEntity* mover;
  RecordKeeperEntity* dancer;
  RecordKeeperEntity* singer;
  std::vector<RecordKeeperEntity*> all() const { return {mover, dancer, singer}; }
};

Stage MakeStage(RecorderWorld& aWorld) {
  Stage s{MakeEntity("mover", {}, {0, 0, 2}), MakeEntity("dancer", {.animator = true}, {1, 1, 1}),
          MakeEntity("singer", {.sound = true, .particles = true}, {-1, 0, 0})};
  for (auto* e : s.all()) aWorld.Add(e);
  return s;
}

// The user's hand: drags, turns, scales and mirrors the mover, plays the dancer's states, and starts
// and stops the singer's sound and sparkles.
void Direct(const Stage& s, int f) {
  engine::Transform& m = s.mover->transform();
  if (f <= 40) {
    m.SetPosition(m.position() + engine::Vector3{0.1f, 0.05f, 0});
    m.SetEulerAngles({0, 0, 3.0f * f});
    m.localScale = {1 + 0.01f * f, 1 + 0.02f * f, 1};
  }
  if (f == 20) m.localScale.x = -m.localScale.x;
  if (f > 60 && f <= 80) m.SetPosition(m.position() + engine::Vector3{0, -0.2f, 0});
  if (f == 10) s.dancer->PlayAnimation(std::string("Wave"));
  if (f == 30) s.dancer->myAnimator->Play("Jump", -1, 0);
  if (f >= 35 && f <= 37) s.dancer->transform().SetPosition({1, 1 + 0.5f * f, 1});
  if (f == 50) s.dancer->PlayAnimation(std::string("Idle"));
  if (f == 15) s.singer->myAudioSource->Play();
  if (f == 45) s.singer->myAudioSource->Stop();
  if (f == 20 || f == 70) s.singer->myParticleSystem->Play();
  if (f == 55) s.singer->myParticleSystem->Stop();
}

int32_t SumFrames(const std::vector<FrameRecord>& aRecords) {
  int32_t sum = 0;
  for (const auto& r : aRecords) sum += r.frames;
  return sum;
}

}  // namespace

TEST(RecordKeeper, EveryRecordedFramePlaysBackInPreview) {
  RecorderWorld w;
  Stage s = MakeStage(w);
  engine::ScopedLogCapture quiet;
  auto seen = Record(w, s.all(), 90, [&](int f) { Direct(s, f); });
  // Recording mutes the entities' own sounds; playing unmutes them.
  EXPECT_TRUE(s.singer->myAudioSource->mute);
  ASSERT_EQ(w.recorder->allFileData.size(), 1u);
  EXPECT_EQ(w.recorder->allFileData[0].frameCount, 90);
  ExpectPlayback(w, s.all(), seen);
  EXPECT_FALSE(s.singer->myAudioSource->mute);
  EXPECT_TRUE(quiet.Contains("Finished playing"));
  // The scene replays a preview by playing again.
  EXPECT_FALSE(w.recorder->Stop());
  ExpectPlayback(w, s.all(), seen);
}

TEST(RecordKeeper, RecordsOnlyChangesAndHowLongEachStateLasted) {
  RecorderWorld w;
  auto* still = MakeEntity("still", {}, {3, 4, 0});
  auto* dragged = MakeEntity("dragged", {}, {0, 0, 0});
  auto* dancer = MakeEntity("dancer", {.animator = true});
  for (auto* e : {still, dragged, dancer}) w.Add(e);
  Record(w, {still, dragged, dancer}, 30, [&](int f) {
    if (f <= 10) dragged->transform().SetPosition({0.5f * f, 0, 0});
    if (f == 5) dancer->PlayAnimation(std::string("Wave"));
  });
  ASSERT_EQ(w.recorder->allFileData.size(), 1u);
  const TransformFileData& file = w.recorder->allFileData[0];
  std::vector<uint8_t> pool = w.DataFile(0);
  ASSERT_EQ(pool.size(), static_cast<size_t>(dataPoolBytes));

  auto stillRecords = RecordsOf(pool, file, 0);
  ASSERT_EQ(stillRecords.size(), 1u);
  EXPECT_EQ(stillRecords[0].frames, 30);
  EXPECT_EQ(stillRecords[0].xPosition, 3);
  EXPECT_EQ(stillRecords[0].yPosition, 4);

  auto dragRecords = RecordsOf(pool, file, 1);
  ASSERT_EQ(dragRecords.size(), 11u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(dragRecords[i].frames, 1);
    EXPECT_FLOAT_EQ(dragRecords[i].xPosition, 0.5f * i);
  }
  EXPECT_EQ(dragRecords[10].frames, 20);
  EXPECT_FLOAT_EQ(dragRecords[10].xPosition, 5);

  // A change of state alone closes the interval: the old state with its start frame, then the new one from 0.
  auto danceRecords = RecordsOf(pool, file, 2);
  ASSERT_EQ(danceRecords.size(), 2u);
  EXPECT_EQ(danceRecords[0].animState, 0);
  EXPECT_EQ(danceRecords[0].animFrame, 0);
  EXPECT_EQ(danceRecords[0].frames, 5);
  EXPECT_EQ(danceRecords[1].animState, 1);
  EXPECT_EQ(danceRecords[1].animFrame, 0);
  EXPECT_EQ(danceRecords[1].frames, 25);
  EXPECT_EQ(file.entityDataCounts, (std::vector<int32_t>{1, 11, 2}));
}

// A pool closes in the first frame in which a change is found while framesUsed + n reaches frameCap;
// every entity's records of a pool then add up to the pool's frames, and k pools play one after another.
class PoolOverflow : public ::testing::TestWithParam<int> {};

TEST_P(PoolOverflow, ClosesFullPoolsAndPlaysThemInOrder) {
  const int n = GetParam();
  RecorderWorld w;
  std::vector<RecordKeeperEntity*> entities;
  for (int i = 0; i < n; ++i) {
    entities.push_back(MakeEntity("piece" + std::to_string(i), {}, {static_cast<float>(i), 0, static_cast<float>(i)}));
    w.Add(entities.back());
  }
  // Every entity changes every frame, so frame f starts with (f - 1) × n records; the pool closes in
  // the first frame in which some entity i finds (f - 1) × n + i + n ≥ frameCap, i < n.
  int framesPerPool = 1;
  while ((framesPerPool - 1) * n + (n - 1) + n < RecordKeeper::frameCap) ++framesPerPool;
  const int frames = 2 * framesPerPool + 17;
  engine::ScopedLogCapture quiet;
  auto seen = Record(w, entities, frames, [&](int f) {
    for (int i = 0; i < n; ++i)
      entities[i]->transform().SetPosition({i + 0.001f * f, std::sin(0.01f * f + i), static_cast<float>(i)});
  });
  const auto& files = w.recorder->allFileData;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].frameCount, framesPerPool);
  EXPECT_EQ(files[1].frameCount, framesPerPool);
  EXPECT_EQ(files[2].frameCount, 17);
  for (size_t k = 0; k < files.size(); ++k) {
    std::vector<uint8_t> pool = w.DataFile(k);
    ASSERT_EQ(pool.size(), static_cast<size_t>(dataPoolBytes));
    int64_t records = 0;
    for (int i = 0; i < n; ++i) {
      auto list = RecordsOf(pool, files[k], i);
      records += static_cast<int64_t>(list.size());
      EXPECT_EQ(SumFrames(list), files[k].frameCount) << "file " << k << " entity " << i;
      for (const auto& r : list) EXPECT_GT(r.frames, 0);
    }
    EXPECT_LE(records, RecordKeeper::frameCap);
  }
  ExpectPlayback(w, entities, seen);
}

INSTANTIATE_TEST_SUITE_P(Entities, PoolOverflow, ::testing::Values(50, 31));

TEST(RecordKeeper, AStateBeganInTheClosingFrameStartsTheNextPool) {
  RecorderWorld w;
  std::vector<RecordKeeperEntity*> entities;
  const int n = 50;
  for (int i = 0; i < n; ++i) {
    entities.push_back(MakeEntity("piece" + std::to_string(i), {.animator = true}, {static_cast<float>(i), 0, 0}));
    w.Add(entities.back());
  }
  // Entity 0 changes state in the frame that closes the first pool, after having written its record.
  const int closingFrame = RecordKeeper::frameCap / n + 1;
  engine::ScopedLogCapture quiet;
  auto seen = Record(w, entities, closingFrame + 20, [&](int f) {
    for (int i = 0; i < n; ++i) entities[i]->transform().SetPosition({i + 0.001f * f, 0, 0});
    if (f == closingFrame - 1) entities[0]->PlayAnimation(std::string("Jump"));
  });
  ASSERT_EQ(w.recorder->allFileData.size(), 2u);
  ASSERT_EQ(w.recorder->allFileData[0].frameCount, closingFrame - 1);
  auto next = RecordsOf(w.DataFile(1), w.recorder->allFileData[1], 0);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0].animState, 2);
  ExpectPlayback(w, entities, seen);
}

TEST(RecordKeeper, TheClosingFrameLeavesLaterEntitiesCountersForTheNextFrame) {
  RecorderWorld w;
  std::vector<RecordKeeperEntity*> entities;
  const int n = 50;
  for (int i = 0; i < n; ++i) {
    entities.push_back(MakeEntity("piece" + std::to_string(i), {.animator = true}, {static_cast<float>(i), 0, 0}));
    w.Add(entities.back());
  }
  // Every entity moves every frame; the pool closes at an entity in the middle of the list, and the
  // entities after it only write their closing records in that frame.
  int closingFrame = 1;
  while ((closingFrame - 1) * n + (n - 1) + n < RecordKeeper::frameCap) ++closingFrame;
  int closer = RecordKeeper::frameCap - n - (closingFrame - 1) * n;
  ASSERT_GT(closer, 0);
  ASSERT_LT(closer, n - 1);
  engine::ScopedLogCapture quiet;
  Record(w, entities, closingFrame + 10, [&](int f) {
    for (int i = 0; i < n; ++i) entities[i]->transform().SetPosition({i + 0.001f * f, 0, 0});
  });
  ASSERT_EQ(w.recorder->allFileData.size(), 2u);
  EXPECT_EQ(w.recorder->allFileData[0].frameCount, closingFrame);
  // The counters of the entities up to the one that closed the pool stepped in every frame; those
  // after it skipped the closing frame.
  const int32_t full = entities[0]->currentAnimFrame;
  for (int i = 0; i < n; ++i) EXPECT_EQ(entities[i]->currentAnimFrame, i <= closer ? full : full - 1) << "entity " << i;
  for (size_t k = 0; k < 2; ++k) {
    std::vector<uint8_t> pool = w.DataFile(k);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(SumFrames(RecordsOf(pool, w.recorder->allFileData[k], i)), w.recorder->allFileData[k].frameCount) << "file " << k << " entity " << i;
  }
}

// The recording step keeps its own handles on the pieces and on the parts it reads. A piece, or a
// part of one, destroyed during a recording is let go of in that very frame: its last state holds (a
// whole piece) or the part reads as absent (a sound that is gone is not playing), and nothing is read
// after it is freed at the end of the frame.
TEST(RecordKeeper, PiecesAndPartsDestroyedWhileRecordingAreLetGoAtOnce) {
  RecorderWorld w;
  auto* mover = MakeEntity("mover");
  auto* singer = MakeEntity("singer", {.sound = true});
  w.Add(mover);
  w.Add(singer);
  Record(w, {singer}, 20, [&](int f) {
    if (f <= 7) mover->transform().SetPosition({0.5f * f, 0, 0});
    if (f == 8) engine::Destroy(&mover->gameObject());
    if (f == 2) singer->myAudioSource->Play();
    if (f == 6) engine::Destroy(singer->myAudioSource.get());
  });
  ASSERT_EQ(w.recorder->allFileData.size(), 1u);
  const TransformFileData& file = w.recorder->allFileData[0];
  std::vector<uint8_t> pool = w.DataFile(0);

  // The mover: a record per frame it moved, then its last place held to the end of the take.
  auto moves = RecordsOf(pool, file, 0);
  ASSERT_EQ(moves.size(), 8u);
  EXPECT_EQ(SumFrames(moves), 20);
  EXPECT_FLOAT_EQ(moves.back().xPosition, 3.5f);
  EXPECT_EQ(moves.back().frames, 13);

  // The singer: silent, singing from frame 2, and silent again from the frame its sound was destroyed.
  auto songs = RecordsOf(pool, file, 1);
  EXPECT_EQ(SumFrames(songs), 20);
  std::vector<int32_t> states;
  int32_t singingFrames = 0;
  for (const FrameRecord& r : songs) {
    if (states.empty() || states.back() != r.soundState) states.push_back(r.soundState);
    if (r.soundState == 1) singingFrames += r.frames;
  }
  EXPECT_EQ(states, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(singingFrames, 4);
}

TEST(RecordKeeper, StatesRunningWhenRecordingStartsKeepTheirOffsetInRecordAndPreview) {
  RecorderWorld w;
  auto* dancer = MakeEntity("dancer", {.animator = true});
  auto* singer = MakeEntity("singer", {.sound = true, .particles = true});
  auto* quiet = MakeEntity("quiet", {.sound = true});
  w.Add(dancer);
  w.Add(singer);
  w.Add(quiet);
  // As left by an earlier segment: the dancer has jumped for 30 frames, the singer's sound and
  // sparkles have run for 30.
  dancer->myAnimator->Play("Jump", -1, 0.25f);
  singer->myAudioSource->Play();
  singer->myAudioSource->SetTime(0.5f);
  singer->PlayParticleSystem();
  dancer->currentAnimFrame = 30;
  singer->currentSoundFrame = 30;
  singer->currentParticleFrame = 30;
  quiet->currentSoundFrame = 30;  // its sound stopped 30 frames ago
  w.world.Frames(1);
  Record(w, {dancer, singer, quiet}, 20, [](int) {});
  auto dance = RecordsOf(w.DataFile(0), w.recorder->allFileData[0], 0);
  auto song = RecordsOf(w.DataFile(0), w.recorder->allFileData[0], 1);
  ASSERT_FALSE(dance.empty());
  ASSERT_FALSE(song.empty());
  EXPECT_EQ(dance[0].animState, 2);
  EXPECT_EQ(dance[0].animFrame, 30) << "the jump goes on; it did not start with the recording";
  EXPECT_EQ(song[0].soundState, 1);
  EXPECT_EQ(song[0].soundFrame, 30);
  EXPECT_EQ(song[0].particleState, 1);
  EXPECT_EQ(song[0].particleFrame, 30);
  EXPECT_EQ(w.recorder->frameRate, 60) << "the rate the frames came at";

  // The preview takes them up where they were, not from their beginnings.
  singer->myAudioSource->Stop();
  singer->StopParticleSystem();
  quiet->myAudioSource->Play();
  ASSERT_TRUE(w.recorder->Play());
  w.world.Frames(1);
  engine::AnimatorStateInfo info = dancer->myAnimator->GetCurrentAnimatorStateInfo(0);
  EXPECT_EQ(info.name, "Jump");
  EXPECT_NEAR(info.normalizedTime, 30.0f / 120.0f, 2.0f / 120.0f);
  EXPECT_TRUE(singer->IsPlayingAudio());
  EXPECT_NEAR(singer->myAudioSource->time(), 0.5f, 2.0f / 60.0f);
  EXPECT_TRUE(singer->IsPlayingParticle());
  EXPECT_NEAR(singer->myParticleSystem->time(), 0.5f, 2.0f / 60.0f);
  EXPECT_FALSE(quiet->IsPlayingAudio()) << "a sound the take has as stopped is stopped";
}

TEST(RecordKeeper, TheRecordedFrameRateIsStoredWithTheSegment) {
  struct Case {
    float fps;
    int stored;
  } cases[] = {{60, 60}, {30, 30}, {24, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    RecorderWorld w;
    engine::Time::SetFixedFrameTime(1.0f / c.fps);
    auto* piece = MakeEntity("piece");
    w.Add(piece);
    Record(w, {piece}, static_cast<int>(c.fps), [&](int f) { piece->transform().SetPosition({0.1f * f, 0, 0}); });
    std::string xml;
    ASSERT_TRUE(w.recorder->Save("b/x", "m/y", xml));
    auto index = RecordingStorage::ReadSegmentIndex(w.FilePath(xml));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->frameRate, c.stored);
  }
  // Older index files have no rate: it reads as 0 ("time it by the app's rate").
  engine::TestWorld world;
  const std::string path = engine::Files::Join(world.dataPath(), "Segment0.xml");
  ASSERT_TRUE(engine::Files::WriteAtomic(path, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Data><Background Name=\"b/x\"/>"
                                                           "<Music Name=\"m/y\"/><Entities/></Data>")));
  auto old = RecordingStorage::ReadSegmentIndex(path);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->frameRate, 0);
}

TEST(RecordKeeper, SetFrameSeeksTheAssembledMovie) {
  RecorderWorld w;
  Stage s = MakeStage(w);
  engine::ScopedLogCapture quiet;
  auto seen = Record(w, s.all(), 90, [&](int f) { Direct(s, f); });
  LoadAssembled(w, 3);
  RecordKeeper& r = *w.recorder;
  ASSERT_EQ(r.GetTotalFrames(), 90);

  r.SetFrame(0, 60);
  for (const auto& session : r.transformDataA.sessions) {
    EXPECT_EQ(session.frameDataIndex, 0);
    EXPECT_EQ(session.currentFrameCount, -1);
  }
  EXPECT_NEAR(s.mover->transform().position().x, seen[0][0].position.x, 1e-5);

  r.SetFrame(90, 60);
  for (const auto& session : r.transformDataA.sessions)
    EXPECT_EQ(session.frameDataIndex, static_cast<int32_t>(session.allFrameDataIndexes.size()) - 1);
  EXPECT_NEAR(s.mover->transform().position().y, seen[89][0].position.y, 1e-5);

  // Seeking to frame t shows playback frame t.
  for (int t : {1, 12, 20, 41, 45, 50, 89}) {
    r.SetFrame(t, 60);
    for (size_t i = 0; i < 3; ++i) {
      Observed now = Observe(*s.all()[i]);
      EXPECT_NEAR(now.position.x, seen[t - 1][i].position.x, 1e-5) << t;
      EXPECT_NEAR(now.position.y, seen[t - 1][i].position.y, 1e-5) << t;
      EXPECT_NEAR(std::remainder(now.zAngle - seen[t - 1][i].zAngle, 360.0f), 0, 1e-4) << t;
      EXPECT_EQ(now.animState, seen[t - 1][i].animState) << t;
    }
    // The seek keeps sounds and effects that were not running at the target from starting on resume.
    EXPECT_EQ(s.singer->ignorePlayAudio, !seen[t - 1][2].sound) << t << seen[t - 1][2];
    EXPECT_EQ(s.singer->ignorePlayParticle, !seen[t - 1][2].particles) << t << seen[t - 1][2];
    EXPECT_NEAR(r.GetAudioSource()->time(), t / 60.0f, 1e-3) << t;
    // Play resumes with the frame sought (its first frame is still to be played), then goes on, and
    // the voice from the time the seek gave it.
    ASSERT_TRUE(r.Play());
    EXPECT_NEAR(r.GetAudioSource()->time(), t / 60.0f, 1e-3) << t;
    for (int p = t; p <= std::min(t + 1, 90); ++p) {
      w.world.Frames(1);
      EXPECT_NEAR(s.mover->transform().position().x, seen[p - 1][0].position.x, 1e-5) << t;
      EXPECT_EQ(Observe(*s.dancer).animState, seen[p - 1][1].animState) << t;
    }
    if (r.IsPlaying()) {
      ASSERT_TRUE(r.Stop());
    }
  }

  engine::ScopedLogCapture capture;
  r.SetFrame(91, 60);
  r.SetFrame(-1, 60);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "RecordKeeper.SetFrame: aTargetFrame is greater than totalFrames"));
  EXPECT_EQ(capture.Count(engine::LogType::Warning), 2);
  // Play to the end from a seek.
  r.SetFrame(80, 60);
  ASSERT_TRUE(r.Play());
  EXPECT_TRUE(w.world.FramesUntil([&] { return !r.IsPlaying(); }, 20));
  EXPECT_TRUE(capture.Contains("Finished playing"));

  // Where sounds start, for the movie's sound track, from the start of a freshly loaded movie.
  r.amalgamMode = false;
  LoadAssembled(w, 3);
  std::vector<int32_t> who, when;
  r.FindAudioTimes(who, when);
  ASSERT_EQ(who, (std::vector<int32_t>{2}));
  EXPECT_EQ(when, (std::vector<int32_t>{15}));
}

TEST(RecordKeeper, SetFrameWithoutAMovieOrOnDamagedSessionsWarnsAndStaysSafe) {
  RecorderWorld w;
  auto* e = MakeEntity("piece", {.animator = true});
  w.Add(e);
  engine::ScopedLogCapture capture;
  w.recorder->SetFrame(0, 60);  // no movie: totalFrames 0
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "aTargetFrame is greater than totalFrames"));
  std::vector<int32_t> who, when;
  w.recorder->FindAudioTimes(who, when);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "RecordKeeper.FindAudioTimes: Must be in amalgam mode to find audio times."));

  // An entity without records, one whose starting frames do not fit, and one that names a record
  // beyond the pool: each is left out, the others still seek.
  std::vector<uint8_t> pool(52 * 2, 0);
  FrameRecord a;
  a.frames = 10;
  a.xPosition = 7;
  a.Write(pool.data());
  std::vector<EntitySessionData> sessions(4);
  sessions[0].allFrameDataIndexes = {0};
  sessions[0].startingFrames = {0, 10};
  sessions[1].entityIndex = 1;
  sessions[2].entityIndex = 2;
  sessions[2].allFrameDataIndexes = {0, 1};
  sessions[2].startingFrames = {0};
  sessions[3].entityIndex = 3;
  sessions[3].allFrameDataIndexes = {5};
  sessions[3].startingFrames = {0, 10};
  ASSERT_TRUE(w.recorder->LoadAssembled(std::move(pool), std::move(sessions), 10, nullptr, 0));
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "RecordKeeper.LoadAmalgam"));
  for (int t : {0, 3, 10}) w.recorder->SetFrame(t, 60);
  EXPECT_EQ(e->transform().position().x, 7);
  ASSERT_TRUE(w.recorder->Play());
  EXPECT_TRUE(w.world.FramesUntil([&] { return !w.recorder->IsPlaying(); }, 20));
  EXPECT_FALSE(w.recorder->StartRecording("x", true));

  // Records that end before the movie does: a seek at or past their end holds the last of them.
  std::vector<uint8_t> shortPool(52 * 2, 0);
  FrameRecord first, last;
  first.frames = 4;
  first.xPosition = 1;
  last.frames = 3;
  last.xPosition = 2;
  first.Write(shortPool.data());
  last.Write(shortPool.data() + 52);
  std::vector<EntitySessionData> shortSessions(1);
  shortSessions[0].allFrameDataIndexes = {0, 1};
  shortSessions[0].startingFrames = {0, 4, 7};
  ASSERT_TRUE(w.recorder->LoadAssembled(std::move(shortPool), std::move(shortSessions), 12, nullptr, 0));
  for (int t : {7, 8, 12}) {
    e->transform().SetPosition({0, 0, 0});
    w.recorder->SetFrame(t, 60);
    EXPECT_EQ(w.recorder->transformDataA.sessions[0].frameDataIndex, 1) << t;
    EXPECT_EQ(e->transform().position().x, 2) << t;
  }
}

TEST(RecordKeeper, FilesFromBeforeFoldedClosingRecordsStillPlay) {
  // A pool written by an older recorder: both entities end on a 0-frame closing record; playback
  // steps over them and the pool ends when its frames are played.
  RecorderWorld w;
  auto* e0 = MakeEntity("a");
  auto* e1 = MakeEntity("b");
  w.Add(e0);
  w.Add(e1);
  ASSERT_TRUE(w.recorder->StartRecording("Old", true));
  ASSERT_TRUE(w.recorder->StopRecording(false));
  std::vector<uint8_t> pool(dataPoolBytes, 0);
  auto put = [&](int aRecord, float aX, int aFrames) {
    FrameRecord r;
    r.xPosition = aX;
    r.frames = aFrames;
    r.Write(pool.data() + RecordLayout::indexAreaBytes + aRecord * 52);
  };
  put(0, 1, 3);  // entity 0: 3 frames at x 1
  put(1, 2, 2);  // entity 0: 2 frames at x 2
  put(2, 5, 5);  // entity 1: 5 frames at x 5
  put(3, 9, 0);  // entity 0: the closing record of 0 frames
  put(4, 8, 0);  // entity 1: the closing record of 0 frames
  int32_t index[] = {0, 1, 3, 2, 4};
  std::memcpy(pool.data(), index, sizeof index);
  std::string error;
  std::string name = RecordingStorage::DataFileName(RecordingStorage::NewFileId(), 0);
  ASSERT_TRUE(RecordingStorage::WritePoolFile(w.FilePath(name), pool.data(), pool.size(), error));
  w.recorder->allFileData = {{name, 5, {3, 2}}};
  ASSERT_TRUE(w.recorder->Play());
  std::vector<float> xs0, xs1;
  for (int i = 0; i < 5; ++i) {
    w.world.Frames(1);
    xs0.push_back(e0->transform().position().x);
    xs1.push_back(e1->transform().position().x);
  }
  EXPECT_EQ(xs0, (std::vector<float>{1, 1, 1, 2, 2}));
  EXPECT_EQ(xs1, (std::vector<float>{5, 5, 5, 5, 5}));
  EXPECT_FALSE(w.recorder->IsPlaying());
}

TEST(RecordKeeper, TwentyFiveSecondsOfVoiceWriteThreeFilesAndPlayBackExactly) {
  engine::SimulatedMicrophone tone;
  tone.signal = engine::SimulatedMicrophone::Signal::Tone;
  // 4,400.5 cycles in ten seconds: no stretch of ten seconds repeats the one before it, so samples
  // taken from the wrong period cannot pass for the right ones.
  tone.toneFrequency = 440.05;
  RecorderWorld w(std::vector<engine::SimulatedMicrophone>{tone});
  // Frames of 25/1024 s: 25 seconds are 1,024 frames but ten seconds are not a whole number of them,
  // so the microphone wraps within a frame and the first samples of a new period arrive together with
  // the last of the old one.
  engine::Time::SetFixedFrameTime(25.0f / 1024);
  RecordKeeper& r = *w.recorder;
  ASSERT_EQ(r.audioFrequency, 44100);
  auto* piece = MakeEntity("piece");
  w.Add(piece);
  engine::ScopedLogCapture quiet;
  Record(w, {piece}, 1024, [&](int f) { piece->transform().SetPosition({0.01f * f, 0, 0}); });
  ASSERT_EQ(r.allAudioFiles.size(), 3u);
  EXPECT_EQ(r.allAudioFiles[0].sampleCount, 441000);
  EXPECT_EQ(r.allAudioFiles[1].sampleCount, 441000);
  EXPECT_EQ(r.allAudioFiles[2].sampleCount, 220500);
  EXPECT_FLOAT_EQ(r.GetAudioLength(), 25);

  // Each file holds exactly its own stretch of the signal, boosted ten times, unclamped.
  std::vector<std::vector<float>> expected(3);
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> bytes = PlainDecode(w.FilePath(r.allAudioFiles[k].fileName), 441000 * 4);
    ASSERT_EQ(bytes.size(), 441000u * 4);
    const float* samples = reinterpret_cast<const float*>(bytes.data());
    int bad = 0;
    for (int i = 0; i < r.allAudioFiles[k].sampleCount; ++i) {
      float want = tone.ToneSample(int64_t{k} * 441000 + i, 44100) * 10.0f;
      if (samples[i] != want && ++bad < 3) ADD_FAILURE() << "file " << k << " sample " << i << ": " << samples[i] << " not " << want;
    }
    EXPECT_EQ(bad, 0);
    expected[k].assign(samples, samples + 441000);
  }

  // Loading into a destination smaller than the file cuts the copy at the destination's end.
  AudioData small;
  small.audioPool.assign(441000 * 4, 0);
  small.samples.assign(1000, -1.0f);
  small.clip = engine::AudioClip::Create("Small", 1000, 1, 44100);
  r.LoadAudioFromFile(1, small, false, 400 * 4);
  EXPECT_EQ(small.samples[399], -1.0f);
  EXPECT_EQ(small.samples[400], expected[1][0]);
  EXPECT_EQ(small.samples[999], expected[1][599]);
  EXPECT_EQ(small.clip->data()[999], expected[1][599]);

  std::string xmlName;
  ASSERT_TRUE(r.Save("backgrounds/sky", "music/NoBGM", xmlName));
  auto index = RecordingStorage::ReadSegmentIndex(w.FilePath(xmlName));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->sampleRate, 44100);
  EXPECT_EQ(index->audioFiles.size(), 3u);

  // The preview plays the three files' clips in order, each sample for sample.
  ASSERT_TRUE(r.Play());
  std::vector<engine::AudioClip*> played;
  engine::AudioSource* voice = r.GetAudioSource();
  while (r.IsPlaying()) {
    engine::AudioClip* clip = voice->clip().get();
    if (played.empty() || played.back() != clip) {
      ASSERT_LT(played.size(), 3u);
      ASSERT_TRUE(voice->IsPlaying());
      std::vector<float> now(clip->data(), clip->data() + clip->samples());
      EXPECT_TRUE(now == expected[played.size()]) << "clip " << played.size();
      played.push_back(clip);
    }
    w.world.Frames(1);
  }
  EXPECT_EQ(played.size(), 3u);
  EXPECT_FALSE(voice->IsPlaying());
}

TEST(RecordKeeper, VoiceRateFollowsTheFirstMicrophone) {
  struct Case {
    int maxFrequency;
    int expected;
  } cases[] = {{48000, 48000}, {0, 44100}};
  for (const auto& c : cases) {
    engine::SimulatedMicrophone mic;
    mic.minFrequency = 0;
    mic.maxFrequency = c.maxFrequency;
    RecorderWorld w(std::vector<engine::SimulatedMicrophone>{mic});
    EXPECT_EQ(w.recorder->audioFrequency, c.expected);
    EXPECT_EQ(w.recorder->audioDataA.audioPool.size(), static_cast<size_t>(c.expected) * 40);
    EXPECT_EQ(w.recorder->audioDataB.clip->name(), "ClipB");
    EXPECT_EQ(w.recorder->audioDataA.clip->frequency(), c.expected);
  }
}

TEST(RecordKeeper, WithoutAMicrophoneTheVoiceIsSilenceAsLongAsTheFrames) {
  RecorderWorld w(std::vector<engine::SimulatedMicrophone>{});
  RecordKeeper& r = *w.recorder;
  EXPECT_EQ(r.audioFrequency, 44100);
  Stage s = MakeStage(w);
  engine::ScopedLogCapture quiet;
  auto seen = Record(w, s.all(), 90, [&](int f) { Direct(s, f); });
  ASSERT_EQ(r.allAudioFiles.size(), 1u);
  EXPECT_EQ(r.allAudioFiles[0].sampleCount, 90 * 735);
  EXPECT_FLOAT_EQ(r.GetAudioLength(), 1.5f);
  std::vector<uint8_t> bytes = PlainDecode(w.FilePath(r.allAudioFiles[0].fileName), 441000 * 4);
  ASSERT_EQ(bytes.size(), 441000u * 4);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
  ExpectPlayback(w, s.all(), seen);
}

TEST(RecordKeeper, AFailedWriteDiscardsTheSegmentAndNothingElse) {
  RecorderWorld w;
  RecordKeeper& r = *w.recorder;
  auto* piece = MakeEntity("piece");
  w.Add(piece);
  int raised = 0;
  r.onOutOfMemory.AddListener([&] { ++raised; });
  engine::ScopedLogCapture quiet;

  // An earlier segment of the same movie, saved.
  Record(w, {piece}, 20, [&](int f) { piece->transform().SetPosition({0.1f * f, 0, 0}); });
  std::string firstXml;
  ASSERT_TRUE(r.Save("b/x", "m/y", firstXml));
  std::vector<std::string> before = engine::Files::List(r.saveLocation());
  ASSERT_EQ(before.size(), 3u);

  // The disk fills up while the last files are written: the stop reports it, the next frame discards.
  ASSERT_TRUE(r.StartRecording("Movie", false));
  w.world.Frames(10);
  engine::Files::SetWriteFailureAfterBytes(0);
  EXPECT_FALSE(r.StopRecording(true));
  engine::Files::SetWriteFailureAfterBytes(-1);
  // The scene previews at once; the clean-up must not be refused because of it.
  r.Play();
  w.world.Frames(1);
  // Lines logged on the file thread reach listeners at the next frame.
  EXPECT_TRUE(quiet.Contains(engine::LogType::Error, "RecordKeeper.SaveAudioPool: "));
  EXPECT_TRUE(quiet.Contains(engine::LogType::Error, "RecordKeeper.SaveDataPool: "));
  EXPECT_EQ(raised, 1);
  EXPECT_FALSE(r.IsPlaying());
  EXPECT_TRUE(r.allFileData.empty());
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "Out of memory detected!"));
  EXPECT_EQ(engine::Files::List(r.saveLocation()), before);

  // A background write fails while recording: the next frame stops, deletes and raises the event.
  std::vector<RecordKeeperEntity*> crowd;
  for (int i = 0; i < 50; ++i) {
    crowd.push_back(MakeEntity("crowd" + std::to_string(i)));
    w.Add(crowd.back());
  }
  ASSERT_TRUE(r.StartRecording("Movie", false));
  w.script->step = [&](int f) {
    for (auto* e : crowd) e->transform().SetPosition({0.001f * f, 0, 0});
  };
  engine::Files::SetWriteFailureAfterBytes(0);
  EXPECT_TRUE(w.world.FramesUntil([&] { return raised == 2; }, 3000));
  engine::Files::SetWriteFailureAfterBytes(-1);
  w.script->step = nullptr;
  EXPECT_FALSE(r.IsRecording());
  EXPECT_EQ(engine::Files::List(r.saveLocation()), before);
}

TEST(RecordKeeper, AMovieFolderThatCannotBeMadeStartsNoRecording) {
  // A regular file stands where a folder must go: the "Recordings" folder itself, or the movie's own.
  struct Case {
    const char* what;
    std::string (*blocker)();
  } cases[] = {
      {"Recordings", [] { return RecordingStorage::RecordingsPath(); }},
      {"Recordings/Movie", [] { return engine::Files::Join(RecordingStorage::RecordingsPath(), "Movie"); }},
  };
  for (const Case& c : cases) {
    RecorderWorld w;
    RecordKeeper& r = *w.recorder;
    auto* piece = MakeEntity("piece");
    w.Add(piece);
    const std::string blocker = c.blocker();
    ASSERT_TRUE(engine::Files::CreateDirectories(std::filesystem::path(blocker).parent_path().string()));
    ASSERT_TRUE(engine::Files::WriteAtomic(blocker, std::string("not a folder")));
    {
      engine::ScopedLogCapture log;
      EXPECT_FALSE(r.StartRecording("Movie", true)) << c.what;
      EXPECT_TRUE(log.Contains(engine::LogType::Warning, "RecordKeeper.InitializeRecording: Cannot create the folder")) << c.what;
      EXPECT_TRUE(std::none_of(log.Lines().begin(), log.Lines().end(), [](const auto& l) { return l.text == "Recording"; })) << c.what;
      EXPECT_FALSE(r.IsRecording()) << c.what;
      w.script->step = [&](int f) { piece->transform().SetPosition({0.1f * f, 0, 0}); };
      w.world.Frames(20);
      w.script->step = nullptr;
      EXPECT_FALSE(r.StopRecording(true)) << c.what << ": nothing was being recorded";
      EXPECT_TRUE(r.allFileData.empty()) << c.what;
      EXPECT_TRUE(r.allAudioFiles.empty()) << c.what;
    }
    EXPECT_EQ(engine::Files::ReadText(blocker), std::optional<std::string>("not a folder")) << c.what << ": the file is left alone";
    // Once the way is clear the same recorder records.
    ASSERT_TRUE(engine::Files::DeleteFile(blocker));
    EXPECT_TRUE(r.StartRecording("Movie", true)) << c.what;
    w.world.Frames(5);
    EXPECT_TRUE(r.StopRecording(true)) << c.what;
    EXPECT_EQ(r.allFileData.size(), 1u) << c.what;
  }
}

TEST(RecordKeeper, ASegmentIndexThatCannotBeWrittenIsReportedAndLeavesNoFile) {
  RecorderWorld w;
  RecordKeeper& r = *w.recorder;
  auto* piece = MakeEntity("piece");
  w.Add(piece);
  Record(w, {piece}, 10, [&](int f) { piece->transform().SetPosition({0.1f * f, 0, 0}); });
  r.WaitForFileWork();
  const std::vector<std::string> before = engine::Files::List(r.saveLocation());
  std::string xmlName;
  {
    engine::ScopedLogCapture log;
    engine::Files::SetWriteFailureAfterBytes(0);
    EXPECT_FALSE(r.Save("b/x", "m/y", xmlName));
    engine::Files::SetWriteFailureAfterBytes(-1);
    EXPECT_TRUE(log.Contains(engine::LogType::Error, "RecordKeeper.Save: Cannot write " + w.FilePath("Segment0.xml")));
    EXPECT_FALSE(log.Contains("Saved at path:"));
  }
  // Neither the index nor a half-written temporary file is left, and the number stays free.
  EXPECT_EQ(engine::Files::List(r.saveLocation()), before);
  ASSERT_TRUE(r.Save("b/x", "m/y", xmlName));
  EXPECT_EQ(xmlName, "Segment0.xml");
  auto index = RecordingStorage::ReadSegmentIndex(w.FilePath(xmlName));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->dataFiles.size(), 1u);
}

TEST(RecordKeeper, DamagedFilesPlayNothingForThatFile) {
  struct Damage {
    const char* what;
    std::function<void(RecorderWorld&)> apply;
  } damages[] = {
      {"missing data file", [](RecorderWorld& w) { engine::Files::DeleteFile(w.FilePath(w.recorder->allFileData[0].fileName)); }},
      {"truncated data file",
       [](RecorderWorld& w) {
         auto bytes = *engine::Files::ReadBytes(w.FilePath(w.recorder->allFileData[0].fileName));
         bytes.resize(bytes.size() / 2);
         engine::Files::WriteAtomic(w.FilePath(w.recorder->allFileData[0].fileName), bytes.data(), bytes.size());
       }},
      {"empty data file", [](RecorderWorld& w) { engine::Files::WriteAtomic(w.FilePath(w.recorder->allFileData[0].fileName), ""); }},
      {"counts beyond the file", [](RecorderWorld& w) { w.recorder->allFileData[0].entityDataCounts = {90000, 90000}; }},
      {"record numbers beyond the records",
       [](RecorderWorld& w) {
         std::vector<uint8_t> pool = w.DataFile(0);
         WriteInt32(pool.data(), 100000);
         std::string error;
         RecordingStorage::WritePoolFile(w.FilePath(w.recorder->allFileData[0].fileName), pool.data(), pool.size(), error);
       }},
      {"missing and damaged audio files", [](RecorderWorld& w) {
         engine::Files::DeleteFile(w.FilePath(w.recorder->allAudioFiles[0].fileName));
         w.recorder->allAudioFiles.push_back({"Audio_0123abcd-4567-489a-bcde-f0123456789a_1.aud", 5});
         engine::Files::WriteAtomic(w.FilePath(w.recorder->allAudioFiles[1].fileName), "not lzf at all");
       }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    RecorderWorld w;
    auto* a = MakeEntity("a");
    auto* b = MakeEntity("b");
    w.Add(a);
    w.Add(b);
    engine::ScopedLogCapture capture;
    Record(w, {a, b}, 30, [&](int f) { a->transform().SetPosition({0.1f * f, 0, 0}); });
    damage.apply(w);
    ASSERT_TRUE(w.recorder->Play());
    EXPECT_TRUE(w.world.FramesUntil([&] { return !w.recorder->IsPlaying(); }, 40));
    EXPECT_GE(capture.Count(engine::LogType::Warning), 1);
    EXPECT_TRUE(capture.Contains("Finished playing"));
  }
}

TEST(RecordKeeper, OperationsInTheWrongStateWarnAndChangeNothing) {
  RecorderWorld w;
  RecordKeeper& r = *w.recorder;
  auto* piece = MakeEntity("piece");
  w.Add(piece);
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(r.Stop());
  EXPECT_FALSE(r.StopRecording(true));
  ASSERT_TRUE(r.StartRecording("Movie", true));
  EXPECT_FALSE(r.StartRecording("Movie", true));
  EXPECT_FALSE(r.Play());
  EXPECT_FALSE(r.InitializeRecording("Movie", true));
  // Sessions are indexed by the entity list, which holds still while recording.
  auto* late = MakeEntity("late");
  EXPECT_FALSE(r.AddEntity(late, {"late", "series1", nullptr}));
  r.RemoveEntity(piece, "piece");
  EXPECT_EQ(r.GetAllEntities().size(), 1u);
  r.DeleteCurrentFiles();
  w.world.Frames(3);
  ASSERT_TRUE(r.StopRecording(true));
  ASSERT_TRUE(r.Play());
  const auto files = r.allFileData.size();
  r.DeleteCurrentFiles();
  r.DeleteFilesFromXml("Movie", "Segment0");
  r.SetFrame(0, 60);
  EXPECT_EQ(r.allFileData.size(), files);
  EXPECT_TRUE(r.IsPlaying());
  for (const char* warning :
       {"RecordKeeper.Stop: Must be playing in order to stop.", "RecordKeeper.StopRecording: Must be recording in order to stop a recording.",
        "RecordKeeper.StartRecording: Recording must be stopped in order to start a recording.",
        "RecordKeeper.Play: Recording must be stopped in order to play a recording.",
        "RecordKeeper.InitializeRecording: Recording has already been initialized.",
        "RecordKeeper.DeleteCurrentFiles: We cannot delete files wile recording or playing.",
        "RecordKeeper.DeleteFilesFromXml: We cannot delete files wile recording or playing.",
        "RecordKeeper.SetFrame: Cannot set frame while recording or playing."})
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, warning)) << warning;
  ASSERT_TRUE(r.Stop());
  // Added and removed while stopped: the next recording has the new list.
  EXPECT_TRUE(r.AddEntity(late, {"late", "series1", nullptr}));
  r.RemoveEntity(piece, "piece");
  ASSERT_EQ(r.allResources.size(), 1u);
  EXPECT_EQ(r.allResources[0].resourceName, "late");
  r.RemoveEntity(piece, "piece");
  EXPECT_TRUE(capture.Contains("RecordKeeper.RemoveEntity: Supplied entity does not exist."));
}

TEST(RecordKeeper, SegmentsAreNumberedAndDeletedFromTheirIndex) {
  RecorderWorld w;
  RecordKeeper& r = *w.recorder;
  auto* piece = MakeEntity("kivo_prefab(Clone)");
  w.Add(piece);
  engine::ScopedLogCapture capture;
  Record(w, {piece}, 10, [&](int f) { piece->transform().SetPosition({0.1f * f, 0, 0}); }, "");
  EXPECT_EQ(engine::Files::Join(RecordingStorage::RecordingsPath(), "Empty"), r.saveLocation());
  std::string name;
  ASSERT_TRUE(r.Save("b/x", "m/y", name));
  EXPECT_EQ(name, "Segment0.xml");
  EXPECT_TRUE(capture.Contains("Saved at path:" + w.FilePath("Segment0.xml")));
  auto index = RecordingStorage::ReadSegmentIndex(w.FilePath(name));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->resourceNames, (std::vector<std::string>{"series1/kivo_prefab"}));
  ASSERT_EQ(index->dataFiles.size(), 1u);
  EXPECT_EQ(index->dataFiles[0].frameCount, 10);

  // The next free number: 1 is missing, 2 exists.
  engine::Files::WriteAtomic(w.FilePath("Segment2.xml"), "<Data/>");
  ASSERT_TRUE(r.Save("b/x", "m/y", name));
  EXPECT_EQ(name, "Segment1.xml");

  // An index that names a file outside the movie: that name is left alone.
  std::string outside = engine::Files::Join(RecordingStorage::RecordingsPath(), "keep.txt");
  engine::Files::WriteAtomic(outside, "precious");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(w.FilePath("Segment0.xml").c_str()));
  doc.child("Data").append_child("Audio9").append_attribute("Name") = "../keep.txt";
  ASSERT_TRUE(doc.save_file(w.FilePath("Segment0.xml").c_str()));
  r.DeleteFilesFromXml("Empty", "Segment0");
  EXPECT_TRUE(engine::Files::Exists(outside));
  EXPECT_FALSE(engine::Files::Exists(w.FilePath("Segment0.xml")));
  for (const auto& f : r.allFileData) EXPECT_FALSE(engine::Files::Exists(w.FilePath(f.fileName)));
  for (const auto& f : r.allAudioFiles) EXPECT_FALSE(engine::Files::Exists(w.FilePath(f.fileName)));
  EXPECT_TRUE(engine::Files::Exists(w.FilePath("Segment1.xml")));
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "../keep.txt"));

  // A new movie over an old folder of that name starts empty; another segment of it does not.
  ASSERT_TRUE(r.StartRecording("Empty", false));
  ASSERT_TRUE(r.StopRecording(false));
  EXPECT_TRUE(engine::Files::Exists(w.FilePath("Segment1.xml")));
  ASSERT_TRUE(r.StartRecording("Empty", true));
  ASSERT_TRUE(r.StopRecording(false));
  EXPECT_FALSE(engine::Files::Exists(w.FilePath("Segment1.xml")));
  EXPECT_FALSE(r.StartRecording("../elsewhere", true));
}

TEST(RecordKeeper, SegmentDeletionNamesThatLeaveTheirMovieDeleteNothing) {
  RecorderWorld w;
  RecordKeeper& r = *w.recorder;
  auto* piece = MakeEntity("piece");
  w.Add(piece);
  engine::ScopedLogCapture capture;
  std::string xml;
  Record(w, {piece}, 5, [&](int f) { piece->transform().SetPosition({0.1f * f, 0, 0}); }, "Movie");
  ASSERT_TRUE(r.Save("b/x", "m/y", xml));
  Record(w, {piece}, 5, [&](int f) { piece->transform().SetPosition({0.1f * f, 0, 0}); }, "Other");
  ASSERT_TRUE(r.Save("b/x", "m/y", xml));
  r.WaitForFileWork();
  const std::string other = r.saveLocation();
  // A segment index with its data file in the data folder itself, outside every movie.
  const std::string home = engine::Application::PersistentDataPath();
  const std::string stray = RecordingStorage::DataFileName(RecordingStorage::NewFileId(), 0);
  ASSERT_TRUE(engine::Files::WriteAtomic(engine::Files::Join(home, stray), std::string("keep")));
  ASSERT_TRUE(engine::Files::WriteAtomic(engine::Files::Join(home, "Segment0.xml"),
                                         "<Data><File0 Name=\"" + stray + "\" FrameCount=\"1\"/></Data>"));
  const auto otherFiles = engine::Files::List(other), homeFiles = engine::Files::List(home);
  ASSERT_EQ(otherFiles.size(), 3u);

  struct Case {
    const char* movie;
    const char* segment;
  } cases[] = {
      {"..", "Segment0"},
      {"Movie/../..", "Segment0"},
      {"Movie", "../Other/Segment0"},
      {"Movie/..", "Other/Segment0"},
      {"", "Segment0"},
  };
  for (const Case& c : cases) {
    r.DeleteFilesFromXml(c.movie, c.segment);
    EXPECT_EQ(engine::Files::List(other), otherFiles) << c.movie << " " << c.segment;
    EXPECT_EQ(engine::Files::List(home), homeFiles) << c.movie << " " << c.segment;
  }
  EXPECT_EQ(std::count_if(capture.Lines().begin(), capture.Lines().end(),
                          [](const auto& l) {
                            return l.type == engine::LogType::Warning && l.text.find("is not a segment of a movie") != std::string::npos;
                          }),
            static_cast<std::ptrdiff_t>(std::size(cases)));
  // The movie's own segment is deleted.
  r.DeleteFilesFromXml("Other", "Segment0");
  EXPECT_TRUE(engine::Files::List(other).empty());
}

TEST(RecordKeeper, DestroyedWhileFilesAreBeingWrittenFinishesThemFirst) {
  engine::SimulatedMicrophone tone;
  RecorderWorld w(std::vector<engine::SimulatedMicrophone>{tone});
  auto* piece = MakeEntity("piece");
  w.Add(piece);
  ASSERT_TRUE(w.recorder->StartRecording("Movie", true));
  w.world.Frames(5);
  // Hand both pools to the file thread, then leave the scene at once.
  w.recorder->SaveAudioPool(w.recorder->audioDataA, 100, true);
  w.recorder->SaveDataPool(w.recorder->transformDataA, true);
  std::string folder = w.recorder->saveLocation();
  engine::DestroyImmediate(&w.recorder->gameObject());
  EXPECT_EQ(engine::Files::List(folder).size(), 2u);
  EXPECT_FALSE(engine::Microphone::IsRecording(""));
}

TEST(RecordKeeper, StoppingWithoutSavingKeepsOnlyWhatTheBackgroundWrote) {
  RecorderWorld w(std::vector<engine::SimulatedMicrophone>{});
  std::vector<RecordKeeperEntity*> crowd;
  for (int i = 0; i < 50; ++i) {
    crowd.push_back(MakeEntity("crowd" + std::to_string(i)));
    w.Add(crowd.back());
  }
  ASSERT_TRUE(w.recorder->StartRecording("Movie", true));
  w.script->step = [&](int f) {
    for (auto* e : crowd) e->transform().SetPosition({0.001f * f, 0, 0});
  };
  w.world.Frames(RecordKeeper::frameCap / 50 + 10);
  w.script->step = nullptr;
  ASSERT_TRUE(w.recorder->StopRecording(false));
  w.recorder->WaitForFileWork();
  // 39 seconds: one full data pool and three full (silent) ten-second audio pools were written.
  ASSERT_EQ(w.recorder->allFileData.size(), 1u);
  ASSERT_EQ(w.recorder->allAudioFiles.size(), 3u);
  std::vector<std::string> written{w.recorder->allFileData[0].fileName};
  for (const auto& f : w.recorder->allAudioFiles) written.push_back(f.fileName);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(engine::Files::List(w.recorder->saveLocation()), written);
  // Re-recording the segment removes them.
  engine::ScopedLogCapture quiet;
  w.recorder->DeleteCurrentFiles();
  EXPECT_TRUE(engine::Files::List(w.recorder->saveLocation()).empty());
}
