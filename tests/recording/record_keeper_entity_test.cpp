/*
 * Exercises RecordKeeperEntity without a recorder: the calls go straight to the entity, and the
 * results are read back from the animator, audio source, particle system and renderer it drives.
 * Every test builds an AppWorld before it creates objects. The first two use MakeEntity to ask for
 * just the parts they need, the third works on an entity with no parts, and the last builds one
 * from a JSON template to check how its fields are filled.
 */
#include "support/app_world.h"
#include "recording/record_keeper_entity.h"

#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "recording/recording_fixture.h"

using namespace recording_test;

// A state's number is its index in possibleAnimStates, here 1 for Wave and 2 for Jump.
// CurrentAnimState returns a stored number, so CheckAnimState has to run after a change before the
// number is read.
TEST(RecordKeeperEntity, AnimationStatesAreNumberedByTheirNames) {
  AppWorld world;
  auto* e = MakeEntity("doll", {.animator = true});
  e->CheckAnimState();
  EXPECT_EQ(e->CurrentAnimState(), 0);
  e->PlayAnimation(2);
  e->CheckAnimState();
  EXPECT_EQ(e->CurrentAnimState(), 2);
  // A state the entity does not list leaves the number where it was.
  e->myAnimator->Play("Unlisted", -1, 0);
  e->CheckAnimState();
  EXPECT_EQ(e->CurrentAnimState(), 2);

  // The valid indices are 0 to 2, so -1 and 3 sit just past each end. Wave is started first
  // because an index clamped to the range would leave it: 3 would end up in Jump.
  for (int outside : {-1, 3}) {
    e->PlayAnimation(1);
    e->PlayAnimation(outside);
    EXPECT_EQ(e->myAnimator->GetCurrentAnimatorStateInfo(0).name, "Wave");
    EXPECT_EQ(e->GetStateAnimLength(outside), 0);
  }
  EXPECT_EQ(e->GetStateAnimLength(2), 2.0f);

  // 9 is a marker: an unlisted name must touch neither the counter nor the running state, and a
  // reset would show as 0.
  e->currentAnimFrame = 9;
  e->PlayAnimation(std::string("X"));
  EXPECT_EQ(e->currentAnimFrame, 9);
  EXPECT_EQ(e->myAnimator->GetCurrentAnimatorStateInfo(0).name, "Wave");
  // A listed name restarts its state and the counter, even when it is already playing.
  e->PlayAnimation(std::string("Wave"));
  EXPECT_EQ(e->currentAnimFrame, 0);

  // The second argument is a fraction of the state and not seconds, so it reads back as a
  // normalizedTime of 0.5.
  e->PlayAnimation(2, 0.5f);
  auto info = e->myAnimator->GetCurrentAnimatorStateInfo(0);
  EXPECT_EQ(info.name, "Jump");
  EXPECT_NEAR(info.normalizedTime, 0.5f, 1e-5);
  e->SetAnimSpeed(0);
  EXPECT_EQ(e->myAnimator->speed, 0);
}

TEST(RecordKeeperEntity, SoundAndEffectHonourTheirIgnoreFlags) {
  AppWorld world;
  auto* e = MakeEntity("doll", {.sound = true, .particles = true});
  // Clamped times read back as such only on sound and effects that do not loop.
  e->myAudioSource->loop = false;
  e->myParticleSystem->main.loop = false;
  e->SetAudioTime(-3);
  EXPECT_EQ(e->myAudioSource->time(), 0);
  e->SetAudioTime(100);
  EXPECT_NEAR(e->myAudioSource->time(), e->GetAudioClip()->length(), 1e-3);

  e->ignorePlayAudio = true;
  e->PlayAudioClip();
  EXPECT_FALSE(e->IsPlayingAudio());
  // Clearing the flag starts nothing by itself; the sound needs a new PlayAudioClip call.
  e->ignorePlayAudio = false;
  e->PlayAudioClip();
  EXPECT_TRUE(e->IsPlayingAudio());
  e->SetAudioMute(true);
  EXPECT_TRUE(e->myAudioSource->mute);
  e->StopAudioClip();
  EXPECT_FALSE(e->IsPlayingAudio());

  // 7 is a marker again: a blocked play keeps the particle counter, while one that goes through
  // sets it to 0.
  e->currentParticleFrame = 7;
  e->ignorePlayParticle = true;
  e->PlayParticleSystem();
  EXPECT_FALSE(e->IsPlayingParticle());
  EXPECT_EQ(e->currentParticleFrame, 7);
  e->ignorePlayParticle = false;
  e->PlayParticleSystem();
  EXPECT_TRUE(e->IsPlayingParticle());
  EXPECT_EQ(e->currentParticleFrame, 0);
  EXPECT_EQ(e->GetParticleDuration(), 1.5f);
  // 5 lies beyond the 1.5 second duration and is clamped to it.
  e->SetParticleTime(5);
  EXPECT_NEAR(e->myParticleSystem->time(), 1.5f, 1e-4);
  e->SetParticleSpeed(2);
  EXPECT_EQ(e->myParticleSystem->main.simulationSpeed, 2);

  e->SetRendererAlpha(0.25f);
  EXPECT_EQ(e->myRenderer->color.a, 0.25f);
  EXPECT_EQ(e->myRenderer->color.r, 1);
}

