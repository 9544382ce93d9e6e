// Shared pieces of the audio service tests: a headless world with an AudioManager on a given channel
// table, and clips made in memory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "audio/audio_manager.h"
#include "engine/audio/audio_clip.h"
#include "engine/object.h"
#include "engine/test_world.h"

namespace audio_test {

// A mono sine tone at 44.1 kHz.
inline engine::AudioClipPtr Tone(const std::string& aName, float aSeconds, float aAmplitude = 0.5f, float aHz = 440) {
  int samples = static_cast<int>(aSeconds * 44100);
  auto clip = engine::AudioClip::Create(aName, samples, 1, 44100);
  for (int i = 0; i < samples; ++i) clip->data()[i] = aAmplitude * std::sin(6.2831853f * aHz * i / 44100.0f);
  return clip;
}

inline AudioManager* MakeManager(const StringChannelDictionary& aTable) {
  engine::ConstructionScope scope;
  auto* manager = engine::GameObject::Create("AudioManager")->AddComponent<AudioManager>();
  manager->channels = aTable;
  return manager;
}

// "music" (one source), "ui" (two sources), "recording_music" (one source).
inline StringChannelDictionary ThreeChannels() {
  StringChannelDictionary table;
  table.Set("music", AudioManager::MakeChannel(1, 64, 1));
  table.Set("ui", AudioManager::MakeChannel(1, 128, 2));
  table.Set("recording_music", AudioManager::MakeChannel(0.5f, 64, 1));
  return table;
}

inline engine::AudioSource* SourceOf(AudioManager* aManager, const std::string& aChannel, size_t aIndex) {
  const auto* channel = aManager->FindChannel(aChannel);
  if (!channel || aIndex >= channel->sources.size()) return nullptr;
  return channel->sources[aIndex].source.get();
}

inline size_t PoolSize(AudioManager* aManager, const std::string& aChannel) {
  const auto* channel = aManager->FindChannel(aChannel);
  return channel ? channel->sources.size() : 0;
}

}  // namespace audio_test
