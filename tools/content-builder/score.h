// Short scores (a small text format, see docs/bundle-format.md) turned into General MIDI files, and
// WAV files rendered from them with fluidsynth, or silence made here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace builder {

// A score's tempo and its length in beats (the longest track).
struct ScoreTiming {
  int tempo = 120;
  double beats = 0;
};

// The MIDI file of a score; none (with a message naming the line) when the score has an error.
// aTiming, when given, receives the score's tempo and length.
std::optional<std::vector<uint8_t>> ScoreToMidi(const std::string& aScoreText, const std::string& aWhat,
                                                ScoreTiming* aTiming = nullptr);
// Renders a MIDI file to 44.1 kHz 16-bit stereo WAV with fluidsynth and the given soundfont.
std::optional<std::vector<uint8_t>> RenderMidi(const std::vector<uint8_t>& aMidi, const std::string& aSoundFont,
                                               const std::string& aScratchDirectory, const std::string& aStem);
// The WAV cut or padded to exactly aSeconds, for a clip that loops: what rings on past the end is
// mixed into the start, where the loop carries it. None when the WAV is not 16-bit PCM.
std::optional<std::vector<uint8_t>> FitWavToLoop(const std::vector<uint8_t>& aWav, double aSeconds);
// A silent WAV of the given length.
std::vector<uint8_t> SilentWav(double aSeconds, int aRateHz = 44100);

}  // namespace builder
