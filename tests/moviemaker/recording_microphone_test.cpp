// The recording scene with every kind of microphone a child's device may have: none at all, one that
// will not open, one the grown-up refused, and one allowed only on a later ask. In each a whole movie
// is made through the screens, and the screen says whether it takes the voice.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "collection/unlockable_content_container.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/audio/microphone.h"
#include "engine/audio/permissions.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/app_world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_ui.h"
#include "online/analytics_manager.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"
#include "services/analytics/firebase_analytics.h"

namespace {
using engine::Files::Join;
using Permissions = engine::Permissions;
using VoiceState = RecordingVoiceState;

struct MicrophoneCase {
  const char* name;
  // The devices listed; none: no microphone at all.
  std::vector<engine::SimulatedMicrophone> devices;
  Permissions::Mode mode;
  int requestsNeeded;
  // What the scene shows once loaded.
  bool cardAtStart;
  VoiceState stateAtStart;
  // After one tap on "Use the microphone" (when the card is up).
  VoiceState stateAfterAsking;
};

engine::SimulatedMicrophone Tone(bool aFailsToOpen = false) {
  engine::SimulatedMicrophone tone;
  tone.toneFrequency = 440;
  tone.failsToOpen = aFailsToOpen;
  return tone;
}

struct MicrophoneFixture : ::testing::Test {
  AppWorld world;
  RecordingController* controller = nullptr;

  void SetUp() override {
  }
  void TearDown() override {
  }

  void Open(const MicrophoneCase& aCase) {
    engine::Microphone::UseSimulatedDevices(aCase.devices);
    Permissions::SetMicrophoneMode(aCase.mode, aCase.requestsNeeded);
    world.LoadScene(SceneNames::kRecording);
    controller = engine::FindObjectOfType<RecordingController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world.FramesUntil([&] { return controller->initializeComplete; }, 300));
    world.Frames(60);
  }
  RecordKeeper* recorder() const { return controller->recorder.get(); }
  RecordingUI* ui() const { return controller->ui.get(); }

  static engine::GameObject* Widget(const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) {
        // A widget counts as shown only on an enabled canvas.
        bool onShownCanvas = true;
        for (auto* t = &o->transform; t; t = t->parent())
          if (auto* canvas = t->gameObject().GetComponent<engine::ui::Canvas>(); canvas && !canvas->enabled()) onShownCanvas = false;
        if (onShownCanvas) return o;
      }
    return nullptr;
  }
  bool Shown(const std::string& aName) { return Widget(aName) != nullptr; }
  void Tap(const std::string& aName) {
    ASSERT_TRUE(world.FramesUntil([&] { return Shown(aName); }, 120)) << aName << " is not shown";
    engine::Vector2 at = Widget(aName)->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world.Frames(2);
  }
  bool BadgeShown() { return Shown("No Voice Badge"); }

  // Records one take of aFrames frames; the peak of the voice captured in its first pool.
  float RecordTake(int aFrames) {
    Tap("Record Button");
    EXPECT_TRUE(world.FramesUntil([&] { return recorder()->IsRecording(); }, 400)) << "the record button started a take";
    world.Frames(aFrames);
    float peak = 0;
    for (float v : recorder()->audioDataA.samples) peak = std::max(peak, std::fabs(v));
    return peak;
  }
  // The loudest sample of the voice files the saved movie holds.
  float SavedVoicePeak(const std::string& aFolder) {
    float peak = 0;
    const size_t samples = static_cast<size_t>(recorder() ? recorder()->audioFrequency : 44100) * RecordKeeper::audioClipSeconds;
    for (const std::string& file : engine::Files::List(aFolder)) {
      if (file.rfind("Audio_", 0) != 0) continue;
      std::vector<float> voice(samples);
      std::string error;
      if (!RecordingStorage::ReadPoolFile(Join(aFolder, file), reinterpret_cast<uint8_t*>(voice.data()), samples * sizeof(float), error))
        continue;
      for (float v : voice) peak = std::max(peak, std::fabs(v));
    }
    return peak;
  }
  // Finishes the movie through the save screen; its folder.
  std::string SaveMovie() {
    std::string folder = Join(RecordingStorage::RecordingsPath(), controller->Movie().RecordingName());
    Tap("Save Button");
    Tap("Confirm Save Button");
    EXPECT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));
    return folder;
  }
};

const MicrophoneCase kCases[] = {
    // No microphone: nothing to ask; the badge says the movie has no voice.
    {"NoDevice", {}, Permissions::Mode::Automatic, 0, false, VoiceState::NoMicrophone, VoiceState::NoMicrophone},
    // Listed but will not open: the automatic answer is no, and asking again cannot help.
    {"FailsToOpen", {Tone(true)}, Permissions::Mode::Automatic, 0, true, VoiceState::NotAllowed, VoiceState::Refused},
    // The grown-up said no.
    {"Refused", {Tone()}, Permissions::Mode::Denied, 0, true, VoiceState::NotAllowed, VoiceState::Refused},
    // Allowed on the second ask.
    {"GrantedLater", {Tone()}, Permissions::Mode::GrantedAfterRequests, 2, true, VoiceState::NotAllowed, VoiceState::Refused},
};

