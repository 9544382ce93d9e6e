// RecordKeeper: the frame recorder. It records the entities on the stage frame by frame into 52-byte
// change records, captures the voice, writes full pools as compressed files, and plays a segment back
// (preview) or a whole assembled movie (with seeking).
//
// Ownership: the recorder owns its two data pools and two audio pools (allocated once by Initialize),
// the per-entity session records and the current segment's file lists. Entities belong to the scene;
// the recorder keeps weak references and skips an entity that has been destroyed.
//
// Threads: everything runs on the main thread except file work, which runs on the recorder's one
// file thread, in the order it was started, each job holding `mutex` for its file operation. A pool
// handed to the file thread (bytes and sessions) is not touched by the main thread until its job has
// run; the job does all the work on the pool's bytes (index area, compression, writing), so a pool
// switch costs the main thread little more than naming the file. During recording the main thread
// never waits for a write (a pool is handed back only after the other one has filled). Jobs report
// failures through a queue that the main thread takes each frame and after each wait. The file
// thread is joined, after its queued work, when the recorder is destroyed.
//
// Per frame (Update): the voice step, then the recording or playing step, then the out-of-memory step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"
#include "recording/frame_record.h"
#include "recording/recording_storage.h"
#include "recording/voice_effect.h"

namespace engine {
class Animator;
class AudioSource;
class ParticleSystem;
}
class CustomCharacterBlueprint;
class FileWorker;
class RecordKeeperEntity;

// One entity's records in one data pool.
struct EntitySessionData {
  std::vector<int32_t> allFrameDataIndexes;
  // Assembled mode: the frame each record starts at, plus the frame after the last record.
  std::vector<int32_t> startingFrames;
  int32_t entityIndex = 0;
  int32_t totalFrameDataCount = 0;
  int32_t frameDataIndex = 0;
  int32_t currentFrameCount = 0;
  int32_t previousFrameCount = 0;
  engine::Vector3 previousPosition, previousRotation, previousScale;
  int32_t previousAnimState = 0, previousAnimFrame = 0;
  int32_t previousSoundState = 0, previousSoundFrame = 0;
  int32_t previousParticleState = 0, previousParticleFrame = 0;
};

// One data pool.
struct TransformData {
  std::vector<uint8_t> dataPool;
  std::vector<EntitySessionData> sessions;
  // File-thread job that owns the pool until it has run (0: none).
  uint64_t busyTicket = 0;
};

// One audio pool: ten seconds of mono samples.
struct AudioData {
  std::vector<uint8_t> audioPool;
  std::vector<float> samples;
  engine::AudioClipPtr clip;
  uint64_t busyTicket = 0;
};

struct TransformFileData {
  std::string fileName;
  int32_t frameCount = 0;
  std::vector<int32_t> entityDataCounts;
};

struct AudioFileData {
  std::string fileName;
  int32_t sampleCount = 0;
};

// How to recreate an entity when a recording is played.
struct ResourceData {
  std::string resourceName;
  std::string bundleName;
  // A designed doll's look; none for stock content and built-in objects.
  std::shared_ptr<const RecordingStorage::DollLook> blueprint;
};

// One entity a saved movie names, as movie assembly asks for it to be put on the stage.
struct AmalgamEntityRequest {
  enum class Kind { Bundle, Resources, Doll };
  Kind kind = Kind::Bundle;
  // Bundle content: the bundle and asset; built-in objects: "Resources" and the name; designed dolls:
  // the doll bundle and the blueprint key.
  std::string bundleName;
  std::string resourceName;
  // A designed doll's look (Kind::Doll only).
  std::optional<RecordingStorage::DollLook> look;
  // Ask the bundle service for its hash check first (off for the app's default bundles).
  bool safetyCheck = true;
};

class RecordKeeper : public engine::Component {
 public:
  enum class RecordingState : int { recording = 0, playing = 1, none = 2 };
  enum class PoolID : int { A = 0, B = 1 };

