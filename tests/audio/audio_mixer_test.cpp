#include <gtest/gtest.h>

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

AudioSource* Playing(engine::AudioClipPtr aClip, const std::string& aName = "source") {
  auto* source = engine::GameObject::Create(aName)->AddComponent<AudioSource>();
  source->SetClip(std::move(aClip));
  source->Play();
  return source;
}

std::vector<float> Mix(int aFrames = kFrames) {
  std::vector<float> out(static_cast<size_t>(aFrames) * AudioMixer::kChannels, 123.0f);
  AudioMixer::Mix(out.data(), aFrames);
  return out;
}

}  // namespace

TEST(AudioMixer, TwoSourcesAreSummedFrameByFrame) {
  AppWorld world;
  auto ramp = Ramp(4096, 0.5f);
  auto* mono = Playing(ramp, "mono");
  mono->SetTimeSamples(100);
  Playing(StereoConstant(4096, 0.1f, -0.2f), "stereo");
  auto out = Mix();
  for (int i = 0; i < kFrames; ++i) {
    float expected = ramp->data()[100 + i];
    ASSERT_FLOAT_EQ(out[2 * i], expected + 0.1f) << i;
    ASSERT_FLOAT_EQ(out[2 * i + 1], expected - 0.2f) << i;
  }
  EXPECT_EQ(mono->timeSamples(), 100 + kFrames);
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
  const Case cases[] = {{1, false, 1, 1},     {0.5f, false, 1, 0.5f}, {0, false, 1, 0},      {1, true, 1, 0},
                        {0.5f, false, 0.5f, 0.25f}, {3, false, 1, 1},  {-1, false, 1, 0}};
  for (const auto& c : cases) {
    source->volume = c.volume;
    source->mute = c.mute;
    AudioMixer::SetMasterVolume(c.master);
    int start = source->timeSamples();
    auto out = Mix();
    for (int i = 0; i < kFrames; ++i)
      ASSERT_FLOAT_EQ(out[2 * i], ramp->data()[start + i] * c.gain)
          << "volume " << c.volume << " mute " << c.mute << " master " << c.master << " frame " << i;
    // Muted or silent, the source still moves on.
    EXPECT_EQ(source->timeSamples(), start + kFrames);
  }
}

TEST(AudioMixer, EachFrameMixesTheFrameTimeWithoutADevice) {
  AppWorld world;
  ASSERT_FALSE(AudioMixer::hasDevice());
  Playing(StereoConstant(44100, 0.25f, 0.5f));
  AudioMixer::StartRecordingOutput();
  world.Frames(3);
  EXPECT_EQ(AudioMixer::lastOutput().size(), 735u * 2);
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
  EXPECT_EQ(looping->timeSamples(), kFrames % 300);

  looping->loop = false;
  looping->SetTimeSamples(200);
  out = Mix();
  for (int i = 0; i < kFrames; ++i) ASSERT_FLOAT_EQ(out[2 * i], i < 100 ? ramp->data()[200 + i] : 0.0f) << i;
  EXPECT_FALSE(looping->isPlaying());
}

TEST(AudioMixer, OneShotsPlayOverTheClipAndEnd) {
  AppWorld world;
  auto* source = Playing(StereoConstant(4096, 0.1f, 0.1f));
  source->volume = 0.5f;
  source->PlayOneShot(StereoConstant(100, 0.4f, 0.2f), 0.5f);
  auto out = Mix();
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_FLOAT_EQ(out[2 * i], 0.05f + (i < 100 ? 0.1f : 0.0f)) << i;
    ASSERT_FLOAT_EQ(out[2 * i + 1], 0.05f + (i < 100 ? 0.05f : 0.0f)) << i;
  }
  // The one-shot leaves the source's own time alone; Stop ends both.
  EXPECT_EQ(source->timeSamples(), kFrames);
  source->PlayOneShot(StereoConstant(4096, 0.4f, 0.2f));
  source->Stop();
  EXPECT_FALSE(source->isPlaying());
  out = Mix();
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(AudioMixer, VoicesBeyondTheLimitGoSilentByPriorityAndTheSumIsClamped) {
  AppWorld world;
  auto* important = Playing(StereoConstant(4096, 0.3f, 0.3f), "important");
  auto* minor = Playing(StereoConstant(4096, 0.5f, 0.5f), "minor");
  important->priority = 10;
  minor->priority = 200;
  AudioMixer::SetMaxVoices(1);
  auto out = Mix();
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  EXPECT_EQ(minor->timeSamples(), kFrames);

  AudioMixer::SetMaxVoices(8);
  Playing(StereoConstant(4096, 0.9f, -0.9f), "loud");
  out = Mix();
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[1], -0.1f, 1e-6);
}

TEST(AudioMixer, DestroyedSourcesLeaveTheMix) {
  AppWorld world;
  auto* source = Playing(StereoConstant(4096, 0.3f, 0.3f));
  engine::Destroy(&source->gameObject());
  world.Frames(1);
  auto out = Mix();
  for (float v : out) ASSERT_EQ(v, 0.0f);
}
