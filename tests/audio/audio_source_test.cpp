#include <gtest/gtest.h>

#include "support/app_world.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/test_world.h"

using engine::AudioClip;
using engine::AudioSource;

namespace {

// A mono clip of the given seconds at 44.1 kHz (the mixer's rate, so one output frame is one sample).
engine::AudioClipPtr Clip(double aSeconds, int aRate = 44100, const std::string& aName = "clip") {
  return AudioClip::Create(aName, static_cast<int>(aSeconds * aRate), 1, aRate);
}

AudioSource* NewSource(const std::string& aName = "source") {
  return engine::GameObject::Create(aName)->AddComponent<AudioSource>();
}

}  // namespace

TEST(AudioSource, LoopingTimeIsElapsedTimeModuloLength) {
  AppWorld world;  // 60 fps: 735 samples a frame
  auto* source = NewSource();
  source->SetClip(Clip(1.5));
  source->loop = true;
  source->Play();
  struct Case {
    int frames;
    int expectedSamples;
  };
  // Cumulative frames: 1 frame, 1.5 s (one whole loop), 10 s, 25 s.
  const Case cases[] = {{1, 735}, {90, 0}, {600, 441000 % 66150}, {1500, 1102500 % 66150}};
  int run = 0;
  for (const auto& c : cases) {
    world.Frames(c.frames - run);
    run = c.frames;
    EXPECT_EQ(source->TimeSamples(), c.expectedSamples) << c.frames << " frames";
    EXPECT_NEAR(source->time(), c.expectedSamples / 44100.0, 1e-5) << c.frames << " frames";
    EXPECT_TRUE(source->IsPlaying());
  }
}

TEST(AudioSource, NonLoopingClipStopsAtItsEndAndRewinds) {
  AppWorld world;
  auto* source = NewSource();
  source->SetClip(Clip(1.0));
  source->Play();
  world.Frames(59);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_EQ(source->TimeSamples(), 59 * 735);
  world.Frames(1);
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_EQ(source->TimeSamples(), 0);
  // The next Play starts from 0 again, with the same clip object.
  source->Play();
  world.Frames(30);
  EXPECT_EQ(source->TimeSamples(), 30 * 735);
}

TEST(AudioSource, PositionRulesOfStopPlayAndClip) {
  AppWorld world;
  auto clip = Clip(10.0);
  auto* source = NewSource();
  source->SetClip(clip);

  // A time set while stopped is kept, and Play starts there.
  source->SetTime(4.0f);
  EXPECT_FLOAT_EQ(source->time(), 4.0f);
  source->Play();
  world.Frames(60);
  EXPECT_NEAR(source->time(), 5.0f, 1e-4);

  // Re-assigning the same clip changes nothing.
  source->SetClip(clip);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_NEAR(source->time(), 5.0f, 1e-4);

  // Stop while playing rewinds; Stop on a stopped source keeps a time set since.
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_EQ(source->time(), 0.0f);
  source->SetTime(7.5f);
  source->Stop();
  EXPECT_FLOAT_EQ(source->time(), 7.5f);
  source->Play();
  world.Frames(30);
  EXPECT_NEAR(source->time(), 8.0f, 1e-4);

  // Time can be moved while playing; setting clamps to the clip.
  source->SetTime(2.0f);
  world.Frames(60);
  EXPECT_NEAR(source->time(), 3.0f, 1e-4);
  source->SetTime(-3.0f);
  EXPECT_EQ(source->time(), 0.0f);
  source->SetTime(99.0f);
  EXPECT_FLOAT_EQ(source->time(), 10.0f);

  // Another clip stops and rewinds.
  source->SetTime(3.0f);
  source->SetClip(Clip(2.0));
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_EQ(source->time(), 0.0f);

  // Play on a playing source starts the clip again.
  source->Play();
  world.Frames(60);
  source->Play();
  world.Frames(30);
  EXPECT_NEAR(source->time(), 0.5f, 1e-4);
}

