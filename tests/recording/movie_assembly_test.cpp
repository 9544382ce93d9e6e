// Movie assembly: saved segments recorded by driving the recorder directly, then joined into one
// timeline by a second recorder, as the playback scene does.
#include <gtest/gtest.h>

#include <cmath>

#include "support/app_world.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/time.h"
#include "recording/fps.h"
#include "recording/recording_fixture.h"
#include "recording/recording_storage.h"

using namespace recording_test;

namespace {

constexpr float kFps = 30;

// A world at 30 frames per second with a simulated microphone, a recorder that makes the movie and,
// later, a second recorder that plays it.
struct MovieWorld {
  RecorderWorld w;
  RecordKeeper* player = nullptr;
  std::vector<RecordKeeperEntity*> made;

  MovieWorld() : w(std::vector<engine::SimulatedMicrophone>{ToneMicrophone(44100)}) {
    // Films are timed at 30 frames per second here.
    engine::Time::SetFixedFrameTime(1.0f / kFps);
  }

  // A quiet 440 Hz tone from a device that records at aRateHz.
  static engine::SimulatedMicrophone ToneMicrophone(int aRateHz) {
    engine::SimulatedMicrophone mic;
    mic.amplitude = 0.05f;
    mic.minFrequency = mic.maxFrequency = aRateHz;
    return mic;
  }
  // From now on the device records at aRateHz: the maker's recorder is made again, since a recorder
  // takes its rate when it starts; recorders made later (the player) take it too.
  void UseMicrophone(int aRateHz) {
    w.recorder->WaitForFileWork();
    engine::DestroyImmediate(&w.recorder->gameObject());
    engine::Microphone::UseSimulatedDevices({ToneMicrophone(aRateHz)});
    w.recorder = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
  }

  // Records one segment of aFrames frames with the given entities on the stage (in that order) and saves it.
  void Segment(const std::vector<RecordKeeperEntity*>& aCast, int aFrames, std::function<void(int)> aStep, bool aFirst,
               const std::string& aBackground = "backgrounds/sky") {
    RecordKeeper& r = *w.recorder;
    for (auto& ref : std::vector<engine::Ref<RecordKeeperEntity>>(r.allEntities))
      if (auto* e = ref.get()) r.RemoveEntity(e, e->gameObject().name);
    for (auto* e : aCast) w.Add(e, "props");
    ASSERT_TRUE(r.StartRecording("Film", aFirst));
    w.script->frame = 0;
    w.script->step = std::move(aStep);
    w.world.Frames(aFrames);
    w.script->step = nullptr;
    ASSERT_TRUE(r.StopRecording(true));
    std::string xml;
    ASSERT_TRUE(r.Save(aBackground, "music/tune", xml));
  }

  RecordKeeperEntity* Make(const std::string& aName, engine::Vector3 aAt = {}) {
    made.push_back(MakeEntity(aName, {true, false, false}, aAt));
    return made.back();
  }

  // Destroys the maker's stage and loads the movie into a fresh recorder whose entities are made by name.
  void Assemble(std::vector<int32_t> aDelays, int aSegments) {
    w.recorder->WaitForFileWork();
    for (auto* e : made) engine::Destroy(&e->gameObject());
    made.clear();
    engine::Destroy(&w.recorder->gameObject());
    w.world.Frames(1);
    player = engine::GameObject::Create("Player")->AddComponent<RecordKeeper>();
    player->amalgamEntitySource = [](RecordKeeper& aKeeper, const AmalgamEntityRequest& aRequest) {
      if (aRequest.resourceName == "broken") return;  // a resource that fails to load
      auto* e = MakeEntity(aRequest.resourceName, {true, false, false});
      aKeeper.AddEntity(e, {aRequest.resourceName, aRequest.bundleName, nullptr});
    };
    std::vector<std::string> xml;
    for (int i = 0; i < aSegments; ++i) xml.push_back(RecordingStorage::SegmentFileName(i));
    player->StartTask(player->LoadAmalgam("Film", xml, std::move(aDelays), std::nullopt));
    ASSERT_TRUE(w.world.FramesUntil([&] { return player->AmalgamLoaded; }, 10));
  }

  RecordKeeperEntity* Entity(const std::string& aName) const {
    int32_t i = player->FindEntityByResourceName(aName);
    return i >= 0 ? player->allEntities[i].get() : nullptr;
  }
  std::string Path(const std::string& aFile) const {
    return engine::Files::Join(engine::Files::Join(RecordingStorage::RecordingsPath(), "Film"), aFile);
  }
};

// Every entity's state in every frame of the film (entry t: film frame t, from 0), played from the
// start as the playback scene does: a seek to 0 holds the first frame for one more step.
std::vector<std::vector<Observed>> PlayThrough(MovieWorld& m) {
  std::vector<std::vector<Observed>> frames;
  m.player->SetFrame(0, kFps);
  EXPECT_TRUE(m.player->Play());
  for (int f = 0; f <= m.player->totalFrames; ++f) {
    m.w.world.Frames(1);
    std::vector<Observed> now;
    for (auto& ref : m.player->allEntities) now.push_back(Observe(*ref.get()));
    frames.push_back(now);
  }
  EXPECT_FALSE(m.player->IsPlaying()) << "the film did not end with its last frame";
  frames.erase(frames.begin());
  return frames;
}

bool Hidden(const Observed& o) { return o.scale.x == 0 && o.scale.y == 0; }

bool SameNoDepth(Observed a, Observed b) {
  a.position.z = b.position.z = 0;
  return Same(a, b);
}

}  // namespace

