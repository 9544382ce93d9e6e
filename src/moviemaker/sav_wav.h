// SavWav: writes a clip as a WAV file for the soundtrack export (16-bit PCM after a 44-byte header).
#pragma once

#include <string>

#include "engine/audio/audio_clip.h"

namespace SavWav {
inline constexpr int HEADER_SIZE = 44;
// ".wav" is appended unless the name ends with it (in any case); a relative name is taken inside the
// persistent data folder, an absolute one as it stands; the folder is created. Samples are converted
// as float × 32767 truncated, clamped first (the voice is stored boosted and can exceed ±1). False,
// with an error line, when the file cannot be written.
bool Save(const std::string& aFilename, const engine::AudioClip& aClip);
}  // namespace SavWav