  static constexpr int sizeOfFrameData = RecordLayout::sizeOfFrameData;
  static constexpr int frameCap = RecordLayout::frameCap;
  static constexpr int audioClipSeconds = 10;
  static constexpr int defaultAudioFrequency = 44100;
  static constexpr const char* segmentXmlName = RecordingStorage::segmentXmlName;
  // How the voice is played back (previews and movies): levelled to this RMS, whatever the
  // microphone's own loudness, so it sits with the app's music, and never above the ceiling.
  static constexpr float voicePlaybackRms = 0.12f;
  static constexpr float voicePeakCeiling = 0.9f;

  RecordKeeper();
  ~RecordKeeper() override;

  // --- designer settings ---
  bool initializeOnAwake = true;
  float voiceVolumeScaler = 10;
  // Whether a recording may capture the microphone; read each time a recording starts. The scene
  // clears it while the microphone may not be used, and the voice is then recorded as silence.
  bool useMicrophone = true;
  // The voice of the next take (picked before it is recorded) and of the take just recorded: Save
  // stores it with the segment and the preview plays the take with it (recording/voice_effect.h).
  Voice voice = Voice::Normal;

  // --- state (read by the scenes; written by the recorder and by movie assembly) ---
  std::vector<engine::Ref<RecordKeeperEntity>> allEntities;
  std::vector<ResourceData> allResources;
  int32_t framesUsed = 0;
  int32_t dataFileIndex = 0;
  int32_t audioFileIndex = 0;
  int32_t audioFrequency = defaultAudioFrequency;
  int32_t previousMicrophonePosition = 0;
  int32_t totalFrames = 0;
  // Frames per second of the records: one record step is taken per frame, so this is the rate the
  // segment was recorded at (measured over the recording, stored with the segment), or the rate the
  // assembled movie is timed by (set before LoadAmalgam; 0 there means the app's current rate). Seeks
  // and offsets into running animations, sounds and effects convert frames to seconds with it.
  int32_t frameRate = 0;
  float audioLength = 0;
  RecordingState currentState = RecordingState::none;
  engine::AudioSource* source = nullptr;
  std::vector<TransformFileData> allFileData;
  std::vector<AudioFileData> allAudioFiles;
  PoolID dataPoolVersion = PoolID::A;
  PoolID audioPoolVersion = PoolID::A;
  TransformData transformDataA, transformDataB;
  AudioData audioDataA, audioDataB;
  // Serialises file work between the file thread and the main thread's own file operations.
  std::mutex mutex;
  bool amalgamMode = false;
  bool recordingInitialized = false;
  bool veryFirstFrame = false;
  std::string recordingName;
  bool initialized = false;
  // Set on the main thread when a data or audio file could not be written (the file thread reports
  // it; the report is taken at the start of the next frame and after every wait for file work);
  // handled in the same frame's out-of-memory step.
  std::atomic<bool> outOfMemory{false};
  engine::Event<> onOutOfMemory;
  // While recording, once a frame between the voice step and the recording step: the loudness (RMS)
  // of the voice captured in this frame (the last frame's when no samples came in; 0 without a
  // microphone). What listeners change on the stage now is recorded in this same frame.
  engine::Event<float> onVoiceLevel;
  float VoiceLevel() const { return voiceLevel; }

  const std::string& saveLocation() const { return saveLocationPath; }
  void SetSaveLocation(const std::string& aPath) { saveLocationPath = aPath; }

  // --- frame recorder ---
  // One-time set-up: the audio source, the sample rate, both data pools and both audio pools.
  void Initialize();
  // Adds an entity with its resource record (the stage loaders call this). Refused while recording
  // or playing, since the sessions are sized and indexed by the entity list.
  bool AddEntity(RecordKeeperEntity* aEntity, ResourceData aResource);
  // Forgets the entity and the first resource record of that name. Refused while recording or playing.
  void RemoveEntity(RecordKeeperEntity* aEntity, const std::string& aResourceName);

