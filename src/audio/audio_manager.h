// AudioManager: the one long-lived service through which the app plays its music, interface sounds
// and the recording stage's music.
//
// Sounds play on named channels ("music", "ui", "recording_music", and any further channel of the
// authored table). A channel owns a pool of audio sources on the service's own object, a volume
// scale (stored in the preference store as "volume_" + channel name), a base priority, and paused
// and muted flags. Callers never hold a source: they name a clip and a channel, and the service picks
// a free source, cuts off the overwritable sound nearest its end when all are busy, or else adds a
// source to the pool (with a warning). A frame lock on sound keys keeps one key from firing twice in
// a frame.
//
// Sound keys and clip names are compared by their 32-bit FNV-1a hash (HashString). Operations on a
// channel that is not in the table log one error naming it and return false, 0 or nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_database.h"
#include "core/serializable_dictionary.h"
#include "core/singleton.h"
#include "engine/audio/audio_source.h"

// One audio source of a channel's pool (run-time only).
struct AudioManagerSourceData {
  // Volume asked for by the last play request; the source plays at targetVolume × the channel scale.
  float targetVolume = 1;
  // Whether the sound on this source may be cut off to make room for another.
  bool overwritable = true;
  // Added to the channel's priority.
  int priorityOffset = 0;
  engine::Ref<engine::AudioSource> source;
  // Hash of the sound key of the last play request.
  int keyHash = HashString("");
  bool operator==(const AudioManagerSourceData&) const = default;
};

// One channel of the authored table.
struct AudioManagerChannelData {
  // 0..1 in use; replaced at start-up by the stored "volume_" + channel name when there is one.
  float volumeScale = 1;
  // Base priority of every source of the channel (engine scale: 0 most important, 256 least).
  int priority = 128;
  bool isPaused = false;
  bool isMuted = false;
  // Sources made up front; more are added when every one is busy and none may be cut off.
  int allowedSources = 1;
  // Built at start-up, never authored.
  std::vector<AudioManagerSourceData> sources;
  bool operator==(const AudioManagerChannelData&) const = default;
};

class StringChannelDictionary : public SerializableDictionary<std::string, AudioManagerChannelData> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class AudioManager : public Singleton<AudioManager> {
 public:
  using SourceData = AudioManagerSourceData;
  using ChannelData = AudioManagerChannelData;

  static constexpr const char* kMusicChannel = "music";
  static constexpr const char* kUiChannel = "ui";
  static constexpr const char* kRecordingMusicChannel = "recording_music";
  // The preference key of a channel's volume is this prefix and the channel name.
  static constexpr const char* kVolumePrefix = "volume_";

  // Default clip database; the clip triggers use it when they have none of their own.
  AudioDatabasePtr cachedDatabase;
  // The channel table, authored on the service object before it wakes.
  StringChannelDictionary channels;
  // Hashes of the sound keys locked for the current frame.
  std::vector<int> lockedKeys;

  // A channel record for the authored table (set into `channels` before the service wakes).
  static ChannelData MakeChannel(float aVolume, int aPriority, int aAllowedSources);

  // Starts aClip on the channel; true when it was started. aDelay is in samples at 44,100 Hz.
  bool PlaySound(engine::AudioClipPtr aClip, const std::string& aChannel, bool aLoop = false,
                 const std::string& aSoundKey = "", float aVolume = 1, uint64_t aDelay = 0, int aPriorityOffset = 0,
                 bool aAllowOverwrite = true);
  // As PlaySound, but false (and nothing restarts) when the same sound already plays on the channel.
  bool PlaySoundUnlessAlreadyPlaying(engine::AudioClipPtr aClip, const std::string& aChannel, bool aLoop = false,
                                     const std::string& aSoundKey = "", float aVolume = 1, uint64_t aDelay = 0,
                                     int aPriorityOffset = 0, bool aAllowOverwrite = true);

  bool StopChannel(const std::string& aChannel);
  void StopAllAudio();
  // Stops the first source playing a clip of aClip's name; false when none does or the channel is paused.
  bool StopSound(const std::string& aChannel, const engine::AudioClipPtr& aClip);
  bool PauseChannel(const std::string& aChannel);
  void PauseAllAudio();
  bool ResumeChannel(const std::string& aChannel);
  void ResumeAllAudio();
  // Sets and stores the channel's scale (not clamped; sources play at the scale clamped to 0..1).
  bool SetChannelVolumne(const std::string& aChannel, float aVolume);
  float GetChannelVolumne(const std::string& aChannel);
  bool SetChannelPriority(const std::string& aChannel, int aPriority);
  bool IsChannelPlaying(const std::string& aChannel);
  bool MuteChannel(const std::string& aChannel);
  bool UnmuteChannel(const std::string& aChannel);
  bool IsChannelMuted(const std::string& aChannel) const;
  bool CreateChannel(const std::string& aName, float aVolume, int aAllowableSounds, int aPriority);
  // Refuses every play request with this key until the service's next frame.
  void FrameLockKey(const std::string& aKey);

  // How far a source is through its clip (play time ÷ clip length); 0 for a clip of no length.
  static float PlaybackProgress(const engine::AudioSource& aSource);

  // The channel's record (none when missing), valid until the next CreateChannel; for settings
  // screens and tests.
  const ChannelData* FindChannel(const std::string& aChannel) const;

  engine::Task DoInitialize() override;
  void Update() override;

 private:
  ChannelData* Channel(const std::string& aChannel);
  // The channel, or none with the error line "Trying to <aTrying> a channel that does not exist...".
  ChannelData* ChannelOrError(const std::string& aChannel, const char* aTrying);
  SourceData MakeSource(const ChannelData& aChannel);
  // Steps 1-4 of a play request: the channel, or none when the request is refused.
  ChannelData* AcceptPlay(const engine::AudioClipPtr& aClip, const std::string& aChannel, int aKeyHash);
  SourceData& AddSource(ChannelData& aChannel, const std::string& aName);
  void StartOn(SourceData& aSource, ChannelData& aChannel, engine::AudioClipPtr aClip, bool aLoop, int aKeyHash,
               float aVolume, uint64_t aDelay, int aPriorityOffset, bool aAllowOverwrite);
};
