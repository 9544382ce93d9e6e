// Talking dolls in the recording scene: a microphone that hears bursts of voice and silences moves
// the mouth of the doll the child holds (then of the one last touched), the shapes are recorded with
// the frames, and the movie shows the same shapes frame for frame when it is played and scrubbed.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/scene_names.h"
#include "engine/audio/microphone.h"
#include "engine/audio/wav.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/scene.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/talking_dolls.h"
#include "moviemaker/voice_picker.h"
#include "recording/doll_mouth.h"
#include "recording/layered_state_name.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_fixture.h"
#include "recording/recording_storage.h"
#include "support/app_world.h"

namespace {
using engine::Files::Join;
using Shape = DollMouth::Shape;

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
// Bursts of voice, in seconds from the start of the take; silence between them.
constexpr std::pair<double, double> kBursts[] = {{0.6, 1.2}, {1.6, 2.0}, {2.5, 3.3}};
constexpr double kSignalSeconds = 4.0;

// A voice-like buzz in the bursts (a low note and its octave) and a faint hiss in the silences.
std::string WriteBurstSignal(const std::string& aFolder) {
  auto clip = engine::AudioClip::Create("bursts", static_cast<int>(kSignalSeconds * kRate), 1, kRate);
  uint32_t noise = 12345;
  for (int i = 0; i < clip->samples(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    noise = noise * 1664525u + 1013904223u;
    float v = 0.001f * (static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) - 0.5f);
    for (auto [on, off] : kBursts)
      if (t >= on && t < off) v += static_cast<float>(0.3 * std::sin(2 * kPi * 180 * t) + 0.1 * std::sin(2 * kPi * 360 * t));
    clip->data()[i] = v;
  }
  const std::string path = Join(aFolder, "bursts.wav");
  engine::Wav::Write(path, *clip);
  return path;
}

// The mouth shape a recorded state number shows.
Shape ShapeOfState(const RecordKeeperEntity& aDoll, int32_t aState) {
  if (aState < 0 || aState >= static_cast<int32_t>(aDoll.possibleAnimStates.size())) return Shape::Closed;
  auto name = LayeredStateName::Parse(aDoll.possibleAnimStates[aState]);
  for (int s = 0; s < 3; ++s)
    if (name.parts.size() > 1 && name.parts[1] == DollMouth::kShapeStates[s]) return static_cast<Shape>(s);
  return Shape::Closed;
}

struct TalkingDollsFixture : ::testing::Test {
  AppWorld world;
  RecordingController* controller = nullptr;

  void SetUp() override {
    engine::SimulatedMicrophone mic;
    mic.signal = engine::SimulatedMicrophone::Signal::WavFile;
    mic.wavPath = WriteBurstSignal(world.dataPath());
    engine::Microphone::UseSimulatedDevices({mic});
    world.LoadScene(SceneNames::kRecording);
    controller = engine::FindObjectOfType<RecordingController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world.FramesUntil([&] { return controller->initializeComplete && recorder()->initialized; }, 300));
    world.Frames(60);
  }
  RecordKeeper* recorder() const { return controller->recorder.get(); }

  engine::GameObject* Piece(const std::string& aName) const {
    for (auto& ref : controller->Placement().InstancedAssetGameObjects())
      if (auto* o = ref.get(); o && o->name == aName) return o;
    return nullptr;
  }
  RecordKeeperEntity* Doll(const std::string& aName) const {
    auto* o = Piece(aName);
    return o ? o->GetComponent<RecordKeeperEntity>() : nullptr;
  }
  static engine::GameObject* Widget(const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) return o;
    return nullptr;
  }
  void Tap(const std::string& aName) {
    ASSERT_TRUE(world.FramesUntil([&] { return Widget(aName) != nullptr; }, 120)) << aName << " is not shown";
    engine::Vector2 at = Widget(aName)->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world.Frames(2);
  }
  // Where a finger lands on a doll: its middle, on the screen.
  engine::Vector2 OnDoll(const std::string& aName) const {
    engine::Vector3 p = Piece(aName)->transform.position();
    engine::Vector3 s = engine::Camera::main()->WorldToScreenPoint({p.x, p.y + 0.9f, p.z});
    return {s.x, s.y};
  }
};

// One recorded frame as the voice step left it.
struct Heard {
  int32_t position;  // microphone samples captured so far in the take
  Shape milo, rosa;
};

