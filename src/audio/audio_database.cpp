#include "audio/audio_database.h"

#include <utility>

#include "engine/log.h"
#include "engine/random.h"

namespace {

// The clip at aPosition and its volume; an authored entry with fewer volumes than clips plays the
// extra clips at full volume rather than reading past the list.
engine::AudioClipPtr ClipAt(const AudioDatabaseEntry& aEntry, int aPosition, float& aVolume) {
  if (aPosition < 0 || aPosition >= static_cast<int>(aEntry.audioClips.size())) {
    aVolume = 0;
    return nullptr;
  }
  aVolume = aPosition < static_cast<int>(aEntry.volumes.size()) ? aEntry.volumes[aPosition] : 1.0f;
  return aEntry.audioClips[aPosition];
}

}  // namespace

const AudioDatabaseEntry* AudioDatabase::Find(const std::string& aKey) const {
  if (!database.ContainsKey(aKey)) return nullptr;
  return &database[aKey];
}

AudioDatabaseEntry* AudioDatabase::Find(const std::string& aKey) {
  // The dictionary hands out read-only references; the entries are this asset's own data, and the
  // sequence position is meant to change in place.
  return const_cast<AudioDatabaseEntry*>(std::as_const(*this).Find(aKey));
}

engine::AudioClipPtr AudioDatabase::GetFirstClip(const std::string& aKey, float& aVolume) const {
  const AudioDatabaseEntry* entry = Find(aKey);
  if (!entry) {
    aVolume = 0;
    return nullptr;
  }
  return ClipAt(*entry, 0, aVolume);
}

engine::AudioClipPtr AudioDatabase::GetClipInSequence(const std::string& aKey, bool aLoop, float& aVolume) {
  AudioDatabaseEntry* entry = Find(aKey);
  if (!entry) {
    aVolume = 0;
    return nullptr;
  }
  int count = static_cast<int>(entry->audioClips.size());
  // A position left out of range (an edited entry) restarts the sequence.
  if (entry->index < 0 || entry->index >= count) entry->index = 0;
  engine::AudioClipPtr clip = ClipAt(*entry, entry->index, aVolume);
  if (entry->index < count - 1)
    ++entry->index;
  else if (aLoop)
    entry->index = 0;
  return clip;
}

engine::AudioClipPtr AudioDatabase::GetSameClipInSequence(const std::string& aKey, float& aVolume) const {
  const AudioDatabaseEntry* entry = Find(aKey);
  if (!entry) {
    aVolume = 0;
    return nullptr;
  }
  return ClipAt(*entry, entry->index, aVolume);
}

void AudioDatabase::ResetSequence(const std::string& aKey) {
  if (AudioDatabaseEntry* entry = Find(aKey)) entry->index = 0;
}

engine::AudioClipPtr AudioDatabase::GetRandomClipInSequence(const std::string& aKey, float& aVolume) {
  AudioDatabaseEntry* entry = Find(aKey);
  if (!entry) {
    aVolume = 0;
    return nullptr;
  }
  entry->index = engine::Random::Range(0, static_cast<int>(entry->audioClips.size()));
  return ClipAt(*entry, entry->index, aVolume);
}

void AudioDatabase::SetEntry(const std::string& aKey, std::vector<engine::AudioClipPtr> aClips, std::vector<float> aVolumes) {
  if (aClips.empty()) {
    engine::Log::Warning("AudioDatabase.SetEntry: the entry \"" + aKey + "\" has no clips and was not added.");
    return;
  }
  AudioDatabaseEntry entry;
  entry.audioClips = std::move(aClips);
  entry.volumes = std::move(aVolumes);
  entry.volumes.resize(entry.audioClips.size(), 1.0f);
  database.Set(aKey, std::move(entry));
}
