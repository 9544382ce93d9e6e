/*
 * Checks the two routes by which a clip gets into an AssetTable and out again. In the first test
 * the table is filled by hand and object templates look the clip up by name when they build a
 * source. In the second, LoadAudioClips fills the table from a folder tree written under the
 * world's data path, and the clips are then found by the keys it gave them.
 */
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "engine/audio/audio_assets.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/wav.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/test_world.h"

using engine::AudioClip;
using engine::AudioSource;

TEST(AudioAssets, TemplatesGiveSourcesTheirFieldsAndClip) {
  AppWorld world;
  auto assets = std::make_shared<engine::AssetTable>();
  auto giggle = AudioClip::Create("rosa_giggle", 44100, 1, 44100);
  assets->Add<AudioClip>("rosa_giggle", giggle);
  auto rosa = engine::ObjectTemplate::FromJson(R"({"name": "Rosa", "components": [
      {"type": "AudioSource", "clip": "rosa_giggle", "playOnAwake": true, "loop": true, "volume": 0.5,
       "pitch": 1.5, "priority": 20, "mute": true}]})", "Rosa", assets);
  // Only the clip is given here, so the checks on prop show the defaults: the source neither loops
  // nor starts by itself.
  auto quiet = engine::ObjectTemplate::FromJson(R"({"name": "Prop", "components": [
      {"type": "AudioSource", "clip": "rosa_giggle"}]})", "Prop", assets);
  ASSERT_TRUE(rosa && quiet);

  auto* source = engine::Instantiate(rosa)->GetComponent<AudioSource>();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->clip(), giggle);
  EXPECT_TRUE(source->loop);
  EXPECT_TRUE(source->mute);
  EXPECT_FLOAT_EQ(source->volume, 0.5f);
  EXPECT_FLOAT_EQ(source->pitch, 1.5f);
  EXPECT_EQ(source->priority, 20);
  EXPECT_TRUE(source->IsPlaying());

  auto* prop = engine::Instantiate(quiet)->GetComponent<AudioSource>();
  ASSERT_TRUE(prop);
  EXPECT_EQ(prop->clip(), giggle);
  EXPECT_FALSE(prop->loop);
  EXPECT_FALSE(prop->IsPlaying());
}

TEST(AudioAssets, ClipFilesInAFolderBecomeNamedAssets) {
  AppWorld world;
  std::string folder = world.dataPath() + "/Resources";
  ASSERT_TRUE(engine::Files::CreateDirectories(folder + "/Sfx"));
  // The clip's own name must not survive the trip through the file. After loading, the name is
  // "click", from the file, and the key is "Sfx/click", the path below the folder without its
  // extension.
  auto click = AudioClip::Create("whatever", 100, 1, 22050);
  ASSERT_TRUE(engine::Wav::Write(folder + "/Sfx/click.wav", *click));
  auto ogg = engine::Files::ReadBytes(POMZEE_SOURCE_DIR "/tests/audio/data/tone441_stereo.ogg");
  ASSERT_TRUE(ogg);
  ASSERT_TRUE(engine::Files::WriteBytes(folder + "/music.ogg", ogg->data(), ogg->size()));
  ASSERT_TRUE(engine::Files::WriteAtomic(folder + "/broken.wav", std::string("RIFF0000WAVEnothing here")));
  ASSERT_TRUE(engine::Files::WriteAtomic(folder + "/notes.txt", std::string("not audio")));

  engine::AssetTable table;
  engine::ScopedLogCapture capture;
  // Four files are present and two count: broken.wav is reported as an error without ending the
  // load, and notes.txt adds nothing.
  EXPECT_EQ(engine::LoadAudioClips(table, folder), 2);
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "broken"));
  auto loaded = table.Find<AudioClip>("Sfx/click");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->name(), "click");
  EXPECT_EQ(loaded->frequency(), 22050);
  auto music = table.Find<AudioClip>("music");
  ASSERT_TRUE(music);
  EXPECT_EQ(music->channels(), 2);
  // The order matters in this comparison: "Sfx/click" comes before "music", as a capital S sorts
  // ahead of a small m by character code.
  EXPECT_EQ(table.Names<AudioClip>(), (std::vector<std::string>{"Sfx/click", "music"}));
}
