#include "recording/record_keeper.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <pugixml.hpp>

#include "engine/anim/animator.h"
#include "engine/application.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/particles/particle_system.h"
#include "engine/time.h"
#include "recording/file_worker.h"
#include "recording/fps.h"
#include "recording/record_keeper_entity.h"

using RecordLayout::dataPoolBytes;
using RecordLayout::indexAreaBytes;

namespace {

constexpr float kSameVectorSqrDistance = 1e-10f;

bool SameVector(engine::Vector3 aA, engine::Vector3 aB) { return (aA - aB).SqrMagnitude() < kSameVectorSqrDistance; }

// Byte offset of record r: after the index area in a recording pool, from 0 in an assembled one.
size_t RecordOffset(int32_t aRecord, bool aAssembled) {
  return (aAssembled ? 0 : static_cast<size_t>(indexAreaBytes)) + static_cast<size_t>(aRecord) * RecordLayout::sizeOfFrameData;
}

void ClearSession(EntitySessionData& aSession) {
  aSession.allFrameDataIndexes.clear();
  aSession.totalFrameDataCount = 0;
  aSession.frameDataIndex = 0;
  aSession.currentFrameCount = 0;
}

}  // namespace

RecordKeeper::RecordKeeper() = default;

RecordKeeper::~RecordKeeper() {
  // The file thread may still hold a pool; it finishes its queued work before the pools go.
  worker.reset();
  TakeFileOutcomes();
}

RecordKeeperEntity* RecordKeeper::EntityAt(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(allEntities.size())) return nullptr;
  return allEntities[aIndex].get();
}

void RecordKeeper::Awake() {
  if (initializeOnAwake) Initialize();
}

void RecordKeeper::OnDestroy() {
  // Leaving the scene mid-recording: end capture so the device is released, and let the file thread
  // finish before the pools are freed.
  if (currentState == RecordingState::recording) EndVoiceCapture(false);
  currentState = RecordingState::none;
  worker.reset();
  // What the file thread had to report still reaches the log.
  TakeFileOutcomes();
}

void RecordKeeper::WaitForFileWork() {
  if (worker) worker->WaitForAll();
  TakeFileOutcomes();
}

void RecordKeeper::WaitForPool(uint64_t aTicket) {
  if (worker && aTicket) worker->WaitFor(aTicket);
  TakeFileOutcomes();
}

void RecordKeeper::ReportFileOutcome(FileOutcome aKind, std::string aMessage) {
  std::lock_guard lock(fileOutcomesMutex);
  fileOutcomes.push_back({aKind, std::move(aMessage)});
  hasFileOutcomes.store(true, std::memory_order_release);
}

void RecordKeeper::TakeFileOutcomes() {
  // Checked without the lock first: this runs every frame and after every wait.
  if (!hasFileOutcomes.load(std::memory_order_acquire)) return;
  std::vector<std::pair<FileOutcome, std::string>> outcomes;
  {
    std::lock_guard lock(fileOutcomesMutex);
    outcomes.swap(fileOutcomes);
    hasFileOutcomes.store(false, std::memory_order_relaxed);
  }
  for (auto& [kind, message] : outcomes) {
    if (kind == FileOutcome::WriteFailed) {
      engine::Log::Error(message);
      outOfMemory = true;
    } else {
      engine::Log::Warning(message);
    }
  }
}

// --- 1. Initialize -------------------------------------------------------------------------

void RecordKeeper::Initialize() {
  if (initialized) return;
  initialized = true;
  allResources.clear();
  source = GetComponent<engine::AudioSource>();
  if (!source) source = gameObject().AddComponent<engine::AudioSource>();
  source->playOnAwake = false;
  source->levelTargetRms = voicePlaybackRms;
  source->peakCeiling = voicePeakCeiling;
  allFileData.clear();
  allAudioFiles.clear();

  auto devices = engine::Microphone::devices();
  hasMicrophone = !devices.empty();
  audioFrequency = defaultAudioFrequency;
  if (hasMicrophone) {
    microphoneDevice = devices.front();
    int minFrequency = 0, maxFrequency = 0;
    engine::Microphone::GetDeviceCaps(microphoneDevice, minFrequency, maxFrequency);
    if (maxFrequency > 0) audioFrequency = maxFrequency;
  }

  dataPoolVersion = audioPoolVersion = PoolID::A;
  worker = std::make_unique<FileWorker>();
  for (TransformData* pool : {&transformDataA, &transformDataB}) {
    pool->dataPool.assign(dataPoolBytes, 0);
    pool->sessions.clear();
  }
  const int clipSamples = audioFrequency * audioClipSeconds;
  audioDataA.clip = engine::AudioClip::Create("ClipA", clipSamples, 1, audioFrequency, false);
  audioDataB.clip = engine::AudioClip::Create("ClipB", clipSamples, 1, audioFrequency, false);
  for (AudioData* pool : {&audioDataA, &audioDataB}) {
    pool->audioPool.assign(static_cast<size_t>(clipSamples) * 4, 0);
    pool->samples.assign(clipSamples, 0.0f);
  }
}

// --- 12. Entities --------------------------------------------------------------------------

bool RecordKeeper::AddEntity(RecordKeeperEntity* aEntity, ResourceData aResource) {
  if (!aEntity) {
    engine::Log::Warning("RecordKeeper.AddEntity: Supplied entity does not exist.");
    return false;
  }
  if (currentState == RecordingState::recording) {
    engine::Log::Warning("RecordKeeper.AddEntity: Entities cannot be added while recording.");
    return false;
  }
  allEntities.emplace_back(aEntity);
  allResources.push_back(std::move(aResource));
  return true;
}

void RecordKeeper::RemoveEntity(RecordKeeperEntity* aEntity, const std::string& aResourceName) {
  auto found = std::find_if(allEntities.begin(), allEntities.end(), [&](const auto& e) { return e.get() == aEntity; });
  if (!aEntity || found == allEntities.end()) {
    engine::Log::Info("RecordKeeper.RemoveEntity: Supplied entity does not exist.");
    return;
  }
  // Sessions address entities by position, so the list must hold still while they are in use.
  if (currentState != RecordingState::none) {
    engine::Log::Warning("RecordKeeper.RemoveEntity: Entities cannot be removed while recording or playing.");
    return;
  }
  allEntities.erase(found);
  auto resource = std::find_if(allResources.begin(), allResources.end(),
                               [&](const ResourceData& r) { return r.resourceName == aResourceName; });
  if (resource != allResources.end()) allResources.erase(resource);
}

// --- 2. StartRecording ---------------------------------------------------------------------

void RecordKeeper::LinkEntities() {
  entityLinks.assign(allEntities.size(), EntityLink{});
  for (size_t i = 0; i < allEntities.size(); ++i) {
    RecordKeeperEntity* entity = allEntities[i].get();
    if (!entity) continue;
    entityLinks[i] = {entity, &entity->transform(), entity->myAnimator.get(), entity->myAudioSource.get(), entity->myParticleSystem.get()};
  }
  linkedAtDestructionCount = engine::DestructionCount();
}

void RecordKeeper::RefreshEntityLinks() {
  if (engine::DestructionCount() != linkedAtDestructionCount || entityLinks.size() != allEntities.size()) LinkEntities();
}

