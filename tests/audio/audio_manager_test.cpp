/*
 * Checks the audio service's channels: how a pool of sources is built, chosen from, grown and
 * reused, and how volume, priority, pause and mute reach the sources. A sound request takes a
 * source that is not busy; if there is none, it cuts an overwritable sound, and if all are kept it
 * adds a source. The channel holds the volume scale, pause and mute states, so they outlast the
 * sounds played on it. The tests drive the manager by channel name and read the outcome from the
 * AudioSource objects, and the last one reads it from the mixer's output. World frames must run
 * wherever a test needs time to pass.
 */
#include "support/app_world.h"
#include "audio/audio_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "audio/audio_manager_fixture.h"
#include "engine/audio/audio_mixer.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace {

using audio_test::MakeManager;
using audio_test::PoolSize;
using audio_test::SourceOf;
using audio_test::ThreeChannels;
using audio_test::Tone;

// The world is declared first because the members are built in order and MakeManager creates a
// game object; it is also destroyed last. The default "short" clip ends within a few frames, while
// the one-second clips stay busy for as long as most tests need.
class AudioManagerTest : public ::testing::Test {
 protected:
  AppWorld world;
  AudioManager* manager = MakeManager(ThreeChannels());
  engine::AudioClipPtr shortClip = Tone("short", 0.05f);
  engine::AudioClipPtr longClip = Tone("long", 1.0f);
  engine::AudioClipPtr otherClip = Tone("other", 1.0f, 0.5f, 660);
};

TEST_F(AudioManagerTest, StartUpBuildsEachPoolFromTheTable) {
  ASSERT_EQ(AudioManager::Instance(), manager);
  EXPECT_EQ(PoolSize(manager, "music"), 1u);
  EXPECT_EQ(PoolSize(manager, "ui"), 2u);
  auto* source = SourceOf(manager, "recording_music", 0);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(&source->gameObject(), &manager->gameObject()) << "sources live on the service's own object";
  EXPECT_FALSE(source->playOnAwake);
  EXPECT_EQ(source->priority, 64);
  // The channel's scale is applied at start-up, before anything has been played on the source.
  EXPECT_FLOAT_EQ(source->volume, 0.5f);
  EXPECT_FALSE(source->IsPlaying());
}

TEST(AudioManagerVolume, StoredVolumesSurviveARestart) {
  AppWorld world;
  auto* manager = MakeManager(ThreeChannels());
  EXPECT_TRUE(manager->SetChannelVolumne("music", 0.25f));
  EXPECT_TRUE(manager->SetChannelVolumne("ui", 1.5f));
  EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("volume_music", -1), 0.25f);

  world.Restart();
  // The table is the same as before and gives "music" a scale of 1, so a reading of 0.25 can only
  // come from the stored value.
  manager = MakeManager(ThreeChannels());
  EXPECT_FLOAT_EQ(manager->GetChannelVolumne("music"), 0.25f);
  EXPECT_FLOAT_EQ(SourceOf(manager, "music", 0)->volume, 0.25f);
  EXPECT_FLOAT_EQ(manager->GetChannelVolumne("ui"), 1.5f) << "the stored scale is kept as it is";
  auto clip = Tone("press", 0.2f);
  // Multiplying straight through would give 0.8 * 1.5 = 1.2; the scale counts as at most 1 when
  // applied, though 1.5 is what stays stored.
  ASSERT_TRUE(manager->PlaySound(clip, "ui", false, "", 0.8f));
  EXPECT_FLOAT_EQ(SourceOf(manager, "ui", 0)->volume, 0.8f) << "a scale above 1 plays at the full target volume";
  EXPECT_FLOAT_EQ(manager->GetChannelVolumne("recording_music"), 0.5f) << "nothing stored: the authored scale";
}

TEST_F(AudioManagerTest, VolumeAndPriorityReachEverySource) {
  // Source 0 now has a target volume of 0.5 and a priority offset of 10, while source 1 has played
  // nothing. A scale of 0.5 therefore gives 0.5 * 0.5 = 0.25 on the first and 0.5 on the second,
  // and a channel priority of 100 gives 110 and 100.
  ASSERT_TRUE(manager->PlaySound(longClip, "ui", false, "", 0.5f, 0, 10));
  ASSERT_TRUE(manager->SetChannelVolumne("ui", 0.5f));
  EXPECT_FLOAT_EQ(SourceOf(manager, "ui", 0)->volume, 0.25f);
  EXPECT_FLOAT_EQ(SourceOf(manager, "ui", 1)->volume, 0.5f);
  // A negative scale is accepted but the source's volume stops at 0.
  ASSERT_TRUE(manager->SetChannelVolumne("ui", -2));
  EXPECT_FLOAT_EQ(SourceOf(manager, "ui", 0)->volume, 0);
  ASSERT_TRUE(manager->SetChannelPriority("ui", 100));
  EXPECT_EQ(SourceOf(manager, "ui", 0)->priority, 110);
  EXPECT_EQ(SourceOf(manager, "ui", 1)->priority, 100);
}

