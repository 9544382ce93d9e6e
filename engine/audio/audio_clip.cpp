/*
 * Builds AudioClip objects and moves samples in and out of them. Load reads a file and hands it to
 * LoadFromMemory, which picks DecodeVorbis or DecodeWav by the leading bytes; both decode into a
 * temporary buffer of interleaved floats, two channels at most, and copy it into a new clip. The
 * Create functions check their arguments and make clips that are silent, unfilled or backed by a
 * reader. GetData and SetData then treat the samples as a ring.
 */
#include "engine/audio/audio_clip.h"

#include <SDL.h>
#include <sys/mman.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <filesystem>

#include "engine/files.h"
#include "engine/log.h"

namespace engine {
namespace {

// Longest clip accepted: 2^31 floats would overflow the int counts callers use.
constexpr int64_t kMaxFloats = int64_t{1} << 30;

// Stands in for a file so that vorbisfile can read a block of memory. It borrows the bytes, and at
// stays within 0..size, which keeps the subtraction in ReadMemory from wrapping.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

size_t ReadMemory(void* aOut, size_t aSize, size_t aCount, void* aSource) {
  auto* r = static_cast<MemoryReader*>(aSource);
  if (aSize == 0) return 0;
  // Hands out whole items only, as fread does: with 10 bytes left and items of 4, it copies 8 and
  // returns 2.
  size_t items = std::min(aCount, (r->size - r->at) / aSize);
  std::memcpy(aOut, r->data + r->at, items * aSize);
  r->at += items * aSize;
  return items;
}

int SeekMemory(void* aSource, ogg_int64_t aOffset, int aWhence) {
  auto* r = static_cast<MemoryReader*>(aSource);
  int64_t base = aWhence == SEEK_SET ? 0 : aWhence == SEEK_CUR ? static_cast<int64_t>(r->at) : static_cast<int64_t>(r->size);
  int64_t target = base + aOffset;
  // Landing exactly on size is allowed, because vorbisfile seeks to the end to learn the length. A
  // refused seek leaves the position alone.
  if (target < 0 || target > static_cast<int64_t>(r->size)) return -1;
  r->at = static_cast<size_t>(target);
  return 0;
}

long TellMemory(void* aSource) { return static_cast<long>(static_cast<MemoryReader*>(aSource)->at); }

AudioClipPtr DecodeVorbis(const uint8_t* aData, size_t aSize, const std::string& aName) {
  MemoryReader reader{aData, aSize};
  // No close callback, since the bytes belong to the caller.
  ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
  OggVorbis_File file;
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) {
    Log::Error("AudioClip: \"" + aName + "\" is not a readable Ogg Vorbis stream.");
    return nullptr;
  }
  vorbis_info* info = ov_info(&file, -1);
  int sourceChannels = info ? info->channels : 0;
  int rate = info ? static_cast<int>(info->rate) : 0;
  if (sourceChannels < 1 || rate <= 0) {
    ov_clear(&file);
    Log::Error("AudioClip: \"" + aName + "\" has no usable audio stream.");
    return nullptr;
  }
  int channels = std::min(sourceChannels, 2);
  std::vector<float> pcm;
  int64_t total = ov_pcm_total(&file, -1);
  if (total > 0 && total * channels < kMaxFloats) pcm.reserve(static_cast<size_t>(total * channels));
  bool damaged = false;
  for (;;) {
    float** planes = nullptr;
    int section = 0;
    // Returns frames per channel, at most 4096, with 0 at the end and a negative code on errors.
    // The planes belong to the decoder and hold only until the next call, so they are interleaved
    // at once.
    long got = ov_read_float(&file, &planes, 4096, &section);
    if (got == 0) break;
    if (got < 0) {
      // A hole in the stream: keep what decodes around it, as players do.
      damaged = true;
      if (got == OV_HOLE) continue;
      break;
    }
    for (long i = 0; i < got; ++i) {
      if (channels == 1) {
        pcm.push_back(planes[0][i]);
      } else if (sourceChannels == 2) {
        pcm.push_back(planes[0][i]);
        pcm.push_back(planes[1][i]);
      } else {
        // More than two channels: front left and right stand for the rest.
        pcm.push_back(planes[0][i]);
        pcm.push_back(planes[sourceChannels >= 3 ? 2 : 1][i]);
      }
    }
    if (static_cast<int64_t>(pcm.size()) > kMaxFloats) {
      damaged = true;
      break;
    }
  }
  ov_clear(&file);
  if (damaged) Log::Warning("AudioClip: \"" + aName + "\" is damaged; only the readable part is kept.");
  int frames = static_cast<int>(pcm.size() / channels);
  if (frames == 0) {
    Log::Error("AudioClip: \"" + aName + "\" holds no samples.");
    return nullptr;
  }
  auto clip = std::make_shared<AudioClip>(aName, frames, channels, rate);
  std::memcpy(clip->data(), pcm.data(), static_cast<size_t>(frames) * channels * sizeof(float));
  return clip;
}

AudioClipPtr DecodeWav(const uint8_t* aData, size_t aSize, const std::string& aName) {
  SDL_RWops* rw = SDL_RWFromConstMem(aData, static_cast<int>(aSize));
  SDL_AudioSpec spec;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  // The 1 makes SDL close rw on success and failure alike, so no path below frees it.
  if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length)) {
    Log::Error("AudioClip: \"" + aName + "\" is not a readable WAV file: " + SDL_GetError());
    return nullptr;
  }
  int channels = std::min<int>(spec.channels, 2);
  SDL_AudioStream* stream = SDL_NewAudioStream(spec.format, spec.channels, spec.freq, AUDIO_F32SYS, channels, spec.freq);
  // The flush matters: a stream may hold back its last samples until told that no more input
  // comes, and the count of available bytes would miss them.
  if (!stream || SDL_AudioStreamPut(stream, buffer, static_cast<int>(length)) != 0 || SDL_AudioStreamFlush(stream) != 0) {
    if (stream) SDL_FreeAudioStream(stream);
    SDL_FreeWAV(buffer);
    Log::Error("AudioClip: \"" + aName + "\" could not be converted: " + SDL_GetError());
    return nullptr;
  }
  SDL_FreeWAV(buffer);
  int bytes = SDL_AudioStreamAvailable(stream);
  std::vector<float> pcm(static_cast<size_t>(bytes) / sizeof(float));
  int got = pcm.empty() ? 0 : SDL_AudioStreamGet(stream, pcm.data(), bytes);
  SDL_FreeAudioStream(stream);
  // Bytes to frames: 4800 bytes of stereo floats are 1200 values, so 600 frames. A failed read
  // (negative) becomes 0 and is refused below.
  int frames = got > 0 ? static_cast<int>(got / sizeof(float) / channels) : 0;
  if (frames == 0) {
    Log::Error("AudioClip: \"" + aName + "\" holds no samples.");
    return nullptr;
  }
  auto clip = std::make_shared<AudioClip>(aName, frames, channels, spec.freq);
  std::memcpy(clip->data(), pcm.data(), static_cast<size_t>(frames) * channels * sizeof(float));
  return clip;
}

}  // namespace

