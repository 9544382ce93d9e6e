// Movie assembly: every segment of a saved movie on one timeline, for the playback scene.
//
// The assembled pool holds all records of all data files, file after file, followed by one
// placeholder record per file (all zero, so scale 0 hides the entity, lasting the file's frames).
// Each entity gets, per data file, either its own records of that file or the file's placeholder;
// the gap before a segment is added to each entity's first record of the segment and the gap after
// it to the last, so every entity's records add up to the whole film and playback needs no special
// case for gaps.
//
// A data file's index area lists record numbers in the entity order of *its own segment*. Entities
// are matched across segments by resource name, never by position, because a piece removed and
// placed again between segments changes the order.
//
// Damaged movies: whatever cannot be trusted is replaced by the placeholder, per entity and file. An
// entity's records of a file are used only when their record numbers lie inside the file and their
// lengths add up to the file's frame count; otherwise that entity is hidden for the file. A file that
// cannot be read hides everyone for its frames. A segment whose index file is missing leaves the
// timeline together with its gaps. An entity that could not be created has its records skipped.
// Each of these is a warning; no read goes outside what was decoded.
//
// The data files are read and decoded on the recorder's file thread, a few ahead of the main thread,
// which joins each into the pool as it arrives; the task still finishes within the call, as before.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

#include "engine/audio/audio_source.h"
#include "engine/files.h"
#include "engine/log.h"
#include "collection/custom_character_blueprint.h"
#include "recording/amalgam_voice.h"
#include "recording/file_worker.h"
#include "recording/fps.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/voice_effect.h"