RecordKeeper::EntityReading RecordKeeper::ReadEntity(const EntityLink& aLink) {
  EntityReading reading;
  // The sound first: the transform's values then need not be kept aside across that call.
  reading.soundState = aLink.audio && aLink.audio->IsPlaying() ? 1 : 0;
  reading.particleState = aLink.particles && aLink.particles->IsPlaying() ? 1 : 0;
  const engine::Transform& t = *aLink.transform;
  reading.position = t.position();
  reading.rotation = t.EulerAngles();
  reading.scale = t.localScale;
  return reading;
}

void RecordKeeper::TakeIntervalStart(EntitySessionData& aSession, const RecordKeeperEntity& aEntity, const EntityReading& aReading) {
  aSession.previousPosition = aReading.position;
  aSession.previousRotation = aReading.rotation;
  aSession.previousScale = aReading.scale;
  aSession.previousAnimState = aEntity.CurrentAnimState();
  aSession.previousAnimFrame = aEntity.currentAnimFrame;
  aSession.previousSoundState = aReading.soundState;
  aSession.previousSoundFrame = aEntity.currentSoundFrame;
  aSession.previousParticleState = aReading.particleState;
  aSession.previousParticleFrame = aEntity.currentParticleFrame;
}

bool RecordKeeper::StartRecording(const std::string& aRecordingName, bool aOverrideRecording) {
  if (currentState != RecordingState::none || amalgamMode) {
    engine::Log::Warning("RecordKeeper.StartRecording: Recording must be stopped in order to start a recording.");
    return false;
  }
  if (!initialized) {
    engine::Log::Warning("RecordKeeper.StartRecording: The recorder has not been initialized.");
    return false;
  }
  // A preview may have left a read running into one of the pools that recording is about to fill.
  WaitForFileWork();
  if (!InitializeRecording(aRecordingName, aOverrideRecording)) return false;

  currentState = RecordingState::recording;
  dataPoolVersion = audioPoolVersion = PoolID::A;
  LinkEntities();
  for (EntitySessionData& session : transformDataA.sessions) {
    ClearSession(session);
    session.startingFrames.clear();
    session.previousFrameCount = 0;
    if (const EntityLink* link = LinkAt(session.entityIndex)) {
      RecordKeeperEntity* entity = link->entity;
      entity->CheckAnimState(link->animator);
      entity->SetAudioMute(true);
      entity->ignorePlayAudio = entity->ignorePlayParticle = false;
      // The frame counters go on from before the recording: a sound or effect already running is
      // recorded at its offset, and playback resumes it there (ResumeRunningStates).
      TakeIntervalStart(session, *entity, ReadEntity(*link));
    }
  }
  framesUsed = 0;
  previousMicrophonePosition = 0;
  totalFrames = 0;
  audioLength = 0;
  veryFirstFrame = true;
  frameRate = FPS::TimelineFrameRate();
  recordedFrames = 0;
  recordedSeconds = 0;
  StartVoiceCapture();
  engine::Log::Info("Recording");
  return true;
}

// --- 3-6. Recording ------------------------------------------------------------------------

namespace {

// The record that ends a session's open interval now: the state the interval began with and its
// length in frames.
FrameRecord EndingRecord(const EntitySessionData& aSession) {
  return {aSession.previousPosition.x,    aSession.previousPosition.y,
          aSession.previousPosition.z,    aSession.previousRotation.z,
          aSession.previousScale.x,       aSession.previousScale.y,
          aSession.currentFrameCount - aSession.previousFrameCount,
          aSession.previousAnimState,     aSession.previousAnimFrame,
          aSession.previousSoundState,    aSession.previousSoundFrame,
          aSession.previousParticleState, aSession.previousParticleFrame};
}

// How far ahead of the record being written the pool is fetched into the cache (about a frame's
// worth of records of a full stage), and the same for each session's list of record numbers.
constexpr size_t kRecordPrefetchBytes = 3072;
constexpr size_t kIndexPrefetchEntries = 16;

// Four of a record's values as one 16-byte value, kept in a register.
using RecordLanes = int32_t __attribute__((vector_size(16)));
static_assert(sizeof(RecordLanes) == 16 && 3 * sizeof(RecordLanes) + 4 == RecordLayout::sizeOfFrameData);

// Stores a record as three 16-byte values and one 4-byte value built in registers. A FrameRecord
// copied as a block is first built on the stack by small stores, and the copy's wide loads then
// wait for those stores to settle (a store-forwarding stall): that cost the recording step more
// than its whole change test.
[[gnu::always_inline]] inline void WriteRecord(uint8_t* aAt, const FrameRecord& aRecord) {
  const auto bits = [](float aValue) { return std::bit_cast<int32_t>(aValue); };
  const RecordLanes first = {bits(aRecord.xPosition), bits(aRecord.yPosition), bits(aRecord.zPosition), bits(aRecord.zAngle)};
  const RecordLanes second = {bits(aRecord.xScale), bits(aRecord.yScale), aRecord.frames, aRecord.animState};
  const RecordLanes third = {aRecord.animFrame, aRecord.soundState, aRecord.soundFrame, aRecord.particleState};
  static_assert(offsetof(FrameRecord, yScale) == 20 && offsetof(FrameRecord, animFrame) == 32 &&
                offsetof(FrameRecord, particleState) == 44 && offsetof(FrameRecord, particleFrame) == 48);
  std::memcpy(aAt, &first, 16);
  std::memcpy(aAt + 16, &second, 16);
  std::memcpy(aAt + 32, &third, 16);
  std::memcpy(aAt + 48, &aRecord.particleFrame, 4);
}

}  // namespace

void RecordKeeper::CreateFrameData(EntitySessionData& aSession, TransformData& aPool, const EntityLink* aLink) {
  // The closing rule keeps framesUsed below frameCap; this guard only protects the pool's bounds.
  if (framesUsed >= frameCap) return;
  const int32_t recordNumber = framesUsed;
  WriteRecord(aPool.dataPool.data() + RecordOffset(recordNumber, false), EndingRecord(aSession));
  // A destroyed entity holds its last state: the interval that starts now starts from it.
  if (aLink) TakeIntervalStart(aSession, *aLink->entity, ReadEntity(*aLink));
  aSession.previousFrameCount = aSession.currentFrameCount;
  aSession.allFrameDataIndexes.push_back(recordNumber);
  aSession.frameDataIndex += 1;
  framesUsed += 1;
}

// Closing records of 0 frames: when a pool is closed in a frame in which a session has already
// written its record, its open interval is empty. Writing it as a 0-frame record would leave the
// players stuck on it (they leave a record only after playing at least one of its frames), and a pool
// whose sessions all end that way would never end. So an empty interval writes nothing: the record
// written earlier in this frame already ends the session's records in this pool, which still sum to
// the pool's frame count. The interval that begins now is carried into the next pool by ClosePool,
// so a state that began in the closing frame still starts (animation frame 0) in the next pool.
// Files from before this rule may hold 0-frame records; the players step over them.
void RecordKeeper::CloseSession(EntitySessionData& aSession, TransformData& aPool) {
  if (aSession.currentFrameCount == aSession.previousFrameCount) return;
  CreateFrameData(aSession, aPool, LinkAt(aSession.entityIndex));
}