TEST(AudioSource, PauseHoldsThePositionAndUnPauseResumes) {
  AppWorld world;
  auto* source = NewSource();
  source->SetClip(Clip(10.0));
  source->Play();
  world.Frames(60);
  source->Pause();
  EXPECT_FALSE(source->IsPlaying());
  world.Frames(60);
  EXPECT_NEAR(source->time(), 1.0f, 1e-4);
  source->UnPause();
  world.Frames(60);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_NEAR(source->time(), 2.0f, 1e-4);

  // Stopping a paused source rewinds it.
  source->Pause();
  source->Stop();
  EXPECT_EQ(source->time(), 0.0f);
}

TEST(AudioSource, ApplicationAndMixerPauseFreezeTimeButKeepPlaying) {
  AppWorld world;
  auto* source = NewSource();
  source->SetClip(Clip(10.0));
  source->Play();
  world.Frames(60);
  engine::Engine::SimulatePause(true);
  world.Frames(120);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_NEAR(source->time(), 1.0f, 1e-4);
  engine::Engine::SimulatePause(false);
  world.Frames(60);
  EXPECT_NEAR(source->time(), 2.0f, 1e-4);

  engine::AudioMixer::SetPaused(true);
  world.Frames(60);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_NEAR(source->time(), 2.0f, 1e-4);
  for (float v : engine::AudioMixer::LastOutput()) ASSERT_EQ(v, 0.0f);
  engine::AudioMixer::SetPaused(false);
  world.Frames(60);
  EXPECT_NEAR(source->time(), 3.0f, 1e-4);
}

TEST(AudioSource, DelayPitchAndClipRateSetTheSpeed) {
  AppWorld world;
  struct Case {
    const char* what;
    int clipRate;
    float pitch;
    float delaySeconds;
    float expectedAfterOneSecond;
  };
  const Case cases[] = {
      {"plain", 44100, 1.0f, 0.0f, 1.0f},
      {"22 kHz clip", 22050, 1.0f, 0.0f, 1.0f},
      {"48 kHz clip", 48000, 1.0f, 0.0f, 1.0f},
      {"pitch 2", 44100, 2.0f, 0.0f, 2.0f},
      {"pitch 0.5", 44100, 0.5f, 0.0f, 0.5f},
      {"delay 0.25 s", 44100, 1.0f, 0.25f, 0.75f},
  };
  std::vector<AudioSource*> sources;
  for (const auto& c : cases) {
    auto* source = NewSource(c.what);
    source->SetClip(Clip(5.0, c.clipRate));
    source->pitch = c.pitch;
    if (c.delaySeconds > 0) {
      source->PlayDelayed(c.delaySeconds);
    } else {
      source->Play();
    }
    EXPECT_TRUE(source->IsPlaying()) << c.what;
    sources.push_back(source);
  }
  world.Frames(60);
  for (size_t i = 0; i < sources.size(); ++i)
    EXPECT_NEAR(sources[i]->time(), cases[i].expectedAfterOneSecond, 1e-3) << cases[i].what;

  // Play(delay) counts the delay in samples at 44.1 kHz.
  auto* delayed = NewSource("delayed");
  delayed->SetClip(Clip(5.0));
  delayed->Play(uint64_t{22050});
  world.Frames(60);
  EXPECT_NEAR(delayed->time(), 0.5f, 1e-3);
}

TEST(AudioSource, DisabledSourcesDoNotPlayAndPlayOnAwakeStartsOnEnable) {
  AppWorld world;
  auto* source = NewSource();
  source->SetClip(Clip(10.0));
  source->Play();
  source->gameObject().SetActive(false);
  EXPECT_FALSE(source->IsPlaying());
  {
    engine::ScopedLogCapture capture;
    source->Play();
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "disabled"));
  }
  EXPECT_FALSE(source->IsPlaying());

  source->playOnAwake = true;
  source->gameObject().SetActive(true);
  EXPECT_TRUE(source->IsPlaying());

  // A new source plays nothing by itself.
  auto* quiet = NewSource("quiet");
  quiet->SetClip(Clip(1.0));
  world.Frames(10);
  EXPECT_FALSE(quiet->IsPlaying());
}
