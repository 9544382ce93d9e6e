#include <gtest/gtest.h>

#include <cmath>

#include "support/app_world.h"
#include "engine/audio/audio_clip.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"

using engine::AudioClip;

TEST(AudioClip, CreateChecksItsValues) {
  auto clip = AudioClip::Create("ClipA", 441000, 1, 44100);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name(), "ClipA");
  EXPECT_EQ(clip->samples(), 441000);
  EXPECT_EQ(clip->channels(), 1);
  EXPECT_EQ(clip->frequency(), 44100);
  EXPECT_FLOAT_EQ(clip->length(), 10.0f);
  EXPECT_EQ(clip->data()[440999], 0.0f);

  engine::ScopedLogCapture capture;
  struct Case {
    int samples, channels, rate;
  };
  for (const Case c : {Case{0, 1, 44100}, Case{-5, 1, 44100}, Case{10, 0, 44100}, Case{10, 3, 44100}, Case{10, 1, 0},
                       Case{1 << 30, 2, 44100}})
    EXPECT_FALSE(AudioClip::Create("bad", c.samples, c.channels, c.rate)) << c.samples << " " << c.channels << " " << c.rate;
  EXPECT_EQ(capture.Count(engine::LogType::Error), 6);
}

TEST(AudioClip, GetAndSetDataWrapRoundTheEnd) {
  auto clip = AudioClip::Create("stereo", 4, 2, 8000);
  std::vector<float> values{1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(clip->SetData(values, 0));
  std::vector<float> read(6);
  ASSERT_TRUE(clip->GetData(read, 2));
  EXPECT_EQ(read, (std::vector<float>{5, 6, 7, 8, 1, 2}));

  std::vector<float> patch{-1, -2, -3, -4};
  ASSERT_TRUE(clip->SetData(patch, 3));
  std::vector<float> all(8);
  clip->GetData(all, 0);
  EXPECT_EQ(all, (std::vector<float>{-3, -4, 3, 4, 5, 6, -1, -2}));

  engine::ScopedLogCapture capture;
  EXPECT_FALSE(clip->GetData(read, 4));
  EXPECT_FALSE(clip->SetData(patch, -1));
  EXPECT_EQ(capture.Count(engine::LogType::Error), 2);
}

TEST(AudioClip, OggVorbisDecodesToItsToneAndJunkIsRefused) {
  AppWorld world;
  // Half a second of a 441 Hz tone at 22.05 kHz, stereo.
  auto clip = AudioClip::Load(POMZEE_SOURCE_DIR "/tests/audio/data/tone441_stereo.ogg");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name(), "tone441_stereo");
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 22050);
  EXPECT_NEAR(clip->length(), 0.5f, 0.01f);
  int crossings = 0;
  float peak = 0;
  for (int i = 1; i < clip->samples(); ++i) {
    float a = clip->data()[2 * (i - 1)], b = clip->data()[2 * i];
    if (a < 0 && b >= 0) crossings++;
    peak = std::max(peak, std::fabs(b));
    ASSERT_NEAR(clip->data()[2 * i + 1], b, 0.02f);
  }
  EXPECT_NEAR(crossings, 220, 2);
  // An eighth of full scale, spread over two channels.
  EXPECT_NEAR(peak, 0.125f * std::sqrt(0.5f), 0.01f);

  engine::ScopedLogCapture capture;
  const std::string junk = "RIFF....WAVEfmt but not really a wave file at all";
  EXPECT_FALSE(AudioClip::LoadFromMemory(junk.data(), junk.size(), "junk"));
  const std::string ogg = "OggS and then nothing that decodes";
  EXPECT_FALSE(AudioClip::LoadFromMemory(ogg.data(), ogg.size(), "junk"));
  EXPECT_FALSE(AudioClip::LoadFromMemory("hello", 5, "short"));
  EXPECT_FALSE(AudioClip::Load(world.dataPath() + "/none.wav"));
  EXPECT_EQ(capture.Count(engine::LogType::Error), 4);
}