TEST(RecordKeeperEntity, WithoutItsPartsEveryOperationIsHarmless) {
  AppWorld world;
  auto* e = engine::GameObject::Create("bare")->AddComponent<RecordKeeperEntity>();
  // Capturing starts after the entity exists, so the count of 0 lines below covers the calls
  // alone.
  engine::ScopedLogCapture capture;
  e->CheckAnimState();
  e->PlayAnimation(0);
  e->PlayAnimation(std::string("Idle"));
  e->SetAnimSpeed(0);
  e->SetAudioClip(nullptr);
  e->PlayAudioClip();
  e->SetAudioTime(1);
  e->SetAudioMute(true);
  e->SetParticleTime(1);
  e->PlayParticleSystem();
  e->ClearParticleSystem();
  e->StopParticleSystem();
  e->PauseParticleSystem();
  e->SetParticleSpeed(1);
  e->SetRendererAlpha(0.5f);
  EXPECT_FALSE(e->IsPlayingAudio());
  EXPECT_FALSE(e->IsPlayingParticle());
  EXPECT_EQ(e->GetAudioClip(), nullptr);
  EXPECT_EQ(e->GetParticleDuration(), 0);
  EXPECT_EQ(capture.Lines().size(), 0u);
  // This call does log when the source is missing, so it has to come after the check for an empty
  // log.
  e->StopAudioClip();
  EXPECT_TRUE(capture.Contains("Entity is missing audio source."));
}

TEST(RecordKeeperEntity, ContentTemplatesCarryIt) {
  AppWorld world;
  const char* json = R"({
    "name": "kivo_prefab",
    "components": [
      { "type": "SpriteRenderer" },
      { "type": "Animator", "defaultState": "Idle", "states": [ { "name": "Idle" }, { "name": "Wave" } ] },
      { "type": "RecordKeeperEntity", "possibleAnimStates": ["Idle", "Wave"], "animStateClipTimes": [1, 0.5],
        "myParticleSystem": "@Sparkles", "myAudioSource": "" }
    ],
    "children": [ { "name": "Sparkles", "components": [ { "type": "ParticleSystem", "duration": 2, "playOnAwake": false } ] } ]
  })";
  auto prefab = engine::ObjectTemplate::FromJson(json, "kivo_prefab");
  ASSERT_TRUE(prefab);
  engine::GameObject* doll = engine::Instantiate(prefab);
  ASSERT_TRUE(doll);
  auto* e = doll->GetComponent<RecordKeeperEntity>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->possibleAnimStates, (std::vector<std::string>{"Idle", "Wave"}));
  EXPECT_EQ(e->animStateClipTimes, (std::vector<float>{1, 0.5f}));
  // The JSON names neither the animator nor the renderer, yet both fields point at the components
  // on the entity's own object. The particle system is named as @Sparkles and resolves to the
  // child of that name.
  EXPECT_EQ(e->myAnimator.get(), doll->GetComponent<engine::Animator>());
  EXPECT_EQ(e->myRenderer.get(), doll->GetComponent<engine::SpriteRenderer>());
  EXPECT_EQ(e->myParticleSystem.get(), doll->transform.Find("Sparkles")->gameObject().GetComponent<engine::ParticleSystem>());
  EXPECT_EQ(e->GetParticleDuration(), 2);
  EXPECT_FALSE(e->myAudioSource);
  e->PlayAnimation(1);
  e->CheckAnimState();
  EXPECT_EQ(e->CurrentAnimState(), 1);
  // Content animation events reach it by name.
  EXPECT_EQ(engine::ComponentRegistry::SendMessage(*doll, "SetRendererAlpha", {"", 0.5f, 0, ""}), 1);
  EXPECT_EQ(e->myRenderer->color.a, 0.5f);
}
