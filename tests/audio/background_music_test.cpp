/*
 * Follows sounds from their triggers (background music, animation events and components built from
 * templates) to the audio manager's channels, and checks which source plays which clip and how.
 * Most tests make a manager with three channels; where keys are used, they also give it a database
 * of clips and volumes before a trigger wakes, since music starts on waking. One test loads the
 * app's own scenes instead and listens to what the mixer puts out.
 */
#include "support/app_world.h"
#include "audio/background_music.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/app_audio.h"
#include "audio/audio_manager_animation_event.h"
#include "audio/audio_manager_fixture.h"
#include "audio/audio_manager_ui.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio_mixer.h"
#include "engine/templates/object_template.h"
#include "engine/scene.h"

namespace {

using audio_test::MakeManager;
using audio_test::SourceOf;
using audio_test::ThreeChannels;
using audio_test::Tone;

// Nothing here calls Play: the music starts when the component wakes, so the key is assigned while
// the construction scope is still open. The scope closes on return.
BackgroundMusic* AddMusic(const std::string& aKey) {
  engine::ConstructionScope scope;
  auto* music = engine::GameObject::Create("music")->AddComponent<BackgroundMusic>();
  music->musicKey = aKey;
  return music;
}

TEST(BackgroundMusic, TheSameKeyPlaysOnAcrossScenesAndAnEmptyKeySilences) {
  AppWorld world;
  auto* manager = MakeManager(ThreeChannels());
  // The manager has to outlive the scene changes below, because the source pointer taken in scene
  // A is read again after B has loaded.
  engine::DontDestroyOnLoad(&manager->gameObject());
  auto theme = Tone("theme", 2.0f);
  manager->cachedDatabase = std::make_shared<AudioDatabase>();
  manager->cachedDatabase->SetEntry("Theme", {theme}, {0.6f});
  engine::SceneManager::RegisterScene("A", [] { AddMusic("Theme"); });
  // B creates a new component with the same key, so the track carries on because the key matches,
  // not because the component survived.
  engine::SceneManager::RegisterScene("B", [] { AddMusic("Theme"); });
  engine::SceneManager::RegisterScene("Quiet", [] { AddMusic(""); });

  world.LoadScene("A");
  auto* source = SourceOf(manager, "music", 0);
  ASSERT_TRUE(source->IsPlaying());
  EXPECT_TRUE(source->loop);
  EXPECT_FLOAT_EQ(source->volume, 0.6f);
  // Half a second of playing gives the position a value that a restart in B would fall below.
  world.Frames(30);
  float before = source->time();
  world.LoadScene("B");
  EXPECT_GE(source->time(), before) << "the track went on without restarting";
  world.LoadScene("Quiet");
  EXPECT_FALSE(manager->IsChannelPlaying("music"));
}

TEST(AudioManagerAnimationEvent, AnAnimationEventPlaysTheClipItNames) {
  AppWorld world;
  auto* manager = MakeManager(ThreeChannels());
  auto chime = Tone("chime", 0.5f);
  // The clip is registered under the very name that the first event carries; the second event's
  // name has no entry.
  engine::Resources::table()->Add<engine::AudioClip>("Test/chime", chime);

  auto clip = std::make_shared<engine::AnimationClip>();
  clip->name = "Pop";
  clip->length = 1;
  // The arguments are the channel, the volume, the int that keeps a sound from being overwritten
  // when it is not 0, and the clip's name.
  clip->events = {{0.1f, "PlayAudioAnimationEvent", {"ui", 0.4f, 1, "Test/chime"}},
                  {0.2f, "PlayAudioAnimationEvent", {"ui", 0.4f, 0, "not a clip"}}};
  clip->Finish();
  auto controller = std::make_shared<engine::AnimatorController>();
  controller->name = "pop";
  controller->layers.push_back({});
  controller->layers[0].name = "Base";
  controller->layers[0].states.push_back({});
  controller->layers[0].states[0].name = "Pop";
  controller->layers[0].states[0].clip = clip;
  controller->layers[0].defaultState = "Pop";

  engine::Animator* animator = nullptr;
  {
    engine::ConstructionScope scope;
    auto* object = engine::GameObject::Create("popper");
    animator = object->AddComponent<engine::Animator>();
    // The receiver sits on the animator's own object, and the event finds its method by name.
    object->AddComponent<AudioManagerAnimationEvent>();
  }
  animator->SetController(controller);
  // Time 0.15 lies between the events at 0.1 and 0.2, so just the first has fired. The next step
  // goes to 0.25 and passes the second.
  animator->Step(0.15f);
  auto* source = SourceOf(manager, "ui", 0);
  ASSERT_TRUE(source->IsPlaying());
  EXPECT_EQ(source->clip(), chime);
  EXPECT_FLOAT_EQ(source->volume, 0.4f);
  EXPECT_FALSE(manager->FindChannel("ui")->sources[0].overwritable) << "a non-zero int keeps the sound";
  animator->Step(0.1f);
  EXPECT_FALSE(SourceOf(manager, "ui", 1)->IsPlaying()) << "a name that is not a clip plays nothing";
}

// The service every scene carries, with the app's own sound set.
TEST(AppAudio, EveryScenesCarriesOneServiceAndTheHubMusicIsHeard) {
  AppWorld world;
  world.LoadScene(SceneNames::kNothing);
  EXPECT_EQ(AudioManager::Instance(), nullptr) << "the empty scene carries no services";
  world.LoadScene(SceneNames::kTitleScreen);
  AudioManager* manager = AudioManager::Instance();
  ASSERT_NE(manager, nullptr);
  for (const char* channel : {"music", "ui", "recording_music"}) EXPECT_NE(manager->FindChannel(channel), nullptr) << channel;
  world.LoadScene(SceneNames::kGallery);
  // The gallery scene must not replace the service: the pointer is the one from the title screen,
  // and a search finds a single manager.
  EXPECT_EQ(AudioManager::Instance(), manager) << "the first service lives on";
  EXPECT_EQ(engine::FindObjectsOfType<AudioManager>().size(), 1u);

  ASSERT_NE(manager->cachedDatabase, nullptr);
  for (const char* key : {AppSounds::kButton, AppSounds::kTrash, AppSounds::kPurchase, AppSounds::kReward,
                          AppSounds::kCountdownBeep, AppSounds::kCountdownGo, AppSounds::kTitleMusic}) {
    float volume = 0;
    EXPECT_NE(manager->cachedDatabase->GetFirstClip(key, volume), nullptr) << key << " (is the sound set built?)";
  }
  auto* music = AddMusic(AppSounds::kTitleMusic);
  ASSERT_TRUE(manager->IsChannelPlaying("music"));
  engine::AudioMixer::StartRecordingOutput();
  // Two seconds of output, 120 × 735 frames of two channels, or 176400 floats.
  world.Frames(120);
  auto heard = engine::AudioMixer::TakeRecordedOutput();
  double sum = 0;
  float peak = 0;
  for (float v : heard) {
    sum += double(v) * v;
    peak = std::max(peak, std::fabs(v));
  }
  // The lower bound of 1 avoids 0 / 0 for an empty recording; the RMS is then 0 and fails the
  // check below.
  double rms = std::sqrt(sum / std::max<size_t>(heard.size(), 1));
  EXPECT_GT(rms, 0.03) << "the hub music is heard";
  // The mixer clamps its sum to 1, so a clipped sample reads exactly 1.0 and the comparison has to
  // be strict.
  EXPECT_LT(peak, 1.0f) << "and it does not clip";
  music->Play();
  EXPECT_TRUE(manager->IsChannelPlaying("music"));
}

}  // namespace