class MicrophonePaths : public MicrophoneFixture, public ::testing::WithParamInterface<MicrophoneCase> {};

TEST_P(MicrophonePaths, AMovieIsMadeAndTheScreenSaysWhetherItHasAVoice) {
  const MicrophoneCase& c = GetParam();
  engine::ScopedLogCapture quiet;
  Open(c);
  EXPECT_TRUE(recorder()->initialized) << "the recorder is ready whatever the microphone";
  EXPECT_EQ(ui()->IsPermissionCanvasOpen(), c.cardAtStart);
  EXPECT_EQ(controller->CurrentVoiceState(), c.stateAtStart);
  EXPECT_TRUE(BadgeShown()) << "the setup screen says there is no voice";

  if (c.cardAtStart) {
    EXPECT_TRUE(Shown("Permission Ask Text")) << "the card asks first";
    EXPECT_TRUE(Shown("Not Now Button"));
    Tap("Allow Button");
    EXPECT_EQ(controller->CurrentVoiceState(), c.stateAfterAsking);
    EXPECT_TRUE(ui()->IsPermissionCanvasOpen()) << "a refusal is explained on the card, not hidden";
    EXPECT_TRUE(Shown("Refused Text"));
    EXPECT_FALSE(Shown("Permission Ask Text"));
    Tap("Not Now Button");
    EXPECT_FALSE(ui()->IsPermissionCanvasOpen()) << "\"Not now\" puts the card away";
  }

  // The stage works and a movie is recorded without a voice.
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  ASSERT_EQ(controller->Placement().CurrentCharacterCount(), 1);
  float peak = RecordTake(90);
  EXPECT_FALSE(recorder()->IsCapturingVoice());
  EXPECT_TRUE(BadgeShown()) << "the recording screen says there is no voice too";
  EXPECT_EQ(peak, 0.0f) << "the voice track is silence";
  Tap("Stop Button");
  ASSERT_TRUE(ui()->playback.IsOpen());

  bool grantedLater = c.mode == Permissions::Mode::GrantedAfterRequests;
  if (grantedLater) {
    // A second scene, after the grown-up allowed the microphone from the badge.
    Tap("Right Button");
    ASSERT_TRUE(ui()->setup.IsOpen());
    Tap("No Voice Badge");
    ASSERT_TRUE(ui()->IsPermissionCanvasOpen()) << "the badge brings the card back";
    Tap("Allow Button");
    world.Frames(2);
    EXPECT_FALSE(ui()->IsPermissionCanvasOpen()) << "allowed: the card goes";
    EXPECT_EQ(controller->CurrentVoiceState(), VoiceState::Voice);
    EXPECT_FALSE(BadgeShown());
    float voicePeak = RecordTake(90);
    EXPECT_TRUE(recorder()->IsCapturingVoice());
    EXPECT_GT(voicePeak, 0.1f) << "the second scene has the voice";
    EXPECT_FALSE(BadgeShown());
    Tap("Stop Button");
  }

  std::string folder = SaveMovie();
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 1) << "the movie is saved";
  auto meta = RecordingStorage::ReadMovieMeta(Join(folder, RecordingStorage::metaFileName));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->segments, grantedLater ? 2 : 1);
  if (grantedLater)
    EXPECT_GT(SavedVoicePeak(folder), 0.1f) << "the voice of the second scene is in the movie";
  else
    EXPECT_EQ(SavedVoicePeak(folder), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Devices, MicrophonePaths, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MicrophoneCase>& aInfo) { return std::string(aInfo.param.name); });

TEST_F(MicrophoneFixture, AnAllowedMicrophoneTakesTheVoiceWithoutAsking) {
  Open({"Granted", {Tone()}, Permissions::Mode::Automatic, 0, false, VoiceState::Voice, VoiceState::Voice});
  EXPECT_FALSE(ui()->IsPermissionCanvasOpen());
  EXPECT_FALSE(BadgeShown());
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  EXPECT_GT(RecordTake(90), 0.1f);
  EXPECT_TRUE(recorder()->IsCapturingVoice());
  EXPECT_FALSE(BadgeShown());
}

}  // namespace

namespace {
TEST_F(MicrophoneFixture, AllowedButUnopenableTheTakeIsSilentAndTheBadgeSaysSo) {
  engine::ScopedLogCapture quiet;
  // Allowed, so nothing is asked; the device refuses only when the take starts.
  Open({"AllowedButBroken", {Tone(true)}, Permissions::Mode::GrantedAfterRequests, 0, false, VoiceState::Voice, VoiceState::Voice});
  EXPECT_FALSE(ui()->IsPermissionCanvasOpen());
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  EXPECT_EQ(RecordTake(60), 0.0f);
  EXPECT_EQ(controller->CurrentVoiceState(), VoiceState::CannotOpen);
  EXPECT_TRUE(BadgeShown()) << "the recording screen says this take has no voice";
  Tap("Stop Button");
  Tap("Right Button");
  EXPECT_TRUE(BadgeShown()) << "and so does the setup screen afterwards";
  Tap("No Voice Badge");
  EXPECT_TRUE(Shown("Refused Text")) << "the card explains the microphone cannot be used";
}
}  // namespace
