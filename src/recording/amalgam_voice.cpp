#include "recording/amalgam_voice.h"

#include <algorithm>
#include <cstring>

#include "engine/log.h"
#include "recording/recording_storage.h"

AmalgamVoice::AmalgamVoice(std::vector<Piece> aPieces, int32_t aFilmRate, int aPoolSeconds)
    : pieces(std::move(aPieces)), filmRate(aFilmRate), poolSeconds(aPoolSeconds), warned(pieces.size(), false) {
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
}

engine::AudioClipPtr AmalgamVoice::MakeClip(const std::string& aName, int64_t aTotalSamples, std::shared_ptr<AmalgamVoice> aVoice) {
  if (!aVoice || aTotalSamples <= 0 || aTotalSamples > INT32_MAX) return nullptr;
  const int32_t rate = aVoice->filmRate;
  return engine::AudioClip::CreateStreamed(aName, static_cast<int>(aTotalSamples), 1, rate,
                                           [voice = std::move(aVoice)](float* aOut, size_t aCount, int aOffset) {
                                             voice->Read(aOut, aCount, aOffset);
                                           });
}

const AmalgamVoice::Decoded& AmalgamVoice::Decode(size_t aPiece) {
  for (const Decoded& d : cache)
    if (d.piece == aPiece) return d;
  Decoded& slot = cache[nextSlot];
  nextSlot = 1 - nextSlot;
  const Piece& piece = pieces[aPiece];
  slot.piece = aPiece;
  const size_t poolSamples = static_cast<size_t>(piece.rate) * poolSeconds;
  const bool sameRate = piece.rate == filmRate;
  // At the film's rate the pool decodes straight into its slot (the slots keep their memory from
  // pool to pool); at another rate it is decoded aside and resampled into the slot.
  float* decoded;
  if (sameRate) {
    slot.samples.resize(std::max(poolSamples, static_cast<size_t>(piece.length)));
    decoded = slot.samples.data();
  } else {
    scratch.resize(poolSamples);
    decoded = scratch.data();
  }
  std::string error;
  if (!RecordingStorage::ReadPoolFile(piece.path, reinterpret_cast<uint8_t*>(decoded), poolSamples * sizeof(float), error)) {
    if (!warned[aPiece])
      engine::Log::Warning("RecordKeeper.LoadAmalgam: " + piece.path + ": " + error + "; that part of the voice is silent.");
    warned[aPiece] = true;
    slot.samples.assign(static_cast<size_t>(piece.length), 0.0f);
    return slot;
  }
  const int64_t count = std::min<int64_t>(piece.validSamples, static_cast<int64_t>(poolSamples));
  if (sameRate) {
    // Past the valid samples the pool holds whatever its buffer held: that part is silent.
    const size_t valid = static_cast<size_t>(std::clamp<int64_t>(count, 0, piece.length));
    std::fill(slot.samples.begin() + static_cast<std::ptrdiff_t>(valid), slot.samples.begin() + piece.length, 0.0f);
  } else if (count <= 0) {
    slot.samples.assign(static_cast<size_t>(piece.length), 0.0f);
  } else {
    // Linear interpolation onto the film's rate, as the voice was assembled before it streamed.
    const float* in = decoded;
    slot.samples.resize(static_cast<size_t>(piece.length));
    for (int64_t i = 0; i < piece.length; ++i) {
      const double src = static_cast<double>(i) * piece.rate / filmRate;
      const int64_t k = static_cast<int64_t>(src);
      const double t = src - static_cast<double>(k);
      const float a = in[std::min(k, count - 1)], b = in[std::min(k + 1, count - 1)];
      slot.samples[static_cast<size_t>(i)] = static_cast<float>(a + (b - a) * t);
    }
  }
  // The picked voice, over exactly this pool's place on the timeline (the effect keeps the length).
  if (piece.voice != Voice::Normal) VoiceEffect::Apply(slot.samples.data(), piece.length, filmRate, piece.voice);
  return slot;
}

void AmalgamVoice::Read(float* aOut, size_t aCount, int64_t aOffset) {
  const int64_t end = aOffset + static_cast<int64_t>(aCount);
  // Silence only where no piece plays, so each sample is written once.
  int64_t written = aOffset;
  // The first piece that ends after aOffset; pieces are in timeline order and do not overlap.
  auto it = std::upper_bound(pieces.begin(), pieces.end(), aOffset,
                             [](int64_t aAt, const Piece& aPiece) { return aAt < aPiece.at + aPiece.length; });
  for (; it != pieces.end() && it->at < end; ++it) {
    const size_t index = static_cast<size_t>(it - pieces.begin());
    const int64_t from = std::max(written, it->at), to = std::min(end, it->at + it->length);
    if (to <= from) continue;
    const Decoded& decoded = Decode(index);
    std::fill(aOut + (written - aOffset), aOut + (from - aOffset), 0.0f);
    std::memcpy(aOut + (from - aOffset), decoded.samples.data() + (from - it->at), static_cast<size_t>(to - from) * sizeof(float));
    written = to;
  }
  std::fill(aOut + (written - aOffset), aOut + aCount, 0.0f);
}
