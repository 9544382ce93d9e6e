// Shared pieces of the recording tests: a headless world with a recorder, entities with an animator,
// a sound and a particle effect, a script component that changes them frame by frame, and a plain
// LZF reader for the files the recorder writes.
#pragma once

#include <gtest/gtest.h>
#include <liblzf/lzf.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/app_world.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/object.h"
#include "engine/particles/particle_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/test_world.h"
#include "recording/frame_record.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"

namespace recording_test {

// Runs a function in its Update: the "user" moving pieces frame by frame.
struct Script : engine::Component {
  std::function<void(int)> step;
  int frame = 0;
  void Update() override {
    if (step) step(++frame);
  }
};

inline std::shared_ptr<engine::AnimatorController> Controller() {
  auto controller = std::make_shared<engine::AnimatorController>();
  controller->name = "test_animator";
  engine::AnimatorLayer layer;
  layer.defaultState = "Idle";
  for (auto [name, length] : {std::pair{"Idle", 1.0f}, std::pair{"Wave", 0.5f}, std::pair{"Jump", 2.0f}}) {
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->name = name;
    clip->length = length;
    clip->loop = true;
    engine::AnimatorState state;
    state.name = name;
    state.clip = clip;
    layer.states.push_back(state);
  }
  // A state the entity does not list.
  engine::AnimatorState other;
  other.name = "Unlisted";
  layer.states.push_back(other);
  controller->layers.push_back(layer);
  return controller;
}

struct EntityParts {
  bool animator = false;
  bool sound = false;
  bool particles = false;
};

inline RecordKeeperEntity* MakeEntity(const std::string& aName, EntityParts aParts = {}, engine::Vector3 aPosition = {}) {
  auto* object = engine::GameObject::Create(aName);
  object->transform.SetPosition(aPosition);
  auto* entity = object->AddComponent<RecordKeeperEntity>();
  entity->possibleAnimStates = {"Idle", "Wave", "Jump"};
  entity->animStateClipTimes = {1.0f, 0.5f, 2.0f};
  entity->myRenderer.Reset(object->AddComponent<engine::SpriteRenderer>());
  if (aParts.animator) {
    auto* animator = object->AddComponent<engine::Animator>();
    animator->SetController(Controller());
    entity->myAnimator.Reset(animator);
  }
  if (aParts.sound) {
    auto* source = object->AddComponent<engine::AudioSource>();
    // Two seconds of a quiet tone.
    auto clip = engine::AudioClip::Create("squeak", 88200, 1, 44100);
    for (int i = 0; i < clip->samples(); ++i) clip->data()[i] = 0.1f * static_cast<float>(std::sin(i * 0.05));
    source->SetClip(clip);
    // Looping, so the sound changes only when the script says so.
    source->loop = true;
    entity->myAudioSource.Reset(source);
  }
  if (aParts.particles) {
    auto* particles = object->AddComponent<engine::ParticleSystem>();
    particles->main.playOnAwake = false;
    particles->main.duration = 1.5f;
    particles->main.loop = true;
    particles->Stop();
    entity->myParticleSystem.Reset(particles);
    entity->myMainParticle = &particles->main;
  }
  return entity;
}

// What a frame shows of an entity, as the recorder stores it.
struct Observed {
  engine::Vector3 position;
  float zAngle = 0;
  engine::Vector2 scale;
  int animState = 0;
  bool sound = false;
  bool particles = false;
};

inline bool Same(const Observed& a, const Observed& b) {
  auto near = [](float x, float y) { return std::abs(x - y) < 1e-4f; };
  return near(a.position.x, b.position.x) && near(a.position.y, b.position.y) && near(a.position.z, b.position.z) &&
         near(std::remainder(a.zAngle - b.zAngle, 360.0f), 0) && near(a.scale.x, b.scale.x) && near(a.scale.y, b.scale.y) &&
         a.animState == b.animState && a.sound == b.sound && a.particles == b.particles;
}

inline Observed Observe(RecordKeeperEntity& aEntity) {
  aEntity.CheckAnimState();
  Observed o;
  o.position = aEntity.transform().position();
  o.zAngle = aEntity.transform().EulerAngles().z;
  o.scale = {aEntity.transform().localScale.x, aEntity.transform().localScale.y};
  o.animState = aEntity.CurrentAnimState();
  o.sound = aEntity.IsPlayingAudio();
  o.particles = aEntity.IsPlayingParticle();
  return o;
}

inline std::ostream& operator<<(std::ostream& aOut, const Observed& o) {
  return aOut << "(" << o.position.x << "," << o.position.y << "," << o.position.z << " angle " << o.zAngle << " scale "
              << o.scale.x << "," << o.scale.y << " anim " << o.animState << " sound " << o.sound << " particles "
              << o.particles << ")";
}

// Reads a data or audio file with nothing but liblzf, as any other program would.
inline std::vector<uint8_t> PlainDecode(const std::string& aPath, size_t aExpected) {
  auto file = engine::Files::ReadBytes(aPath);
  if (!file) return {};
  std::vector<uint8_t> out(aExpected + 16);
  unsigned n = lzf_decompress(file->data(), static_cast<unsigned>(file->size()), out.data(), static_cast<unsigned>(out.size()));
  out.resize(n);
  return out;
}

// One entity's records in a data file, read through the index area.
inline std::vector<FrameRecord> RecordsOf(const std::vector<uint8_t>& aPool, const TransformFileData& aFile, size_t aEntity) {
  size_t first = 0;
  for (size_t i = 0; i < aEntity; ++i) first += aFile.entityDataCounts[i];
  std::vector<FrameRecord> out;
  for (int32_t k = 0; k < aFile.entityDataCounts[aEntity]; ++k) {
    int32_t rec = ReadInt32(aPool.data() + (first + k) * 4);
    out.push_back(FrameRecord::Read(aPool.data() + RecordLayout::indexAreaBytes + rec * RecordLayout::sizeOfFrameData));
  }
  return out;
}

struct RecorderWorld {
  AppWorld world;
  // Made before the recorder, so in every frame the script acts first and the recorder sees its result.
  Script* script = nullptr;
  RecordKeeper* recorder = nullptr;

  // aMicrophones: the devices the recorder finds (empty: none).
  explicit RecorderWorld(std::optional<std::vector<engine::SimulatedMicrophone>> aMicrophones = std::nullopt) {
    if (aMicrophones) engine::Microphone::UseSimulatedDevices(*aMicrophones);
    script = engine::GameObject::Create("Script")->AddComponent<Script>();
    recorder = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
  }
  void Add(RecordKeeperEntity* aEntity, const std::string& aBundle = "series1") {
    ASSERT_TRUE(recorder->AddEntity(aEntity, {aEntity->gameObject().name, aBundle, nullptr}));
  }
  std::string FilePath(const std::string& aName) const { return engine::Files::Join(recorder->saveLocation(), aName); }
  std::vector<uint8_t> DataFile(size_t aIndex) const {
    return PlainDecode(FilePath(recorder->allFileData.at(aIndex).fileName), RecordLayout::dataPoolBytes);
  }
};

}  // namespace recording_test