void RecordKeeper::WriteIndexArea(TransformData& aPool) {
  // The index area holds the sessions' record numbers one after the other, in the pool's byte order
  // (WriteInt32), so each session's list goes in as one copy; the area ends at frameCap entries.
  static_assert(sizeof(int32_t) == 4);
  size_t at = 0;
  bool full = false;
  for (EntitySessionData& session : aPool.sessions) {
    if (!full) session.totalFrameDataCount = session.frameDataIndex;
    if (full) continue;
    size_t n = std::min(session.allFrameDataIndexes.size(), static_cast<size_t>(frameCap) - at);
    if (n > 0) std::memcpy(aPool.dataPool.data() + at * 4, session.allFrameDataIndexes.data(), n * 4);
    at += n;
    full = at >= static_cast<size_t>(frameCap) && n < session.allFrameDataIndexes.size();
  }
}

void RecordKeeper::RecordStep() {
  // Entities and their components are looked up once, not through their weak handles six times per
  // entity and frame; the links are looked up again only after something was destroyed.
  RefreshEntityLinks();
  TransformData& pool = CurrentDataPool();
  const int32_t sessionCount = static_cast<int32_t>(pool.sessions.size());
  // The loop works from locals: for the compiler a store into the pool's bytes may change any object,
  // so what it would otherwise read from members (the pool's and the lists' addresses, framesUsed,
  // the first-frame flag) would be read again after every record.
  EntitySessionData* const sessions = pool.sessions.data();
  const EntityLink* const links = entityLinks.data();
  const size_t linkCount = entityLinks.size();
  uint8_t* const records = pool.dataPool.data() + RecordOffset(0, false);
  const bool firstFrame = veryFirstFrame;
  veryFirstFrame = false;
  // A change with fewer free records than sessions closes the pool (every session's interval ends
  // in it), which keeps framesUsed below frameCap.
  const int32_t closingAt = frameCap - sessionCount;
  int32_t used = framesUsed;
  for (int32_t i = 0; i < sessionCount; ++i) {
    EntitySessionData& session = sessions[i];
    session.currentFrameCount += 1;
    const size_t index = static_cast<size_t>(session.entityIndex);
    // A destroyed entity holds its last state; its interval just grows.
    if (index >= linkCount || !links[index].entity) continue;
    const EntityLink& link = links[index];
    RecordKeeperEntity& entity = *link.entity;
    entity.CheckAnimState(link.animator);
    const EntityReading now = ReadEntity(link);
    const int32_t animState = entity.CurrentAnimState();
    // A change on another animator layer only (a doll's mouth) is a new state whose body animation
    // goes on: its record carries the running frame count, so playback resumes the body in step.
    const int32_t animFrame = entity.SameBaseState(session.previousAnimState, animState) ? entity.currentAnimFrame : 0;
    const int32_t soundFrame = session.previousSoundState == now.soundState ? entity.currentSoundFrame : 0;
    const int32_t particleFrame = session.previousParticleState == now.particleState ? entity.currentParticleFrame : 0;

    const bool countersRunning = firstFrame || (animFrame != 0 && soundFrame != 0 && particleFrame != 0);
    const bool unchanged = countersRunning && session.previousAnimState == animState && SameVector(now.position, session.previousPosition) &&
                           SameVector(now.rotation, session.previousRotation) && SameVector(now.scale, session.previousScale);
    if (!unchanged && used >= closingAt) {
      entity.currentAnimFrame = animFrame;
      entity.currentSoundFrame = soundFrame;
      entity.currentParticleFrame = particleFrame;
      framesUsed = used;
      CloseFullPool(i);
      return;
    }
    if (!unchanged) {
      // Everything the record and the new interval need is read before the record is stored.
      const int32_t frameCount = session.currentFrameCount;
      const size_t at = static_cast<size_t>(used) * sizeOfFrameData;
      WriteRecord(records + at, EndingRecord(session));
      // The lines about a frame's worth of records ahead are asked for now, so that the records
      // stored there later find them in the cache.
      __builtin_prefetch(records + std::min(at + kRecordPrefetchBytes, static_cast<size_t>(RecordLayout::recordAreaBytes) - 1), 1);
      session.previousPosition = now.position;
      session.previousRotation = now.rotation;
      session.previousScale = now.scale;
      session.previousAnimState = animState;
      session.previousAnimFrame = animFrame;
      session.previousSoundState = now.soundState;
      session.previousSoundFrame = soundFrame;
      session.previousParticleState = now.particleState;
      session.previousParticleFrame = particleFrame;
      session.previousFrameCount = frameCount;
      // Each session's list of record numbers is a stream of its own: its next lines are fetched
      // ahead too, which the processor does not do for so many streams at once.
      std::vector<int32_t>& numbers = session.allFrameDataIndexes;
      if (numbers.size() + kIndexPrefetchEntries < numbers.capacity())
        __builtin_prefetch(numbers.data() + numbers.size() + kIndexPrefetchEntries, 1);
      numbers.push_back(used);
      session.frameDataIndex += 1;
      used += 1;
    }
    entity.currentAnimFrame = animFrame + 1;
    entity.currentSoundFrame = soundFrame + 1;
    entity.currentParticleFrame = particleFrame + 1;
  }
  framesUsed = used;
}

// The pool cannot take the change of session aChanged: every session's interval ends in it, and the
// next pool goes on from them. Sessions after aChanged only write their closing record in this frame:
// their state checks and frame counters wait for the next frame. CurrentAnimState is only refreshed
// by the check, so a state change in this frame is still seen in the next one and starts its state
// afresh there.
void RecordKeeper::CloseFullPool(int32_t aChanged) {
  TransformData& pool = CurrentDataPool();
  const int32_t sessionCount = static_cast<int32_t>(pool.sessions.size());
  for (int32_t j = 0; j <= aChanged; ++j) CloseSession(pool.sessions[j], pool);
  if (const EntityLink* link = LinkAt(pool.sessions[aChanged].entityIndex)) {
    link->entity->currentAnimFrame += 1;
    link->entity->currentSoundFrame += 1;
    link->entity->currentParticleFrame += 1;
  }
  for (int32_t j = aChanged + 1; j < sessionCount; ++j) {
    pool.sessions[j].currentFrameCount += 1;
    CloseSession(pool.sessions[j], pool);
  }
  ClosePool();
}

void RecordKeeper::ClosePool() {
  TransformData& pool = CurrentDataPool();
  dataPoolVersion = dataPoolVersion == PoolID::A ? PoolID::B : PoolID::A;
  TransformData& next = CurrentDataPool();
  // The other pool was handed to the file thread a whole pool's worth of frames ago; its write has
  // long finished, so this wait returns at once.
  WaitForPool(next.busyTicket);
  for (size_t i = 0; i < next.sessions.size() && i < pool.sessions.size(); ++i) {
    EntitySessionData& to = next.sessions[i];
    const EntitySessionData& from = pool.sessions[i];
    ClearSession(to);
    to.previousFrameCount = 0;
    // The open interval goes on in the new pool as it stands (see CloseSession).
    to.previousPosition = from.previousPosition;
    to.previousRotation = from.previousRotation;
    to.previousScale = from.previousScale;
    to.previousAnimState = from.previousAnimState;
    to.previousAnimFrame = from.previousAnimFrame;
    to.previousSoundState = from.previousSoundState;
    to.previousSoundFrame = from.previousSoundFrame;
    to.previousParticleState = from.previousParticleState;
    to.previousParticleFrame = from.previousParticleFrame;
  }
  // Handed over last: from here on the closed pool and its sessions are the file thread's.
  SaveDataPool(pool, true);
  framesUsed = 0;
}