TEST_F(AudioManagerTest, AFullPoolOfKeptSoundsGrowsByOneWithAWarning) {
  // The last argument marks the sound as not overwritable. With a single source in the pool, the
  // next request finds nothing free and nothing it may cut.
  ASSERT_TRUE(manager->PlaySound(longClip, "music", false, "", 1, 0, 0, false));
  engine::ScopedLogCapture capture;
  ASSERT_TRUE(manager->PlaySound(otherClip, "music"));
  ASSERT_EQ(PoolSize(manager, "music"), 2u);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning,
                               "Creating a new source for channel: music\nAllowed sources: 1\nCurrent sources: 2"));
  EXPECT_TRUE(SourceOf(manager, "music", 0)->IsPlaying());
  EXPECT_EQ(SourceOf(manager, "music", 0)->clip(), longClip);
  EXPECT_TRUE(SourceOf(manager, "music", 1)->IsPlaying());
  EXPECT_EQ(SourceOf(manager, "music", 1)->clip(), otherClip);
  // The added source takes on the channel's priority of 64, just like those built at start-up.
  EXPECT_EQ(SourceOf(manager, "music", 1)->priority, 64);
}

TEST_F(AudioManagerTest, FinishedSourcesAreReusedAndThePoolKeepsItsSize) {
  // Both sounds are marked as kept, but that protects them only while they play. Once finished,
  // their sources count as free, so three more rounds of two sounds need no new source and log no
  // warning.
  ASSERT_TRUE(manager->PlaySound(shortClip, "ui", false, "", 1, 0, 0, false));
  ASSERT_TRUE(manager->PlaySound(shortClip, "ui", false, "", 1, 0, 0, false));
  ASSERT_TRUE(world.FramesUntil([&] { return !manager->IsChannelPlaying("ui"); }, 30));
  engine::ScopedLogCapture capture;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(manager->PlaySound(shortClip, "ui", false, "", 1, 0, 0, false));
    ASSERT_TRUE(manager->PlaySound(shortClip, "ui", false, "", 1, 0, 0, false));
    ASSERT_TRUE(world.FramesUntil([&] { return !manager->IsChannelPlaying("ui"); }, 30));
  }
  EXPECT_EQ(PoolSize(manager, "ui"), 2u);
  EXPECT_EQ(capture.Count(engine::LogType::Warning), 0);
}

TEST_F(AudioManagerTest, WhenAllAreBusyTheOverwritableSoundNearestItsEndIsCut) {
  struct Case {
    float first, second;
    size_t cut;
  };
  for (const Case& c : {Case{0.8f, 0.1f, 0}, Case{0.1f, 0.8f, 1}, Case{0.5f, 0.5f, 0}}) {
    SCOPED_TRACE(testing::Message() << c.first << " / " << c.second);
    ASSERT_TRUE(manager->PlaySound(longClip, "ui"));
    ASSERT_TRUE(manager->PlaySound(longClip, "ui"));
    SourceOf(manager, "ui", 0)->SetTime(c.first);
    SourceOf(manager, "ui", 1)->SetTime(c.second);
    ASSERT_TRUE(manager->PlaySound(otherClip, "ui"));
    EXPECT_EQ(SourceOf(manager, "ui", c.cut)->clip(), otherClip);
    EXPECT_EQ(SourceOf(manager, "ui", 1 - c.cut)->clip(), longClip);
    EXPECT_EQ(PoolSize(manager, "ui"), 2u);
    // Frees both sources so that the next case starts with an idle pool; otherwise its first
    // request would already have to cut a sound.
    manager->StopChannel("ui");
  }
}