TEST(MovieAssembly, OneSegmentTakesIntroAndOutroIntoItsRecords) {
  MovieWorld m;
  auto* still = m.Make("still", {1, 2, 0});
  m.Segment({still}, 300, nullptr, true);
  m.Assemble({60, 90}, 1);
  RecordKeeper& p = *m.player;
  EXPECT_EQ(p.totalFrames, 450);
  EXPECT_EQ(p.AmalgamAnimationFrames, (std::vector<int32_t>{360}));
  ASSERT_EQ(p.transformDataA.sessions.size(), 1u);
  const EntitySessionData& s = p.transformDataA.sessions[0];
  ASSERT_EQ(s.allFrameDataIndexes.size(), 1u);
  EXPECT_EQ(s.startingFrames, (std::vector<int32_t>{0, 450}));
  EXPECT_EQ(p.AmalgamBackgroundResources, (std::vector<std::string>{"backgrounds/sky"}));
  EXPECT_EQ(p.AmalgamMusicResources, (std::vector<std::string>{"music/tune"}));
  // The still piece stands where it was recorded for the whole film.
  auto frames = PlayThrough(m);
  ASSERT_EQ(frames.size(), 450u);
  for (int f : {0, 59, 60, 300, 449}) EXPECT_NEAR(frames[f][0].position.x, 1, 1e-5) << f;
}

TEST(MovieAssembly, TwoSegmentsJoinWithHiddenAbsenteesAndTheirOwnOrder) {
  MovieWorld m;
  // A and B change places in the entity list between the segments (A is removed and placed again),
  // D is only in the first segment, C only in the second.
  auto* a = m.Make("A", {0, 1, 0});
  auto* b = m.Make("B", {0, 2, 0});
  auto* d = m.Make("D", {0, 4, 0});
  m.Segment({a, b, d}, 300, [&](int f) {
    a->transform().SetPosition({0.01f * f, 1, 0});
    if (f % 3 == 0) b->transform().SetPosition({-0.02f * f, 2, 0});
  }, true);
  auto* c = m.Make("C", {0, 3, 0});
  m.Segment({b, a, c}, 200, [&](int f) {
    a->transform().SetPosition({5 + 0.01f * f, 1, 0});
    b->transform().SetPosition({-5 - 0.03f * f, 2, 0});
    if (f > 100) c->transform().SetPosition({0.05f * f, 3, 0});
  }, false, "backgrounds/sea");
  m.Assemble({60, 15, 15, 90}, 2);
  RecordKeeper& p = *m.player;
  EXPECT_EQ(p.totalFrames, 680);
  EXPECT_EQ(p.AmalgamAnimationFrames, (std::vector<int32_t>{360, 590}));
  EXPECT_EQ(p.AmalgamBackgroundResources, (std::vector<std::string>{"backgrounds/sky", "backgrounds/sea"}));
  // Each entity is created once.
  ASSERT_EQ(p.allEntities.size(), 4u);
  for (const auto& session : p.transformDataA.sessions) EXPECT_EQ(session.startingFrames.back(), 680);

  auto frames = PlayThrough(m);
  ASSERT_EQ(frames.size(), 680u);
  const size_t ia = p.FindEntityByResourceName("A"), ib = p.FindEntityByResourceName("B");
  const size_t ic = p.FindEntityByResourceName("C"), id = p.FindEntityByResourceName("D");
  for (int f = 0; f < 680; ++f) {
    // Each entity keeps its own records in both segments: y tells them apart.
    EXPECT_NEAR(frames[f][ia].position.y, 1, 1e-5) << f;
    EXPECT_NEAR(frames[f][ib].position.y, 2, 1e-5) << f;
    EXPECT_EQ(Hidden(frames[f][ic]), f < 375) << "C at frame " << f;
    EXPECT_EQ(Hidden(frames[f][id]), f >= 375) << "D at frame " << f;
  }
  // Second segment: A and B move as recorded there.
  EXPECT_GT(frames[500][ia].position.x, 5);
  EXPECT_LT(frames[500][ib].position.x, -5);
}