// --- 7. StopRecording ----------------------------------------------------------------------

bool RecordKeeper::StopRecording(bool aSave) {
  if (currentState != RecordingState::recording || amalgamMode) {
    engine::Log::Warning("RecordKeeper.StopRecording: Must be recording in order to stop a recording.");
    return false;
  }
  recordingInitialized = false;
  currentState = RecordingState::none;
  // The rate the frames really came at: the voice runs on real time, so the film must too. A very
  // short take keeps the meter's reading.
  if (recordedSeconds >= 0.25 && recordedFrames > 0)
    frameRate = static_cast<int32_t>(std::clamp<double>(std::round(static_cast<double>(recordedFrames) / recordedSeconds), 1, 1000));
  EndVoiceCapture(aSave);
  if (!aSave) return true;

  TransformData& pool = CurrentDataPool();
  RefreshEntityLinks();
  for (EntitySessionData& session : pool.sessions) CloseSession(session, pool);
  // A pool that was closed in the very frame recording stopped holds no frames: the segment's
  // records already end in the previous file, and an empty file would only be a pool to step over.
  bool poolHasFrames = !pool.sessions.empty() && pool.sessions.front().currentFrameCount > 0;
  if (poolHasFrames || allFileData.empty()) SaveDataPool(pool, false);
  engine::Log::Info("Stop recording");
  // The synchronous writes wait for every earlier write, so a failure of any file of the segment is known here.
  return !outOfMemory.load();
}

// --- 8-9. Play -----------------------------------------------------------------------------

bool RecordKeeper::Play() {
  if (currentState != RecordingState::none) {
    engine::Log::Warning("RecordKeeper.Play: Recording must be stopped in order to play a recording.");
    return false;
  }
  if (!initialized) {
    engine::Log::Warning("RecordKeeper.Play: The recorder has not been initialized.");
    return false;
  }
  currentState = RecordingState::playing;
  if (amalgamMode) {
    source->SetClip(audioDataA.clip);
    engine::Log::Info("Playing Amalgam.");
  } else {
    WaitForFileWork();
    dataPoolVersion = audioPoolVersion = PoolID::A;
    audioFileIndex = 0;
    LoadAudioFromFile(0, audioDataA, false, 0);
    audioFileIndex = 1;
    LoadAudioFromFile(1, audioDataB, true, 0);
    source->SetClip(audioDataA.clip);
    // A take with a voice is played whole, so the pitch change runs across the ten-second files.
    previewVoice = voice != Voice::Normal ? WholeTakeVoice() : nullptr;
    if (previewVoice) source->SetClip(previewVoice);
    // With no file to read, the pool must not replay what recording left in it.
    for (EntitySessionData& session : transformDataA.sessions) ClearSession(session);
    dataFileIndex = 0;
    LoadDataFromFile(0, transformDataA, false);
    dataFileIndex = 1;
    LoadDataFromFile(1, transformDataB, true);
    for (auto& ref : allEntities) {
      if (RecordKeeperEntity* entity = ref.get()) {
        entity->PlayAnimation(std::string("Idle"));
        entity->SetAudioMute(false);
        entity->ignorePlayAudio = entity->ignorePlayParticle = false;
      }
    }
    engine::Log::Info("Playing");
    // A segment without voice files has nothing to play (and clip A may hold an earlier voice).
    if (allAudioFiles.empty()) return true;
  }
  source->Play();
  return true;
}

bool RecordKeeper::StepPool(TransformData& aPool, bool aAssembled, bool aTouchEntities, std::vector<int32_t>* aSoundStarts,
                            int32_t aFrame) {
  const int32_t recordLimit = aAssembled ? static_cast<int32_t>(aPool.dataPool.size() / RecordLayout::sizeOfFrameData)
                                         : static_cast<int32_t>((aPool.dataPool.size() - indexAreaBytes) / RecordLayout::sizeOfFrameData);
  auto recordAt = [&](const EntitySessionData& aSession) -> const uint8_t* {
    int32_t rec = aSession.allFrameDataIndexes[aSession.frameDataIndex];
    if (rec < 0 || rec >= recordLimit) return nullptr;
    return aPool.dataPool.data() + RecordOffset(rec, aAssembled);
  };
  // Records that span no frames (written before closing records were folded) are never played.
  auto skipEmpty = [&](EntitySessionData& aSession) {
    int32_t total = std::min<int32_t>(aSession.totalFrameDataCount, static_cast<int32_t>(aSession.allFrameDataIndexes.size()));
    while (aSession.frameDataIndex < total) {
      const uint8_t* bytes = recordAt(aSession);
      if (bytes && ReadInt32(bytes + RecordLayout::framesOffset) > 0) break;
      aSession.frameDataIndex += 1;
      aSession.currentFrameCount = 0;
    }
    return aSession.frameDataIndex < total;
  };

  bool finished = false;
  bool anyRecords = false;
  for (size_t j = 0; j < aPool.sessions.size(); ++j) {
    EntitySessionData& session = aPool.sessions[j];
    // A session with no records in this pool (an entity a damaged file left out) takes no part.
    if (session.totalFrameDataCount <= 0) continue;
    anyRecords = true;
    if (!skipEmpty(session)) {
      finished = true;
      continue;
    }
    const FrameRecord record = FrameRecord::Read(recordAt(session));
    if (aSoundStarts && record.soundState == 1 && record.soundFrame == 0 && session.currentFrameCount == 0) {
      aSoundStarts[0].push_back(static_cast<int32_t>(j));
      aSoundStarts[1].push_back(aFrame);
    }
    RecordKeeperEntity* entity = aTouchEntities ? EntityAt(session.entityIndex) : nullptr;
    if (entity) {
      engine::Transform& t = entity->transform();
      t.SetPosition({record.xPosition, record.yPosition, record.zPosition + (aAssembled ? DepthOffset(session.entityIndex) : 0.0f)});
      engine::Vector3 euler = t.EulerAngles();
      t.SetEulerAngles({euler.x, euler.y, record.zAngle});
      t.localScale = {record.xScale, record.yScale, t.localScale.z};
      if (session.currentFrameCount == 0) {
        ResumeRunningStates(*entity, record);
        if (record.animFrame == 0) entity->PlayAnimation(record.animState);
        if (record.soundFrame == 0) {
          entity->SetAudioTime(0);
          if (record.soundState == 1)
            entity->PlayAudioClip();
          else
            entity->StopAudioClip();
        }
        if (record.particleFrame == 0) {
          entity->SetParticleTime(0);
          if (record.particleState == 1)
            entity->PlayParticleSystem();
          else
            entity->StopParticleSystem();
        }
      }
    }
    session.currentFrameCount += 1;
    if (session.currentFrameCount >= record.frames) {
      session.frameDataIndex += 1;
      session.currentFrameCount = 0;
      if (!skipEmpty(session)) finished = true;
    }
  }
  return finished || !anyRecords;
}

float RecordKeeper::StepRate() const { return static_cast<float>(frameRate > 0 ? frameRate : FPS::TimelineFrameRate()); }

