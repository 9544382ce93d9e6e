// The movie maker listened to: the mixer's output of a headless run is kept around each touch and
// searched for the sound that touch should make, the picked music is looked for while the camera
// rolls, and the loudness of the menus, the music, the voice and the finished movie are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "collection/unlockable_content_container.h"
#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/audio/permissions.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/app_world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/recording_ui.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "online/analytics_manager.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "services/analytics/firebase_analytics.h"

namespace {

// One channel of interleaved stereo.
std::vector<float> LeftOf(const std::vector<float>& aStereo) {
  std::vector<float> out(aStereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = aStereo[2 * i];
  return out;
}

std::vector<float> MonoOf(const engine::AudioClip& aClip) {
  std::vector<float> out(static_cast<size_t>(aClip.samples()));
  const float* data = aClip.data();
  int channels = aClip.channels();
  for (size_t i = 0; i < out.size(); ++i) out[i] = data[i * channels];
  return out;
}

double RmsDb(const std::vector<float>& aSignal, size_t aFrom = 0, size_t aTo = SIZE_MAX);

// Loudness as a listener judges it, in dB: the mean power of 400 ms blocks, leaving out near-silent
// blocks (below -50 dBFS) and then those more than 10 dB under the mean of the rest, so that the
// pauses of a movie (its intro, the gaps between scenes) do not count.
double Loudness(const std::vector<float>& aSignal) {
  const size_t block = 44100 * 4 / 10;
  std::vector<double> levels;
  for (size_t at = 0; at + block <= aSignal.size(); at += block / 4) levels.push_back(RmsDb(aSignal, at, at + block));
  auto meanOf = [&](double aGate) {
    double sum = 0;
    int n = 0;
    for (double l : levels)
      if (l > aGate) sum += std::pow(10.0, l / 10), ++n;
    return n ? 10 * std::log10(sum / n) : -200.0;
  };
  return meanOf(meanOf(-50) - 10);
}

double RmsDb(const std::vector<float>& aSignal, size_t aFrom, size_t aTo) {
  aTo = std::min(aTo, aSignal.size());
  double sum = 0;
  for (size_t i = aFrom; i < aTo; ++i) sum += double(aSignal[i]) * aSignal[i];
  if (aTo <= aFrom || sum <= 0) return -200;
  return 10 * std::log10(sum / double(aTo - aFrom));
}

// How well the clip's opening (up to aWindow samples) is found somewhere in what was heard: the best
// normalised correlation over every start within the recording.
double Match(const std::vector<float>& aHeard, const std::vector<float>& aClip, size_t aWindow = 3000) {
  size_t window = std::min(aWindow, aClip.size());
  double clipEnergy = 0;
  for (size_t i = 0; i < window; ++i) clipEnergy += double(aClip[i]) * aClip[i];
  if (clipEnergy <= 0 || aHeard.size() < window) return 0;
  double best = 0;
  for (size_t lag = 0; lag + window <= aHeard.size(); ++lag) {
    double dot = 0, heardEnergy = 0;
    for (size_t i = 0; i < window; ++i) {
      dot += double(aHeard[lag + i]) * aClip[i];
      heardEnergy += double(aHeard[lag + i]) * aHeard[lag + i];
    }
    if (heardEnergy > 0) best = std::max(best, dot / std::sqrt(clipEnergy * heardEnergy));
  }
  return best;
}

struct SoundFixture : ::testing::Test {
  AppWorld world;
  RecordingController* controller = nullptr;
  std::map<std::string, std::vector<float>> sounds;

  void SetUp() override {
  }
  void TearDown() override {
  }
  void UseVoice(float aAmplitude) {
    engine::SimulatedMicrophone voice;
    voice.toneFrequency = 220;
    voice.amplitude = aAmplitude;
    engine::Microphone::UseSimulatedDevices({voice});
  }
  void LoadSounds() {
    using namespace AppSounds;
    for (const char* key : {kButton, kOpen, kPlace, kLid, kTrash, kCountdownBeep, kCountdownGo, kRecordStop}) {
      float volume = 0;
      auto* audio = AudioManager::Instance();
      ASSERT_NE(audio, nullptr);
      auto clip = audio->cachedDatabase->GetFirstClip(key, volume);
      ASSERT_TRUE(clip) << key;
      sounds[key] = MonoOf(*clip);
    }
  }

  static engine::GameObject* Widget(const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) {
        bool onShownCanvas = true;
        for (auto* t = &o->transform; t; t = t->parent())
          if (auto* canvas = t->gameObject().GetComponent<engine::ui::Canvas>(); canvas && !canvas->enabled()) onShownCanvas = false;
        if (onShownCanvas) return o;
      }
    return nullptr;
  }
  engine::Vector2 Centre(const std::string& aName) {
    EXPECT_TRUE(world.FramesUntil([&] { return Widget(aName) != nullptr; }, 120)) << aName;
    auto* w = Widget(aName);
    return w ? w->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center() : engine::Vector2{};
  }
  void Tap(const std::string& aName) {
    engine::Vector2 at = Centre(aName);
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world.Frames(2);
  }
  // What the mixer put out while aAction ran and for aFrames frames after.
  std::vector<float> Listen(const std::function<void()>& aAction, int aFrames) {
    engine::AudioMixer::StartRecordingOutput();
    if (aAction) aAction();
    world.Frames(aFrames);
    return LeftOf(engine::AudioMixer::TakeRecordedOutput());
  }
  // The sound of the set heard best in aHeard, and how well.
  std::pair<std::string, double> Loudest(const std::vector<float>& aHeard) {
    std::pair<std::string, double> best{"", 0};
    for (auto& [key, clip] : sounds) {
      double m = Match(aHeard, clip);
      if (m > best.second) best = {key, m};
    }
    return best;
  }
  // The sound is found in what was heard; where other sound plays at once (the preview's voice after
  // stopping) it is found less clearly, but still better than every other sound of the set.
  void ExpectHeard(const std::vector<float>& aHeard, const std::string& aKey, const char* aWhat, double aThreshold = 0.9) {
    double m = Match(aHeard, sounds[aKey]);
    auto best = Loudest(aHeard);
    EXPECT_GT(m, aThreshold) << aWhat << ": the " << aKey << " sound is not heard (best match " << best.first << ")";
    EXPECT_EQ(best.first, aKey) << aWhat;
  }
  RecordKeeper* recorder() const { return controller->recorder.get(); }
  engine::Vector2 PieceScreen(const std::string& aName) {
    for (auto& ref : controller->Placement().InstancedAssetGameObjects())
      if (auto* o = ref.get(); o && o->name == aName) {
        engine::Vector3 p = o->transform.position();
        engine::Vector3 s = engine::Camera::main()->WorldToScreenPoint({p.x, p.y + 0.9f, p.z});
        return {s.x, s.y};
      }
    ADD_FAILURE() << aName << " is not on the stage";
    return {};
  }
};

TEST_F(SoundFixture, EveryTouchIsHeardThePickedMusicPlaysWhileRecordingAndLevelsMatch) {
  UseVoice(0.05f);
  engine::Permissions::SetMicrophoneMode(engine::Permissions::Mode::Automatic);
  world.LoadScene(SceneNames::kTitleScreen);
  world.Frames(90);
  // The back key first closes what the hub opened on entry (the daily gift), then asks to quit: no.
  for (int i = 0; i < 6 && !ScreenKit::ConfirmDialog::Current(); ++i) {
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    world.Frames(40);
  }
  ASSERT_NE(ScreenKit::ConfirmDialog::Current(), nullptr);
  Tap("Confirm No");
  world.Frames(30);
  LoadSounds();
  auto menus = Listen({}, 300);
  double menusDb = Loudness(menus);
  EXPECT_GT(menusDb, -40) << "the menu tune plays on the title";

  // The movie maker's building opens its menu; its own sound dies away before the next tap is heard.
  Tap("MakeAMovie");
  world.Frames(90);
  auto goIn = Listen([&] { Tap("Record"); }, 10);
  ExpectHeard(goIn, AppSounds::kButton, "a button of the title");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kRecording; }, 600));
  controller = engine::FindObjectOfType<RecordingController>();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(world.FramesUntil([&] { return controller->initializeComplete; }, 600));
  world.Frames(60);
  auto* audio = AudioManager::Instance();
  EXPECT_FALSE(audio->IsChannelPlaying(AudioManager::kMusicChannel)) << "the menu tune gives way to the stage's music";

  ExpectHeard(Listen([&] { Tap("Dolls Button"); }, 10), AppSounds::kOpen, "opening the dolls");
  ExpectHeard(Listen([&] { Tap("Rosa"); }, 10), AppSounds::kPlace, "placing Rosa");
  ExpectHeard(Listen([&] { Tap("Close Panel"); }, 10), AppSounds::kButton, "closing the row");

  // Rosa dragged over the bin lifts its lid; dropped there, she goes in with the bin's sound.
  engine::Vector2 from = PieceScreen("Rosa");
  engine::Vector2 bin = Centre("Trash Can");
  engine::Input::InjectTouch(0, engine::TouchPhase::Began, from);
  world.Frames(1);
  auto lid = Listen(
      [&] {
        for (int i = 1; i <= 30; ++i) {
          engine::Input::InjectTouch(0, engine::TouchPhase::Moved, from + (bin - from) * (i / 30.0f));
          world.Frames(1);
        }
      },
      10);
  ExpectHeard(lid, AppSounds::kLid, "a piece over the bin");
  auto drop = Listen([&] { engine::Input::InjectTouch(0, engine::TouchPhase::Ended, bin); }, 12);
  ExpectHeard(drop, AppSounds::kTrash, "a piece dropped in the bin");
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 0);

  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  // A first take without music: the countdown beeps each digit and starts on "go".
  auto countdown = Listen([&] { Tap("Record Button"); }, 200);
  ASSERT_TRUE(recorder()->IsRecording());
  const size_t second = 44100;
  ExpectHeard(std::vector<float>(countdown.begin(), countdown.begin() + second / 2), AppSounds::kCountdownBeep, "3");
  ExpectHeard(std::vector<float>(countdown.begin() + second, countdown.begin() + second * 3 / 2), AppSounds::kCountdownBeep, "2");
  ExpectHeard(std::vector<float>(countdown.begin() + 2 * second, countdown.begin() + second * 5 / 2), AppSounds::kCountdownBeep, "1");
  ExpectHeard(std::vector<float>(countdown.begin() + 3 * second - 2000, countdown.end()), AppSounds::kCountdownGo, "go");
  world.Frames(240);
  auto stop = Listen([&] { Tap("Stop Button"); }, 10);
  ExpectHeard(stop, AppSounds::kRecordStop, "stopping (over the preview's voice)", 0.6);
  // The preview of that take: the voice alone.
  auto voice = Listen({}, 180);
  double voiceDb = Loudness(voice);
  float voicePeak = 0;
  for (float v : voice) voicePeak = std::max(voicePeak, std::fabs(v));
  EXPECT_LT(voicePeak, 0.95f) << "the voice never clips";

  // A second scene with music, which plays while the camera rolls.
  Tap("Right Button");
  Tap("Music Button");
  Tap("MeadowMarch");
  Tap("Close Panel");
  auto bundles = AssetBundleManager::Instance();
  auto tune = bundles->LoadAsset<engine::AudioClip>("music_meadow", "MeadowMarch", engine::AssetTypes::kAudioClip);
  ASSERT_TRUE(tune);
  Tap("Record Button");
  ASSERT_TRUE(world.FramesUntil([&] { return recorder()->IsRecording(); }, 400));
  EXPECT_TRUE(audio->IsChannelPlaying(AudioManager::kRecordingMusicChannel));
  auto rolling = Listen({}, 240);
  std::vector<float> tuneMono = MonoOf(*tune);
  // The tune restarted with the camera: its first seconds are in what was heard.
  std::vector<float> tuneOpening(tuneMono.begin() + second, tuneMono.begin() + 2 * second);
  EXPECT_GT(Match(rolling, tuneOpening, 4096), 0.9) << "the picked music plays during recording";
  double musicDb = Loudness(std::vector<float>(rolling.begin() + second, rolling.end()));
  Tap("Stop Button");

  Tap("Save Button");
  Tap("Confirm Save Button");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 600));
  // The whole movie: intro, both scenes, outro.
  auto movie = Listen({}, 900);
  double playbackDb = Loudness(movie);

  std::printf("menus %.1f dB, music %.1f dB, voice %.1f dB, playback %.1f dB\n", menusDb, musicDb, voiceDb, playbackDb);
  double levels[] = {menusDb, musicDb, voiceDb, playbackDb};
  double low = *std::min_element(std::begin(levels), std::end(levels));
  double high = *std::max_element(std::begin(levels), std::end(levels));
  EXPECT_LE(high - low, 3.0) << "menus, music, voice and playback lie within 3 dB";
}

}  // namespace
