/*
 * Runs the channels and their pools of audio sources. DoInitialize fills each pool from the
 * channel table. A play request then passes AcceptPlay, has a source chosen or added, and ends in
 * StartOn, which writes the request into the source's record and starts it. Volume, priority,
 * pause and mute changes are kept in the channel record and pushed to its sources, while the
 * per-source record keeps the request's own volume and priority offset so the two can be combined
 * again. Update ends the frame lock on sound keys.
 */
#include "audio/audio_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/prefs.h"

namespace {

// Channel scales are stored as given and may lie outside 0..1, so they are limited here at the
// point of use.
float Clamp01(float aValue) { return std::clamp(aValue, 0.0f, 1.0f); }

// A clip of no length (or no clip) counts as just started, so it never wins the cut-off and never
// turns the comparison into NaN.
float Progress(const engine::AudioSource& aSource) {
  const auto& clip = aSource.clip();
  if (!clip) return 0;
  float length = clip->length();
  if (!(length > 0) || !std::isfinite(length)) return 0;
  float progress = aSource.time() / length;
  return std::isfinite(progress) ? progress : 0;
}

// A missing clip hashes like a clip with an empty name, so callers need no null check.
int ClipNameHash(const engine::AudioClipPtr& aClip) { return HashString(aClip ? aClip->name() : std::string()); }

// A record without a source counts as idle. A true result also proves the source pointer is not
// null, which the loops below rely on when they dereference it.
bool IsPlaying(const AudioManager::SourceData& aSource) {
  auto* source = aSource.source.get();
  return source && source->IsPlaying();
}

}  // namespace

float AudioManager::PlaybackProgress(const engine::AudioSource& aSource) { return Progress(aSource); }

AudioManager::ChannelData AudioManager::MakeChannel(float aVolume, int aPriority, int aAllowedSources) {
  ChannelData channel;
  channel.volumeScale = aVolume;
  channel.priority = aPriority;
  channel.allowedSources = aAllowedSources;
  return channel;
}

const AudioManager::ChannelData* AudioManager::FindChannel(const std::string& aChannel) const {
  if (!channels.ContainsKey(aChannel)) return nullptr;
  return &channels[aChannel];
}

// Null when the channel is missing, without an error line; use ChannelOrError where the caller
// named the channel.
AudioManager::ChannelData* AudioManager::Channel(const std::string& aChannel) {
  // The table hands out read-only references; its records are this service's own run-time state.
  return const_cast<ChannelData*>(FindChannel(aChannel));
}

AudioManager::ChannelData* AudioManager::ChannelOrError(const std::string& aChannel, const char* aTrying) {
  ChannelData* channel = Channel(aChannel);
  if (!channel)
    engine::Log::Error(std::string("Trying to ") + aTrying + " a channel that does not exist. That channel is: " + aChannel);
  return channel;
}

// Makes an idle source that already carries the channel's priority, scale and mute state. A fresh
// record has targetVolume 1, so a channel scale of 0.5 gives a source volume of 0.5 until a
// request sets its own.
AudioManager::SourceData AudioManager::MakeSource(const ChannelData& aChannel) {
  SourceData data;
  auto* source = gameObject().AddComponent<engine::AudioSource>();
  source->playOnAwake = false;
  source->priority = aChannel.priority;
  source->volume = data.targetVolume * Clamp01(aChannel.volumeScale);
  source->mute = aChannel.isMuted;
  source->Stop();
  data.source.Reset(source);
  return data;
}

// Rebuilds every pool from the authored table. Source records already there are dropped first, so
// a table that arrives with some does not end up with more than allowedSources.
engine::Task AudioManager::DoInitialize() {
  for (const std::string& name : channels.Keys()) {
    ChannelData& channel = *Channel(name);
    channel.sources.clear();
    float stored = engine::PlayerPrefs::GetFloat(kVolumePrefix + name, -1.0f);
    // The default of -1 stands for "nothing stored", which keeps a stored 0 (silence) distinct
    // from a missing value. The scale must be settled before the next line, because MakeSource
    // reads it.
    if (stored >= 0) channel.volumeScale = stored;
    for (int i = 0; i < channel.allowedSources; ++i) channel.sources.push_back(MakeSource(channel));
  }
  lockedKeys.clear();
  co_return;
}

