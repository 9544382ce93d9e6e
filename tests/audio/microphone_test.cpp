/*
 * Runs simulated microphones on the 60 fps frame clock and compares positions and clip contents
 * with values worked out from the sample rate. A test installs its devices, starts a capture into
 * a clip, then runs frames, which write the samples. GetPosition is the index of the next write,
 * and with looping on the clip acts as a ring. Devices and the permission setting are shared
 * static state; the last test covers the permission answers.
 */
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/microphone.h"
#include "engine/audio/permissions.h"
#include "engine/audio/wav.h"
#include "engine/log.h"
#include "engine/test_world.h"

using engine::Microphone;
using engine::Permissions;
using engine::SimulatedMicrophone;

namespace {

// Rates left at 0 set no limit: such a device reports 0 and 0 as its caps and opens at both 44100
// and 48000.
SimulatedMicrophone Tone(const std::string& aName, double aHz, int aMinRate = 0, int aMaxRate = 0) {
  SimulatedMicrophone device;
  device.name = aName;
  device.toneFrequency = aHz;
  device.amplitude = 0.7f;
  device.minFrequency = aMinRate;
  device.maxFrequency = aMaxRate;
  return device;
}

}  // namespace

class MicrophoneRate : public ::testing::TestWithParam<int> {};

TEST_P(MicrophoneRate, TwentyFiveSecondsIntoATenSecondLoopWrapTwiceAndHoldTheTone) {
  const int rate = GetParam();
  AppWorld world;  // 60 fps
  auto device = Tone("Mic", 523.25);
  Microphone::UseSimulatedDevices({device});
  // An empty name stands for the default device, here the only one, so the same capture answers to
  // "" and to "Mic".
  auto clip = Microphone::Start("", true, 10, rate);
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->samples(), 10 * rate);
  EXPECT_TRUE(Microphone::IsRecording("Mic"));

  int wraps = 0;
  int previous = 0;
  for (int frame = 0; frame < 25 * 60; ++frame) {
    world.Frames(1);
    int position = Microphone::GetPosition("");
    // Multiplying before dividing keeps rounding from building up over the frames. At 48000 a
    // frame adds 800 samples; after 1500 frames that is 1200000, and modulo 480000 the position is
    // 240000.
    ASSERT_EQ(position, static_cast<int>((int64_t{frame + 1} * rate / 60) % (10 * rate))) << "frame " << frame;
    // A frame writes far less than the clip holds, so a falling position marks exactly one wrap:
    // at 10 s and at 20 s.
    if (position < previous) wraps++;
    previous = position;
  }
  EXPECT_EQ(wraps, 2);
  const int position = Microphone::GetPosition("Mic");
  ASSERT_EQ(position, 5 * rate);

  // Before the write position: the third pass (20 s on); from it on: what is left of the second.
  std::vector<float> samples(clip->samples());
  ASSERT_TRUE(clip->GetData(samples, 0));
  for (int i = 0; i < clip->samples(); ++i) {
    // At 44100 the position is 220500. Index 0 holds sample 882000, taken at 20 s, while index
    // 220500 still holds sample 661500, taken at 15 s.
    int64_t written = i < position ? int64_t{20} * rate + i : int64_t{10} * rate + i;
    ASSERT_EQ(samples[i], device.ToneSample(written, rate)) << "sample " << i;
  }
  // The newest sample is the tone at 25 s minus one sample.
  EXPECT_EQ(samples[position - 1], device.ToneSample(int64_t{25} * rate - 1, rate));

  Microphone::End("Mic");
  EXPECT_FALSE(Microphone::IsRecording("Mic"));
  // End resets the position to 0 but leaves the audio in the clip, so a caller who needs the
  // length recorded must read the position first.
  EXPECT_EQ(Microphone::GetPosition("Mic"), 0);
  std::vector<float> after(clip->samples());
  ASSERT_TRUE(clip->GetData(after, 0));
  EXPECT_EQ(after, samples);
}

// Both rates divide evenly by 60, giving 735 and 800 samples a frame.
INSTANTIATE_TEST_SUITE_P(Rates, MicrophoneRate, ::testing::Values(44100, 48000));

TEST(Microphone, DevicesCapsAndBadRequests) {
  AppWorld world;
  // Headless there is one simulated device at 44.1 kHz by default.
  ASSERT_EQ(Microphone::devices().size(), 1u);
  // Starting at -1 shows that the call really writes both values.
  int minRate = -1, maxRate = -1;
  Microphone::GetDeviceCaps(Microphone::devices()[0], minRate, maxRate);
  EXPECT_EQ(minRate, 44100);
  EXPECT_EQ(maxRate, 44100);

  Microphone::UseSimulatedDevices({Tone("Any rate", 440), Tone("Fixed", 440, 8000, 16000)});
  EXPECT_EQ(Microphone::devices(), (std::vector<std::string>{"Any rate", "Fixed"}));
  Microphone::GetDeviceCaps("Any rate", minRate, maxRate);
  EXPECT_EQ(minRate, 0);
  EXPECT_EQ(maxRate, 0);
  Microphone::GetDeviceCaps("Fixed", minRate, maxRate);
  EXPECT_EQ(minRate, 8000);
  EXPECT_EQ(maxRate, 16000);

  engine::ScopedLogCapture capture;
  Microphone::GetDeviceCaps("Missing", minRate, maxRate);
  EXPECT_EQ(maxRate, 0);
  EXPECT_FALSE(Microphone::Start("Missing", true, 10, 44100));
  EXPECT_FALSE(Microphone::Start("Fixed", true, 0, 44100));
  EXPECT_FALSE(Microphone::Start("Fixed", true, 10, 0));
  // Three errors match the three refused Start calls; asking for the caps of an unknown device
  // just gives 0.
  EXPECT_EQ(capture.Count(engine::LogType::Error), 3);
  EXPECT_FALSE(Microphone::IsRecording("Missing"));
  EXPECT_EQ(Microphone::GetPosition("Missing"), 0);

  // No microphone at all.
  Microphone::UseSimulatedDevices({});
  EXPECT_TRUE(Microphone::devices().empty());
  EXPECT_FALSE(Microphone::Start("", true, 10, 44100));
}

