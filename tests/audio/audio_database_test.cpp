/*
 * Checks how a keyed database picks clips and how a UI trigger turns such a pick into a sound on a
 * manager's channel. The database keeps a position for an entry between calls, so the order of
 * calls within a test matters, and ResetSequence takes the position back to the start. The trigger
 * tests build on the same entry: a press picks a clip and its volume from the database and hands
 * them to the AudioManager, and the results are read back from the channel's sources.
 */
#include "support/app_world.h"
#include "audio/audio_database.h"

#include <gtest/gtest.h>

#include <set>

#include "audio/audio_manager_fixture.h"
#include "audio/audio_manager_ui.h"
#include "engine/random.h"

namespace {

using audio_test::MakeManager;
using audio_test::SourceOf;
using audio_test::ThreeChannels;
using audio_test::Tone;

// The volumes rise with the index, 0.1 * (index + 1), so a test can tell that a clip came with its
// own volume: clip 2 must bring 0.3.
class AudioDatabaseTest : public ::testing::Test {
 protected:
  AppWorld world;
  std::vector<engine::AudioClipPtr> clips = {Tone("a", 0.1f), Tone("b", 0.1f), Tone("c", 0.1f)};
  AudioDatabase database;
  void SetUp() override { database.SetEntry("steps", clips, {0.1f, 0.2f, 0.3f}); }
  // Compares pointers, not names, and gives -1 for a null clip or one that is not in the list.
  int IndexOf(const engine::AudioClipPtr& aClip) {
    for (size_t i = 0; i < clips.size(); ++i)
      if (clips[i] == aClip) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(AudioDatabaseTest, SequencesStopOnTheLastClipOrLoop) {
  struct Case {
    bool loop;
    std::vector<int> expected;
  };
  for (const Case& c : {Case{false, {0, 1, 2, 2, 2}}, Case{true, {0, 1, 2, 0, 1}}}) {
    SCOPED_TRACE(c.loop ? "loop" : "no loop");
    // Both cases share one database, so without this the looping case would begin where the first
    // one stopped, on clip 2.
    database.ResetSequence("steps");
    std::vector<int> got;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      float volume = -1;
      got.push_back(IndexOf(database.GetClipInSequence("steps", c.loop, volume)));
      EXPECT_FLOAT_EQ(volume, 0.1f * (got.back() + 1)) << "each clip comes with its own volume";
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(AudioDatabaseTest, FirstSameAndResetDoNotAdvance) {
  float volume = 0;
  // This returns clip 0 and moves the position on to 1. GetSameClipInSequence reads at the
  // position, so it gives clip 1, the one due next, and not the one just returned.
  database.GetClipInSequence("steps", false, volume);
  EXPECT_EQ(IndexOf(database.GetSameClipInSequence("steps", volume)), 1);
  EXPECT_EQ(IndexOf(database.GetSameClipInSequence("steps", volume)), 1);
  EXPECT_FLOAT_EQ(volume, 0.2f);
  EXPECT_EQ(IndexOf(database.GetFirstClip("steps", volume)), 0);
  EXPECT_FLOAT_EQ(volume, 0.1f);
  EXPECT_EQ(IndexOf(database.GetSameClipInSequence("steps", volume)), 1) << "the first clip leaves the position";
  database.ResetSequence("steps");
  EXPECT_EQ(IndexOf(database.GetSameClipInSequence("steps", volume)), 0);
  // There is no result to check; an unknown key only has to be accepted without harm to the test
  // run.
  database.ResetSequence("missing");
}

TEST_F(AudioDatabaseTest, RandomPicksMoveThePositionAndCoverEveryClip) {
  // A fixed seed makes the 60 picks the same on each run, so the check that all three clips turn
  // up does not depend on luck.
  engine::Random::InitState(7);
  std::set<int> seen;
  for (int i = 0; i < 60; ++i) {
    float volume = 0;
    int picked = IndexOf(database.GetRandomClipInSequence("steps", volume));
    ASSERT_GE(picked, 0);
    EXPECT_FLOAT_EQ(volume, 0.1f * (picked + 1));
    // A random pick leaves the position on the clip it returned, whereas GetClipInSequence moves
    // past it.
    EXPECT_EQ(IndexOf(database.GetSameClipInSequence("steps", volume)), picked);
    seen.insert(picked);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(AudioDatabaseTest, AMissingKeyGivesNoClipAndNoVolume) {
  // Set to 5 before each call so that a volume left untouched would show; a missing key must write
  // 0.
  float volume = 5;
  EXPECT_EQ(database.GetFirstClip("missing", volume), nullptr);
  EXPECT_EQ(volume, 0);
  volume = 5;
  EXPECT_EQ(database.GetClipInSequence("missing", true, volume), nullptr);
  EXPECT_EQ(volume, 0);
  volume = 5;
  EXPECT_EQ(database.GetRandomClipInSequence("missing", volume), nullptr);
  EXPECT_EQ(volume, 0);
  volume = 5;
  EXPECT_EQ(database.GetSameClipInSequence("missing", volume), nullptr);
  EXPECT_EQ(volume, 0);
}

class AudioManagerUITest : public AudioDatabaseTest {
 protected:
  AudioManager* manager = nullptr;
  AudioManagerUI* trigger = nullptr;
  void SetUp() override {
    AudioDatabaseTest::SetUp();
    manager = MakeManager(ThreeChannels());
    // The manager gets a copy, so the base SetUp has to add the "steps" entry before this line.
    manager->cachedDatabase = std::make_shared<AudioDatabase>(database);
    engine::ConstructionScope scope;
    // The offset is set while the construction scope is still open, as MakeManager does with its
    // channel table, so it is in place as the authored value when the component starts up.
    trigger = engine::GameObject::Create("button")->AddComponent<AudioManagerUI>();
    trigger->targetPriorityOffset = 10;
  }
};

TEST_F(AudioManagerUITest, EachPressPlaysAtTheAuthoredPriorityUnlessSetForThatPress) {
  trigger->Play("steps");
  auto* source = SourceOf(manager, "ui", 0);
  EXPECT_EQ(source->clip(), clips[0]);
  EXPECT_FLOAT_EQ(source->volume, 0.1f) << "the entry's volume";
  EXPECT_EQ(source->priority, 128 + 10);
  manager->StopAllAudio();

  // These three settings hold for one press. The press plays at 128 - 50 = 78, and afterwards the
  // offset is back at 10, overwriting is allowed and the stored volume is 1.
  trigger->SetPriorityOffset(-50);
  trigger->AllowOverwrite(false);
  trigger->SetVolume(0.5f);
  trigger->Play("steps");
  EXPECT_EQ(source->priority, 128 - 50);
  EXPECT_FALSE(manager->FindChannel("ui")->sources[0].overwritable);
  EXPECT_EQ(trigger->targetPriorityOffset, 10);
  EXPECT_TRUE(trigger->allowOverwrite);
  EXPECT_FLOAT_EQ(trigger->storedVolume(), 1);
  manager->StopAllAudio();

  trigger->Play("steps");
  EXPECT_EQ(source->priority, 128 + 10) << "the next press is as authored again";
  trigger->SetPriorityOffset(40);
  trigger->Play("missing");
  EXPECT_EQ(trigger->targetPriorityOffset, 10) << "a key not in the database still resets the offset";
}

TEST_F(AudioManagerUITest, TheClipTypeChoosesThePick) {
  trigger->channel = "music";
  trigger->SetClipType(AudioManagerUI::AudioDatabaseClipType::ClipInSequence);
  std::vector<engine::AudioClipPtr> played;
  // "music" has a single source whose sound may be overwritten, so each press replaces the clip on
  // source 0 and reading that source is enough.
  for (int i = 0; i < 4; ++i) {
    trigger->Play("steps");
    played.push_back(SourceOf(manager, "music", 0)->clip());
  }
  EXPECT_EQ(played, (std::vector<engine::AudioClipPtr>{clips[0], clips[1], clips[2], clips[2]}));
  trigger->SetClipType(AudioManagerUI::AudioDatabaseClipType::ClipInSequenceLoop);
  // The four presses above left the position on clip 2. The first looping press plays clip 2 and
  // wraps, and the second plays clip 0.
  trigger->Play("steps");
  trigger->Play("steps");
  EXPECT_EQ(SourceOf(manager, "music", 0)->clip(), clips[0]);
  trigger->SetClipType(AudioManagerUI::AudioDatabaseClipType::First);
  trigger->Play("steps");
  EXPECT_EQ(SourceOf(manager, "music", 0)->clip(), clips[0]);
  // The trigger's own database wins over the service's.
  auto own = std::make_shared<AudioDatabase>();
  // The service's entry would give clips[0] as its first clip, so hearing clips[2] shows which
  // database was asked.
  own->SetEntry("steps", {clips[2]}, {1});
  trigger->database = own;
  trigger->Play("steps");
  EXPECT_EQ(SourceOf(manager, "music", 0)->clip(), clips[2]);
}

}  // namespace