// Passing 0.0f makes the vector construct each float from a value, so the clip starts silent; the
// Unfilled constructor leaves it out, and the allocator then skips the fill.
AudioClip::AudioClip(const std::string& aName, int aLengthSamples, int aChannels, int aFrequency)
    : clipName(aName),
      frameCount(aLengthSamples),
      channelCount(aChannels),
      sampleRate(aFrequency),
      pcm(static_cast<size_t>(aLengthSamples) * aChannels, 0.0f) {}

void* AudioClip::AllocateSamples(size_t aBytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  // Below 8 MiB, about 22 seconds of 48 kHz stereo, plain malloc serves. It is asked for at least
  // one byte because malloc(0) may return null, which would look like exhausted memory.
  if (aBytes < 4 * kHugePage) {
    void* at = std::malloc(std::max<size_t>(aBytes, 1));
    if (!at) throw std::bad_alloc();
    return at;
  }
  // Rounded up because aligned_alloc wants a multiple of the alignment: 9 MiB becomes 10 MiB. The
  // madvise that follows is only advice, so its result is ignored.
  size_t rounded = (aBytes + kHugePage - 1) / kHugePage * kHugePage;
  void* at = std::aligned_alloc(kHugePage, rounded);
  if (!at) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(at, rounded, MADV_HUGEPAGE);
#endif
  return at;
}

void AudioClip::FreeSamples(void* aAt) noexcept { std::free(aAt); }

AudioClip::AudioClip(Unfilled, const std::string& aName, int aLengthSamples, int aChannels, int aFrequency)
    : clipName(aName),
      frameCount(aLengthSamples),
      channelCount(aChannels),
      sampleRate(aFrequency),
      pcm(static_cast<size_t>(aLengthSamples) * aChannels) {}

AudioClipPtr AudioClip::CreateForWriting(const std::string& aName, int aLengthSamples, int aChannels, int aFrequency) {
  // Must match the test in Create: a value refused here but accepted there would give a silent
  // clip with no error line.
  if (aLengthSamples <= 0 || (aChannels != 1 && aChannels != 2) || aFrequency <= 0 ||
      static_cast<int64_t>(aLengthSamples) * aChannels > kMaxFloats)
    return Create(aName, aLengthSamples, aChannels, aFrequency);  // refuses with its error line
  return std::make_shared<AudioClip>(Unfilled{}, aName, aLengthSamples, aChannels, aFrequency);
}