void RecordKeeper::ResumeRunningStates(RecordKeeperEntity& aEntity, const FrameRecord& aRecord) {
  // A record whose counters are above 0 continues a state that began before it: in the first
  // record of a segment (it was running when recording started) or after a cut between segments.
  // An entity already in that state is left alone, so the states it plays on their own are not
  // restarted at every record.
  const float fps = StepRate();
  if (aRecord.animFrame > 0) {
    aEntity.CheckAnimState();
    if (aEntity.CurrentAnimState() != aRecord.animState && aEntity.SameBaseState(aEntity.CurrentAnimState(), aRecord.animState)) {
      // Only the upper layers changed (a doll's mouth): the body's animation runs on as it plays.
      aEntity.PlayUpperLayers(aRecord.animState);
      aEntity.SetCurrentAnimState(aRecord.animState);
    } else if (aEntity.CurrentAnimState() != aRecord.animState) {
      const double framesPerCycle = std::ceil(static_cast<double>(aEntity.GetStateAnimLength(aRecord.animState)) * fps);
      aEntity.PlayAnimation(aRecord.animState, framesPerCycle > 0 ? static_cast<float>(aRecord.animFrame / framesPerCycle) : 0.0f);
      aEntity.SetCurrentAnimState(aRecord.animState);
    }
  }
  if (aRecord.soundFrame > 0) {
    if (aRecord.soundState == 1 && !aEntity.IsPlayingAudio()) {
      aEntity.SetAudioTime(static_cast<float>(aRecord.soundFrame) / fps);
      aEntity.PlayAudioClip();
    } else if (aRecord.soundState == 0 && aEntity.IsPlayingAudio()) {
      aEntity.StopAudioClip();
    }
  }
  if (aRecord.particleFrame > 0) {
    if (aRecord.particleState == 1 && !aEntity.IsPlayingParticle()) {
      aEntity.SetParticleTime(static_cast<float>(aRecord.particleFrame) / fps);
      // Simulated to its time and paused there; it goes on from that time.
      if (auto* particles = aEntity.myParticleSystem.get(); particles && !aEntity.ignorePlayParticle) particles->Play();
    } else if (aRecord.particleState == 0 && aEntity.IsPlayingParticle()) {
      aEntity.StopParticleSystem();
    }
  }
}

void RecordKeeper::PlayStep() {
  if (amalgamMode) {
    if (StepPool(transformDataA, true, true)) {
      currentState = RecordingState::none;
      engine::Log::Info("Finished playing");
    }
    return;
  }
  if (!StepPool(CurrentDataPool(), false, true)) return;
  // dataFileIndex names the file the other pool was given; the one just played is the one before it.
  dataFileIndex += 1;
  if (dataFileIndex > static_cast<int32_t>(allFileData.size())) {
    currentState = RecordingState::none;
    engine::Log::Info("Finished playing");
    source->Stop();
    return;
  }
  TransformData& finishedPool = CurrentDataPool();
  dataPoolVersion = dataPoolVersion == PoolID::A ? PoolID::B : PoolID::A;
  // The next file was read in the background while this one played; if the read is somehow still
  // running, showing a frame late is better than playing a half-filled pool.
  WaitForPool(CurrentDataPool().busyTicket);
  LoadDataFromFile(dataFileIndex, finishedPool, true);
}

// --- 10. SetFrame --------------------------------------------------------------------------

void RecordKeeper::SetFrame(int32_t aTargetFrame, float aTargetFPS) {
  if (currentState != RecordingState::none) {
    engine::Log::Warning("RecordKeeper.SetFrame: Cannot set frame while recording or playing.");
    return;
  }
  float a = static_cast<float>(aTargetFrame) / static_cast<float>(totalFrames);
  if (!(a <= 1)) {
    engine::Log::Warning("RecordKeeper.SetFrame: aTargetFrame is greater than totalFrames");
    return;
  }
  if (aTargetFrame < 0 || !amalgamMode) {
    engine::Log::Warning("RecordKeeper.SetFrame: aTargetFrame must lie within a loaded movie.");
    return;
  }
  if (!(aTargetFPS > 0)) {
    engine::Log::Warning("RecordKeeper.SetFrame: aTargetFPS must be positive.");
    return;
  }
  const TransformData& pool = transformDataA;
  for (EntitySessionData& session : transformDataA.sessions) {
    const int32_t count = static_cast<int32_t>(session.allFrameDataIndexes.size());
    if (count == 0) continue;
    // The record whose span [start, start + frames] holds the target, the end included; at a boundary
    // shared by two records the earlier one, whichever side the search comes from. startingFrames was
    // checked to rise and to hold count + 1 entries when the movie was loaded.
    auto ends = session.startingFrames.begin() + 1;
    int32_t e = static_cast<int32_t>(std::lower_bound(ends, session.startingFrames.end(), aTargetFrame) - ends);
    e = std::min(e, count - 1);
    const int32_t d = session.startingFrames[e];
    const int32_t k = aTargetFrame - d - 1;
    session.frameDataIndex = e;
    session.currentFrameCount = k;
    RecordKeeperEntity* entity = EntityAt(session.entityIndex);
    if (!entity) continue;
    const FrameRecord record = FrameRecord::Read(pool.dataPool.data() + RecordOffset(session.allFrameDataIndexes[e], true));
    engine::Transform& t = entity->transform();
    // Depth comes from the record too, so the stacking after a seek is the one of that frame.
    t.SetPosition({record.xPosition, record.yPosition, record.zPosition + DepthOffset(session.entityIndex)});
    engine::Vector3 euler = t.EulerAngles();
    t.SetEulerAngles({euler.x, euler.y, record.zAngle});
    t.localScale = {record.xScale, record.yScale, t.localScale.z};
    // A state whose clip has no length has no time to seek to: it is shown from its start.
    double framesPerCycle = std::ceil(static_cast<double>(entity->GetStateAnimLength(record.animState)) * aTargetFPS);
    float normalized = framesPerCycle > 0 ? static_cast<float>((record.animFrame + k) / framesPerCycle) : 0.0f;
    entity->PlayAnimation(record.animState, normalized);
    entity->SetAudioTime(static_cast<float>(record.soundFrame + k) / aTargetFPS);
    entity->ignorePlayAudio = record.soundState == 0;
    if (record.particleState != 0) {
      entity->ignorePlayParticle = false;
      entity->SetParticleTime(static_cast<float>(record.particleFrame + k) / aTargetFPS);
    } else {
      entity->ignorePlayParticle = true;
      entity->ClearParticleSystem();
    }
  }
  if (source) source->SetTime(audioLength * static_cast<float>(aTargetFrame) / static_cast<float>(totalFrames));
}

// --- 11. Stop ------------------------------------------------------------------------------

bool RecordKeeper::Stop() {
  if (currentState != RecordingState::playing) {
    engine::Log::Warning("RecordKeeper.Stop: Must be playing in order to stop.");
    return false;
  }
  source->Stop();
  currentState = RecordingState::none;
  engine::Log::Info("StopPlaying");
  return true;
}

// --- assembled movies ----------------------------------------------------------------------