// A key locked during a frame stays locked until this next runs.
void AudioManager::Update() { lockedKeys.clear(); }

// Refuses without a log line for a missing clip, a paused channel or a locked key; only an unknown
// channel logs an error. The clip is checked first, so a request with no clip never reports its
// channel. The lock holds no channel name, so a locked key is refused on all channels.
AudioManager::ChannelData* AudioManager::AcceptPlay(const engine::AudioClipPtr& aClip, const std::string& aChannel,
                                                    int aKeyHash) {
  if (!aClip) return nullptr;
  ChannelData* channel = ChannelOrError(aChannel, "play a sound from");
  if (!channel || channel->isPaused) return nullptr;
  if (std::find(lockedKeys.begin(), lockedKeys.end(), aKeyHash) != lockedKeys.end()) return nullptr;
  return channel;
}

// Enlarges the pool; the extra source stays in it for later requests. Volume, priority and mute
// are left to StartOn, which must follow. The push may move the other records, so references to
// them taken earlier are no longer valid.
AudioManager::SourceData& AudioManager::AddSource(ChannelData& aChannel, const std::string& aName) {
  SourceData data;
  auto* source = gameObject().AddComponent<engine::AudioSource>();
  source->playOnAwake = false;
  data.source.Reset(source);
  aChannel.sources.push_back(data);
  engine::Log::Warning("Creating a new source for channel: " + aName + "\nAllowed sources: " +
                       std::to_string(aChannel.allowedSources) + "\nCurrent sources: " +
                       std::to_string(aChannel.sources.size()));
  return aChannel.sources.back();
}

// Overwrites everything the previous sound left in the record, then applies it to the source. The
// old clip is stopped before the new one is set. With a request volume of 0.8 and a channel scale
// of 0.5 the source plays at 0.4.
void AudioManager::StartOn(SourceData& aSource, ChannelData& aChannel, engine::AudioClipPtr aClip, bool aLoop,
                           int aKeyHash, float aVolume, uint64_t aDelay, int aPriorityOffset, bool aAllowOverwrite) {
  aSource.overwritable = aAllowOverwrite;
  aSource.priorityOffset = aPriorityOffset;
  aSource.targetVolume = aVolume;
  aSource.keyHash = aKeyHash;
  auto* source = aSource.source.get();
  if (!source) return;
  source->Stop();
  source->priority = aSource.priorityOffset + aChannel.priority;
  source->volume = aSource.targetVolume * Clamp01(aChannel.volumeScale);
  // Needed for a source that AddSource has just made, since it has not been given the channel's
  // mute state. UnmuteChannel does the reverse for the whole pool.
  if (aChannel.isMuted) source->mute = true;
  source->SetClip(std::move(aClip));
  source->loop = aLoop;
  source->Play(aDelay);
}

// The first idle source wins at once. Otherwise the overwritable sound furthest through its clip
// is cut off: at 0.3 and 0.9, the second goes. If every sound is protected, the pool grows.
bool AudioManager::PlaySound(engine::AudioClipPtr aClip, const std::string& aChannel, bool aLoop,
                             const std::string& aSoundKey, float aVolume, uint64_t aDelay, int aPriorityOffset,
                             bool aAllowOverwrite) {
  int keyHash = HashString(aSoundKey);
  ChannelData* channel = AcceptPlay(aClip, aChannel, keyHash);
  if (!channel) return false;

  SourceData* chosen = nullptr;
  float bestProgress = 0;
  for (SourceData& data : channel->sources) {
    if (!IsPlaying(data)) {
      data.overwritable = true;
      chosen = &data;
      break;
    }
    if (!data.overwritable) continue;
    float progress = Progress(*data.source.get());
    // The strict comparison keeps the earlier source on a tie. The test for no choice yet lets a
    // source at progress 0 be taken.
    if (!chosen || progress > bestProgress) {
      chosen = &data;
      bestProgress = progress;
    }
  }
  if (!chosen) chosen = &AddSource(*channel, aChannel);
  StartOn(*chosen, *channel, std::move(aClip), aLoop, keyHash, aVolume, aDelay, aPriorityOffset, aAllowOverwrite);
  return true;
}