namespace {

TEST(AudioTemplates, TriggersReadTheirFieldsFromTemplates) {
  AppWorld world;
  auto* manager = MakeManager(ThreeChannels());
  // The database must be filled before Instantiate, because the template's music looks up its key
  // as soon as it wakes.
  manager->cachedDatabase = std::make_shared<AudioDatabase>();
  auto theme = Tone("theme", 1.0f);
  auto click = Tone("click", 0.2f);
  manager->cachedDatabase->SetEntry("Theme", {theme}, {0.5f});
  manager->cachedDatabase->SetEntry("Click", {click}, {0.9f});
  auto tmpl = engine::ObjectTemplate::FromJson(R"({ "name": "Menu", "components": [
      { "type": "AudioManagerUI", "channel": "recording_music", "targetPriorityOffset": 7, "allowOverwrite": false, "clipType": 3 },
      { "type": "BackgroundMusic", "musicKey": "Theme", "channelKey": "ui" } ] })",
                                               "Menu");
  ASSERT_NE(tmpl, nullptr);
  auto* object = engine::Instantiate(tmpl);
  ASSERT_NE(object, nullptr);
  auto* ui = object->GetComponent<AudioManagerUI>();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->channel, "recording_music");
  // The template gives the clip type as the number 3, which reads back as Random.
  EXPECT_EQ(ui->clipType, AudioManagerUI::AudioDatabaseClipType::Random);
  EXPECT_EQ(SourceOf(manager, "ui", 1)->clip(), theme) << "the music started when it woke";
  engine::MethodArgument press;
  press.stringParameter = "Click";
  // Both components on the object have a Play method, so the message counts two receivers. The
  // string parameter is the database key that the UI component plays.
  EXPECT_EQ(engine::ComponentRegistry::SendMessage(*object, "Play", press), 2);
  auto* source = SourceOf(manager, "recording_music", 0);
  EXPECT_EQ(source->clip(), click);
  // The template's offset of 7 is added to a base of 64, giving 71.
  EXPECT_EQ(source->priority, 64 + 7);
  EXPECT_FALSE(manager->FindChannel("recording_music")->sources[0].overwritable);
}

}  // namespace