bool RecordKeeper::LoadAssembled(std::vector<uint8_t> aPool, std::vector<EntitySessionData> aSessions, int32_t aTotalFrames,
                                 engine::AudioClipPtr aVoice, float aAudioLength) {
  if (currentState != RecordingState::none) {
    engine::Log::Warning("RecordKeeper.LoadAmalgam: Cannot load amalgam when recording or playing.");
    return false;
  }
  if (!initialized) Initialize();
  WaitForFileWork();
  const int64_t records = static_cast<int64_t>(aPool.size() / RecordLayout::sizeOfFrameData);
  bool damaged = false;
  for (EntitySessionData& session : aSessions) {
    const size_t count = session.allFrameDataIndexes.size();
    bool ok = session.startingFrames.size() == count + 1;
    for (size_t i = 0; ok && i < count; ++i) {
      int32_t rec = session.allFrameDataIndexes[i];
      ok = rec >= 0 && rec < records && session.startingFrames[i] <= session.startingFrames[i + 1];
    }
    if (!ok) {
      damaged = true;
      ClearSession(session);
      session.startingFrames.clear();
      continue;
    }
    session.totalFrameDataCount = static_cast<int32_t>(count);
    session.frameDataIndex = 0;
    session.currentFrameCount = 0;
  }
  if (damaged) engine::Log::Warning("RecordKeeper.LoadAmalgam: Some entities' records are damaged; they are not played.");
  transformDataA.dataPool = std::move(aPool);
  transformDataA.sessions = std::move(aSessions);
  transformDataA.busyTicket = 0;
  totalFrames = std::max(0, aTotalFrames);
  audioLength = aAudioLength;
  if (aVoice) audioDataA.clip = std::move(aVoice);
  // The voice goes on the source now, so the time a seek gives it survives Play (assigning the clip
  // already assigned keeps its time; assigning another would rewind it).
  source->SetClip(audioDataA.clip);
  amalgamMode = true;
  return true;
}

void RecordKeeper::FindAudioTimes(std::vector<int32_t>& aEntityList, std::vector<int32_t>& aFramesList) {
  aEntityList.clear();
  aFramesList.clear();
  if (!amalgamMode) {
    engine::Log::Warning("RecordKeeper.FindAudioTimes: Must be in amalgam mode to find audio times.");
    return;
  }
  std::vector<int32_t> lists[2];
  // Every frame advances every session, so the movie ends within its length; the bound only guards
  // against sessions whose records claim more frames than the movie has.
  for (int32_t frame = 0; frame <= totalFrames; ++frame)
    if (StepPool(transformDataA, true, false, lists, frame)) break;
  aEntityList = std::move(lists[0]);
  aFramesList = std::move(lists[1]);
}

// --- 13. Per frame -------------------------------------------------------------------------

void RecordKeeper::Update() {
  if (!initialized) return;
  TakeFileOutcomes();
  if (currentState == RecordingState::recording) {
    recordedSeconds += engine::Time::UnscaledDeltaTime();
    recordedFrames += 1;
    VoiceRecordStep();
    onVoiceLevel.Invoke(voiceLevel);
    RecordStep();
  } else if (currentState == RecordingState::playing) {
    if (!amalgamMode) VoicePlayStep();
    PlayStep();
  }
  if (outOfMemory.load()) {
    engine::Log::Warning("Out of memory detected!");
    if (currentState == RecordingState::recording) StopRecording(false);
    // A preview started after a failed last write must not keep the files from being deleted.
    if (currentState == RecordingState::playing) Stop();
    DeleteCurrentFiles();
    outOfMemory = false;
    onOutOfMemory.Invoke();
  }
}

// --- Voice ---------------------------------------------------------------------------------

void RecordKeeper::StartVoiceCapture() {
  audioPoolVersion = PoolID::A;
  previousMicrophonePosition = 0;
  audioLength = 0;
  silentCaptureSeconds = 0;
  voiceLevel = 0;
  previewVoice.reset();
  microphoneClip.reset();
  if (!useMicrophone) return;
  if (!hasMicrophone) {
    // A microphone plugged in after the recorder was set up is taken at the recorder's rate.
    auto devices = engine::Microphone::devices();
    hasMicrophone = !devices.empty();
    if (hasMicrophone) microphoneDevice = devices.front();
  }
  if (hasMicrophone) {
    microphoneClip = engine::Microphone::Start(microphoneDevice, true, audioClipSeconds, audioFrequency);
    if (microphoneClip && microphoneClip->samples() != audioFrequency * audioClipSeconds) {
      engine::Microphone::End(microphoneDevice);
      microphoneClip.reset();
    }
    if (!microphoneClip)
      engine::Log::Warning("RecordKeeper.StartRecording: The microphone could not be started; the voice is recorded as silence.");
  }
  if (microphoneClip) source->SetClip(microphoneClip);
}

int32_t RecordKeeper::VoicePosition() const {
  const int32_t clipSamples = audioFrequency * audioClipSeconds;
  if (microphoneClip) return std::clamp(engine::Microphone::GetPosition(microphoneDevice), 0, clipSamples);
  // Without a microphone the voice track is silence as long as the frames, so a movie's voice,
  // length and time label work the same with or without one.
  return static_cast<int32_t>(static_cast<int64_t>(std::floor(silentCaptureSeconds * audioFrequency)) % clipSamples);
}

// The samples written since the previous frame go into the current pool as they arrive, so each
// file holds exactly its own ten seconds (copying the whole looping clip at the wrap would take in
// the first samples of the next period and lose as many of this one).
void RecordKeeper::CaptureVoice(int32_t aFrom, int32_t aTo) {
  if (!microphoneClip || aTo <= aFrom) return;
  AudioData& pool = CurrentAudioPool();
  WaitForPool(pool.busyTicket);
  const float* from = microphoneClip->data() + aFrom;
  std::memcpy(pool.samples.data() + aFrom, from, static_cast<size_t>(aTo - aFrom) * sizeof(float));
  for (int32_t i = 0; i < aTo - aFrom; ++i) voiceEnergy += static_cast<double>(from[i]) * from[i];
  voiceSamplesSeen += aTo - aFrom;
}

void RecordKeeper::CatchUpVoice() {
  const int32_t clipSamples = audioFrequency * audioClipSeconds;
  int32_t position = VoicePosition();
  if (position < previousMicrophonePosition) {
    CaptureVoice(previousMicrophonePosition, clipSamples);
    SaveAudioPool(CurrentAudioPool(), clipSamples, true);
    audioPoolVersion = audioPoolVersion == PoolID::A ? PoolID::B : PoolID::A;
    previousMicrophonePosition = 0;
  }
  CaptureVoice(previousMicrophonePosition, position);
  previousMicrophonePosition = position;
}

void RecordKeeper::VoiceRecordStep() {
  if (!microphoneClip) silentCaptureSeconds += engine::Time::UnscaledDeltaTime();
  voiceEnergy = 0;
  voiceSamplesSeen = 0;
  CatchUpVoice();
  if (!microphoneClip) voiceLevel = 0;
  else if (voiceSamplesSeen > 0) voiceLevel = static_cast<float>(std::sqrt(voiceEnergy / static_cast<double>(voiceSamplesSeen)));
}

void RecordKeeper::EndVoiceCapture(bool aSave) {
  if (aSave) CatchUpVoice();
  const int32_t n = previousMicrophonePosition;
  if (microphoneClip) engine::Microphone::End(microphoneDevice);
  if (source) source->Stop();
  if (!aSave) return;
  audioLength = static_cast<float>(n) / static_cast<float>(audioFrequency * audioClipSeconds) * audioClipSeconds +
                static_cast<float>(audioClipSeconds * allAudioFiles.size());
  SaveAudioPool(CurrentAudioPool(), n, false);
}