TEST(MovieAssembly, SeekingAnywhereShowsWhatPlayingFromTheStartShows) {
  MovieWorld m;
  auto* a = m.Make("A", {0, 1, 0});
  auto* b = m.Make("B", {0, 2, 0});
  m.Segment({a, b}, 120, [&](int f) {
    a->transform().SetPosition({0.01f * f, 1, 0});
    a->transform().SetEulerAngles({0, 0, static_cast<float>(f % 40)});
    if (f % 7 == 0) b->transform().localScale = {1 + 0.01f * f, 1, 1};
    if (f == 30) a->PlayAnimation(std::string("Wave"));
  }, true);
  auto* c = m.Make("C", {0, 3, 0});
  m.Segment({b, c}, 90, [&](int f) { c->transform().SetPosition({0.02f * f, 3, 0}); }, false);
  m.Assemble({20, 7, 8, 25}, 2);
  RecordKeeper& p = *m.player;
  auto frames = PlayThrough(m);
  ASSERT_EQ(static_cast<int>(frames.size()), p.totalFrames);
  // A seek to f shows film frame f - 1 (the slider's frame f), and playing on shows it once more
  // before going on, as a seek to 0 does with the first frame.
  int mismatches = 0;
  for (int f = 0; f < p.totalFrames; f += 3) {
    p.SetFrame(f + 1, kFps);  // film frame f
    for (size_t e = 0; e < p.allEntities.size(); ++e) {
      Observed seen = Observe(*p.allEntities[e].get());
      if (!SameNoDepth(seen, frames[f][e]) && ++mismatches < 5)
        ADD_FAILURE() << "seek " << f + 1 << " entity " << e << ": " << seen << " instead of " << frames[f][e];
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Playing on from a seek continues as from the start.
  for (int start : {1, 19, 20, 100, 150, 161, 200}) {
    p.SetFrame(start, kFps);
    ASSERT_TRUE(p.Play());
    for (int k = 1; k <= 5 && start + k - 2 < p.totalFrames; ++k) {
      m.w.world.Frames(1);
      for (size_t e = 0; e < p.allEntities.size(); ++e)
        EXPECT_TRUE(SameNoDepth(Observe(*p.allEntities[e].get()), frames[std::max(0, start + k - 2)][e])) << "from " << start << " +" << k;
    }
    if (p.IsPlaying()) p.Stop();
  }
}

TEST(MovieAssembly, VoiceIsOneClipWithSilentGapsOfTheGapLengths) {
  MovieWorld m;
  auto* a = m.Make("A");
  m.Segment({a}, 60, nullptr, true);
  m.Segment({a}, 45, nullptr, false);
  m.Assemble({30, 15, 15, 60}, 2);
  RecordKeeper& p = *m.player;
  auto clip = p.GetAudioSource()->clip();
  ASSERT_TRUE(clip);
  const int rate = clip->frequency();
  const int64_t gap15 = static_cast<int64_t>(15 / kFps * rate);
  int64_t voice0 = p.allAudioFiles.at(0).sampleCount, voice1 = p.allAudioFiles.at(1).sampleCount;
  ASSERT_GT(voice0, 0);
  const int64_t intro = static_cast<int64_t>(30 / kFps * rate), outro = static_cast<int64_t>(60 / kFps * rate);
  EXPECT_EQ(clip->samples(), intro + voice0 + 2 * gap15 + voice1 + outro);
  EXPECT_FLOAT_EQ(p.audioLength, static_cast<float>(clip->samples()) / rate);
  std::vector<float> voice(static_cast<size_t>(clip->samples()));
  ASSERT_TRUE(clip->GetData(voice, 0));
  auto silent = [&](int64_t aFrom, int64_t aTo) {
    for (int64_t i = aFrom; i < aTo; ++i)
      if (voice[i] != 0) return false;
    return true;
  };
  auto loud = [&](int64_t aFrom, int64_t aTo) {
    double sum = 0;
    for (int64_t i = aFrom; i < aTo; ++i) sum += std::abs(voice[i]);
    return sum / static_cast<double>(aTo - aFrom) > 0.01;
  };
  EXPECT_TRUE(silent(0, intro));
  EXPECT_TRUE(loud(intro + 100, intro + voice0 - 100));
  EXPECT_TRUE(silent(intro + voice0, intro + voice0 + 2 * gap15));
  EXPECT_TRUE(loud(intro + voice0 + 2 * gap15 + 100, intro + voice0 + 2 * gap15 + voice1 - 100));
  EXPECT_TRUE(silent(clip->samples() - outro, clip->samples()));
}

TEST(MovieAssembly, VoiceOfAFileThatCannotBeReadIsSilentEvenWhereAnEarlierFileDecodedFurther) {
  // Segment 0's audio pool is loud from end to end although only its first two seconds are voice;
  // segment 1 (thirteen seconds) lost its first audio file. The loud pool decodes into the clip beyond
  // its voice, over the gap and the lost file's place: both must still be silent.
  MovieWorld m;
  auto* a = m.Make("A");
  m.Segment({a}, 60, nullptr, true);
  m.Segment({a}, 400, nullptr, false);
  m.w.recorder->WaitForFileWork();
  auto seg0 = RecordingStorage::ReadSegmentIndex(m.Path("Segment0.xml"));
  auto seg1 = RecordingStorage::ReadSegmentIndex(m.Path("Segment1.xml"));
  ASSERT_TRUE(seg0 && seg1);
  ASSERT_EQ(seg0->audioFiles.size(), 1u);
  ASSERT_EQ(seg1->audioFiles.size(), 2u);
  const int rate = seg0->sampleRate;
  std::vector<float> loud(static_cast<size_t>(rate) * RecordKeeper::audioClipSeconds, 0.5f);
  std::string error;
  ASSERT_TRUE(RecordingStorage::WritePoolFile(m.Path(seg0->audioFiles[0].name), reinterpret_cast<const uint8_t*>(loud.data()),
                                              loud.size() * sizeof(float), error))
      << error;
  ASSERT_TRUE(engine::Files::DeleteFile(m.Path(seg1->audioFiles[0].name)));
  engine::ScopedLogCapture quiet;
  m.Assemble({30, 15, 15, 60}, 2);
  auto clip = m.player->GetAudioSource()->clip();
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->frequency(), rate);
  const int64_t intro = static_cast<int64_t>(30 / kFps * rate), gap15 = static_cast<int64_t>(15 / kFps * rate);
  const int64_t voice0 = seg0->audioFiles[0].sampleCount, lost = seg1->audioFiles[0].sampleCount;
  ASSERT_LT(intro + voice0 + 2 * gap15, intro + static_cast<int64_t>(loud.size()))
      << "the lost file's place must begin where the loud pool reaches";
  std::vector<float> voice(static_cast<size_t>(clip->samples()));
  ASSERT_TRUE(clip->GetData(voice, 0));
  auto all = [&](int64_t aFrom, int64_t aTo, float aValue) {
    for (int64_t i = aFrom; i < aTo; ++i)
      if (voice[i] != aValue) return false;
    return true;
  };
  EXPECT_TRUE(all(0, intro, 0.0f));
  EXPECT_TRUE(all(intro, intro + voice0, 0.5f));
  EXPECT_TRUE(all(intro + voice0, intro + voice0 + 2 * gap15, 0.0f)) << "the gap after the voice";
  EXPECT_TRUE(all(intro + voice0 + 2 * gap15, intro + voice0 + 2 * gap15 + lost, 0.0f)) << "the lost file's place";
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "that part of the voice is silent"));
}