TEST(Microphone, WithoutLoopCaptureEndsWhenTheClipIsFull) {
  AppWorld world;
  auto device = Tone("Mic", 440);
  Microphone::UseSimulatedDevices({device});
  auto clip = Microphone::Start("Mic", false, 1, 44100);
  world.Frames(59);
  EXPECT_TRUE(Microphone::IsRecording("Mic"));
  // That is 43365 of 44100 samples, so the sixtieth frame fills the clip.
  EXPECT_EQ(Microphone::GetPosition("Mic"), 59 * 735);
  world.Frames(5);
  EXPECT_FALSE(Microphone::IsRecording("Mic"));
  // The last slot still holds sample 44099 after four further frames, so capture stopped at the
  // end and did not wrap.
  EXPECT_EQ(clip->data()[44099], device.ToneSample(44099, 44100));
}

TEST(Microphone, AWavSignalIsCapturedAtItsOwnPace) {
  AppWorld world;
  // A one-second stereo ramp; the microphone hears it mixed down to mono.
  auto source = engine::AudioClip::Create("ramp", 22050, 2, 22050);
  for (int i = 0; i < 22050; ++i) {
    source->data()[2 * i] = (i % 1000) / 2000.0f;
    // Both channels carry the same value, so mixing down to mono leaves the ramp unchanged.
    source->data()[2 * i + 1] = (i % 1000) / 2000.0f;
  }
  std::string path = world.dataPath() + "/ramp.wav";
  ASSERT_TRUE(engine::Wav::Write(path, *source));
  SimulatedMicrophone device;
  device.name = "File";
  device.signal = SimulatedMicrophone::Signal::WavFile;
  device.wavPath = path;
  Microphone::UseSimulatedDevices({device});
  auto clip = Microphone::Start("File", true, 2, 22050);
  world.Frames(90);  // 1.5 s: the file has looped once
  ASSERT_EQ(Microphone::GetPosition("File"), 33075);
  // The indices sit on the edges: the ramp's reset at 1000, the file's restart at 22050, and the
  // newest sample at 33074.
  for (int i : {0, 1, 999, 1000, 21999, 22050, 22051, 33074}) {
    // Writing scales by 32767 and drops the fraction, reading divides by 32768. For index 999,
    // 0.4995 becomes 16367 and reads back as about 0.49948.
    float expected = static_cast<int16_t>(((i % 22050) % 1000) / 2000.0f * 32767.0f) / 32768.0f;
    EXPECT_NEAR(clip->data()[i], expected, 1e-6) << i;
  }
}

TEST(Permissions, MicrophonePermissionFollowsTheSetting) {
  AppWorld world;
  // Headless the simulated device opens, so the automatic answer is yes; others are always granted.
  EXPECT_TRUE(Permissions::HasUserAuthorizedPermission(Permissions::kMicrophone));
  EXPECT_TRUE(Permissions::HasUserAuthorizedPermission("android.permission.CAMERA"));

  Permissions::SetMicrophoneMode(Permissions::Mode::Denied);
  Permissions::RequestUserPermission(Permissions::kMicrophone);
  EXPECT_FALSE(Permissions::HasUserAuthorizedPermission(Permissions::kMicrophone));

  Permissions::SetMicrophoneMode(Permissions::Mode::GrantedAfterRequests, 2);
  EXPECT_FALSE(Permissions::HasUserAuthorizedPermission(Permissions::kMicrophone));
  Permissions::RequestUserPermission(Permissions::kMicrophone);
  EXPECT_FALSE(Permissions::HasUserAuthorizedPermission(Permissions::kMicrophone));
  Permissions::RequestUserPermission(Permissions::kMicrophone);
  EXPECT_TRUE(Permissions::HasUserAuthorizedPermission(Permissions::kMicrophone));
  // The request made under Denied is not included, so setting a mode starts the count again.
  EXPECT_EQ(Permissions::MicrophoneRequestCount(), 2);

  // The setting lasts until the engine shuts down.
  world.Restart();
  // With no requests counted, the previous mode would still refuse; a yes here shows that the
  // automatic answer is back.
  EXPECT_TRUE(Permissions::HasUserAuthorizedPermission(Permissions::kMicrophone));
  EXPECT_EQ(Permissions::MicrophoneRequestCount(), 0);
}