void RecordKeeper::VoicePlayStep() {
  if (source->IsPlaying() || previewVoice) return;
  // Only while the other pool holds a file: after the last one the voice simply ends.
  if (audioFileIndex >= static_cast<int32_t>(allAudioFiles.size())) return;
  AudioData& finishedPool = CurrentAudioPool();
  audioPoolVersion = audioPoolVersion == PoolID::A ? PoolID::B : PoolID::A;
  AudioData& next = CurrentAudioPool();
  WaitForPool(next.busyTicket);
  next.clip->SetData(next.samples, 0);
  source->SetClip(next.clip);
  source->Play();
  audioFileIndex += 1;
  LoadAudioFromFile(audioFileIndex, finishedPool, true, 0);
}

// --- Storage: 1. InitializeRecording -------------------------------------------------------

bool RecordKeeper::InitializeRecording(const std::string& aRecordingName, bool aOverrideRecording) {
  if (recordingInitialized) {
    engine::Log::Warning("RecordKeeper.InitializeRecording: Recording has already been initialized.");
    return false;
  }
  if (currentState != RecordingState::none || amalgamMode) {
    engine::Log::Warning("RecordKeeper.InitializeRecording: Recording must be stopped in order to initialize a recording.");
    return false;
  }
  recordingName = aRecordingName.empty() ? RecordingStorage::emptyRecordingName : aRecordingName;
  const std::string root = RecordingStorage::RecordingsPath();
  const std::string folder = engine::Files::Join(root, recordingName);
  // The name becomes a folder of its own inside "Recordings", never a path elsewhere.
  if (!engine::Files::IsInside(folder, root) || recordingName.find('/') != std::string::npos || recordingName == "..") {
    engine::Log::Warning("RecordKeeper.InitializeRecording: " + recordingName + " is not a usable recording name.");
    return false;
  }
  saveLocationPath = folder;
  if (engine::Files::IsDirectory(folder)) {
    if (aOverrideRecording)
      for (const std::string& name : engine::Files::List(folder)) {
        std::string path = engine::Files::Join(folder, name);
        if (!engine::Files::IsDirectory(path)) engine::Files::DeleteFile(path);
      }
  } else if (!engine::Files::CreateDirectories(folder)) {
    engine::Log::Warning("RecordKeeper.InitializeRecording: Cannot create the folder " + folder);
    return false;
  }
  for (TransformData* pool : {&transformDataA, &transformDataB}) {
    pool->sessions.assign(allEntities.size(), EntitySessionData{});
    for (size_t i = 0; i < pool->sessions.size(); ++i) pool->sessions[i].entityIndex = static_cast<int32_t>(i);
  }
  allFileData.clear();
  allAudioFiles.clear();
  recordingInitialized = true;
  return true;
}

// --- Storage: 2-5. Pool files --------------------------------------------------------------

void RecordKeeper::SaveDataPool(TransformData& aTransformData, bool aThreaded) {
  TransformFileData file;
  file.frameCount = aTransformData.sessions.empty() ? 0 : aTransformData.sessions.front().currentFrameCount;
  // Sized by the pool's sessions, which are what the index area is written from.
  file.entityDataCounts.reserve(aTransformData.sessions.size());
  int32_t records = 0;
  for (const EntitySessionData& session : aTransformData.sessions) {
    file.entityDataCounts.push_back(static_cast<int32_t>(session.allFrameDataIndexes.size()));
    records += static_cast<int32_t>(session.allFrameDataIndexes.size());
  }
  file.fileName = RecordingStorage::DataFileName(RecordingStorage::NewFileId(), static_cast<int>(allFileData.size()));
  std::string path = engine::Files::Join(saveLocationPath, file.fileName);
  allFileData.push_back(std::move(file));
  records = std::min(records, frameCap);
  TransformData* pool = &aTransformData;
  // Everything that touches the pool's bytes happens on the file thread: the main thread only
  // names the file. The pool and its sessions are the job's until its ticket is done.
  uint64_t ticket = worker->Queue([this, pool, path = std::move(path), records] {
    std::lock_guard lock(mutex);
    WriteIndexArea(*pool);
    // What lies past the last index and the last record is left over from earlier use of the pool and
    // means nothing; zeroing it keeps old recordings out of the file and makes it compress far better.
    uint8_t* bytes = pool->dataPool.data();
    std::memset(bytes + static_cast<size_t>(records) * 4, 0, static_cast<size_t>(frameCap - records) * 4);
    std::memset(bytes + RecordOffset(records, false), 0, static_cast<size_t>(frameCap - records) * RecordLayout::sizeOfFrameData);
    std::string error;
    if (!RecordingStorage::WritePoolFile(path, bytes, pool->dataPool.size(), error))
      ReportFileOutcome(FileOutcome::WriteFailed, "RecordKeeper.SaveDataPool: " + error);
  });
  aTransformData.busyTicket = ticket;
  if (!aThreaded) WaitForPool(ticket);
}

void RecordKeeper::SaveAudioPool(AudioData& aAudioPool, int32_t aSamplesUsed, bool aThreaded) {
  AudioFileData file;
  file.fileName = RecordingStorage::AudioFileName(RecordingStorage::NewFileId(), static_cast<int>(allAudioFiles.size()));
  file.sampleCount = aSamplesUsed;
  std::string path = engine::Files::Join(saveLocationPath, file.fileName);
  allAudioFiles.push_back(std::move(file));
  AudioData* pool = &aAudioPool;
  const float scaler = voiceVolumeScaler;
  uint64_t ticket = worker->Queue([this, pool, path = std::move(path), scaler] {
    std::lock_guard lock(mutex);
    const size_t count = std::min(pool->samples.size(), pool->audioPool.size() / 4);
    float* out = reinterpret_cast<float*>(pool->audioPool.data());
    for (size_t i = 0; i < count; ++i) out[i] = pool->samples[i] * scaler;
    std::string error;
    if (!RecordingStorage::WritePoolFile(path, pool->audioPool.data(), pool->audioPool.size(), error))
      ReportFileOutcome(FileOutcome::WriteFailed, "RecordKeeper.SaveAudioPool: " + error);
    std::fill(pool->samples.begin(), pool->samples.end(), 0.0f);
  });
  aAudioPool.busyTicket = ticket;
  if (!aThreaded) WaitForPool(ticket);
}