TEST(MovieAssembly, AVoiceFileLostAtTheEndOfASegmentKeepsItsPlaceSoTheNextSegmentStaysInStep) {
  // Segment 0 (thirteen seconds) lost its last audio file. Its place is silence, and segment 1's
  // voice still starts with segment 1's frames, not three seconds early.
  MovieWorld m;
  auto* a = m.Make("A");
  m.Segment({a}, 400, nullptr, true);
  m.Segment({a}, 60, nullptr, false);
  m.w.recorder->WaitForFileWork();
  auto seg0 = RecordingStorage::ReadSegmentIndex(m.Path("Segment0.xml"));
  auto seg1 = RecordingStorage::ReadSegmentIndex(m.Path("Segment1.xml"));
  ASSERT_TRUE(seg0 && seg1);
  ASSERT_EQ(seg0->audioFiles.size(), 2u);
  ASSERT_EQ(seg1->audioFiles.size(), 1u);
  ASSERT_TRUE(engine::Files::DeleteFile(m.Path(seg0->audioFiles[1].name)));
  engine::ScopedLogCapture quiet;
  m.Assemble({30, 15, 15, 60}, 2);
  auto clip = m.player->GetAudioSource()->clip();
  ASSERT_TRUE(clip);
  const int rate = clip->frequency();
  const int64_t intro = static_cast<int64_t>(30 / kFps * rate), gap15 = static_cast<int64_t>(15 / kFps * rate),
                outro = static_cast<int64_t>(60 / kFps * rate);
  const int64_t kept = seg0->audioFiles[0].sampleCount, lost = seg0->audioFiles[1].sampleCount,
                voice1 = seg1->audioFiles[0].sampleCount;
  const int64_t frames0 = static_cast<int64_t>(400 / kFps * rate);
  ASSERT_GT(lost, rate) << "the lost file held more than a second of voice";
  EXPECT_NEAR(static_cast<double>(kept + lost), static_cast<double>(frames0), rate / kFps) << "the voice filled the frames";
  EXPECT_EQ(clip->samples(), intro + kept + lost + 2 * gap15 + voice1 + outro);
  std::vector<float> voice(static_cast<size_t>(clip->samples()));
  ASSERT_TRUE(clip->GetData(voice, 0));
  auto silent = [&](int64_t aFrom, int64_t aTo) {
    for (int64_t i = aFrom; i < aTo; ++i)
      if (voice[i] != 0) return false;
    return true;
  };
  auto loud = [&](int64_t aFrom, int64_t aTo) {
    double sum = 0;
    for (int64_t i = aFrom; i < aTo; ++i) sum += std::abs(voice[i]);
    return sum / static_cast<double>(aTo - aFrom) > 0.01;
  };
  const int64_t second = intro + kept + lost + 2 * gap15;
  EXPECT_TRUE(loud(intro + 100, intro + kept - 100));
  EXPECT_TRUE(silent(intro + kept, second)) << "the lost file's place and the gaps";
  EXPECT_TRUE(loud(second + 100, second + voice1 - 100)) << "segment 1's voice where its frames are";
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "that part of the voice is silent"));
}