AudioClipPtr AudioClip::Create(const std::string& aName, int aLengthSamples, int aChannels, int aFrequency,
                               bool aStream) {
  if (aLengthSamples <= 0 || (aChannels != 1 && aChannels != 2) || aFrequency <= 0 ||
      static_cast<int64_t>(aLengthSamples) * aChannels > kMaxFloats) {
    Log::Error("AudioClip.Create: \"" + aName + "\" needs a positive length (" + std::to_string(aLengthSamples) +
               "), 1 or 2 channels (" + std::to_string(aChannels) + ") and a positive rate (" +
               std::to_string(aFrequency) + ").");
    return nullptr;
  }
  return std::make_shared<AudioClip>(aName, aLengthSamples, aChannels, aFrequency);
}

AudioClipPtr AudioClip::CreateStreamed(const std::string& aName, int aLengthSamples, int aChannels, int aFrequency,
                                      PcmReader aReader) {
  if (!aReader) {
    Log::Error("AudioClip.CreateStreamed: \"" + aName + "\" needs a reader.");
    return nullptr;
  }
  // Validated as a held clip would be; the samples themselves are never allocated.
  if (aLengthSamples <= 0 || (aChannels != 1 && aChannels != 2) || aFrequency <= 0 ||
      static_cast<int64_t>(aLengthSamples) * aChannels > kMaxFloats)
    return Create(aName, aLengthSamples, aChannels, aFrequency);  // refuses with its error line
  // Built with length 0 so that pcm stays empty, then given its real length, which samples() and
  // the bounds checks in GetData use.
  auto clip = std::make_shared<AudioClip>(aName, 0, aChannels, aFrequency);
  clip->frameCount = aLengthSamples;
  clip->reader = std::move(aReader);
  return clip;
}

AudioClipPtr AudioClip::Load(const std::string& aPath) {
  auto bytes = Files::ReadBytes(aPath);
  if (!bytes) {
    Log::Error("AudioClip: cannot read \"" + aPath + "\".");
    return nullptr;
  }
  return LoadFromMemory(bytes->data(), bytes->size(), std::filesystem::path(aPath).stem().string());
}

AudioClipPtr AudioClip::LoadFromMemory(const void* aData, size_t aSize, const std::string& aName) {
  const auto* bytes = static_cast<const uint8_t*>(aData);
  // Twelve bytes are the least that holds both tags checked below, "WAVE" being at 8 to 11. The
  // upper limit lets DecodeWav pass the size to SDL as an int.
  if (!bytes || aSize < 12 || aSize > static_cast<size_t>(INT32_MAX)) {
    Log::Error("AudioClip: \"" + aName + "\" is too short or too long to be audio.");
    return nullptr;
  }
  if (std::memcmp(bytes, "OggS", 4) == 0) return DecodeVorbis(bytes, aSize, aName);
  if (std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0) return DecodeWav(bytes, aSize, aName);
  Log::Error("AudioClip: \"" + aName + "\" is neither WAV nor Ogg Vorbis.");
  return nullptr;
}

bool AudioClip::GetData(float* aData, size_t aCount, int aOffsetSamples) const {
  if (aOffsetSamples < 0 || aOffsetSamples >= frameCount || (aCount > 0 && !aData)) {
    Log::Error("AudioClip.GetData: offset " + std::to_string(aOffsetSamples) + " is outside \"" + clipName + "\".");
    return false;
  }
  size_t total = static_cast<size_t>(frameCount) * channelCount;
  size_t at = static_cast<size_t>(aOffsetSamples) * channelCount;
  size_t done = 0;
  // Each pass stops at the end of the clip, and the next goes on from frame 0: 5 values read from
  // frame 8 of a 10-frame mono clip are frames 8 and 9, then 0 to 2. The offset check has ruled
  // out an empty clip, so run is never 0.
  while (done < aCount) {
    size_t run = std::min(aCount - done, total - at);
    if (reader)
      reader(aData + done, run, static_cast<int>(at / channelCount));
    else
      std::memcpy(aData + done, pcm.data() + at, run * sizeof(float));
    done += run;
    at = 0;
  }
  return true;
}

bool AudioClip::SetData(const float* aData, size_t aCount, int aOffsetSamples) {
  if (reader) {
    Log::Error("AudioClip.SetData: \"" + clipName + "\" is streamed and cannot be written.");
    return false;
  }
  if (aOffsetSamples < 0 || aOffsetSamples >= frameCount || (aCount > 0 && !aData)) {
    Log::Error("AudioClip.SetData: offset " + std::to_string(aOffsetSamples) + " is outside \"" + clipName + "\".");
    return false;
  }
  size_t total = pcm.size();
  // Caps the write at one lap, so no sample is written twice: 6 values put at frame 1 of a 4-frame
  // mono clip fill frames 1, 2, 3 and 0, and the last two are dropped.
  size_t count = std::min(aCount, total);
  size_t at = static_cast<size_t>(aOffsetSamples) * channelCount;
  size_t done = 0;
  while (done < count) {
    size_t run = std::min(count - done, total - at);
    std::memcpy(pcm.data() + at, aData + done, run * sizeof(float));
    done += run;
    at = 0;
  }
  return true;
}

}  // namespace engine
