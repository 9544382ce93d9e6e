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

namespace {
// How much of the neighbouring pools' voice a picked voice is given with, on each side.
constexpr double kContextSeconds = 0.25;
// How long a pool's first samples cross over from the previous pool's rendition of them.
constexpr double kCrossOverSeconds = 0.02;
}  // namespace

bool AmalgamVoice::Joined(size_t aFirst) const {
  if (aFirst + 1 >= pieces.size()) return false;
  const Piece& a = pieces[aFirst];
  const Piece& b = pieces[aFirst + 1];
  return a.voice != Voice::Normal && a.voice == b.voice && a.at + a.length == b.at;
}

bool AmalgamVoice::ReadPlain(size_t aPiece, std::vector<float>& aOut) {
  const Piece& piece = pieces[aPiece];
  const size_t length = static_cast<size_t>(piece.length);
  const size_t poolSamples = static_cast<size_t>(piece.rate) * poolSeconds;
  const bool sameRate = piece.rate == filmRate;
  // At the film's rate the pool decodes straight into aOut (whose memory is kept from pool to pool);
  // at another rate it is decoded aside and resampled into aOut.
  float* decoded;
  if (sameRate) {
    aOut.resize(std::max(poolSamples, length));
    decoded = aOut.data();
  } else {
    scratch.resize(poolSamples);
    decoded = scratch.data();
  }
  std::string error;
  if (!RecordingStorage::ReadPoolFile(piece.path, reinterpret_cast<uint8_t*>(decoded), poolSamples * sizeof(float), error)) {
    if (!warned[aPiece])
      engine::Log::Warning("RecordKeeper.LoadAmalgam: " + piece.path + ": " + error + "; that part of the voice is silent.");
    warned[aPiece] = true;
    aOut.assign(length, 0.0f);
    return false;
  }
  const int64_t count = std::min<int64_t>(piece.validSamples, static_cast<int64_t>(poolSamples));
  if (sameRate) {
    // Past the valid samples the pool holds whatever its buffer held: that part is silent.
    const size_t valid = static_cast<size_t>(std::clamp<int64_t>(count, 0, piece.length));
    std::fill(aOut.begin() + static_cast<std::ptrdiff_t>(valid), aOut.begin() + static_cast<std::ptrdiff_t>(length), 0.0f);
    aOut.resize(length);
    return true;
  }
  aOut.resize(length);
  if (count <= 0) {
    std::fill(aOut.begin(), aOut.end(), 0.0f);
    return true;
  }
  // Linear interpolation onto the film's rate, as the voice was assembled before it streamed.
  const float* in = decoded;
  for (int64_t i = 0; i < piece.length; ++i) {
    const double src = static_cast<double>(i) * piece.rate / filmRate;
    const int64_t k = static_cast<int64_t>(src);
    const double t = src - static_cast<double>(k);
    const float a = in[std::min(k, count - 1)], b = in[std::min(k + 1, count - 1)];
    aOut[static_cast<size_t>(i)] = static_cast<float>(a + (b - a) * t);
  }
  return true;
}

const AmalgamVoice::Decoded& AmalgamVoice::Decode(size_t aPiece, size_t aKeep) {
  ++uses;
  for (Decoded& d : cache)
    if (d.piece == aPiece) {
      d.lastUse = uses;
      return d;
    }
  Decoded* slot = nullptr;
  for (Decoded& d : cache)
    if ((d.piece == SIZE_MAX || d.piece != aKeep) && (!slot || d.lastUse < slot->lastUse)) slot = &d;
  slot->piece = aPiece;
  slot->lastUse = uses;
  slot->tail.clear();
  const Piece& piece = pieces[aPiece];
  if (!ReadPlain(aPiece, slot->samples) || piece.voice == Voice::Normal) return *slot;

  // The picked voice, over exactly this pool's place on the timeline (the effect keeps the length),
  // given with its neighbours' voice around it.
  const size_t context = static_cast<size_t>(kContextSeconds * filmRate);
  size_t before = 0, after = 0;
  voiced.clear();
  if (aPiece > 0 && Joined(aPiece - 1) && ReadPlain(aPiece - 1, neighbour)) {
    before = std::min(context, neighbour.size());
    voiced.insert(voiced.end(), neighbour.end() - static_cast<std::ptrdiff_t>(before), neighbour.end());
  }
  voiced.insert(voiced.end(), slot->samples.begin(), slot->samples.end());
  if (Joined(aPiece) && ReadPlain(aPiece + 1, neighbour)) {
    after = std::min(context, neighbour.size());
    voiced.insert(voiced.end(), neighbour.begin(), neighbour.begin() + static_cast<std::ptrdiff_t>(after));
  }
  if (!VoiceEffect::Apply(voiced.data(), static_cast<int64_t>(voiced.size()), filmRate, piece.voice,
                          piece.at - static_cast<int64_t>(before)))
    return *slot;
  const auto own = voiced.begin() + static_cast<std::ptrdiff_t>(before);
  std::copy(own, own + piece.length, slot->samples.begin());
  const size_t crossOver = std::min(after, static_cast<size_t>(kCrossOverSeconds * filmRate));
  slot->tail.assign(own + piece.length, own + piece.length + static_cast<std::ptrdiff_t>(crossOver));
  return *slot;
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
    const Decoded* decoded = &Decode(index);
    std::fill(aOut + (written - aOffset), aOut + (from - aOffset), 0.0f);
    std::memcpy(aOut + (from - aOffset), decoded->samples.data() + (from - it->at), static_cast<size_t>(to - from) * sizeof(float));
    written = to;
    if (index == 0 || !Joined(index - 1) || from >= it->at + static_cast<int64_t>(kCrossOverSeconds * filmRate)) continue;
    // The pool's first moments cross over from the previous pool's rendition of them.
    const std::vector<float>& tail = Decode(index - 1, index).tail;
    decoded = &Decode(index);
    const int64_t fade = static_cast<int64_t>(tail.size());
    for (int64_t t = from; t < std::min(to, it->at + fade); ++t) {
      const int64_t k = t - it->at;
      const float w = (static_cast<float>(k) + 0.5f) / static_cast<float>(fade);
      aOut[t - aOffset] = tail[static_cast<size_t>(k)] * (1 - w) + decoded->samples[static_cast<size_t>(k)] * w;
    }
  }
  std::fill(aOut + (written - aOffset), aOut + aCount, 0.0f);
}