void RecordKeeper::LoadDataFromFile(int32_t aFileIndex, TransformData& aTransformData, bool aThreaded) {
  if (aFileIndex < 0 || aFileIndex >= static_cast<int32_t>(allFileData.size())) return;
  const TransformFileData file = allFileData[aFileIndex];
  const std::string path = engine::Files::Join(saveLocationPath, file.fileName);
  TransformData* pool = &aTransformData;
  uint64_t ticket = worker->Queue([this, pool, path, file] {
    std::lock_guard lock(mutex);
    for (EntitySessionData& session : pool->sessions) ClearSession(session);
    std::string error;
    if (!RecordingStorage::ReadPoolFile(path, pool->dataPool.data(), pool->dataPool.size(), error)) {
      ReportFileOutcome(FileOutcome::ReadFailed, "RecordKeeper.LoadDataFromFile: " + error + "; nothing of it is played.");
      return;
    }
    // Counts and record numbers come from files: they must describe records that exist in the pool.
    int64_t records = 0;
    for (int32_t count : file.entityDataCounts) records += std::max(0, count);
    bool valid = records <= frameCap;
    const uint8_t* index = pool->dataPool.data();
    for (int64_t i = 0; valid && i < records; ++i) {
      int32_t rec = ReadInt32(index + i * 4);
      valid = rec >= 0 && rec < records;
    }
    if (!valid) {
      ReportFileOutcome(FileOutcome::ReadFailed, "RecordKeeper.LoadDataFromFile: " + path + " does not match its index; nothing of it is played.");
      return;
    }
    const size_t entities = std::min(file.entityDataCounts.size(), pool->sessions.size());
    for (size_t i = 0; i < entities; ++i) {
      EntitySessionData& session = pool->sessions[i];
      const int32_t count = std::max(0, file.entityDataCounts[i]);
      session.allFrameDataIndexes.resize(count);
      std::memcpy(session.allFrameDataIndexes.data(), index, static_cast<size_t>(count) * 4);
      index += static_cast<size_t>(count) * 4;
      session.totalFrameDataCount = count;
    }
  });
  aTransformData.busyTicket = ticket;
  if (!aThreaded) WaitForPool(ticket);
}

void RecordKeeper::LoadAudioFromFile(int32_t aAudioIndex, AudioData& aAudioData, bool aThreaded, int32_t aDstIndex) {
  if (aAudioIndex < 0 || aAudioIndex >= static_cast<int32_t>(allAudioFiles.size())) return;
  const size_t destinationBytes = aAudioData.samples.size() * sizeof(float);
  const size_t offset = static_cast<size_t>(std::max(0, aDstIndex));
  size_t length = aAudioData.audioPool.size();
  length = offset >= destinationBytes ? 0 : std::min(length, destinationBytes - offset);
  const std::string path = engine::Files::Join(saveLocationPath, allAudioFiles[aAudioIndex].fileName);
  AudioData* pool = &aAudioData;
  uint64_t ticket = worker->Queue([this, pool, path, offset, length] {
    std::lock_guard lock(mutex);
    uint8_t* destination = reinterpret_cast<uint8_t*>(pool->samples.data()) + offset;
    std::string error;
    if (!RecordingStorage::ReadPoolFile(path, pool->audioPool.data(), pool->audioPool.size(), error)) {
      ReportFileOutcome(FileOutcome::ReadFailed, "RecordKeeper.LoadAudioFromFile: " + error + "; it plays as silence.");
      std::memset(destination, 0, length);
      return;
    }
    std::memcpy(destination, pool->audioPool.data(), length);
  });
  aAudioData.busyTicket = ticket;
  if (!aThreaded) {
    WaitForPool(ticket);
    // Clips belong to the main thread, so the clip takes the samples here rather than on the file thread.
    aAudioData.clip->SetData(aAudioData.samples, 0);
  }
}

// --- Storage: 6-9. Segment files -----------------------------------------------------------

bool RecordKeeper::Save(const std::string& aBackground, const std::string& aMusic, std::string& aXmlName) {
  int n = 0;
  while (engine::Files::Exists(engine::Files::Join(saveLocationPath, RecordingStorage::SegmentFileName(n)))) ++n;
  aXmlName = RecordingStorage::SegmentFileName(n);
  const std::string path = engine::Files::Join(saveLocationPath, aXmlName);

  RecordingStorage::SegmentIndex index;
  index.background = aBackground;
  index.music = aMusic;
  index.sampleRate = audioFrequency;
  index.frameRate = frameRate;
  index.voice = voice;
  for (const ResourceData& resource : allResources)
    index.resourceNames.push_back(RecordingStorage::BuildResourceName(resource.bundleName, resource.resourceName, resource.blueprint.get()));
  for (const AudioFileData& file : allAudioFiles) index.audioFiles.push_back({file.fileName, file.sampleCount});
  for (const TransformFileData& file : allFileData) index.dataFiles.push_back({file.fileName, file.frameCount, file.entityDataCounts});
  if (!RecordingStorage::WriteSegmentIndex(path, index)) {
    engine::Log::Error("RecordKeeper.Save: Cannot write " + path);
    return false;
  }
  engine::Log::Info("Saved at path:" + path);
  return true;
}

void RecordKeeper::ClearRecords() {
  allFileData.clear();
  allAudioFiles.clear();
}

void RecordKeeper::DeleteCurrentFiles() {
  if (currentState != RecordingState::none) {
    engine::Log::Warning("RecordKeeper.DeleteCurrentFiles: We cannot delete files wile recording or playing.");
    return;
  }
  // A write still queued would bring a file back after it was deleted.
  WaitForFileWork();
  {
    std::lock_guard lock(mutex);
    for (const TransformFileData& file : allFileData) engine::Files::DeleteFile(engine::Files::Join(saveLocationPath, file.fileName));
    for (const AudioFileData& file : allAudioFiles) engine::Files::DeleteFile(engine::Files::Join(saveLocationPath, file.fileName));
  }
  allFileData.clear();
  allAudioFiles.clear();
  engine::Log::Info("Deleted");
}

void RecordKeeper::DeleteFilesFromXml(const std::string& aRecordingName, const std::string& aXmlFileName) {
  if (currentState == RecordingState::recording || currentState == RecordingState::playing) {
    engine::Log::Warning("RecordKeeper.DeleteFilesFromXml: We cannot delete files wile recording or playing.");
    return;
  }
  std::string xmlName = aXmlFileName;
  if (xmlName.find(".xml") == std::string::npos) xmlName += ".xml";
  const std::string root = RecordingStorage::RecordingsPath();
  const std::string folder = engine::Files::Join(root, aRecordingName);
  const std::string path = engine::Files::Join(folder, xmlName);
  if (aRecordingName.empty() || !engine::Files::IsInside(folder, root) || !engine::Files::IsInside(path, folder) ||
      xmlName.find('/') != std::string::npos) {
    engine::Log::Warning("RecordKeeper.DeleteFilesFromXml: " + aRecordingName + "/" + xmlName + " is not a segment of a movie.");
    return;
  }
  if (!engine::Files::Exists(path)) {
    engine::Log::Info("Deleted");
    return;
  }
  WaitForFileWork();
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (!parsed) engine::Log::Warning("RecordKeeper.DeleteFilesFromXml: " + path + " is damaged; only what could be read is deleted.");
  for (pugi::xml_node node : document.child("Data").children()) {
    std::string_view element = node.name();
    if (element.find("Audio") == std::string_view::npos && element.find("File") == std::string_view::npos) continue;
    std::string name = node.attribute("Name").value();
    // Only the movie's own data and audio files: a name read from the file never reaches outside the folder.
    if (!RecordingStorage::IsRecordingFileName(name)) {
      engine::Log::Warning("RecordKeeper.DeleteFilesFromXml: " + path + " names \"" + name + "\", which is not a recording file; it is left alone.");
      continue;
    }
    engine::Files::DeleteFile(engine::Files::Join(folder, name));
  }
  engine::Files::DeleteFile(path);
  engine::Log::Info("Deleted");
}
