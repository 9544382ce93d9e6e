/*
 * Covers how clips are created, read, written, decoded and streamed. The units are the thing to
 * keep in mind: lengths and offsets count samples per channel, while the buffers hold interleaved
 * floats, so a stereo clip has two floats for each sample. Refused calls return a false value and
 * log one error each, which the tests count with a ScopedLogCapture. The last test plays a held
 * and a streamed clip side by side through two sources and compares the mixed output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/app_world.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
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
  // Index 440999 is the last of the 441000 mono samples; a new clip is silent until it is written
  // to.
  EXPECT_EQ(clip->data()[440999], 0.0f);

  engine::ScopedLogCapture capture;
  struct Case {
    int samples, channels, rate;
  };
  // The last case has sane values one by one, but 2^30 samples times 2 channels is 2^31 floats,
  // one more than a 32-bit int can hold.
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
  // Offset 2 is in samples per channel, so reading starts at float 4, the value 5. Six floats are
  // three stereo samples: samples 2 and 3 give 5 to 8, then the read wraps to sample 0 for 1 and
  // 2.
  ASSERT_TRUE(clip->GetData(read, 2));
  EXPECT_EQ(read, (std::vector<float>{5, 6, 7, 8, 1, 2}));

  std::vector<float> patch{-1, -2, -3, -4};
  // Sample 3 is the last one, so -1 and -2 land in floats 6 and 7, and -3 and -4 wrap to floats 0
  // and 1.
  ASSERT_TRUE(clip->SetData(patch, 3));
  std::vector<float> all(8);
  clip->GetData(all, 0);
  EXPECT_EQ(all, (std::vector<float>{-3, -4, 3, 4, 5, 6, -1, -2}));

  engine::ScopedLogCapture capture;
  // Only the data wraps, not the starting offset: with 4 samples the valid offsets run from 0 to
  // 3, so 4 and -1 are refused.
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
  // Walks the left channel, at the even floats. A tone passes from negative to non-negative once
  // per cycle, so 441 Hz for half a second gives about 220 crossings.
  for (int i = 1; i < clip->samples(); ++i) {
    float a = clip->data()[2 * (i - 1)], b = clip->data()[2 * i];
    if (a < 0 && b >= 0) crossings++;
    peak = std::max(peak, std::fabs(b));
    // The right channel should carry the same tone; the margin allows for Vorbis being a lossy
    // format.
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

// A streamed clip holds no samples: reads go to its reader, wrapping round the end as a held clip's
// do, writes are refused, and a source plays it exactly as it plays the same samples held in memory
// (at the output rate and resampled, looping, from a time set while stopped).
TEST(AudioClip, AStreamedClipReadsAndPlaysAsTheSameClipHeld) {
  AppWorld world;
  for (int rate : {44100, 22050, 48000}) {
    SCOPED_TRACE(rate);
    const int length = 10000;
    auto held = AudioClip::Create("held", length, 1, rate);
    for (int i = 0; i < length; ++i) held->data()[i] = static_cast<float>(std::sin(i * 0.07)) * 0.5f + 0.001f * (i % 7);
    int reads = 0;
    // The clip is mono, so the count of floats and the offset in samples use the same unit. A
    // failed ASSERT_LE returns before the copy, so a request past the end never reads outside
    // held. The counter is captured by reference, so the streamed clip must not be read after this
    // pass of the loop.
    auto streamed = AudioClip::CreateStreamed("streamed", length, 1, rate, [held, &reads](float* aOut, size_t aCount, int aOffset) {
      ++reads;
      ASSERT_LE(static_cast<size_t>(aOffset) + aCount, static_cast<size_t>(held->samples())) << "never asked past the end";
      std::copy_n(held->data() + aOffset, aCount, aOut);
    });
    ASSERT_TRUE(streamed);
    EXPECT_TRUE(streamed->IsStreamed());
    EXPECT_FALSE(held->IsStreamed());
    EXPECT_EQ(streamed->data(), nullptr);
    EXPECT_EQ(streamed->samples(), length);
    EXPECT_FLOAT_EQ(streamed->length(), held->length());
    std::vector<float> a(300), b(300);
    ASSERT_TRUE(held->GetData(a, length - 100));
    // The read starts at sample 9900, so 100 values come from the end of the clip and the other
    // 200 from its start.
    ASSERT_TRUE(streamed->GetData(b, length - 100));
    EXPECT_EQ(a, b) << "a read past the end wraps round to the start";
    {
      engine::ScopedLogCapture quiet;
      EXPECT_FALSE(streamed->SetData(a, 0));
    }

    auto* one = engine::GameObject::Create("held")->AddComponent<engine::AudioSource>();
    auto* two = engine::GameObject::Create("streamed")->AddComponent<engine::AudioSource>();
    one->SetClip(held);
    two->SetClip(streamed);
    for (auto* s : {one, two}) {
      s->loop = true;
      // Starting 3000 samples before the end makes the loop point fall inside the six blocks at
      // each rate. Even at 22050 Hz, 6 * 4096 output samples at 44100 Hz use about 12288 clip
      // samples.
      s->SetTimeSamples(length - 3000);
      s->Play();
    }
    // Mixed one at a time, as the mixer would mix each of them.
    std::vector<float> outHeld(2 * 4096, 0.0f), outStreamed(2 * 4096, 0.0f);
    for (int block = 0; block < 6; ++block) {
      std::fill(outHeld.begin(), outHeld.end(), 0.0f);
      std::fill(outStreamed.begin(), outStreamed.end(), 0.0f);
      one->MixInto(outHeld.data(), 4096, 2, 44100, 1, true);
      two->MixInto(outStreamed.data(), 4096, 2, 44100, 1, true);
      for (size_t i = 0; i < outHeld.size(); ++i) ASSERT_NEAR(outStreamed[i], outHeld[i], 1e-6f) << "block " << block << ", " << i;
      EXPECT_EQ(two->TimeSamples(), one->TimeSamples());
    }
    // The count also includes the reads made by GetData above; passing six shows that playback
    // keeps returning to the reader as it goes.
    EXPECT_GT(reads, 6);
    engine::Destroy(&one->gameObject());
    // Both sources go, and a frame runs, before the next rate is tried in the same world.
    engine::Destroy(&two->gameObject());
    world.Frames(1);
  }
}
