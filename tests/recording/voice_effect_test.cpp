// The voices a take can be given: each changes a tone's pitch by its ratio and keeps the voice's
// length and timing to the sample frame; the choice is stored with the segment and old segments
// read as the normal voice.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "recording/amalgam_voice.h"
#include "recording/recording_storage.h"
#include "recording/voice_effect.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Silence, then a tone of aHz from aFrom to aTo seconds, then silence, aSeconds in all.
std::vector<float> ToneBurst(double aHz, double aFrom, double aTo, double aSeconds) {
  std::vector<float> s(static_cast<size_t>(aSeconds * kRate), 0.0f);
  for (size_t i = static_cast<size_t>(aFrom * kRate); i < static_cast<size_t>(aTo * kRate); ++i)
    s[i] = static_cast<float>(0.4 * std::sin(2 * kPi * aHz * static_cast<double>(i) / kRate));
  return s;
}

// The frequency of the tone between aFrom and aTo seconds, from its rising zero crossings (the
// first and last crossing bound a whole number of periods).
double MeasuredHz(const std::vector<float>& aSamples, double aFrom, double aTo) {
  const size_t from = static_cast<size_t>(aFrom * kRate), to = static_cast<size_t>(aTo * kRate);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (aSamples[i - 1] < 0 && aSamples[i] >= 0) {
      double at = static_cast<double>(i - 1) + aSamples[i - 1] / (aSamples[i - 1] - aSamples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0;
}

// Seconds at which the signal first and last rises above a quarter of its peak.
std::pair<double, double> Span(const std::vector<float>& aSamples) {
  float peak = 0;
  for (float v : aSamples) peak = std::max(peak, std::fabs(v));
  size_t first = 0, last = 0;
  bool found = false;
  for (size_t i = 0; i < aSamples.size(); ++i)
    if (std::fabs(aSamples[i]) > peak / 4) {
      if (!found) first = i;
      found = true;
      last = i;
    }
  return {static_cast<double>(first) / kRate, static_cast<double>(last) / kRate};
}

TEST(VoiceEffect, EachVoiceMovesTheToneByItsRatioAndKeepsItsLengthAndTiming) {
  engine::TestWorld world;
  const double frame = 1.0 / 30;  // the coarsest rate a movie is recorded at
  for (double toneHz : {220.0, 330.0}) {
    const std::vector<float> plain = ToneBurst(toneHz, 1.0, 3.0, 4.0);
    for (Voice voice : VoiceEffect::kAllVoices) {
      SCOPED_TRACE(std::string(VoiceEffect::Name(voice)) + " at " + std::to_string(toneHz) + " Hz");
      std::vector<float> voiced = plain;
      ASSERT_TRUE(VoiceEffect::Apply(voiced.data(), static_cast<int64_t>(voiced.size()), kRate, voice));
      EXPECT_EQ(voiced.size(), plain.size());
      const double ratio = MeasuredHz(voiced, 1.5, 2.5) / MeasuredHz(plain, 1.5, 2.5);
      EXPECT_NEAR(ratio, VoiceEffect::PitchRatio(voice), 0.01 * VoiceEffect::PitchRatio(voice));
      auto [start, end] = Span(voiced);
      EXPECT_NEAR(start, 1.0, frame) << "the voice starts where it was spoken";
      EXPECT_NEAR(end, 3.0, frame) << "and ends there";
      if (voice == Voice::Normal) EXPECT_EQ(voiced, plain) << "the normal voice is the recording itself";
    }
  }
  // The ratios are the ones the voices promise: up, down and a little down.
  EXPECT_GT(VoiceEffect::PitchRatio(Voice::High), 1.3);
  EXPECT_LT(VoiceEffect::PitchRatio(Voice::Low), 0.8);
  EXPECT_LT(VoiceEffect::PitchRatio(Voice::Robot), 1.0);
}

TEST(VoiceEffect, TheRobotBuzzesAndTheOthersDoNot) {
  engine::TestWorld world;
  // The loudness of the steady part, frame by frame of 5 ms: the robot's wobbles at its buzz.
  auto wobble = [](const std::vector<float>& aSamples) {
    const int window = kRate / 200;
    double lo = 1e9, hi = 0;
    for (int w = static_cast<int>(1.5 * kRate); w + window < static_cast<int>(2.5 * kRate); w += window) {
      double sum = 0;
      for (int i = w; i < w + window; ++i) sum += aSamples[i] * aSamples[i];
      lo = std::min(lo, std::sqrt(sum / window));
      hi = std::max(hi, std::sqrt(sum / window));
    }
    return hi / std::max(lo, 1e-9);
  };
  for (Voice voice : VoiceEffect::kAllVoices) {
    SCOPED_TRACE(VoiceEffect::Name(voice));
    std::vector<float> s = ToneBurst(220, 1.0, 3.0, 4.0);
    ASSERT_TRUE(VoiceEffect::Apply(s.data(), static_cast<int64_t>(s.size()), kRate, voice));
    if (voice == Voice::Robot)
      EXPECT_GT(wobble(s), 3.0);
    else
      EXPECT_LT(wobble(s), 1.5);
  }
}

TEST(VoiceEffect, SamplesItCannotProcessAreLeftAsRecorded) {
  engine::TestWorld world;
  engine::ScopedLogCapture quiet;
  std::vector<float> s = ToneBurst(220, 0, 1, 1);
  const std::vector<float> before = s;
  EXPECT_FALSE(VoiceEffect::Apply(s.data(), static_cast<int64_t>(s.size()), 100, Voice::High));
  EXPECT_FALSE(VoiceEffect::Apply(nullptr, 10, kRate, Voice::High));
  EXPECT_EQ(s, before);
  EXPECT_EQ(quiet.Count(engine::LogType::Warning), 2);
  // Nothing to do is no failure.
  EXPECT_TRUE(VoiceEffect::Apply(s.data(), 0, kRate, Voice::Robot));
}

TEST(VoiceEffect, TheVoiceIsStoredWithTheSegmentAndOldSegmentsAreNormal) {
  engine::TestWorld world;
  const std::string folder = world.dataPath();
  struct Case {
    const char* name;
    const char* dataAttributes;  // as an index file holds them; none for a written one
    Voice written;
    Voice expected;
    int warnings;
  };
  const Case cases[] = {
      {"written high", nullptr, Voice::High, Voice::High, 0},
      {"written robot", nullptr, Voice::Robot, Voice::Robot, 0},
      {"written normal", nullptr, Voice::Normal, Voice::Normal, 0},
      {"from before voices", "SampleRate=\"44100\"", Voice::Normal, Voice::Normal, 0},
      {"a voice this app does not know", "Voice=\"dragon\"", Voice::Normal, Voice::Normal, 1},
      {"an empty voice", "Voice=\"\"", Voice::Normal, Voice::Normal, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = engine::Files::Join(folder, "Segment0.xml");
    if (c.dataAttributes) {
      ASSERT_TRUE(engine::Files::WriteAtomic(path, std::string("<?xml version=\"1.0\"?><Data ") + c.dataAttributes +
                                                       "><Background Name=\"b/B\"/><Music Name=\"m/M\"/><Entities/></Data>"));
    } else {
      RecordingStorage::SegmentIndex index;
      index.background = "b/B";
      index.voice = c.written;
      ASSERT_TRUE(RecordingStorage::WriteSegmentIndex(path, index));
      auto text = engine::Files::ReadText(path);
      ASSERT_TRUE(text);
      EXPECT_EQ(text->find("Voice=") != std::string::npos, c.written != Voice::Normal)
          << "the normal voice leaves the file as it always was";
    }
    engine::ScopedLogCapture capture;
    auto read = RecordingStorage::ReadSegmentIndex(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->voice, c.expected);
    EXPECT_EQ(read->background, "b/B");
    EXPECT_EQ(capture.Count(engine::LogType::Warning), c.warnings);
  }
}

// A movie's voice is given its effect pool by pool as it is played. A word spoken across two pools
// must sound as it does in one pass over the take: no click and no dip where the pools meet.
TEST(VoiceEffect, AVoiceGivenPoolByPoolHasNoClickOrDipWherePoolsMeet) {
  engine::TestWorld world;
  constexpr int kPools = 3;
  // A sung vowel: a tone whose loudness swells, running through every pool edge.
  std::vector<float> take(static_cast<size_t>(kPools) * kRate);
  for (size_t i = 0; i < take.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    take[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 220 * t) * (0.6 + 0.4 * std::sin(2 * kPi * 3 * t)));
  }
  std::vector<AmalgamVoice::Piece> pieces;
  for (int p = 0; p < kPools; ++p) {
    const std::string path = engine::Files::Join(world.dataPath(), "Pool" + std::to_string(p) + ".aud");
    std::string error;
    ASSERT_TRUE(RecordingStorage::WritePoolFile(path, reinterpret_cast<const uint8_t*>(take.data() + p * kRate),
                                                kRate * sizeof(float), error))
        << error;
    pieces.push_back({path, int64_t{p} * kRate, kRate, kRate, kRate, Voice::Normal});
  }
  // The largest step from one sample to the next within aRadius of aAt, and the quietest 10 ms there.
  auto Look = [](const std::vector<float>& aSamples, size_t aAt, size_t aRadius) {
    double jump = 0, quietest = 1e9;
    for (size_t i = aAt - aRadius + 1; i < aAt + aRadius; ++i) jump = std::max(jump, double(std::fabs(aSamples[i] - aSamples[i - 1])));
    for (size_t w = aAt - aRadius; w + 441 <= aAt + aRadius; w += 441) {
      double sum = 0;
      for (size_t i = w; i < w + 441; ++i) sum += double(aSamples[i]) * aSamples[i];
      quietest = std::min(quietest, std::sqrt(sum / 441));
    }
    return std::pair{jump, quietest};
  };
  for (Voice voice : {Voice::High, Voice::Low, Voice::Robot}) {
    SCOPED_TRACE(VoiceEffect::Name(voice));
    std::vector<float> onePass = take;
    ASSERT_TRUE(VoiceEffect::Apply(onePass.data(), static_cast<int64_t>(onePass.size()), kRate, voice));
    for (auto& piece : pieces) piece.voice = voice;
    AmalgamVoice played(pieces, kRate, 1);
    // Read as a mixer reads, in blocks that straddle the edges.
    std::vector<float> heard(take.size());
    for (size_t at = 0; at < heard.size(); at += 1000)
      played.Read(heard.data() + at, std::min<size_t>(1000, heard.size() - at), static_cast<int64_t>(at));
    for (int edge = 1; edge < kPools; ++edge) {
      SCOPED_TRACE("pool edge " + std::to_string(edge));
      auto [jump, quietest] = Look(heard, static_cast<size_t>(edge) * kRate, 2205);
      auto [jumpOnePass, quietestOnePass] = Look(onePass, static_cast<size_t>(edge) * kRate, 2205);
      EXPECT_LT(jump, 2.0 * jumpOnePass + 0.01) << "a click";
      EXPECT_GT(quietest, 0.7 * quietestOnePass) << "a dip";
    }
  }
}

TEST(VoiceEffect, NamesReadBackAsTheirVoices) {
  for (Voice voice : VoiceEffect::kAllVoices) EXPECT_EQ(VoiceEffect::FromName(VoiceEffect::Name(voice)), voice);
  EXPECT_FALSE(VoiceEffect::FromName("High"));
  EXPECT_FALSE(VoiceEffect::FromName(""));
}

}  // namespace