TEST(MovieAssembly, VoiceRecordedAtAnotherRateIsResampledToTheFilmsRate) {
  // The film's clip takes the first segment's rate; a segment without a stored rate is taken at the
  // player's own rate, as files from before the rate was stored were recorded.
  struct Case {
    const char* what;
    int firstHz, secondHz;
    bool firstStored, secondStored;
    int playerHz, filmHz;
  } cases[] = {
      {"both at 48 kHz, played on a 44.1 kHz device", 48000, 48000, true, true, 44100, 48000},
      {"the second segment faster", 44100, 48000, true, true, 44100, 44100},
      {"the second segment slower", 48000, 22050, true, true, 44100, 48000},
      {"the second segment without its rate", 44100, 48000, true, false, 48000, 44100},
      // Older files hold no rate; their pools say what it was, whatever the device plays at now.
      {"the second segment without its rate, played at another rate", 44100, 48000, true, false, 44100, 44100},
      {"the first segment without its rate, played at another rate", 22050, 44100, false, true, 48000, 22050},
  };
  for (const Case& c : cases) {
    MovieWorld m;
    m.UseMicrophone(c.firstHz);
    auto* a = m.Make("A");
    m.Segment({a}, 60, nullptr, true);
    m.UseMicrophone(c.secondHz);
    m.Segment({a}, 45, nullptr, false);
    m.w.recorder->WaitForFileWork();
    auto second = RecordingStorage::ReadSegmentIndex(m.Path("Segment1.xml"));
    ASSERT_TRUE(second) << c.what;
    ASSERT_EQ(second->sampleRate, c.secondHz) << c.what;
    if (!c.secondStored) {
      second->sampleRate = 0;
      ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(m.Path("Segment1.xml"), *second));
    }
    if (!c.firstStored) {
      auto first = RecordingStorage::ReadSegmentIndex(m.Path("Segment0.xml"));
      ASSERT_TRUE(first);
      first->sampleRate = 0;
      ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(m.Path("Segment0.xml"), *first));
    }
    engine::Microphone::UseSimulatedDevices({MovieWorld::ToneMicrophone(c.playerHz)});
    // Gaps of 1, 0.5, 0.5 and 1 s.
    m.Assemble({30, 15, 15, 30}, 2);
    RecordKeeper& p = *m.player;
    ASSERT_EQ(p.audioFrequency, c.playerHz) << c.what;
    auto clip = p.GetAudioSource()->clip();
    ASSERT_TRUE(clip) << c.what;
    EXPECT_EQ(clip->frequency(), c.filmHz) << c.what;
    ASSERT_EQ(p.allAudioFiles.size(), 2u) << c.what;
    // Each segment's voice lasts as long as it was recorded for, at the film's rate.
    const int rates[2] = {c.firstHz, c.secondHz};
    int64_t lengths[2];
    for (int k = 0; k < 2; ++k) lengths[k] = int64_t{p.allAudioFiles[k].sampleCount} * c.filmHz / rates[k];
    EXPECT_NEAR(static_cast<double>(lengths[1]) / c.filmHz, 1.5, 0.05) << c.what;
    const int64_t starts[2] = {c.filmHz, c.filmHz + lengths[0] + c.filmHz};
    ASSERT_EQ(clip->samples(), starts[1] + lengths[1] + c.filmHz) << c.what;
    // And it is the 440 Hz tone (boosted ten times) at the film's rate: the right pitch and speed. Up
    // to the last recorded sample, that is: what comes after it was never heard and holds its value.
    const engine::SimulatedMicrophone tone = MovieWorld::ToneMicrophone(c.filmHz);
    std::vector<float> voice(static_cast<size_t>(clip->samples()));
    ASSERT_TRUE(clip->GetData(voice, 0)) << c.what;
    for (int k = 0; k < 2; ++k) {
      const int64_t heard = (int64_t{p.allAudioFiles[k].sampleCount} - 1) * c.filmHz / rates[k];
      float worst = 0;
      for (int64_t i = 0; i <= heard; ++i)
        worst = std::max(worst, std::abs(voice[starts[k] + i] - 10 * tone.ToneSample(i, c.filmHz)));
      EXPECT_LT(worst, 0.005f) << c.what << ", segment " << k;
    }
  }
}

// A long film's voice is not held in memory: the clip reads the pool files as it is played, so any
// moment of it (here 22 s in, in the third pool) holds the recorded tone, and a pool that goes
// missing afterwards is silence, with one warning, instead of a failure.
TEST(MovieAssembly, TheVoiceIsReadFromThePoolFilesAsItIsPlayed) {
  MovieWorld m;
  auto* a = m.Make("A");
  m.Segment({a}, 25 * 30, nullptr, true);
  m.Assemble({30, 30}, 1);
  RecordKeeper& p = *m.player;
  auto clip = p.GetAudioSource()->clip();
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->IsStreamed());
  ASSERT_EQ(p.allAudioFiles.size(), 3u);
  const int rate = clip->frequency();
  auto level = [&](double aSeconds) {
    std::vector<float> part(static_cast<size_t>(rate / 10));
    EXPECT_TRUE(clip->GetData(part, static_cast<int>(aSeconds * rate)));
    double sum = 0;
    for (float v : part) sum += std::abs(v);
    return sum / static_cast<double>(part.size());
  };
  EXPECT_EQ(level(0.5), 0) << "the intro is silent";
  EXPECT_GT(level(1 + 22), 0.01) << "the voice 22 s into the segment";
  EXPECT_GT(level(1 + 3), 0.01);
  // Played from a seek, the source reads that moment.
  p.SetFrame(30 + 22 * 30, kFps);
  EXPECT_NEAR(p.GetAudioSource()->time(), 23.0f, 0.05f);

  // The second pool (segment seconds 10 to 20) has not been read yet.
  ASSERT_TRUE(engine::Files::DeleteFile(engine::Files::Join(p.saveLocation(), p.allAudioFiles[1].fileName)));
  engine::ScopedLogCapture capture;
  EXPECT_EQ(level(1 + 12), 0) << "a pool that cannot be read is silence";
  EXPECT_EQ(level(1 + 15), 0);
  EXPECT_GT(level(1 + 3), 0.01) << "the other pools still play";
  EXPECT_GT(level(1 + 21), 0.01);
  EXPECT_EQ(capture.Count(engine::LogType::Warning), 1) << "one warning for the missing pool";
}