  // --- stage entity loading (record_keeper_loading.cpp) ---
  // Bundle loads requested by the additions below whose completion has not run yet; shared by all
  // additions. Callers that add several items wait until it is 0 before the next.
  int32_t isLoadingAssetBundle = 0;
  // Told when an addition ends: the new entity, or none when it could not be created. Lets a caller
  // act on the entity it asked for rather than whichever entity happens to be last.
  using EntityAddedCallback = std::function<void(RecordKeeperEntity*)>;
  // A built-in object (or the stand-in "MissingResource" when there is none of that name), named
  // aEntityName; none when the name is already known or the object cannot be made.
  RecordKeeperEntity* AddEntityFromResources(const std::string& aResourceName, const std::string& aEntityName);
  // Content from a bundle. True when the addition was started; it completes in this call when the
  // bundle is open, otherwise when the bundle store reports the bundle loaded.
  bool AddEntityFromAssetBundle(const std::string& aBundleName, const std::string& aAssetName, const std::string& aEntityName,
                                bool aSafetyCheck, EntityAddedCallback aOnAdded = {});
  // A designed doll dressed with aBlueprint, known by aBlueprintKey ("customcharacter_" + slot). Its
  // three bundles ("custom_character_components" and the two part bundles) are loaded first.
  bool AddCustomCharacters(const CustomCharacterBlueprint& aBlueprint, const std::string& aBlueprintKey, const std::string& aEntityName,
                           bool aSafetyCheck, EntityAddedCallback aOnAdded = {});
  // The resource name is taken: on the stage, on its way, or failed to load (additions refuse it).
  bool IsResourceNameTaken(const std::string& aResourceName) const;
  bool StartRecording(const std::string& aRecordingName, bool aOverrideRecording);
  // False when not recording, or when saving the segment's last files failed.
  bool StopRecording(bool aSave = true);
  bool Play();
  bool Stop();
  // Seeks an assembled movie to a frame (0 … totalFrames).
  void SetFrame(int32_t aTargetFrame, float aTargetFPS);
  int32_t GetTotalFrames() const { return totalFrames; }
  const std::vector<engine::Ref<RecordKeeperEntity>>& GetAllEntities() const { return allEntities; }
  float GetAudioLength() const { return audioLength; }
  engine::AudioSource* GetAudioSource() const { return source; }
  bool IsPlaying() const { return currentState == RecordingState::playing; }
  bool IsRecording() const { return currentState == RecordingState::recording; }
  // The recording under way captures the microphone (false: its voice is silence).
  bool IsCapturingVoice() const { return IsRecording() && microphoneClip != nullptr; }
  // A microphone was found when the recorder was set up or when a recording last started.
  bool HasMicrophone() const { return hasMicrophone; }

  // Movie assembly hands over an assembled movie: one pool of records with no index area (record r at
  // 52 × r), one session per entity with its record numbers and starting frames, the movie's length in
  // frames, and the voice clip. Sessions that name records outside the pool or whose starting frames
  // do not match are emptied with a warning. Refused while recording or playing.
  bool LoadAssembled(std::vector<uint8_t> aPool, std::vector<EntitySessionData> aSessions, int32_t aTotalFrames,
                     engine::AudioClipPtr aVoice, float aAudioLength);
  // Steps the assembled movie from the sessions' positions without touching any entity and lists the
  // frames at which an entity's own sound starts.
  void FindAudioTimes(std::vector<int32_t>& aEntityList, std::vector<int32_t>& aFramesList);

  // --- movie assembly ---
  // Puts every segment of a saved movie on one timeline (see record_keeper_amalgam.cpp). The task
  // recreates each entity the segments name once, joins all data files into one pool with a hiding
  // placeholder record per file, joins the voice into one clip, folds the gaps aDelays (2 per
  // segment: before and after it) into the records, and finishes with AmalgamLoaded true; refused
  // (AmalgamLoaded false) while recording or playing. Damaged parts of a movie (a missing index file,
  // an unreadable data file, records that do not add up, an entity that cannot be created) are left
  // out with a warning: what they would have shown stays hidden and the rest plays in time. Missing
  // segments are dropped from the timeline together with their gaps, so the result arrays can be
  // shorter than aXmlArray.
  engine::Task LoadAmalgam(std::string aRecordingName, std::vector<std::string> aXmlArray, std::vector<int32_t> aDelays,
                           std::optional<std::vector<std::string>> aDefaultAssetBundles);
  bool AmalgamLoaded = false;
  std::vector<std::string> AmalgamBackgroundResources;
  std::vector<std::string> AmalgamMusicResources;
  std::vector<int32_t> AmalgamAnimationFrames;
  // How the assembly puts an entity on the stage. It must AddEntity the new entity (named by
  // resourceName) at once, or count pendingEntityLoads up and down around a load that finishes later.
  // When unset, the stage additions are used (AddEntityFromAssetBundle, AddEntityFromResources,
  // AddCustomCharacters), waiting on isLoadingAssetBundle.
  std::function<void(RecordKeeper&, const AmalgamEntityRequest&)> amalgamEntitySource;
  int32_t pendingEntityLoads = 0;
  // Assembled mode: added to each entity's recorded depth when it is played or sought (by entity
  // index), so the playback scene's stacking survives both.
  std::vector<float> amalgamDepthOffsets;
  // Index of the entity whose resource name is aName, or -1.
  int32_t FindEntityByResourceName(const std::string& aName) const;

