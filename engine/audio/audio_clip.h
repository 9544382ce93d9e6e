// Audio clips: mono or stereo float PCM, held in memory or streamed.
//
// A clip is shared: sources, the microphone and the app hold it by std::shared_ptr, so a clip stays
// alive while anything plays or records into it. Samples are interleaved floats; "samples" counts
// sample frames (one value per channel). A streamed clip holds no samples: every read asks its
// reader, so a recording minutes long can play from its files (data() is none for it, and it cannot
// be written). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioClip {
 public:
  // A silent clip of aLengthSamples frames. aChannels is 1 or 2. None (with an error line) when a
  // value is out of range. aStream is kept for callers that state it; clips are always in memory.
  static std::shared_ptr<AudioClip> Create(const std::string& aName, int aLengthSamples, int aChannels,
                                           int aFrequency, bool aStream = false);
  // The same, with samples left as the allocator gives them: for a caller about to write every one
  // (a long voice assembled from files would otherwise be zero-filled only to be overwritten).
  static std::shared_ptr<AudioClip> CreateForWriting(const std::string& aName, int aLengthSamples, int aChannels,
                                                     int aFrequency);
  // Decodes a WAV (any format SDL reads) or Ogg Vorbis file, told apart by content. The name is the
  // file name without its folder and extension. None (with an error line) when it cannot be decoded.
  static std::shared_ptr<AudioClip> Load(const std::string& aPath);
  static std::shared_ptr<AudioClip> LoadFromMemory(const void* aData, size_t aSize, const std::string& aName);
  // Fills aCount interleaved floats from sample frame aOffsetSamples on; never asked past the end.
  using PcmReader = std::function<void(float* aData, size_t aCount, int aOffsetSamples)>;
  // A streamed clip of aLengthSamples frames read through aReader. None (with an error line) when a
  // value is out of range or there is no reader.
  static std::shared_ptr<AudioClip> CreateStreamed(const std::string& aName, int aLengthSamples, int aChannels,
                                                   int aFrequency, PcmReader aReader);
  bool IsStreamed() const { return static_cast<bool>(reader); }

  const std::string& name() const { return clipName; }
  void SetName(const std::string& aName) { clipName = aName; }
  // Sample frames, channels, rate and length in seconds.
  int samples() const { return frameCount; }
  int channels() const { return channelCount; }
  int frequency() const { return sampleRate; }
  float length() const { return static_cast<float>(static_cast<double>(frameCount) / sampleRate); }

  // Copies aCount floats (interleaved) starting at sample frame aOffsetSamples. Reads that run past
  // the end wrap round to the start, as a looping recording needs. False (nothing copied) when the
  // offset is outside the clip.
  bool GetData(float* aData, size_t aCount, int aOffsetSamples) const;
  bool GetData(std::vector<float>& aData, int aOffsetSamples) const { return GetData(aData.data(), aData.size(), aOffsetSamples); }
  // Writes aCount floats at sample frame aOffsetSamples, wrapping round past the end. A write longer
  // than the whole clip keeps only the clip's length. False when the offset is outside the clip or
  // the clip is streamed.
  bool SetData(const float* aData, size_t aCount, int aOffsetSamples);
  bool SetData(const std::vector<float>& aData, int aOffsetSamples) { return SetData(aData.data(), aData.size(), aOffsetSamples); }

  // All samples, interleaved: samples() × channels() floats; none for a streamed clip.
  const float* data() const { return reader ? nullptr : pcm.data(); }
  float* data() { return reader ? nullptr : pcm.data(); }

  AudioClip(const std::string& aName, int aLengthSamples, int aChannels, int aFrequency);
  struct Unfilled {};
  AudioClip(Unfilled, const std::string& aName, int aLengthSamples, int aChannels, int aFrequency);

 private:
  // Long clips (minutes of voice) are asked of the system in huge pages where it offers them: filling
  // a fresh clip otherwise costs a page fault every 4 KB.
  static void* AllocateSamples(size_t aBytes);
  static void FreeSamples(void* aAt) noexcept;
  // Value-initialises only when asked to, so CreateForWriting skips the fill.
  template <typename T>
  struct SampleAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = SampleAllocator<U>;
    };
    SampleAllocator() = default;
    template <typename U>
    SampleAllocator(const SampleAllocator<U>&) noexcept {}
    T* allocate(size_t aCount) { return static_cast<T*>(AllocateSamples(aCount * sizeof(T))); }
    void deallocate(T* aAt, size_t) noexcept { FreeSamples(aAt); }
    template <typename U>
    void construct(U* aAt) noexcept {
      ::new (static_cast<void*>(aAt)) U;
    }
    template <typename U, typename... A>
    void construct(U* aAt, A&&... aArgs) {
      ::new (static_cast<void*>(aAt)) U(static_cast<A&&>(aArgs)...);
    }
  };

  std::string clipName;
  int frameCount = 0;
  int channelCount = 1;
  int sampleRate = 44100;
  std::vector<float, SampleAllocator<float>> pcm;
  PcmReader reader;
};

using AudioClipPtr = std::shared_ptr<AudioClip>;

}  // namespace engine