TEST_F(AudioManagerTest, AClipOfNoLengthHasProgressZeroAndIsNotCutFirst) {
  // Built directly because AudioClip::Create refuses a length of 0.
  auto empty = std::make_shared<engine::AudioClip>("empty", 0, 1, 44100);
  ASSERT_TRUE(manager->PlaySound(empty, "ui"));
  ASSERT_TRUE(manager->PlaySound(longClip, "ui"));
  auto* emptySource = SourceOf(manager, "ui", 0);
  ASSERT_TRUE(emptySource->IsPlaying());
  // With a length of zero, time over length would be 0 / 0, which is NaN in floating point and
  // fails ordinary comparisons. Progress must be a plain 0, so that this source ranks behind the
  // one set to 0.5.
  float progress = AudioManager::PlaybackProgress(*emptySource);
  EXPECT_FALSE(std::isnan(progress));
  EXPECT_EQ(progress, 0);
  SourceOf(manager, "ui", 1)->SetTime(0.5f);
  ASSERT_TRUE(manager->PlaySound(otherClip, "ui"));
  EXPECT_EQ(SourceOf(manager, "ui", 1)->clip(), otherClip) << "the half-played clip is nearer its end";
}

TEST_F(AudioManagerTest, PlayUnlessAlreadyPlayingKeepsTheSameTrackAndReplacesAnother) {
  ASSERT_TRUE(manager->PlaySoundUnlessAlreadyPlaying(longClip, "music", true));
  // Lets playback move well past the start, so that a restart would show as a clear drop in the
  // time.
  world.Frames(20);
  float time = SourceOf(manager, "music", 0)->time();
  ASSERT_GT(time, 0.2f);
  // A separate clip object with the same name as the one playing, so a match by pointer would miss
  // it.
  auto sameName = Tone("long", 1.0f);
  EXPECT_FALSE(manager->PlaySoundUnlessAlreadyPlaying(sameName, "music", true)) << "clips are matched by name";
  EXPECT_FLOAT_EQ(SourceOf(manager, "music", 0)->time(), time) << "the track did not restart";
  EXPECT_TRUE(manager->PlaySoundUnlessAlreadyPlaying(otherClip, "music", true));
  EXPECT_EQ(SourceOf(manager, "music", 0)->clip(), otherClip);
  EXPECT_EQ(PoolSize(manager, "music"), 1u);
  // A keyed request matches by key, whatever the clip.
  ASSERT_TRUE(manager->PlaySoundUnlessAlreadyPlaying(longClip, "ui", true, "theme"));
  EXPECT_FALSE(manager->PlaySoundUnlessAlreadyPlaying(otherClip, "ui", true, "theme"));
  EXPECT_TRUE(manager->PlaySoundUnlessAlreadyPlaying(otherClip, "ui", true, "jingle"));
}

TEST_F(AudioManagerTest, PauseResumeAndMuteTouchOnlyTheirChannel) {
  ASSERT_TRUE(manager->PlaySound(longClip, "music", true));
  ASSERT_TRUE(manager->PlaySound(longClip, "ui", true));
  ASSERT_TRUE(manager->PlaySound(longClip, "recording_music", true));

  ASSERT_TRUE(manager->PauseChannel("music"));
  EXPECT_TRUE(SourceOf(manager, "music", 0)->isPaused());
  EXPECT_TRUE(manager->IsChannelPlaying("ui"));
  EXPECT_TRUE(manager->IsChannelPlaying("recording_music"));
  // A paused channel refuses new sounds and also StopSound, even for the clip it holds. The paused
  // sound must come back as it was: after ResumeChannel the source still has longClip.
  EXPECT_FALSE(manager->PlaySound(otherClip, "music"));
  EXPECT_FALSE(manager->StopSound("music", longClip));
  EXPECT_TRUE(manager->PlaySound(otherClip, "ui"));
  world.Frames(5);
  // Taken a few frames into the pause and compared again five frames later, so it catches a source
  // that creeps forward while paused.
  float pausedAt = SourceOf(manager, "music", 0)->time();
  world.Frames(5);
  EXPECT_FLOAT_EQ(SourceOf(manager, "music", 0)->time(), pausedAt);
  ASSERT_TRUE(manager->ResumeChannel("music"));
  EXPECT_TRUE(manager->IsChannelPlaying("music"));
  EXPECT_EQ(SourceOf(manager, "music", 0)->clip(), longClip);

  ASSERT_TRUE(manager->MuteChannel("ui"));
  EXPECT_TRUE(manager->IsChannelMuted("ui"));
  EXPECT_TRUE(SourceOf(manager, "ui", 0)->mute);
  EXPECT_TRUE(SourceOf(manager, "ui", 1)->mute);
  EXPECT_FALSE(SourceOf(manager, "music", 0)->mute);
  EXPECT_FALSE(manager->IsChannelMuted("music"));
  {
    engine::ScopedLogCapture capture;
    // Asking for a state the channel already has returns false and logs a plain message, not an
    // error.
    EXPECT_FALSE(manager->MuteChannel("ui"));
    EXPECT_TRUE(capture.Contains(engine::LogType::Log, "Attempted to mute but ui is already muted"));
    EXPECT_FALSE(manager->UnmuteChannel("music"));
    EXPECT_TRUE(capture.Contains(engine::LogType::Log, "Attempted to unmute but music is already unmuted"));
  }
  // Stopping does not clear the mute. It belongs to the channel, so the next sound still starts
  // muted until UnmuteChannel is called.
  manager->StopChannel("ui");
  ASSERT_TRUE(manager->PlaySound(otherClip, "ui"));
  EXPECT_TRUE(SourceOf(manager, "ui", 0)->mute) << "a sound started on a muted channel plays muted";
  ASSERT_TRUE(manager->UnmuteChannel("ui"));
  EXPECT_FALSE(SourceOf(manager, "ui", 0)->mute);

  manager->PauseAllAudio();
  for (const char* channel : {"music", "ui", "recording_music"}) EXPECT_FALSE(manager->PlaySound(otherClip, channel)) << channel;
  manager->ResumeAllAudio();
  // The sounds already on these channels are overwritable, so a new one is accepted even where the
  // only source is busy.
  for (const char* channel : {"music", "ui", "recording_music"}) EXPECT_TRUE(manager->PlaySound(otherClip, channel)) << channel;
}

