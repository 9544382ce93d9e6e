// WAV files of clips: 16-bit PCM, a plain 44-byte header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine::Wav {

// Writes the clip as 16-bit PCM with the 44-byte header: "RIFF", file length − 8, "WAVE", "fmt ", 16,
// format 1, channels, rate, rate × channels × 2, channels × 2, 16, "data", data bytes. Each sample is
// float × 32767 truncated towards zero, clamped to [−32767, 32767] first (louder samples, such as the
// boosted voice, would otherwise wrap round into noise). The file is replaced atomically. False (with
// an error line) when the file cannot be written.
bool Write(const std::string& aPath, const AudioClip& aClip);
// The exact bytes Write would write.
std::vector<uint8_t> Encode(const AudioClip& aClip);

// Reading: AudioClip::Load, which decodes any WAV SDL reads.

}  // namespace engine::Wav