  // --- storage ---
  bool InitializeRecording(const std::string& aRecordingName, bool aOverrideRecording);
  // Hands the pool to the file thread, which fills its index area from its sessions, compresses and
  // writes it; the caller only names the file. With aThreaded false, waits for the write.
  void SaveDataPool(TransformData& aTransformData, bool aThreaded);
  void SaveAudioPool(AudioData& aAudioPool, int32_t aSamplesUsed, bool aThreaded);
  void LoadDataFromFile(int32_t aFileIndex, TransformData& aTransformData, bool aThreaded);
  void LoadAudioFromFile(int32_t aAudioIndex, AudioData& aAudioData, bool aThreaded, int32_t aDstIndex);
  // Writes the segment index file; false (with an error line) when it cannot be written.
  bool Save(const std::string& aBackground, const std::string& aMusic, std::string& aXmlName);
  void ClearRecords();
  void DeleteCurrentFiles();
  void DeleteFilesFromXml(const std::string& aRecordingName, const std::string& aXmlFileName);

  // Waits until every file job started so far has run (tests, and the scene before it leaves).
  void WaitForFileWork();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  TransformData& CurrentDataPool() { return dataPoolVersion == PoolID::A ? transformDataA : transformDataB; }
  TransformData& OtherDataPool() { return dataPoolVersion == PoolID::A ? transformDataB : transformDataA; }
  AudioData& CurrentAudioPool() { return audioPoolVersion == PoolID::A ? audioDataA : audioDataB; }
  AudioData& OtherAudioPool() { return audioPoolVersion == PoolID::A ? audioDataB : audioDataA; }
  RecordKeeperEntity* EntityAt(int32_t aIndex) const;
  float DepthOffset(int32_t aIndex) const {
    return aIndex >= 0 && static_cast<size_t>(aIndex) < amalgamDepthOffsets.size() ? amalgamDepthOffsets[aIndex] : 0.0f;
  }

  // The recording step's handle on an entity: the entity and the components it reads, looked up
  // through their Refs once when recording starts and again whenever something has been destroyed
  // since (engine::DestructionCount), one entry per entity index in one array. A destroyed entity
  // has none; a component the entity lacks is none.
  struct EntityLink {
    RecordKeeperEntity* entity = nullptr;
    engine::Transform* transform = nullptr;
    engine::Animator* animator = nullptr;
    engine::AudioSource* audio = nullptr;
    engine::ParticleSystem* particles = nullptr;
  };
  std::vector<EntityLink> entityLinks;
  uint64_t linkedAtDestructionCount = 0;
  void LinkEntities();
  void RefreshEntityLinks();
  const EntityLink* LinkAt(int32_t aIndex) const {
    if (aIndex < 0 || static_cast<size_t>(aIndex) >= entityLinks.size() || !entityLinks[aIndex].entity) return nullptr;
    return &entityLinks[aIndex];
  }

  // What a recorded frame reads of an entity, read once per frame: the change test and the record's
  // interval start then share one reading of the transform and of the sound and effect states.
  struct EntityReading {
    engine::Vector3 position, rotation, scale;
    int32_t soundState = 0, particleState = 0;
  };
  static EntityReading ReadEntity(const EntityLink& aLink);