TEST_F(AudioManagerTest, StopChannelStopsAllAndFreesKeptSounds) {
  // The two kept sounds fill the pool in order: longClip on source 0 and otherClip on source 1.
  // The checks after StopSound rely on that order.
  ASSERT_TRUE(manager->PlaySound(longClip, "ui", true, "", 1, 0, 0, false));
  ASSERT_TRUE(manager->PlaySound(otherClip, "ui", true, "", 1, 0, 0, false));
  ASSERT_TRUE(manager->PlaySound(longClip, "music", true));
  ASSERT_TRUE(manager->PauseChannel("recording_music"));
  ASSERT_TRUE(manager->StopSound("ui", otherClip));
  EXPECT_FALSE(SourceOf(manager, "ui", 1)->IsPlaying());
  EXPECT_TRUE(SourceOf(manager, "ui", 0)->IsPlaying());
  EXPECT_FALSE(manager->StopSound("ui", otherClip)) << "nothing of that name plays any more";
  ASSERT_TRUE(manager->StopChannel("ui"));
  EXPECT_FALSE(manager->IsChannelPlaying("ui"));
  // Both sounds were started as kept, so the flag must be put back when they are stopped.
  for (const auto& source : manager->FindChannel("ui")->sources) EXPECT_TRUE(source.overwritable);
  EXPECT_TRUE(manager->IsChannelPlaying("music"));
  manager->StopAllAudio();
  EXPECT_FALSE(manager->IsChannelPlaying("music"));
  EXPECT_TRUE(manager->FindChannel("recording_music")->isPaused) << "stopping leaves the pause as it was";
}

TEST_F(AudioManagerTest, AFrameLockedKeyIsRefusedUntilTheNextFrame) {
  // The lock is on the key and not on a channel: requests with this key fail on "ui" and on
  // "music" alike, while "click" passes in the same frame. Running one frame lifts it.
  manager->FrameLockKey("");
  EXPECT_FALSE(manager->PlaySound(longClip, "ui"));
  EXPECT_FALSE(manager->PlaySoundUnlessAlreadyPlaying(longClip, "music"));
  EXPECT_TRUE(manager->PlaySound(longClip, "ui", false, "click")) << "another key is not locked";
  world.Frames(1);
  EXPECT_TRUE(manager->PlaySound(longClip, "ui"));
  EXPECT_FALSE(manager->PlaySound(nullptr, "ui")) << "no clip, no sound";
}