// Segment indexes that claim voice the files do not hold: the clip is sized from the pools that
// decode, so a few kilobytes of index cannot make playback take gigabytes.
TEST(MovieAssembly, TheVoiceIsSizedFromThePoolsNotFromTheIndexClaims) {
  MovieWorld m;
  auto* a = m.Make("A");
  m.Segment({a}, 60, nullptr, true);
  m.Segment({a}, 45, nullptr, false);
  m.w.recorder->WaitForFileWork();
  auto first = RecordingStorage::ReadSegmentIndex(m.Path("Segment0.xml"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->audioFiles.size(), 1u);
  const RecordingStorage::SegmentAudioFile real = first->audioFiles[0];
  // 300 pools that do not exist, each claiming ten seconds, and the real one named again.
  std::string stem = real.name.substr(0, real.name.rfind('_') + 1);
  for (int k = 0; k < 300; ++k) first->audioFiles.push_back({stem + std::to_string(100 + k) + ".aud", 441000});
  first->audioFiles.push_back(real);
  ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(m.Path("Segment0.xml"), *first));
  auto second = RecordingStorage::ReadSegmentIndex(m.Path("Segment1.xml"));
  ASSERT_TRUE(second);
  second->sampleRate = 1000000;
  second->audioFiles[0].sampleCount = 10000000;
  ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(m.Path("Segment1.xml"), *second));
  engine::ScopedLogCapture quiet;
  m.Assemble({30, 15, 15, 60}, 2);
  RecordKeeper& p = *m.player;
  auto clip = p.GetAudioSource()->clip();
  ASSERT_TRUE(clip);
  const int rate = clip->frequency();
  EXPECT_EQ(rate, 44100);
  const int64_t gaps = static_cast<int64_t>(30 / kFps * rate) + 2 * static_cast<int64_t>(15 / kFps * rate) +
                       static_cast<int64_t>(60 / kFps * rate);
  // Only the real pool of the first segment, once; the second segment's rate cannot be true.
  EXPECT_EQ(clip->samples(), gaps + real.sampleCount);
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "cannot be true"));
  EXPECT_EQ(p.totalFrames, 30 + 60 + 15 + 15 + 45 + 60) << "the film itself is untouched";
}

// A data file claiming a frame count no timeline can hold: the film is assembled without it
// instead of staying on "Loading" for ever.
TEST(MovieAssembly, AnAbsurdFrameCountLeavesThatFileOutAndTheRestPlays) {
  MovieWorld m;
  auto* a = m.Make("A", {0, 1, 0});
  m.Segment({a}, 40, [&](int f) { a->transform().SetPosition({0.1f * f, 1, 0}); }, true);
  m.Segment({a}, 30, nullptr, false);
  m.w.recorder->WaitForFileWork();
  auto second = RecordingStorage::ReadSegmentIndex(m.Path("Segment1.xml"));
  ASSERT_TRUE(second);
  second->dataFiles[0].frameCount = std::numeric_limits<int32_t>::max();
  ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(m.Path("Segment1.xml"), *second));
  engine::ScopedLogCapture quiet;
  m.Assemble({10, 5, 5, 10}, 2);
  RecordKeeper& p = *m.player;
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "more than a movie can hold"));
  EXPECT_EQ(p.totalFrames, 10 + 40 + 5 + 5 + 10);
  auto frames = PlayThrough(m);
  ASSERT_EQ(static_cast<int>(frames.size()), p.totalFrames);
  EXPECT_NEAR(frames[30][0].position.x, 2.0f, 0.2f) << "the intact segment plays";
}

TEST(MovieAssembly, ASegmentOverTwoDataFilesTakesItsGapsAtBothEnds) {
  MovieWorld m;
  std::vector<RecordKeeperEntity*> crowd;
  for (int i = 0; i < 50; ++i) crowd.push_back(m.Make("crowd" + std::to_string(i), {0, static_cast<float>(i), 0}));
  // Everyone moves every frame: one record per entity per frame, so a pool fills in 2,330 frames.
  m.Segment(crowd, 2400, [&](int f) {
    for (size_t i = 0; i < crowd.size(); ++i) crowd[i]->transform().SetPosition({0.001f * f, static_cast<float>(i), 0});
  }, true);
  m.Assemble({30, 45}, 1);
  RecordKeeper& p = *m.player;
  ASSERT_EQ(p.allFileData.size(), 2u);
  EXPECT_EQ(p.allFileData[0].frameCount + p.allFileData[1].frameCount, 2400);
  EXPECT_EQ(p.totalFrames, 2475);
  EXPECT_EQ(p.AmalgamAnimationFrames, (std::vector<int32_t>{2430}));
  for (const auto& s : p.transformDataA.sessions) {
    EXPECT_EQ(s.startingFrames.back(), 2475);
    auto frames = [&](size_t aIndex) {
      return ReadInt32(p.transformDataA.dataPool.data() + static_cast<size_t>(s.allFrameDataIndexes[aIndex]) * 52 + RecordLayout::framesOffset);
    };
    // 1-frame records: the first takes the intro, the last the outro.
    EXPECT_EQ(frames(0), 31);
    EXPECT_EQ(frames(s.allFrameDataIndexes.size() - 1), 46);
    EXPECT_EQ(frames(1), 1);
  }
  // Across the file boundary each entity keeps its own row.
  const int32_t boundary = 30 + p.allFileData[0].frameCount;
  for (int32_t f : {boundary - 1, boundary, boundary + 1, boundary + 2}) {
    p.SetFrame(f, kFps);
    for (size_t e = 0; e < p.allEntities.size(); e += 7) {
      auto* entity = p.allEntities[e].get();
      EXPECT_NEAR(entity->transform().position().y, std::stof(entity->gameObject().name.substr(5)), 1e-5);
    }
  }
}