// Differs from PlaySound in that the whole pool has to be searched for the same sound before
// anything starts.
bool AudioManager::PlaySoundUnlessAlreadyPlaying(engine::AudioClipPtr aClip, const std::string& aChannel, bool aLoop,
                                                 const std::string& aSoundKey, float aVolume, uint64_t aDelay,
                                                 int aPriorityOffset, bool aAllowOverwrite) {
  int keyHash = HashString(aSoundKey);
  ChannelData* channel = AcceptPlay(aClip, aChannel, keyHash);
  if (!channel) return false;

  int clipHash = ClipNameHash(aClip);
  SourceData* chosen = nullptr;
  float bestProgress = 0;
  for (SourceData& data : channel->sources) {
    if (!IsPlaying(data)) {
      data.overwritable = true;
      chosen = &data;
      bestProgress = 0;
      // No early exit here, because the same sound may be playing on a later source.
      continue;
    }
    // With a key, the key alone decides, so two different clips under one key count as the same
    // sound. Without one, clip names are compared.
    bool samePlaying = aSoundKey.empty() ? ClipNameHash(data.source->clip()) == clipHash : data.keyHash == keyHash;
    if (samePlaying) return false;
    if (!data.overwritable) continue;
    float progress = Progress(*data.source.get());
    if (!chosen || progress > bestProgress) {
      chosen = &data;
      bestProgress = progress;
    }
  }
  if (!chosen) chosen = &AddSource(*channel, aChannel);
  StartOn(*chosen, *channel, std::move(aClip), aLoop, keyHash, aVolume, aDelay, aPriorityOffset, aAllowOverwrite);
  return true;
}

// Works on a paused channel too but leaves its paused flag set, so new sounds are still refused
// until ResumeChannel.
bool AudioManager::StopChannel(const std::string& aChannel) {
  ChannelData* channel = ChannelOrError(aChannel, "stop");
  if (!channel) return false;
  for (SourceData& data : channel->sources) {
    if (auto* source = data.source.get()) source->Stop();
    data.overwritable = true;
  }
  return true;
}

void AudioManager::StopAllAudio() {
  for (const std::string& name : channels.Keys()) StopChannel(name);
}

bool AudioManager::StopSound(const std::string& aChannel, const engine::AudioClipPtr& aClip) {
  ChannelData* channel = ChannelOrError(aChannel, "stop a sound on");
  if (!channel) return false;
  if (channel->isPaused) return false;
  int clipHash = ClipNameHash(aClip);
  for (SourceData& data : channel->sources) {
    // IsPlaying has to come first, as it guards the dereference of the source.
    if (IsPlaying(data) && ClipNameHash(data.source->clip()) == clipHash) {
      data.source->Stop();
      return true;
    }
  }
  return false;
}

// The flag makes AcceptPlay and StopSound refuse work on this channel until it is resumed.
bool AudioManager::PauseChannel(const std::string& aChannel) {
  ChannelData* channel = ChannelOrError(aChannel, "pause");
  if (!channel) return false;
  channel->isPaused = true;
  for (SourceData& data : channel->sources)
    if (auto* source = data.source.get()) source->Pause();
  return true;
}

void AudioManager::PauseAllAudio() {
  for (const std::string& name : channels.Keys()) PauseChannel(name);
}

bool AudioManager::ResumeChannel(const std::string& aChannel) {
  ChannelData* channel = ChannelOrError(aChannel, "resume");
  if (!channel) return false;
  channel->isPaused = false;
  for (SourceData& data : channel->sources)
    if (auto* source = data.source.get()) source->UnPause();
  return true;
}

