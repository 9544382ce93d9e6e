/*
 * Checks the WAV encoder byte by byte and against the loader that reads its files back. Clips are
 * built in memory, turned into bytes by Encode or into a file by Write, and the small readers
 * below pick header fields and samples out of the result. The tests that touch the disk work in
 * the data folder of an AppWorld. Those that set a write limit put it back to -1 afterwards,
 * because it is set through a static call and would otherwise reach later writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/app_world.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/wav.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"

using engine::AudioClip;

namespace {

uint32_t U32(const std::vector<uint8_t>& aBytes, size_t aAt) {
  // The lower bytes promote to int, but the top one is made unsigned first: a value of 128 or more
  // shifted by 24 would run into the sign bit. The index is not checked, so aAt + 3 must lie
  // inside the vector.
  return aBytes[aAt] | aBytes[aAt + 1] << 8 | aBytes[aAt + 2] << 16 | static_cast<uint32_t>(aBytes[aAt + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& aBytes, size_t aAt) {
  return static_cast<uint16_t>(aBytes[aAt] | aBytes[aAt + 1] << 8);
}
int16_t S16(const std::vector<uint8_t>& aBytes, size_t aAt) { return static_cast<int16_t>(U16(aBytes, aAt)); }

}  // namespace

TEST(Wav, HeaderAndSamplesAreLaidOutAsPcm16) {
  auto clip = AudioClip::Create("voice", 3, 2, 48000);
  const float samples[] = {0.5f, -0.5f, 1.0f, -1.0f, 0.0f, 0.25f};
  clip->SetData(samples, 6, 0);
  auto bytes = engine::Wav::Encode(*clip);
  // 3 frames of 2 channels at 2 bytes each make 12 bytes after the header. This is an ASSERT
  // because the reads below index without a bounds check.
  ASSERT_EQ(bytes.size(), 44u + 12u);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(std::memcmp(&bytes[8], "WAVEfmt ", 8), 0);
  EXPECT_EQ(U32(bytes, 16), 16u);
  EXPECT_EQ(U16(bytes, 20), 1);
  EXPECT_EQ(U16(bytes, 22), 2);
  EXPECT_EQ(U32(bytes, 24), 48000u);
  EXPECT_EQ(U32(bytes, 28), 48000u * 2 * 2);
  EXPECT_EQ(U16(bytes, 32), 4);
  EXPECT_EQ(U16(bytes, 34), 16);
  EXPECT_EQ(std::memcmp(&bytes[36], "data", 4), 0);
  EXPECT_EQ(U32(bytes, 40), 12u);
  // The scale is 32767 and the fraction is dropped towards zero: 0.5 gives 16383.5 and is stored
  // as 16383, 0.25 gives 8191.75 and is stored as 8191.
  const int16_t expected[] = {16383, -16383, 32767, -32767, 0, 8191};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(S16(bytes, 44 + 2 * i), expected[i]) << i;
}

TEST(Wav, LoudSamplesAreClampedInsteadOfWrapping) {
  auto clip = AudioClip::Create("boosted", 6, 1, 44100);
  // Voice samples are stored ten times louder and may lie far outside [-1, 1].
  const float samples[] = {2.0f, -7.5f, 1.00001f, 0.99999f, -0.000001f, std::numeric_limits<float>::quiet_NaN()};
  clip->SetData(samples, 6, 0);
  auto bytes = engine::Wav::Encode(*clip);
  // 0.99999 scales to about 32766.67 and so stays one below the limit, while NaN has no place in
  // the range and is expected as 0.
  const int16_t expected[] = {32767, -32767, 32767, 32766, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(S16(bytes, 44 + 2 * i), expected[i]) << i;
}

TEST(Wav, WrittenFilesReadBackAsTheSameClip) {
  AppWorld world;
  struct Case {
    int channels;
    int rate;
  };
  for (const Case c : {Case{1, 44100}, Case{2, 22050}, Case{1, 8000}}) {
    auto clip = AudioClip::Create("song", 1000, c.channels, c.rate);
    // The values run from -100/101 to 99/101, so clamping never changes them and every difference
    // after loading comes from rounding.
    for (int i = 0; i < 1000 * c.channels; ++i) clip->data()[i] = static_cast<float>((i * 37) % 200 - 100) / 101.0f;
    std::string path = world.dataPath() + "/song.wav";
    ASSERT_TRUE(engine::Wav::Write(path, *clip));
    auto back = AudioClip::Load(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "song");
    EXPECT_EQ(back->channels(), c.channels);
    EXPECT_EQ(back->frequency(), c.rate);
    ASSERT_EQ(back->samples(), 1000);
    for (int i = 0; i < 1000 * c.channels; ++i) ASSERT_NEAR(back->data()[i], clip->data()[i], 1.0 / 16000) << i;
  }
}

TEST(Wav, AFailedWriteIsReportedAndLeavesNoFile) {
  AppWorld world;
  auto clip = AudioClip::Create("song", 100, 1, 44100);
  engine::ScopedLogCapture capture;
  // A plain file takes the place of the folder in the next path, so nothing can be created below
  // it.
  ASSERT_TRUE(engine::Files::WriteAtomic(world.dataPath() + "/file", std::string("a file, not a folder")));
  EXPECT_FALSE(engine::Wav::Write(world.dataPath() + "/file/song.wav", *clip));
  engine::Files::SetWriteFailureAfterBytes(10);
  EXPECT_FALSE(engine::Wav::Write(world.dataPath() + "/full.wav", *clip));
  engine::Files::SetWriteFailureAfterBytes(-1);
  EXPECT_FALSE(engine::Files::Exists(world.dataPath() + "/full.wav"));
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "cannot be written"));
}

// A clip minutes long, or one streamed from its files, is written a part at a time: the bytes are
// exactly those of Encode, the streamed clip's the same as its held twin's, and a disk that fills up
// in the middle leaves the file that was there before.
TEST(Wav, LongAndStreamedClipsAreWrittenInPartsWithTheSameBytes) {
  AppWorld world;
  const int length = 300000;  // several parts
  auto held = AudioClip::Create("voice", length, 1, 22050);
  for (int i = 0; i < length; ++i) held->data()[i] = 0.9f * static_cast<float>(std::sin(i * 0.01));
  auto streamed = AudioClip::CreateStreamed("voice", length, 1, 22050, [held](float* aOut, size_t aCount, int aOffset) {
    std::copy_n(held->data() + aOffset, aCount, aOut);
  });
  ASSERT_TRUE(streamed);
  const std::string a = world.dataPath() + "/held.wav", b = world.dataPath() + "/streamed.wav";
  ASSERT_TRUE(engine::Wav::Write(a, *held));
  ASSERT_TRUE(engine::Wav::Write(b, *streamed));
  auto bytesA = engine::Files::ReadBytes(a), bytesB = engine::Files::ReadBytes(b);
  ASSERT_TRUE(bytesA && bytesB);
  EXPECT_EQ(*bytesA, engine::Wav::Encode(*held));
  EXPECT_EQ(*bytesB, *bytesA);
  EXPECT_EQ(bytesA->size(), 44u + 2u * length);

  engine::ScopedLogCapture capture;
  // The limit falls after the header and 50,000 of the 300,000 samples, and path a already holds
  // the complete file from above.
  engine::Files::SetWriteFailureAfterBytes(44 + 100000);
  EXPECT_FALSE(engine::Wav::Write(a, *streamed));
  engine::Files::SetWriteFailureAfterBytes(-1);
  EXPECT_EQ(engine::Files::ReadBytes(a), bytesA) << "the earlier file is untouched";
  for (const std::string& name : engine::Files::List(world.dataPath()))
    EXPECT_FALSE(engine::Files::IsAtomicWriteTemp(name)) << name << " is left behind";
}