TEST(MovieAssembly, EachOfManyDataFilesPlaysInItsPlaceAndADamagedOneHidesOnlyItsOwnFrames) {
  // Written straight in the file format: one segment over six data files of 20 frames each (more
  // files than are decoded ahead of the join), A with a record per frame (x = 100 x file + frame),
  // B with one record per file (x = -file). The fourth file is cut short.
  MovieWorld m;
  constexpr int kFiles = 6, kFramesPerFile = 20, kDamaged = 3;
  RecordingStorage::SegmentIndex index;
  index.background = "backgrounds/sky";
  index.music = "music/tune";
  index.frameRate = static_cast<int32_t>(kFps);
  index.resourceNames = {"props/A", "props/B"};
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes);
  for (int k = 0; k < kFiles; ++k) {
    std::fill(pool.begin(), pool.end(), 0);
    auto record = [&](int32_t aRecord, float aX, int32_t aFrames) {
      FrameRecord r;
      r.xPosition = aX;
      r.xScale = r.yScale = 1;
      r.frames = aFrames;
      r.Write(pool.data() + RecordLayout::indexAreaBytes + static_cast<size_t>(aRecord) * RecordLayout::sizeOfFrameData);
      WriteInt32(pool.data() + static_cast<size_t>(aRecord) * 4, aRecord);
    };
    for (int t = 0; t < kFramesPerFile; ++t) record(t, static_cast<float>(100 * k + t), 1);
    record(kFramesPerFile, static_cast<float>(-k), kFramesPerFile);
    const std::string name = RecordingStorage::DataFileName("00000000-0000-4000-8000-00000000000a", k);
    std::string error;
    ASSERT_TRUE(RecordingStorage::WritePoolFile(m.Path(name), pool.data(), pool.size(), error)) << error;
    index.dataFiles.push_back({name, kFramesPerFile, {kFramesPerFile, 1}});
  }
  ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(m.Path(RecordingStorage::SegmentFileName(0)), index));
  auto bytes = engine::Files::ReadBytes(m.Path(index.dataFiles[kDamaged].name));
  ASSERT_TRUE(bytes);
  bytes->resize(bytes->size() / 2);
  ASSERT_TRUE(engine::Files::WriteBytes(m.Path(index.dataFiles[kDamaged].name), bytes->data(), bytes->size()));

  engine::ScopedLogCapture quiet;
  m.Assemble({10, 5}, 1);
  RecordKeeper& p = *m.player;
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, index.dataFiles[kDamaged].name));
  ASSERT_EQ(p.totalFrames, 10 + kFiles * kFramesPerFile + 5);
  for (const auto& s : p.transformDataA.sessions) EXPECT_EQ(s.startingFrames.back(), p.totalFrames);
  auto frames = PlayThrough(m);
  ASSERT_EQ(static_cast<int>(frames.size()), p.totalFrames);
  const size_t ia = p.FindEntityByResourceName("A"), ib = p.FindEntityByResourceName("B");
  for (int k = 0; k < kFiles; ++k)
    for (int t : {1, 7, kFramesPerFile - 1}) {
      const Observed& a = frames[static_cast<size_t>(10 + k * kFramesPerFile + t)][ia];
      const Observed& b = frames[static_cast<size_t>(10 + k * kFramesPerFile + t)][ib];
      EXPECT_EQ(Hidden(a), k == kDamaged) << "file " << k << " frame " << t;
      EXPECT_EQ(Hidden(b), k == kDamaged) << "file " << k << " frame " << t;
      if (k == kDamaged) continue;
      EXPECT_NEAR(a.position.x, 100 * k + t, 1e-4) << "file " << k << " frame " << t;
      EXPECT_NEAR(b.position.x, -k, 1e-4) << "file " << k << " frame " << t;
    }
  // The intro and outro stretch the first and last records of the segment.
  EXPECT_NEAR(frames[0][ia].position.x, 0, 1e-4);
  EXPECT_NEAR(frames.back()[ia].position.x, 100 * (kFiles - 1) + kFramesPerFile - 1, 1e-4);
}

