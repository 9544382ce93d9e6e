/*
 * Checks the mixer's output sample by sample against arithmetic on the clip data. Small helpers
 * build clips with known samples, start a source on a fresh game object and pull one interleaved
 * stereo block. The tests open a world before they create a source. Mixing moves a playing source
 * on, so a second mix in the same test continues where the first ended unless the test sets the
 * position itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/app_world.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/test_world.h"

using engine::AudioClip;
using engine::AudioMixer;
using engine::AudioSource;

namespace {

// Shorter than the 4096-sample clips, so one block never reaches their end, and longer than the
// 300-sample ramp, so that one has to wrap or stop inside a block.
constexpr int kFrames = 512;

// Mono ramp: sample i is aScale × (i + 1) / length, so every position has its own value.
engine::AudioClipPtr Ramp(int aLength, float aScale) {
  auto clip = AudioClip::Create("ramp", aLength, 1, 44100);
  for (int i = 0; i < aLength; ++i) clip->data()[i] = aScale * static_cast<float>(i + 1) / aLength;
  return clip;
}

engine::AudioClipPtr StereoConstant(int aLength, float aLeft, float aRight) {
  auto clip = AudioClip::Create("stereo", aLength, 2, 44100);
  for (int i = 0; i < aLength; ++i) {
    clip->data()[2 * i] = aLeft;
    clip->data()[2 * i + 1] = aRight;
  }
  return clip;
}

// The clip is set before Play because assigning a different clip stops a source.
AudioSource* Playing(engine::AudioClipPtr aClip, const std::string& aName = "source") {
  auto* source = engine::GameObject::Create(aName)->AddComponent<AudioSource>();
  source->SetClip(std::move(aClip));
  source->Play();
  return source;
}

std::vector<float> Mix(int aFrames = kFrames) {
  // The buffer starts at 123, far outside the clamped range, so a sample the mixer adds to or
  // leaves unwritten fails the comparison.
  std::vector<float> out(static_cast<size_t>(aFrames) * AudioMixer::kChannels, 123.0f);
  AudioMixer::Mix(out.data(), aFrames);
  return out;
}

}  // namespace

TEST(AudioMixer, TwoSourcesAreSummedFrameByFrame) {
  AppWorld world;
  auto ramp = Ramp(4096, 0.5f);
  auto* mono = Playing(ramp, "mono");
  // Starting at 100 shows that the position is honoured: the first frame must hold ramp sample
  // 100, 0.5 × 101 / 4096, and not sample 0. The mono value goes to both channels at full
  // strength.
  mono->SetTimeSamples(100);
  Playing(StereoConstant(4096, 0.1f, -0.2f), "stereo");
  auto out = Mix();
  for (int i = 0; i < kFrames; ++i) {
    float expected = ramp->data()[100 + i];
    ASSERT_FLOAT_EQ(out[2 * i], expected + 0.1f) << i;
    ASSERT_FLOAT_EQ(out[2 * i + 1], expected - 0.2f) << i;
  }
  EXPECT_EQ(mono->TimeSamples(), 100 + kFrames);
}

TEST(AudioMixer, VolumeMuteAndMasterScaleTheOutput) {
  AppWorld world;
  auto ramp = Ramp(4096, 0.8f);
  auto* source = Playing(ramp);
  struct Case {
    float volume;
    bool mute;
    float master;
    float gain;
  };
  // Gain is the volume limited to 0..1, times the master, or 0 when muted: 0.5 × 0.5 gives 0.25,
  // volume 3 counts as 1 and -1 as 0. The seven cases use 7 × 512 = 3584 samples of the clip; an
  // eighth would reach its end at 4096, where the source stops and rewinds.
  const Case cases[] = {{1, false, 1, 1},     {0.5f, false, 1, 0.5f}, {0, false, 1, 0},      {1, true, 1, 0},
                        {0.5f, false, 0.5f, 0.25f}, {3, false, 1, 1},  {-1, false, 1, 0}};
  for (const auto& c : cases) {
    source->volume = c.volume;
    source->mute = c.mute;
    AudioMixer::SetMasterVolume(c.master);
    int start = source->TimeSamples();
    auto out = Mix();
    for (int i = 0; i < kFrames; ++i)
      ASSERT_FLOAT_EQ(out[2 * i], ramp->data()[start + i] * c.gain)
          << "volume " << c.volume << " mute " << c.mute << " master " << c.master << " frame " << i;
    // Muted or silent, the source still moves on.
    EXPECT_EQ(source->TimeSamples(), start + kFrames);
  }
}

TEST(AudioMixer, EachFrameMixesTheFrameTimeWithoutADevice) {
  AppWorld world;
  ASSERT_FALSE(AudioMixer::HasDevice());
  Playing(StereoConstant(44100, 0.25f, 0.5f));
  AudioMixer::StartRecordingOutput();
  world.Frames(3);
  // One frame at 60 fps is 44100 / 60 = 735 stereo frames. LastOutput holds just the latest of
  // them, while the recording gathers all three, 4410 floats.
  EXPECT_EQ(AudioMixer::LastOutput().size(), 735u * 2);
  auto heard = AudioMixer::TakeRecordedOutput();
  ASSERT_EQ(heard.size(), 3u * 735 * 2);
  for (size_t i = 0; i < heard.size(); i += 2) {
    ASSERT_EQ(heard[i], 0.25f);
    ASSERT_EQ(heard[i + 1], 0.5f);
  }
}

TEST(AudioMixer, LoopingWrapsInsideOneMixAndTheEndStopsMidBuffer) {
  AppWorld world;
  auto ramp = Ramp(300, 1.0f);
  auto* looping = Playing(ramp, "looping");
  looping->loop = true;
  auto out = Mix();
  for (int i = 0; i < kFrames; ++i) ASSERT_FLOAT_EQ(out[2 * i], ramp->data()[i % 300]) << i;
  // The block passes the end once, so the position is 512 - 300 = 212.
  EXPECT_EQ(looping->TimeSamples(), kFrames % 300);

  looping->loop = false;
  // From 200 there are 100 samples left; the other 412 frames of the block must be written as
  // silence.
  looping->SetTimeSamples(200);
  out = Mix();
  for (int i = 0; i < kFrames; ++i) ASSERT_FLOAT_EQ(out[2 * i], i < 100 ? ramp->data()[200 + i] : 0.0f) << i;
  EXPECT_FALSE(looping->IsPlaying());
}

TEST(AudioMixer, OneShotsPlayOverTheClipAndEnd) {
  AppWorld world;
  auto* source = Playing(StereoConstant(4096, 0.1f, 0.1f));
  source->volume = 0.5f;
  // The source's volume scales the one-shot as well: left is 0.4 × 0.5 × 0.5 = 0.1 and right 0.05,
  // on top of the clip's own 0.1 × 0.5 = 0.05.
  source->PlayOneShot(StereoConstant(100, 0.4f, 0.2f), 0.5f);
  auto out = Mix();
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_FLOAT_EQ(out[2 * i], 0.05f + (i < 100 ? 0.1f : 0.0f)) << i;
    ASSERT_FLOAT_EQ(out[2 * i + 1], 0.05f + (i < 100 ? 0.05f : 0.0f)) << i;
  }
  // The one-shot leaves the source's own time alone; Stop ends both.
  EXPECT_EQ(source->TimeSamples(), kFrames);
  // This one-shot is longer than a block, so it would still be heard in the next mix if Stop left
  // it running.
  source->PlayOneShot(StereoConstant(4096, 0.4f, 0.2f));
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
  out = Mix();
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(AudioMixer, VoicesBeyondTheLimitGoSilentByPriorityAndTheSumIsClamped) {
  AppWorld world;
  auto* important = Playing(StereoConstant(4096, 0.3f, 0.3f), "important");
  auto* minor = Playing(StereoConstant(4096, 0.5f, 0.5f), "minor");
  important->priority = 10;
  minor->priority = 200;
  // With one voice the lower priority number wins, so 10 is heard and 200 is silent. The silent
  // source still advances by a full block.
  AudioMixer::SetMaxVoices(1);
  auto out = Mix();
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  EXPECT_EQ(minor->TimeSamples(), kFrames);

  AudioMixer::SetMaxVoices(8);
  Playing(StereoConstant(4096, 0.9f, -0.9f), "loud");
  out = Mix();
  // Left sums to 0.3 + 0.5 + 0.9 = 1.7 and is cut to 1. Right sums to -0.1 and passes unchanged,
  // so the clamp works on each sample and does not scale the whole mix.
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[1], -0.1f, 1e-6);
}

TEST(AudioMixer, DestroyedSourcesLeaveTheMix) {
  AppWorld world;
  auto* source = Playing(StereoConstant(4096, 0.3f, 0.3f));
  engine::Destroy(&source->gameObject());
  // A frame runs between Destroy and the mix, so nothing is promised about mixing within the same
  // frame.
  world.Frames(1);
  auto out = Mix();
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

// A voice of any loudness (a whisper far from the phone, a shout into it, the recorder's ten-fold
// gain on top) is played at one level and never over the ceiling; other sources are left alone.
TEST(AudioMixer, ALevelledSourceMeetsItsTargetAndStaysUnderItsCeiling) {
  struct Case {
    float amplitude;
    float target;
  } cases[] = {{0.05f, 0.12f}, {0.3f, 0.12f}, {5.0f, 0.12f}, {9.0f, 0.3f}};
  // A sine's RMS is its amplitude / √2, so 0.05 needs a gain of about 3.4 to reach 0.12, and 9.0
  // one of about 0.047 to reach 0.3. A new world for each case keeps one voice's level from
  // carrying over.
  for (const Case& c : cases) {
    engine::TestWorld world;
    const int seconds = 3;
    auto tone = AudioClip::Create("voice", 44100 * seconds, 1, 44100);
    // Speech-like: a 180 Hz tone in syllables of 0.2 s with short gaps.
    for (int i = 0; i < tone->samples(); ++i) {
      double t = i / 44100.0;
      bool syllable = std::fmod(t, 0.25) < 0.2;
      tone->data()[i] = syllable ? c.amplitude * static_cast<float>(std::sin(2 * 3.14159265358979 * 180 * t)) : 0.0f;
    }
    auto* voice = Playing(tone, "voice");
    voice->levelTargetRms = c.target;
    voice->peakCeiling = 0.9f;
    // This source plays zeros, so the output measured below is the voice alone.
    auto* plain = Playing(StereoConstant(44100 * seconds, 0, 0), "plain");
    (void)plain;
    std::vector<float> out;
    // 132300 / 512 gives 258 whole blocks; one fewer keeps the last mix clear of the clip's end.
    for (int block = 0; block < seconds * 44100 / kFrames - 1; ++block) {
      auto part = Mix();
      out.insert(out.end(), part.begin(), part.end());
    }
    float peak = 0;
    double power = 0;
    size_t counted = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      peak = std::max(peak, std::fabs(out[i]));
      double t = static_cast<double>(i / 2) / 44100.0;
      // The second half, inside syllables: the level once it has been found.
      if (t > seconds / 2.0 && std::fmod(t, 0.25) > 0.02 && std::fmod(t, 0.25) < 0.18) power += double(out[i]) * out[i], ++counted;
    }
    double rms = std::sqrt(power / counted);
    // The ceiling is checked over the whole output, including the start, where the level is still
    // being found.
    EXPECT_LE(peak, 0.9f + 1e-5f) << "amplitude " << c.amplitude;
    // 1.5 dB is a factor of about 1.19, so a target of 0.12 accepts roughly 0.101 to 0.143.
    EXPECT_NEAR(20 * std::log10(rms / c.target), 0.0, 1.5) << "amplitude " << c.amplitude << " is levelled to its target";
  }
}

TEST(AudioMixer, WithoutLevellingASourceIsMixedAsItIs) {
  engine::TestWorld world;
  auto ramp = Ramp(4096, 0.5f);
  auto* source = Playing(ramp);
  source->peakCeiling = 0.9f;  // the ramp stays under it, so nothing changes
  auto out = Mix();
  for (int i = 0; i < kFrames; ++i) ASSERT_FLOAT_EQ(out[2 * i], ramp->data()[i]) << i;
}
