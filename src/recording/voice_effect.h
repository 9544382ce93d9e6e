// Voices: how a take's recorded voice sounds when it is played, written to the soundtrack and
// exported. The child picks one before recording; it is stored with the segment (its index file's
// "Voice" attribute, absent for the normal voice and in every segment made before voices existed) and
// applied to that segment's samples whenever the voice is put together for playing. The recorded
// files always hold the child's own voice, so a voice can never be lost to an effect.
//
// The pitch change is SoundTouch's (time-domain, length kept); the result is exactly as long as the
// input and starts at the same sample, so the voice stays in step with the frames. Any thread: the
// functions keep no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class Voice : int32_t { Normal = 0, High = 1, Low = 2, Robot = 3 };

namespace VoiceEffect {

inline constexpr Voice kAllVoices[] = {Voice::Normal, Voice::High, Voice::Low, Voice::Robot};

// The stored name: "normal", "high", "low", "robot".
const char* Name(Voice aVoice);
// The voice of a stored name; none for anything else.
std::optional<Voice> FromName(std::string_view aName);
// How much a voice raises (> 1) or lowers (< 1) the pitch; 1 for the normal voice.
double PitchRatio(Voice aVoice);
// Frequency of the robot's buzz, the amplitude wobble laid over its lowered voice (Hz).
inline constexpr double kRobotBuzzHz = 55;

// Gives aCount mono samples at aRateHz the voice, in place; the normal voice leaves them untouched.
// aTimelineStart is where the first sample lies on its timeline, so that the robot's buzz runs on
// without a jump when a voice is given piece by piece. False (samples untouched, with a warning) when
// the rate or count cannot be processed.
bool Apply(float* aSamples, int64_t aCount, int32_t aRateHz, Voice aVoice, int64_t aTimelineStart = 0);

}  // namespace VoiceEffect