TEST(MovieAssembly, ADamagedMoviePlaysItsIntactParts) {
  MovieWorld m;
  auto* a = m.Make("A", {0, 1, 0});
  auto* broken = m.Make("broken", {0, 5, 0});
  m.Segment({a, broken}, 40, [&](int f) { a->transform().SetPosition({0.1f * f, 1, 0}); }, true);
  m.Segment({a}, 30, [&](int f) { a->transform().SetPosition({-0.1f * f, 1, 0}); }, false);
  m.Segment({a}, 20, nullptr, false);
  // Segment 1: its data file is cut short. Segment 2: its index names more entities than its files have data.
  m.w.recorder->WaitForFileWork();
  auto seg1 = RecordingStorage::ReadSegmentIndex(m.Path("Segment1.xml"));
  ASSERT_TRUE(seg1);
  auto bytes = engine::Files::ReadBytes(m.Path(seg1->dataFiles[0].name));
  ASSERT_TRUE(bytes);
  bytes->resize(bytes->size() / 2);
  ASSERT_TRUE(engine::Files::WriteBytes(m.Path(seg1->dataFiles[0].name), bytes->data(), bytes->size()));
  auto seg2 = RecordingStorage::ReadSegmentIndex(m.Path("Segment2.xml"));
  ASSERT_TRUE(seg2);
  seg2->resourceNames.push_back("props/ghost");
  seg2->resourceNames.push_back("custom_character_components/customcharacter_0/NOTACOLOR/FFFFFFFF/FFFFFFFF/FFFFFFFF/FFFFFFFF/h/1/c/2");
  ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(m.Path("Segment2.xml"), *seg2));
  // A fourth segment is named but its index file is gone.
  engine::ScopedLogCapture quiet;
  m.Assemble({10, 5, 5, 5, 5, 5, 5, 10}, 4);
  RecordKeeper& p = *m.player;
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "Segment3.xml is missing"));
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "does not parse"));
  EXPECT_TRUE(quiet.Contains(engine::LogType::Warning, "broken is not on the stage"));
  // Three segments remain, the missing one dropped with its gaps.
  EXPECT_EQ(p.AmalgamAnimationFrames, (std::vector<int32_t>{50, 90, 120}));
  EXPECT_EQ(p.totalFrames, 10 + 40 + 5 + 5 + 30 + 5 + 5 + 20 + 10);
  for (const auto& s : p.transformDataA.sessions) EXPECT_EQ(s.startingFrames.back(), p.totalFrames);
  auto frames = PlayThrough(m);
  ASSERT_EQ(static_cast<int>(frames.size()), p.totalFrames);
  const size_t ia = p.FindEntityByResourceName("A");
  // Segment 0 plays, segment 1 (unreadable) hides A, segment 2 plays again.
  EXPECT_FALSE(Hidden(frames[30][ia]));
  EXPECT_NEAR(frames[30][ia].position.x, 2.0f, 0.2f);
  EXPECT_TRUE(Hidden(frames[70][ia]));
  EXPECT_FALSE(Hidden(frames[110][ia]));
  for (int f = 0; f < p.totalFrames; f += 11) p.SetFrame(f, kFps);
}

TEST(FrameRateMeter, ReadsHighUntilItsSlotsFillThenSettles) {
  AppWorld::Options options;
  options.fps = 50;
  AppWorld world(options);
  auto* meter = FPS::Ensure();
  EXPECT_EQ(FPS::Ensure(), meter);
  // A second meter removes itself.
  engine::GameObject::Create("Other")->AddComponent<FPS>();
  world.Frames(2);
  EXPECT_EQ(FPS::instance, meter);
  EXPECT_GT(meter->GetFrameRate(), 100);
  // The timeline does not trust the early reading.
  EXPECT_EQ(FPS::TimelineFrameRate(), 50);
  world.Frames(40);
  EXPECT_NEAR(meter->GetFrameRate(), 50, 1);
  EXPECT_EQ(FPS::TimelineFrameRate(), meter->GetFrameRate());
}

TEST(FrameRateMeter, AStallNeverMakesItReadZero) {
  AppWorld::Options options;
  options.fps = 50;
  AppWorld world(options);
  auto* meter = FPS::Ensure();
  world.Frames(40);
  ASSERT_EQ(FPS::TimelineFrameRate(), 50);
  // Frames of an hour each (a debugger, a device asleep): one alone, then long enough to fill every slot.
  for (int stalled : {1, 2 * FPS::kSlots}) {
    engine::Time::SetFixedFrameTime(3600);
    for (int f = 0; f < stalled; ++f) {
      world.Frames(1);
      ASSERT_GT(meter->GetFrameRate(), 0) << "stalled frame " << f + 1 << " of " << stalled;
      ASSERT_GT(FPS::TimelineFrameRate(), 0) << "stalled frame " << f + 1 << " of " << stalled;
    }
    engine::Time::SetFixedFrameTime(1.0f / 50);
    world.Frames(2 * FPS::kSlots);
    EXPECT_NEAR(meter->GetFrameRate(), 50, 1) << "after " << stalled << " stalled frames";
  }
  // A meter that reads 0 all the same is not used: the timeline keeps the loop's rate.
  meter->frameRate = 0;
  EXPECT_EQ(FPS::TimelineFrameRate(), 50);
}
