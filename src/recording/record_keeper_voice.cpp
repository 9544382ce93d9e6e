// The preview of a take recorded with a voice (recording/voice_effect.h). The plain preview streams
// the take's ten-second voice files one ahead; a pitch change cannot be made file by file without a
// seam at every file, so a take with a voice is read whole, given its voice and played as one clip.
// A take of a few minutes is read and processed in well under a second.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/files.h"
#include "engine/log.h"
#include "recording/record_keeper.h"
#include "recording/voice_effect.h"

engine::AudioClipPtr RecordKeeper::WholeTakeVoice() {
  int64_t total = 0;
  for (const AudioFileData& file : allAudioFiles) total += std::max(0, file.sampleCount);
  const int64_t poolSamples = static_cast<int64_t>(audioFrequency) * audioClipSeconds;
  if (total <= 0 || total > std::numeric_limits<int32_t>::max() || poolSamples <= 0) return nullptr;
  engine::AudioClipPtr clip = engine::AudioClip::Create("TakeVoice", static_cast<int>(total), 1, audioFrequency, false);
  if (!clip) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(poolSamples) * sizeof(float));
  float* out = clip->data();
  int64_t at = 0;
  for (const AudioFileData& file : allAudioFiles) {
    const int64_t count = std::min<int64_t>(std::max(0, file.sampleCount), poolSamples);
    std::string error;
    bool read;
    {
      std::lock_guard lock(mutex);
      read = RecordingStorage::ReadPoolFile(engine::Files::Join(saveLocation(), file.fileName), bytes.data(), bytes.size(), error);
    }
    if (read)
      std::memcpy(out + at, bytes.data(), static_cast<size_t>(count) * sizeof(float));
    else
      engine::Log::Warning("RecordKeeper.Play: " + error + "; that part of the voice is silent.");
    at += std::max(0, file.sampleCount);
  }
  VoiceEffect::Apply(out, total, audioFrequency, voice);
  return clip;
}