  void RecordStep();
  static void TakeIntervalStart(EntitySessionData& aSession, const RecordKeeperEntity& aEntity, const EntityReading& aReading);
  // Ends the session's open interval with a record; a new one starts from aLink's entity as it is
  // now (aLink none: the entity was destroyed and the interval starts from its last state).
  void CreateFrameData(EntitySessionData& aSession, TransformData& aPool, const EntityLink* aLink);
  void CloseSession(EntitySessionData& aSession, TransformData& aPool);
  // A change the current pool has no room for: every session's interval ends in it, then it closes.
  void CloseFullPool(int32_t aChanged);
  void WriteIndexArea(TransformData& aPool);
  void ClosePool();
  void PlayStep();
  // One assembled or preview step over a pool; true when some session passed its last record.
  bool StepPool(TransformData& aPool, bool aAssembled, bool aTouchEntities,
                std::vector<int32_t>* aSoundStarts = nullptr, int32_t aFrame = 0);

  // Voice.
  void StartVoiceCapture();
  int32_t VoicePosition() const;
  void CaptureVoice(int32_t aFrom, int32_t aTo);
  void VoiceRecordStep();
  void VoicePlayStep();
  void CatchUpVoice();
  void EndVoiceCapture(bool aSave);
  // The preview of a take with a voice: all its voice files read, joined and given the voice
  // (record_keeper_voice.cpp); none when the take has no voice files.
  engine::AudioClipPtr WholeTakeVoice();
  engine::AudioClipPtr previewVoice;
  float voiceLevel = 0;
  double voiceEnergy = 0;
  int64_t voiceSamplesSeen = 0;
  // Both waits take the file thread's reports afterwards, so what the awaited work reported is known.
  void WaitForPool(uint64_t aTicket);

  // What file jobs report back to the main thread: failed writes (which stop the recording) and
  // failed reads (a warning). The file thread only queues them; the main thread logs and acts.
  enum class FileOutcome { WriteFailed, ReadFailed };
  void ReportFileOutcome(FileOutcome aKind, std::string aMessage);
  void TakeFileOutcomes();
  std::mutex fileOutcomesMutex;
  std::vector<std::pair<FileOutcome, std::string>> fileOutcomes;
  std::atomic<bool> hasFileOutcomes{false};
  void RequestAmalgamEntity(const AmalgamEntityRequest& aRequest);

  // Stage entity loading.
  struct DollAddition;
  void FinishAssetAddition(bool aLoaded, const std::string& aBundleName, const std::string& aAssetName, const std::string& aEntityName,
                           const EntityAddedCallback& aOnAdded);
  void FinishDollAddition(DollAddition& aAddition);
  // Registers a created entity with its resource record and tells aOnAdded (at once, or after the
  // recording under way has stopped); an object the recorder refuses is given up.
  void Register(engine::GameObject* aInstance, RecordKeeperEntity* aEntity, ResourceData aResource, EntityAddedCallback aOnAdded);
  engine::Task JoinAfterRecording(engine::Ref<engine::GameObject> aInstance, engine::Ref<RecordKeeperEntity> aEntity,
                                  ResourceData aResource, EntityAddedCallback aOnAdded);
  // Resource names of additions still loading, and of additions that failed.
  std::set<std::string> pendingResourceNames;
  std::set<std::string> failedResourceNames;

  std::string saveLocationPath;
  std::string microphoneDevice;
  bool hasMicrophone = false;
  engine::AudioClipPtr microphoneClip;
  // Without a microphone the voice is silence timed by the frame clock.
  double silentCaptureSeconds = 0;
  // The recording's own length in frames and in seconds, for its frame rate.
  int64_t recordedFrames = 0;
  double recordedSeconds = 0;
  // frameRate, or the app's current rate when it has none.
  float StepRate() const;
  // An entity entering a record whose state was already under way (frame counter above 0) is put
  // into that state at its offset, its sound and effect started there or stopped, unless it is
  // already so.
  void ResumeRunningStates(RecordKeeperEntity& aEntity, const FrameRecord& aRecord);
  // Declared last, so it is destroyed (and joined) before the pools it writes.
  std::unique_ptr<FileWorker> worker;
};