void AudioManager::ResumeAllAudio() {
  for (const std::string& name : channels.Keys()) ResumeChannel(name);
}

// Saves the unclamped value and rescales sounds already playing from their own targetVolume. With
// 1.5, GetChannelVolumne returns 1.5 while the sources use a scale of 1.
bool AudioManager::SetChannelVolumne(const std::string& aChannel, float aVolume) {
  ChannelData* channel = ChannelOrError(aChannel, "set the volume on");
  if (!channel) return false;
  channel->volumeScale = aVolume;
  engine::PlayerPrefs::SetFloat(kVolumePrefix + aChannel, aVolume);
  for (SourceData& data : channel->sources)
    if (auto* source = data.source.get()) source->volume = data.targetVolume * Clamp01(aVolume);
  return true;
}

float AudioManager::GetChannelVolumne(const std::string& aChannel) {
  const ChannelData* channel = ChannelOrError(aChannel, "get the volume on");
  if (!channel) return 0;
  return channel->volumeScale;
}

// Each source keeps its request's offset: base 64 with offset 10 gives 74.
bool AudioManager::SetChannelPriority(const std::string& aChannel, int aPriority) {
  ChannelData* channel = ChannelOrError(aChannel, "set the priority of");
  if (!channel) return false;
  channel->priority = aPriority;
  for (SourceData& data : channel->sources)
    if (auto* source = data.source.get()) source->priority = data.priorityOffset + aPriority;
  return true;
}

bool AudioManager::IsChannelPlaying(const std::string& aChannel) {
  const ChannelData* channel = ChannelOrError(aChannel, "check");
  if (!channel) return false;
  return std::any_of(channel->sources.begin(), channel->sources.end(), IsPlaying);
}

// False also means the channel was already muted, so true tells the caller that the state changed.
bool AudioManager::MuteChannel(const std::string& aChannel) {
  ChannelData* channel = ChannelOrError(aChannel, "mute");
  if (!channel) return false;
  if (channel->isMuted) {
    engine::Log::Info("Attempted to mute but " + aChannel + " is already muted");
    return false;
  }
  channel->isMuted = true;
  for (SourceData& data : channel->sources)
    if (auto* source = data.source.get()) source->mute = true;
  return true;
}

bool AudioManager::UnmuteChannel(const std::string& aChannel) {
  ChannelData* channel = ChannelOrError(aChannel, "unmute");
  if (!channel) return false;
  if (!channel->isMuted) {
    engine::Log::Info("Attempted to unmute but " + aChannel + " is already unmuted");
    return false;
  }
  channel->isMuted = false;
  for (SourceData& data : channel->sources)
    if (auto* source = data.source.get()) source->mute = false;
  return true;
}

// Logs nothing for an unknown channel and reports it as not muted.
bool AudioManager::IsChannelMuted(const std::string& aChannel) const {
  const ChannelData* channel = FindChannel(aChannel);
  return channel && channel->isMuted;
}

// Fills the pool itself, since DoInitialize only handles channels in the table when it runs. An
// existing name is refused and left untouched. At least one source is made, so a request for 0
// gives 1.
bool AudioManager::CreateChannel(const std::string& aName, float aVolume, int aAllowableSounds, int aPriority) {
  if (channels.ContainsKey(aName)) return false;
  ChannelData channel = MakeChannel(Clamp01(aVolume), aPriority, std::max(aAllowableSounds, 1));
  for (int i = 0; i < channel.allowedSources; ++i) channel.sources.push_back(MakeSource(channel));
  channels.Set(aName, std::move(channel));
  return true;
}

// Play requests do not lock their key themselves; the caller does it here, after starting the
// sound, because a key locked beforehand would refuse that request too.
void AudioManager::FrameLockKey(const std::string& aKey) {
  int hash = HashString(aKey);
  if (std::find(lockedKeys.begin(), lockedKeys.end(), hash) == lockedKeys.end()) lockedKeys.push_back(hash);
}
