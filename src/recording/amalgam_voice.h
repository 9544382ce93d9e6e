// AmalgamVoice: an assembled movie's voice, read from its segments' voice pool files as it is played.
//
// The film's voice is one timeline: silence for the gaps, and each pool file's valid samples at its
// place. Holding it whole would cost four bytes a sample for the film's whole length (about 100 MB
// for ten minutes), so the recorder hands the playback source a streamed clip over this instead:
// a read decodes the pools it touches (resampled to the film's rate where a segment was recorded at
// another) and keeps the last three, so steady playback decodes each pool once and a seek one or two.
// A pool that cannot be read is silence, with one warning. Main thread only.
//
// A picked voice is given pool by pool, each with a quarter second of its neighbours' voice on both
// sides so the effect is already running at the pool's edges, and the first moments of a pool cross
// over from the previous pool's rendition of them, so a word spoken across two pools does not click.
//
// The files read are those of a saved movie, which nothing writes any more, so the reads take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "recording/voice_effect.h"

class AmalgamVoice {
 public:
  struct Piece {
    // The pool file.
    std::string path;
    // Where its voice starts on the film's timeline and how long it lasts there (film samples).
    int64_t at = 0;
    int64_t length = 0;
    // The pool's own rate and the number of its samples that hold voice.
    int32_t rate = 0;
    int64_t validSamples = 0;
    // The voice the child picked for the take the pool belongs to, given to the pool as it is read.
    Voice voice = Voice::Normal;
  };

  // A pool decodes to its rate × aPoolSeconds samples.
  AmalgamVoice(std::vector<Piece> aPieces, int32_t aFilmRate, int aPoolSeconds);

  // A mono clip of aTotalSamples at the film's rate that reads through this voice; none when the
  // length cannot be a clip.
  static engine::AudioClipPtr MakeClip(const std::string& aName, int64_t aTotalSamples, std::shared_ptr<AmalgamVoice> aVoice);

  // aCount samples from film sample aOffset on.
  void Read(float* aOut, size_t aCount, int64_t aOffset);

  size_t PieceCount() const { return pieces.size(); }

 private:
  struct Decoded {
    size_t piece = SIZE_MAX;
    std::vector<float> samples;  // at the film's rate, `length` of them
    // The voice given to the next pool's first samples in this pool's pass (for the cross-over).
    std::vector<float> tail;
    uint64_t lastUse = 0;
  };
  // The pool decoded and voiced, kept in the cache; aKeep (a piece) is not evicted for it.
  const Decoded& Decode(size_t aPiece, size_t aKeep = SIZE_MAX);
  // The pool's own voice at the film's rate, `length` samples; false (silence) when it cannot be read.
  bool ReadPlain(size_t aPiece, std::vector<float>& aOut);
  // Whether pieces aFirst and aFirst + 1 are one stretch of the same picked voice.
  bool Joined(size_t aFirst) const;

  std::vector<Piece> pieces;
  int32_t filmRate = 0;
  int poolSeconds = 0;
  Decoded cache[3];
  uint64_t uses = 0;
  std::vector<float> scratch;
  std::vector<float> neighbour, voiced;
  std::vector<bool> warned;
};