namespace {

constexpr const char* kWho = "RecordKeeper.LoadAmalgam: ";

std::vector<std::string> Split(const std::string& aText, char aSeparator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = aText.find(aSeparator, start);
    parts.push_back(aText.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

bool Contains(const std::optional<std::vector<std::string>>& aList, const std::string& aName) {
  return aList && std::find(aList->begin(), aList->end(), aName) != aList->end();
}

// "#RRGGBBAA" (or "#RRGGBB"); a value that does not parse becomes opaque white, so the doll still
// shows with a neutral colour rather than vanishing.
engine::Color ParseHtmlColor(const std::string& aHex, bool& aOk) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  aOk = false;
  if (aHex.size() != 6 && aHex.size() != 8) return engine::Color::White();
  float channels[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < aHex.size() / 2; ++i) {
    int hi = hexValue(aHex[2 * i]), lo = hexValue(aHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return engine::Color::White();
    channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  aOk = true;
  return {channels[0], channels[1], channels[2], channels[3]};
}

// Gap of aFrames frames as samples at aRate, truncated.
int64_t GapSamples(int32_t aFrames, double aFps, int32_t aRate) {
  if (aFrames <= 0 || aFps <= 0) return 0;
  return static_cast<int64_t>(static_cast<double>(aFrames) / aFps * aRate);
}

// One segment as read from its index file.
struct SegmentRead {
  RecordingStorage::SegmentIndex index;
  // Position in allEntities of each of index.resourceNames (-1: not on the stage).
  std::vector<int32_t> entityOfName;
  int32_t rate = 0;
  // The voice pools in the order they play, with the samples of each that hold voice (or the
  // silence that stands in for a pool that is missing).
  struct VoicePool {
    std::string name;
    int64_t samples;
    bool exists;
  };
  std::vector<VoicePool> voice;
};

// Rates a microphone delivers; a segment index naming another is damaged.
constexpr int32_t kMinVoiceRate = 8000;
constexpr int32_t kMaxVoiceRate = 192000;
// More than eleven hours of voice in one segment: an index naming more pools is damaged.
constexpr size_t kMaxVoicePoolsPerSegment = 4096;

// True when one entity's part of a data file's index area (aCount record numbers from aIndex) names
// records that lie in the file (aFileRecords of them, their lengths in aFrames) and whose lengths
// add up to the file's aFileFrames.
bool RecordsAddUp(const uint8_t* aIndex, int64_t aCount, const int32_t* aFrames, int64_t aFileRecords, int32_t aFileFrames) {
  int64_t frames = 0;
  for (int64_t r = 0; r < aCount; ++r) {
    const int32_t rec = ReadInt32(aIndex + r * 4);
    if (rec < 0 || rec >= aFileRecords || aFrames[rec] < 0) return false;
    frames += aFrames[rec];
  }
  return frames == aFileFrames;
}

// Appends those records to an entity's session as records aBase + n of the assembled pool, with the
// gaps aGrowFirst and aGrowLast on the first and last, and their starting frames (aSum: the frames
// so far).
void AppendRecords(EntitySessionData& aSession, int64_t& aSum, const uint8_t* aIndex, int64_t aCount, const int32_t* aFrames,
                   int64_t aBase, int32_t aGrowFirst, int32_t aGrowLast) {
  for (int64_t r = 0; r < aCount; ++r) {
    const int32_t rec = ReadInt32(aIndex + r * 4);
    aSum += aFrames[rec] + (r == 0 ? aGrowFirst : 0) + (r + 1 == aCount ? aGrowLast : 0);
    aSession.allFrameDataIndexes.push_back(static_cast<int32_t>(aBase + rec));
    aSession.startingFrames.push_back(static_cast<int32_t>(std::min<int64_t>(aSum, std::numeric_limits<int32_t>::max())));
  }
}

// A film's data files, decoded on the recorder's file thread in the order the main thread joins
// them and up to three files ahead of it: reading and decoding the next files overlaps joining this
// one, and the file thread seldom waits for the main thread to free a pool. No more than three
// decoded pools are held however long the film is. A decoded pool reaches the main thread when its
// job has run (its ticket); the main thread never touches a pool a job may still hold. Without a file
// thread the files are decoded as they are taken.
class DataFileReader {
 public:
  // aSpare: buffers the pools may be decoded into (pools the recorder no longer needs).
  DataFileReader(FileWorker* aWorker, std::mutex& aMutex, std::vector<std::string> aPaths, std::vector<std::vector<uint8_t>> aSpare)
      : worker(aWorker), mutex(aMutex), paths(std::move(aPaths)), spare(std::move(aSpare)) {
    for (size_t i = 0; i < kSlots && i < paths.size(); ++i) Queue(i);
  }
  DataFileReader(const DataFileReader&) = delete;
  DataFileReader& operator=(const DataFileReader&) = delete;
  // A job still running keeps its slot alive; waiting here keeps the file thread's order plain.
  ~DataFileReader() {
    if (worker) worker->WaitFor(lastTicket);
  }

  // File aIndex decoded (the files are taken in order, each once), or none with aError saying why.
  // The bytes stay valid until the next call.
  const uint8_t* Take(size_t aIndex, std::string& aError) {
    if (aIndex >= paths.size()) {
      aError = "it was not read";
      return nullptr;
    }
    // The slot of the file before this one is free again: it takes the next file not yet queued.
    if (aIndex >= 1 && aIndex - 1 + kSlots < paths.size()) Queue(aIndex - 1 + kSlots);
    Slot& slot = *slots[aIndex % kSlots];
    if (worker)
      worker->WaitFor(slot.ticket);
    else
      Decode(slot, paths[aIndex], mutex);
    if (!slot.readable) {
      aError = slot.error;
      return nullptr;
    }
    return slot.bytes;
  }

 private:
  static constexpr size_t kSlots = 3;
  struct Slot {
    // A whole data pool: a spare buffer, or one of its own that is never cleared (a decode that
    // succeeds writes every byte of it).
    std::vector<uint8_t> lent;
    std::unique_ptr<uint8_t[]> own;
    uint8_t* bytes = nullptr;
    bool readable = false;
    std::string error;
    uint64_t ticket = 0;
  };

  static void Decode(Slot& aSlot, const std::string& aPath, std::mutex& aMutex) {
    std::lock_guard lock(aMutex);
    aSlot.error.clear();
    aSlot.readable = RecordingStorage::ReadPoolFile(aPath, aSlot.bytes, RecordLayout::dataPoolBytes, aSlot.error);
  }

  void Queue(size_t aIndex) {
    std::shared_ptr<Slot>& slot = slots[aIndex % kSlots];
    if (!slot) {
      slot = std::make_shared<Slot>();
      while (!spare.empty() && spare.back().size() < static_cast<size_t>(RecordLayout::dataPoolBytes)) spare.pop_back();
      if (!spare.empty()) {
        slot->lent = std::move(spare.back());
        spare.pop_back();
        slot->bytes = slot->lent.data();
      } else {
        slot->own = std::make_unique_for_overwrite<uint8_t[]>(RecordLayout::dataPoolBytes);
        slot->bytes = slot->own.get();
      }
    }
    if (!worker) return;
    slot->ticket = lastTicket = worker->Queue([slot, path = paths[aIndex], &mutex = mutex] { Decode(*slot, path, mutex); });
  }

  FileWorker* worker;
  std::mutex& mutex;
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> spare;
  std::shared_ptr<Slot> slots[kSlots];
  uint64_t lastTicket = 0;
};

}  // namespace

int32_t RecordKeeper::FindEntityByResourceName(const std::string& aName) const {
  for (size_t i = 0; i < allResources.size() && i < allEntities.size(); ++i)
    if (allResources[i].resourceName == aName) return static_cast<int32_t>(i);
  return -1;
}

void RecordKeeper::RequestAmalgamEntity(const AmalgamEntityRequest& aRequest) {
  if (amalgamEntitySource) {
    amalgamEntitySource(*this, aRequest);
    return;
  }
  switch (aRequest.kind) {
    case AmalgamEntityRequest::Kind::Resources:
      AddEntityFromResources(aRequest.resourceName, aRequest.resourceName);
      return;
    case AmalgamEntityRequest::Kind::Bundle:
      AddEntityFromAssetBundle(aRequest.bundleName, aRequest.resourceName, aRequest.resourceName, aRequest.safetyCheck);
      return;
    case AmalgamEntityRequest::Kind::Doll:
      if (aRequest.look)
        AddCustomCharacters(CustomCharacterBlueprint::FromDollLook(*aRequest.look), aRequest.resourceName, aRequest.resourceName,
                            aRequest.safetyCheck);
      return;
  }
}

engine::Task RecordKeeper::LoadAmalgam(std::string aRecordingName, std::vector<std::string> aXmlArray, std::vector<int32_t> aDelays,
                                       std::optional<std::vector<std::string>> aDefaultAssetBundles) {
  // --- 1. Set-up ---
  AmalgamLoaded = false;
  AmalgamBackgroundResources.clear();
  AmalgamMusicResources.clear();
  AmalgamAnimationFrames.clear();
  if (currentState != RecordingState::none) {
    engine::Log::Warning("RecordKeeper.LoadAmalgam: Cannot load amalgam when recording or playing.");
    co_return;
  }
  if (!initialized) Initialize();
  const size_t n = aXmlArray.size();
  if (aDelays.size() != 2 * n) {
    engine::Log::Warning(std::string(kWho) + "aDelays must hold two gaps per segment; missing ones are 0.");
    aDelays.resize(2 * n, 0);
  }
  for (int32_t& d : aDelays) d = std::max(0, d);
  amalgamMode = true;
  allFileData.clear();
  allAudioFiles.clear();
  recordingName = aRecordingName;
  SetSaveLocation(engine::Files::Join(RecordingStorage::RecordingsPath(), aRecordingName));

  // --- 2. Reading the segments and putting their entities on the stage ---
  std::vector<SegmentRead> segments;
  // Gaps of the segments kept: before and after each.
  std::vector<int32_t> gaps;
  for (size_t i = 0; i < n; ++i) {
    const std::string& xmlName = aXmlArray[i];
    std::optional<RecordingStorage::SegmentIndex> index;
    if (xmlName.find('/') == std::string::npos && xmlName.find('\\') == std::string::npos && xmlName != ".." &&
        engine::Files::Exists(engine::Files::Join(saveLocation(), xmlName)))
      index = RecordingStorage::ReadSegmentIndex(engine::Files::Join(saveLocation(), xmlName));
    if (!index) {
      engine::Log::Warning(std::string(kWho) + xmlName + " is missing; the movie plays without that segment.");
      continue;
    }
    SegmentRead segment;
    segment.index = std::move(*index);
    segment.rate = segment.index.sampleRate > 0 ? segment.index.sampleRate : audioFrequency;
    for (const std::string& value : segment.index.resourceNames) {
      std::vector<std::string> parts = Split(value, '/');
      AmalgamEntityRequest request;
      std::string name = parts.size() >= 2 ? parts[1] : value;
      bool known = true;
      if (parts.size() == 2 && parts[0] != "Resources") {
        request.kind = AmalgamEntityRequest::Kind::Bundle;
        request.bundleName = parts[0];
        request.safetyCheck = !Contains(aDefaultAssetBundles, parts[0]);
      } else if (parts.size() == 2) {
        request.kind = AmalgamEntityRequest::Kind::Resources;
        request.bundleName = "Resources";
      } else if (parts.size() == 11) {
        request.kind = AmalgamEntityRequest::Kind::Doll;
        request.bundleName = parts[0];
        request.safetyCheck = !Contains(aDefaultAssetBundles, parts[0]);
        RecordingStorage::DollLook look;
        engine::Color* colors[5] = {&look.skinColor, &look.eyeColor, &look.eyeBrowColor, &look.lipColor, &look.makeupColor};
        for (int c = 0; c < 5; ++c) {
          bool ok = false;
          *colors[c] = ParseHtmlColor(parts[2 + c], ok);
          if (!ok) engine::Log::Warning(std::string(kWho) + "The colour \"" + parts[2 + c] + "\" of " + name + " does not parse; white is used.");
        }
        look.hairContentAssetBundle = parts[7];
        look.hairContentId = parts[8];
        look.clothingContentAssetBundle = parts[9];
        look.clothingContentId = parts[10];
        request.look = look;
      } else {
        known = false;
        engine::Log::Warning(std::string(kWho) + "The resource name \"" + value + "\" has no known form; it stays hidden.");
      }
      request.resourceName = name;
      if (known && !name.empty() && FindEntityByResourceName(name) < 0) {
        RequestAmalgamEntity(request);
        while (pendingEntityLoads > 0 || isLoadingAssetBundle > 0) co_await engine::NextFrame{};
      }
    }
    // Names are matched to entities after the loads, and each entity is used once per segment.
    for (size_t k = 0; k < segment.index.resourceNames.size(); ++k) {
      std::vector<std::string> parts = Split(segment.index.resourceNames[k], '/');
      std::string name = parts.size() >= 2 ? parts[1] : segment.index.resourceNames[k];
      int32_t entity = name.empty() ? -1 : FindEntityByResourceName(name);
      if (entity >= 0 && std::find(segment.entityOfName.begin(), segment.entityOfName.end(), entity) != segment.entityOfName.end())
        entity = -1;
      if (entity < 0 && !name.empty())
        engine::Log::Warning(std::string(kWho) + name + " is not on the stage; its part of the movie stays hidden.");
      segment.entityOfName.push_back(entity);
    }
    gaps.push_back(aDelays[2 * i]);
    gaps.push_back(aDelays[2 * i + 1]);
    segments.push_back(std::move(segment));
  }
  // Between two kept segments the gaps are those around the cut; the first kept segment takes the
  // intro and the last the outro, whichever segments were dropped.
  if (!segments.empty() && n > 0) {
    gaps.front() = aDelays.front();
    gaps.back() = aDelays.back();
  }
  if (segments.empty()) engine::Log::Warning(std::string(kWho) + "The movie has no readable segment.");

  const size_t entityCount = allEntities.size();
  for (const SegmentRead& segment : segments) {
    AmalgamBackgroundResources.push_back(segment.index.background);
    AmalgamMusicResources.push_back(segment.index.music);
  }

  // --- 3. Voice ---
  // The film is timed by the rate its segments were recorded at, which the caller passes in
  // frameRate (read from the first segment, as its gaps are counted in those frames); movies from
  // before the rate was stored are timed by the app's current rate, as they always were.
  if (frameRate <= 0 && !segments.empty()) frameRate = segments.front().index.frameRate;
  if (frameRate <= 0) frameRate = FPS::TimelineFrameRate();
  const double fps = frameRate;
  for (const SegmentRead& segment : segments)
    if (segment.index.frameRate > 0 && segment.index.frameRate != frameRate)
      engine::Log::Warning(std::string(kWho) + "A segment was recorded at " + std::to_string(segment.index.frameRate) +
                           " frames per second and plays at the film's " + std::to_string(frameRate) + ".");
  // A voice file that cannot be read is silence in its place, so the voice after it stays in step
  // with the frames. The clip is still sized from what exists, not from what an index claims: a pool
  // holds at most ten seconds at its segment's rate, and missing pools at a segment's end count only
  // as far as the segment's frames reach. An older segment without a rate takes the rate its pools
  // were recorded at. The pools themselves are read as the film plays (AmalgamVoice).
  std::vector<uint8_t> audioBytes;
  const size_t maxPoolBytes = static_cast<size_t>(kMaxVoiceRate) * audioClipSeconds * sizeof(float);
  for (SegmentRead& segment : segments) {
    int32_t rate = segment.index.sampleRate;
    if (rate != 0 && (rate < kMinVoiceRate || rate > kMaxVoiceRate)) {
      engine::Log::Warning(std::string(kWho) + "A segment's voice rate of " + std::to_string(rate) + " Hz cannot be true; it is silent.");
      segment.rate = audioFrequency;
      segment.index.audioFiles.clear();
      continue;
    }
    if (segment.index.audioFiles.size() > kMaxVoicePoolsPerSegment) {
      engine::Log::Warning(std::string(kWho) + "A segment names " + std::to_string(segment.index.audioFiles.size()) +
                           " voice files; only the first " + std::to_string(kMaxVoicePoolsPerSegment) + " are read.");
      segment.index.audioFiles.resize(kMaxVoicePoolsPerSegment);
    }
    std::set<std::string> seen;
    for (const auto& audio : segment.index.audioFiles) {
      allAudioFiles.push_back({audio.name, audio.sampleCount});
      if (!seen.insert(audio.name).second) {
        engine::Log::Warning(std::string(kWho) + audio.name + " is named twice; it is used once.");
        continue;
      }
      const std::string path = engine::Files::Join(saveLocation(), audio.name);
      bool exists;
      {
        std::lock_guard<std::mutex> lock(mutex);
        exists = engine::Files::Exists(path);
        if (exists && rate == 0) {
          std::string error;
          if (RecordingStorage::ReadPoolFileUpTo(path, audioBytes, maxPoolBytes, error)) {
            const int64_t decoded = static_cast<int64_t>(audioBytes.size() / sizeof(float));
            if (decoded % audioClipSeconds == 0 && decoded / audioClipSeconds >= kMinVoiceRate &&
                decoded / audioClipSeconds <= kMaxVoiceRate)
              rate = static_cast<int32_t>(decoded / audioClipSeconds);
          }
        }
      }
      segment.voice.push_back({audio.name, std::max<int64_t>(audio.sampleCount, 0), exists});
    }
    segment.rate = rate > 0 ? rate : audioFrequency;
    const int64_t poolSamples = static_cast<int64_t>(segment.rate) * audioClipSeconds;
    for (auto& pool : segment.voice) pool.samples = std::min(pool.samples, poolSamples);
    // Missing pools past the last one that exists fill the segment's frames and no further.
    int64_t frames = 0;
    for (const auto& file : segment.index.dataFiles) frames += std::clamp<int64_t>(file.frameCount, 0, std::numeric_limits<int32_t>::max());
    const int64_t frameSamples = static_cast<int64_t>(std::min<double>(frames / fps * segment.rate, std::numeric_limits<int32_t>::max()));
    int64_t reach = 0, existingEnd = 0;
    for (const auto& pool : segment.voice) {
      reach += pool.samples;
      if (pool.exists) existingEnd = reach;
    }
    int64_t limit = std::max(existingEnd, frameSamples), at = 0;
    size_t kept = 0;
    for (; kept < segment.voice.size() && at < limit; ++kept) {
      auto& pool = segment.voice[kept];
      if (!pool.exists) pool.samples = std::min(pool.samples, limit - at);
      at += pool.samples;
    }
    segment.voice.resize(kept);
  }
  const int32_t clipRate = segments.empty() ? audioFrequency : segments.front().rate;
  int64_t totalSamples = 0;
  for (const SegmentRead& segment : segments)
    for (const auto& pool : segment.voice) totalSamples += pool.samples * clipRate / segment.rate;
  for (int32_t d : gaps) totalSamples += GapSamples(d, fps, clipRate);
  // A clip holds at most int32 samples (about 13 hours at 44.1 kHz).
  totalSamples = std::min<int64_t>(totalSamples, std::numeric_limits<int32_t>::max());
  // The voice is played from the pool files as the film goes (AmalgamVoice): held whole it would be
  // four bytes a sample for the film's whole length.
  std::vector<AmalgamVoice::Piece> voicePieces;
  {
    int64_t p = gaps.empty() ? 0 : GapSamples(gaps[0], fps, clipRate);
    for (size_t j = 0; j < segments.size(); ++j) {
      const int32_t rate = segments[j].rate;
      for (const auto& pool : segments[j].voice) {
        const int64_t advance = pool.samples * clipRate / rate;
        const int64_t length = std::min(advance, totalSamples - p);
        if (!pool.exists)
          engine::Log::Warning(std::string(kWho) + pool.name + ": it is missing; that part of the voice is silent.");
        else if (length > 0)
          voicePieces.push_back({engine::Files::Join(saveLocation(), pool.name), p, length, rate, pool.samples, segments[j].index.voice});
        p += advance;
      }
      p += GapSamples(gaps[2 * j + 1], fps, clipRate);
      if (j + 1 < segments.size()) p += GapSamples(gaps[2 * j + 2], fps, clipRate);
    }
  }
  engine::AudioClipPtr voiceClip = AmalgamVoice::MakeClip(
      "ClipA", std::max<int64_t>(totalSamples, 1), std::make_shared<AmalgamVoice>(std::move(voicePieces), clipRate, audioClipSeconds));
  audioBytes = {};
  audioDataA.samples.clear();
  audioDataA.samples.shrink_to_fit();

  // --- 4-5. Data files and the timeline ---
  int64_t timeline = 0;
  for (size_t j = 0; j < segments.size(); ++j) {
    const auto& files = segments[j].index.dataFiles;
    timeline += gaps[2 * j];
    for (size_t l = 0; l < files.size(); ++l) {
      // A frame count the timeline cannot hold is damage: that file plays as nothing and the
      // intact segments still play.
      if (timeline + files[l].frameCount + gaps[2 * j + 1] > std::numeric_limits<int32_t>::max()) {
        engine::Log::Warning(std::string(kWho) + files[l].name + " claims " + std::to_string(files[l].frameCount) +
                             " frames, more than a movie can hold; it is left out.");
        auto& damagedFile = segments[j].index.dataFiles[l];
        damagedFile.frameCount = 0;
        damagedFile.entityDataCounts.assign(damagedFile.entityDataCounts.size(), 0);
      }
      TransformFileData data;
      data.fileName = files[l].name;
      data.frameCount = files[l].frameCount;
      // Counts per stage entity, for the record of what the movie holds; reading uses the segment's own order.
      data.entityDataCounts.assign(entityCount, 0);
      for (size_t k = 0; k < segments[j].entityOfName.size() && k < files[l].entityDataCounts.size(); ++k)
        if (segments[j].entityOfName[k] >= 0) data.entityDataCounts[segments[j].entityOfName[k]] = files[l].entityDataCounts[k];
      allFileData.push_back(std::move(data));
      timeline += files[l].frameCount;
    }
    timeline += gaps[2 * j + 1];
    AmalgamAnimationFrames.push_back(static_cast<int32_t>(std::min<int64_t>(timeline - gaps[2 * j + 1], std::numeric_limits<int32_t>::max())));
  }
  if (timeline > std::numeric_limits<int32_t>::max()) {
    engine::Log::Warning(std::string(kWho) + "The movie is longer than a timeline can hold.");
    co_return;
  }
  if (segments.empty()) timeline = 0;
  const int32_t filmFrames = static_cast<int32_t>(timeline);

  // --- 6. The assembled pool ---
  // Record counts per file as the segment index states them; a file whose counts cannot be true
  // holds no records.
  const size_t fileCount = allFileData.size();
  std::vector<int64_t> fileRecords(fileCount, 0);
  std::vector<std::string> filesToRead;
  size_t fileIndex = 0;
  size_t gapOnlySegments = 0;
  for (const SegmentRead& segment : segments) {
    for (const auto& file : segment.index.dataFiles) {
      int64_t m = 0;
      for (int32_t c : file.entityDataCounts) m += c;
      m = m <= RecordLayout::frameCap ? m : 0;
      fileRecords[fileIndex++] = m;
      if (m > 0) filesToRead.push_back(engine::Files::Join(saveLocation(), file.name));
    }
    if (segment.index.dataFiles.empty()) ++gapOnlySegments;
  }
  // The file thread starts decoding now, while the pool is made. The recorder's own two pools are
  // not used in assembled mode: once no job holds them, the files are decoded into them.
  WaitForFileWork();
  std::vector<std::vector<uint8_t>> spare;
  spare.push_back(std::move(transformDataB.dataPool));
  spare.push_back(std::move(transformDataA.dataPool));
  transformDataA.dataPool.clear();
  transformDataB.dataPool.clear();
  DataFileReader reader(worker.get(), mutex, std::move(filesToRead), std::move(spare));
  int64_t recordTotal = 0;
  for (int64_t m : fileRecords) recordTotal += m;
  // Records, then one placeholder per file, then a record for each segment that has gaps but no
  // data files. The pool grows by whole files as they arrive, so each byte is written once.
  std::vector<uint8_t> pool;
  pool.reserve(static_cast<size_t>(recordTotal + static_cast<int64_t>(fileCount + gapOnlySegments)) * RecordLayout::sizeOfFrameData);
  std::vector<EntitySessionData> sessions(entityCount);
  // Each entity gets, per file, its records there or the file's placeholder.
  std::vector<size_t> expected(entityCount, gapOnlySegments);
  for (const TransformFileData& data : allFileData)
    for (size_t e = 0; e < entityCount; ++e) expected[e] += static_cast<size_t>(std::max(1, data.entityDataCounts[e]));
  for (size_t e = 0; e < entityCount; ++e) {
    sessions[e].entityIndex = static_cast<int32_t>(e);
    sessions[e].allFrameDataIndexes.reserve(expected[e]);
    sessions[e].startingFrames.reserve(expected[e] + 1);
    sessions[e].startingFrames.push_back(0);
  }
  // Starting frames are the running sums of the records' frame counts, taken as each record is added.
  std::vector<int64_t> sessionFrames(entityCount, 0);
  auto append = [&](size_t aEntity, int32_t aRecord, int32_t aFrames) {
    EntitySessionData& session = sessions[aEntity];
    session.allFrameDataIndexes.push_back(aRecord);
    sessionFrames[aEntity] += aFrames;
    session.startingFrames.push_back(static_cast<int32_t>(std::min<int64_t>(sessionFrames[aEntity], std::numeric_limits<int32_t>::max())));
  };
  // Lengths of the records after the files' own: the placeholders, then the gap records.
  std::vector<int32_t> recordFrames(fileCount + gapOnlySegments, 0);
  std::vector<char> present(entityCount, 0);
  std::vector<int32_t> fileFrames;
  int64_t base = 0;
  fileIndex = 0;
  size_t readIndex = 0;
  int32_t gapOnlyRecord = static_cast<int32_t>(recordTotal + static_cast<int64_t>(fileCount));
  bool damaged = false;
  for (size_t j = 0; j < segments.size(); ++j) {
    const SegmentRead& segment = segments[j];
    const int32_t gapBefore = gaps[2 * j], gapAfter = gaps[2 * j + 1];
    for (size_t l = 0; l < segment.index.dataFiles.size(); ++l, ++fileIndex) {
      const auto& dataFile = segment.index.dataFiles[l];
      const bool firstFile = l == 0, lastFile = l + 1 == segment.index.dataFiles.size();
      const int64_t m = fileRecords[fileIndex];
      const int32_t placeholder = static_cast<int32_t>(recordTotal + static_cast<int64_t>(fileIndex));
      int32_t placeholderFrames = dataFile.frameCount;
      if (firstFile) placeholderFrames += gapBefore;
      if (lastFile) placeholderFrames += gapAfter;
      recordFrames[static_cast<size_t>(placeholder - recordTotal)] = placeholderFrames;

      // A file claims no records when its counts could not be true (they were dropped as damaged).
      int64_t stated = 0;
      for (int32_t c : dataFile.entityDataCounts) stated += c;
      if (stated != m) damaged = true;
      const uint8_t* file = nullptr;
      if (m > 0) {
        std::string error;
        file = reader.Take(readIndex++, error);
        if (!file) {
          damaged = true;
          engine::Log::Warning(std::string(kWho) + dataFile.name + ": " + error + "; its frames stay hidden.");
        }
      }
      const size_t recordBytes = static_cast<size_t>(m) * RecordLayout::sizeOfFrameData;
      if (file)
        pool.insert(pool.end(), file + RecordLayout::indexAreaBytes, file + RecordLayout::indexAreaBytes + recordBytes);
      else
        pool.resize(pool.size() + recordBytes, 0);
      uint8_t* records = pool.data() + static_cast<size_t>(base) * RecordLayout::sizeOfFrameData;

      std::fill(present.begin(), present.end(), 0);
      // The records' lengths side by side, read once in the order they lie.
      if (file) {
        fileFrames.resize(static_cast<size_t>(m));
        for (int64_t r = 0; r < m; ++r)
          fileFrames[static_cast<size_t>(r)] = ReadInt32(records + static_cast<size_t>(r) * RecordLayout::sizeOfFrameData + RecordLayout::framesOffset);
      }
      // Index area in this segment's own entity order.
      int64_t cursor = 0;
      for (size_t k = 0; k < segment.entityOfName.size(); ++k) {
        const int32_t count = k < dataFile.entityDataCounts.size() ? dataFile.entityDataCounts[k] : 0;
        const int64_t first = cursor;
        cursor += count;
        const int32_t entity = segment.entityOfName[k];
        if (entity < 0 || !file || count <= 0 || cursor > m || present[entity]) continue;
        const uint8_t* index = file + first * 4;
        if (!RecordsAddUp(index, count, fileFrames.data(), m, dataFile.frameCount)) {
          damaged = true;
          continue;
        }
        // The segment's start gap goes on the entity's first record of its first file, the end gap on
        // the last record of its last file.
        const int32_t growFirst = firstFile ? gapBefore : 0, growLast = lastFile ? gapAfter : 0;
        auto grow = [&](int32_t aRecord, int32_t aBy) {
          uint8_t* framesAt = records + static_cast<size_t>(aRecord) * RecordLayout::sizeOfFrameData + RecordLayout::framesOffset;
          WriteInt32(framesAt, ReadInt32(framesAt) + aBy);
        };
        if (growFirst) grow(ReadInt32(index), growFirst);
        if (growLast) grow(ReadInt32(index + (count - 1) * 4), growLast);
        AppendRecords(sessions[static_cast<size_t>(entity)], sessionFrames[static_cast<size_t>(entity)], index, count, fileFrames.data(),
                      base, growFirst, growLast);
        present[entity] = 1;
      }
      for (size_t e = 0; e < entityCount; ++e)
        if (!present[e]) append(e, placeholder, placeholderFrames);
      base += m;
    }
    // A segment without data files still takes its gaps: everyone is hidden through them.
    if (segment.index.dataFiles.empty()) {
      recordFrames[static_cast<size_t>(gapOnlyRecord - recordTotal)] = gapBefore + gapAfter;
      if (gapBefore + gapAfter > 0)
        for (size_t e = 0; e < entityCount; ++e) append(e, gapOnlyRecord, gapBefore + gapAfter);
      ++gapOnlyRecord;
    }
  }
  // The placeholders and gap records: all zero but their lengths.
  pool.resize(pool.size() + recordFrames.size() * RecordLayout::sizeOfFrameData, 0);
  for (size_t i = 0; i < recordFrames.size(); ++i)
    WriteInt32(pool.data() + (static_cast<size_t>(recordTotal) + i) * RecordLayout::sizeOfFrameData + RecordLayout::framesOffset,
               recordFrames[i]);
  if (damaged) engine::Log::Warning(std::string(kWho) + "Some records of " + aRecordingName + " are damaged; those parts stay hidden.");
  for (EntitySessionData& session : sessions) session.totalFrameDataCount = static_cast<int32_t>(session.allFrameDataIndexes.size());

  const float voiceLength = voiceClip ? voiceClip->length() : 0.0f;
  if (!LoadAssembled(std::move(pool), std::move(sessions), filmFrames, voiceClip, voiceLength)) co_return;
  // The other pool is not used in assembled mode.
  transformDataB.dataPool.clear();
  transformDataB.dataPool.shrink_to_fit();
  transformDataB.sessions.clear();
  AmalgamLoaded = true;
  engine::Log::Info("Finished loading.");
}
