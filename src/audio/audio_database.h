// AudioDatabase: a data asset that maps a sound key to a short list of clips, each with its own
// volume, and hands out the first clip, the next clip of a sequence or a random one.
//
// The sequence position of an entry belongs to the asset, so every user of the same database shares
// it for the run. A key that is not in the database gives no clip and a volume of 0. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/serializable_dictionary.h"
#include "engine/audio/audio_clip.h"

// One key's clips: `audioClips` and `volumes` in the same order, `index` the position in the sequence.
struct AudioDatabaseEntry {
  int index = 0;
  std::vector<engine::AudioClipPtr> audioClips;
  std::vector<float> volumes;
  bool operator==(const AudioDatabaseEntry&) const = default;
};

class StringAudioDatabaseEntryDictionary : public SerializableDictionary<std::string, AudioDatabaseEntry> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class AudioDatabase {
 public:
  using AudioDatabaseEntry = ::AudioDatabaseEntry;

  StringAudioDatabaseEntryDictionary database;

  // Clip 0 of the entry and its volume.
  engine::AudioClipPtr GetFirstClip(const std::string& aKey, float& aVolume) const;
  // The clip at the entry's index; then the index moves on by one, or on the last clip goes back to 0
  // when aLoop is set and otherwise stays there.
  engine::AudioClipPtr GetClipInSequence(const std::string& aKey, bool aLoop, float& aVolume);
  // The clip at the entry's index, which stays where it is.
  engine::AudioClipPtr GetSameClipInSequence(const std::string& aKey, float& aVolume) const;
  void ResetSequence(const std::string& aKey);
  // Moves the index to a uniformly random clip of the entry and returns it.
  engine::AudioClipPtr GetRandomClipInSequence(const std::string& aKey, float& aVolume);

  // Adds (or replaces) an entry of clips with their volumes; for building databases in code.
  void SetEntry(const std::string& aKey, std::vector<engine::AudioClipPtr> aClips, std::vector<float> aVolumes);

 private:
  AudioDatabaseEntry* Find(const std::string& aKey);
  const AudioDatabaseEntry* Find(const std::string& aKey) const;
};

using AudioDatabasePtr = std::shared_ptr<AudioDatabase>;