TEST_F(TalkingDollsFixture, TheHeldDollTalksInStepWithTheVoiceAndThePlayedMovieShowsTheSameMouth) {
  Tap("Dolls Button");
  Tap("Milo");
  Tap("Rosa");  // placed last: the one that would talk if none were touched
  Tap("Close Panel");
  RecordKeeperEntity* milo = Doll("Milo");
  RecordKeeperEntity* rosa = Doll("Rosa");
  ASSERT_TRUE(milo && rosa);
  ASSERT_TRUE(DollMouth::Has(*milo) && DollMouth::Has(*rosa)) << "every doll has a mouth";
  auto* talking = engine::FindObjectOfType<TalkingDolls>();
  ASSERT_NE(talking, nullptr);
  EXPECT_EQ(talking->Speaker(), rosa);

  std::vector<Heard> heard;
  recorder()->onVoiceLevel.AddListener([&](float) {
    heard.push_back({recorder()->previousMicrophonePosition, DollMouth::Shown(*milo), DollMouth::Shown(*rosa)});
  });
  Tap("Record Button");
  ASSERT_TRUE(world.FramesUntil([&] { return recorder()->IsRecording(); }, 400));
  // A second finger takes Milo in the silence before the first burst and lets go in the second
  // silence: from then on Milo is the doll last touched, and still talks.
  engine::Input::InjectTouch(1, engine::TouchPhase::Began, OnDoll("Milo"));
  world.Frames(20);
  EXPECT_EQ(talking->Speaker(), milo);
  world.FramesUntil([&] { return !heard.empty() && heard.back().position > 2.2 * kRate; }, 400);
  engine::Input::InjectTouch(1, engine::TouchPhase::Ended, OnDoll("Milo"));
  world.FramesUntil([&] { return !heard.empty() && heard.back().position > 3.6 * kRate; }, 400);
  EXPECT_EQ(talking->Speaker(), milo);
  Tap("Stop Button");
  ASSERT_FALSE(recorder()->IsRecording());
  ASSERT_GT(heard.size(), 200u);

  // Each burst edge: the first frame that heard past it, and two frames later the mouth has followed.
  auto firstFrameAfter = [&](double aSeconds) {
    for (size_t f = 0; f < heard.size(); ++f)
      if (heard[f].position > aSeconds * kRate) return static_cast<int>(f);
    return static_cast<int>(heard.size());
  };
  int opened = 0, closed = 0;
  double silenceFrom = 0;
  for (auto [on, off] : kBursts) {
    const int fOn = firstFrameAfter(on), fOff = firstFrameAfter(off), fSilence = firstFrameAfter(silenceFrom);
    for (int f = fSilence + (silenceFrom > 0 ? 2 : 0); f < fOn; ++f) {
      EXPECT_EQ(heard[f].milo, Shape::Closed) << "frame " << f << " in the silence before " << on << " s";
      closed += heard[f].milo == Shape::Closed;
    }
    for (int f = fOn + 2; f < fOff; ++f) {
      EXPECT_EQ(heard[f].milo, Shape::Open) << "frame " << f << " in the burst from " << on << " s";
      opened += heard[f].milo == Shape::Open;
    }
    silenceFrom = off;
  }
  for (int f = firstFrameAfter(silenceFrom) + 2; f < static_cast<int>(heard.size()); ++f)
    EXPECT_EQ(heard[f].milo, Shape::Closed) << "frame " << f << " after the last burst";
  EXPECT_GT(opened, 80);
  EXPECT_GT(closed, 40);
  for (size_t f = 0; f < heard.size(); ++f) EXPECT_EQ(heard[f].rosa, Shape::Closed) << "Rosa was not touched; frame " << f;

  // The shapes are the animation states the take recorded, frame for frame.
  ASSERT_FALSE(controller->Movie().PreviewSegmentName().empty());
  recorder()->WaitForFileWork();
  auto index = RecordingStorage::ReadSegmentIndex(Join(recorder()->saveLocation(), controller->Movie().PreviewSegmentName()));
  ASSERT_TRUE(index);
  const int32_t miloIndex = recorder()->FindEntityByResourceName("Milo");
  ASSERT_GE(miloIndex, 0);
  std::vector<Shape> recorded;
  for (const auto& file : index->dataFiles) {
    TransformFileData data{file.name, file.frameCount, file.entityDataCounts};
    auto pool = recording_test::PlainDecode(Join(recorder()->saveLocation(), file.name), RecordLayout::dataPoolBytes);
    for (const FrameRecord& r : recording_test::RecordsOf(pool, data, static_cast<size_t>(miloIndex)))
      for (int k = 0; k < r.frames; ++k) recorded.push_back(ShapeOfState(*milo, r.animState));
  }
  // A take's first frame is the stage as it stood when recording began, so what recording step f
  // showed is the take's frame f + 1 (the last step's is the state the take ends in).
  ASSERT_EQ(recorded.size(), heard.size());
  EXPECT_EQ(recorded[0], Shape::Closed);
  for (size_t f = 0; f + 1 < heard.size(); ++f) EXPECT_EQ(recorded[f + 1], heard[f].milo) << "recorded frame " << f + 1;

  // The movie assembled from the take, played from the start and scrubbed: the same mouth, frame for
  // frame (no gaps around the take, so film frame f is take frame f).
  auto* player = engine::GameObject::Create("Player")->AddComponent<RecordKeeper>();
  player->StartTask(player->LoadAmalgam(controller->Movie().RecordingName(), {controller->Movie().PreviewSegmentName()}, {0, 0},
                                        std::vector<std::string>{"characters_meadow"}));
  ASSERT_TRUE(world.FramesUntil([&] { return player->AmalgamLoaded; }, 300));
  const int32_t played = player->FindEntityByResourceName("Milo");
  ASSERT_GE(played, 0);
  RecordKeeperEntity* filmMilo = player->allEntities[played].get();
  ASSERT_NE(filmMilo, milo);
  ASSERT_EQ(player->totalFrames, static_cast<int32_t>(heard.size()));
  const float fps = static_cast<float>(player->frameRate);
  player->SetFrame(0, fps);
  ASSERT_TRUE(player->Play());
  world.Frames(1);  // a seek to 0 holds the first frame for one more step
  for (size_t f = 0; f < recorded.size(); ++f) {
    world.Frames(1);
    EXPECT_EQ(DollMouth::Shown(*filmMilo), recorded[f]) << "played frame " << f;
  }
  world.FramesUntil([&] { return !player->IsPlaying(); }, 10);
  for (size_t f = 0; f < recorded.size(); f += 3) {
    player->SetFrame(static_cast<int32_t>(f) + 1, fps);  // shows film frame f
    EXPECT_EQ(DollMouth::Shown(*filmMilo), recorded[f]) << "scrubbed to frame " << f;
  }
}