TEST_F(AudioManagerTest, CreateChannelAddsAPoolOnce) {
  // An existing name is refused outright, so the pool keeps its two sources instead of growing to
  // the three asked for.
  EXPECT_FALSE(manager->CreateChannel("ui", 1, 3, 0));
  EXPECT_EQ(PoolSize(manager, "ui"), 2u);
  // Out-of-range values are brought into range here: the scale of 1.7 becomes 1 and the request
  // for 0 sources becomes 1. SetChannelVolumne differs, as it keeps a scale of 1.5 as given.
  ASSERT_TRUE(manager->CreateChannel("voice", 1.7f, 0, 32));
  EXPECT_FLOAT_EQ(manager->GetChannelVolumne("voice"), 1.0f);
  EXPECT_EQ(PoolSize(manager, "voice"), 1u);
  EXPECT_EQ(SourceOf(manager, "voice", 0)->priority, 32);
  EXPECT_TRUE(manager->PlaySound(longClip, "voice"));
}

TEST_F(AudioManagerTest, AMissingChannelLogsOneErrorAndIsNeverCreated) {
  const std::string tail = " a channel that does not exist. That channel is: nowhere";
  struct Case {
    std::function<bool()> call;
    std::string text;
  };
  // Each call is reduced to a bool that must be false. GetChannelVolumne returns a number, so it
  // is compared with 0, which is what a missing channel gives.
  std::vector<Case> cases = {
      {[&] { return manager->PlaySound(longClip, "nowhere"); }, "Trying to play a sound from" + tail},
      {[&] { return manager->PlaySoundUnlessAlreadyPlaying(longClip, "nowhere"); }, "Trying to play a sound from" + tail},
      {[&] { return manager->StopChannel("nowhere"); }, "Trying to stop" + tail},
      {[&] { return manager->StopSound("nowhere", longClip); }, "nowhere"},
      {[&] { return manager->PauseChannel("nowhere"); }, "Trying to pause" + tail},
      {[&] { return manager->ResumeChannel("nowhere"); }, "Trying to resume" + tail},
      {[&] { return manager->SetChannelVolumne("nowhere", 1); }, "Trying to set the volume on" + tail},
      {[&] { return manager->GetChannelVolumne("nowhere") != 0; }, "Trying to get the volume on" + tail},
      {[&] { return manager->SetChannelPriority("nowhere", 1); }, "Trying to set the priority of" + tail},
      {[&] { return manager->IsChannelPlaying("nowhere"); }, "nowhere"},
      {[&] { return manager->MuteChannel("nowhere"); }, "Trying to mute" + tail},
      {[&] { return manager->UnmuteChannel("nowhere"); }, "Trying to unmute" + tail},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new capture for each case keeps the count to the errors of that one call.
    engine::ScopedLogCapture capture;
    EXPECT_FALSE(c.call());
    EXPECT_EQ(capture.Count(engine::LogType::Error), 1);
    EXPECT_TRUE(capture.Contains(engine::LogType::Error, c.text));
  }
  engine::ScopedLogCapture capture;
  // IsChannelMuted is the exception: for a missing channel it answers false and logs nothing.
  EXPECT_FALSE(manager->IsChannelMuted("nowhere"));
  EXPECT_EQ(capture.Lines().size(), 0u);
  EXPECT_EQ(manager->FindChannel("nowhere"), nullptr);
  // The failed SetChannelVolumne call above must not leave a stored volume behind for a channel
  // that was never made.
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("volume_nowhere"));
}

TEST_F(AudioManagerTest, WhatAChannelPlaysIsHeardInTheMix) {
  auto tone = Tone("tone", 1.0f, 0.5f);
  ASSERT_TRUE(manager->PlaySound(tone, "music", true));
  world.Frames(3);
  // Takes the largest absolute sample of the latest mixed output, whichever output channel it is
  // on.
  auto peak = [] {
    float p = 0;
    for (float v : engine::AudioMixer::LastOutput()) p = std::max(p, std::fabs(v));
    return p;
  };
  // The tone's amplitude of 0.5 at full target volume and a channel scale of 1 gives a peak of
  // 0.5; halving the scale then gives 0.25.
  EXPECT_NEAR(peak(), 0.5f, 0.02f);
  manager->SetChannelVolumne("music", 0.5f);
  // A change to the channel shows in LastOutput only after another frame has been mixed, so each
  // peak is read after a frame.
  world.Frames(1);
  EXPECT_NEAR(peak(), 0.25f, 0.02f);
  manager->MuteChannel("music");
  world.Frames(1);
  EXPECT_EQ(peak(), 0);
}

}  // namespace