TEST_F(TalkingDollsFixture, TheVoicePickedBeforeATakeIsStoredWithIt) {
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  Tap("Voice Button");
  auto* picker = engine::FindObjectOfType<VoicePicker>();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->IsOpen());
  for (Voice voice : VoiceEffect::kAllVoices) EXPECT_NE(Widget(std::string("Voice ") + VoiceEffect::Name(voice)), nullptr);
  Tap("Voice robot");
  EXPECT_FALSE(picker->IsOpen());
  EXPECT_EQ(recorder()->voice, Voice::Robot);
  // Opened again and closed beside the card: nothing changes.
  Tap("Voice Button");
  ASSERT_TRUE(picker->IsOpen());
  engine::Input::InjectTouch(0, engine::TouchPhase::Began, {20, 20});
  world.Frames(1);
  engine::Input::InjectTouch(0, engine::TouchPhase::Ended, {20, 20});
  world.Frames(2);
  EXPECT_FALSE(picker->IsOpen());
  EXPECT_EQ(recorder()->voice, Voice::Robot);

  Tap("Record Button");
  ASSERT_TRUE(world.FramesUntil([&] { return recorder()->IsRecording(); }, 400));
  world.Frames(90);
  Tap("Stop Button");
  recorder()->WaitForFileWork();
  auto index = RecordingStorage::ReadSegmentIndex(Join(recorder()->saveLocation(), controller->Movie().PreviewSegmentName()));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->voice, Voice::Robot);
  // The preview plays the take with its voice: one clip of the whole take, pitched down.
  ASSERT_TRUE(recorder()->IsPlaying());
  auto clip = recorder()->GetAudioSource()->clip();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name(), "TakeVoice");
}

}  // namespace
