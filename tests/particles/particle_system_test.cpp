// Particle systems: seeking gives the state of playing, and the play/stop/pause/clear rules.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles/particle_system.h"
#include "engine/test_world.h"
#include "engine/time.h"

using namespace engine;

namespace {

// Builds a system that uses many modules at once. Two calls with the same settings give twins,
// because the fixed seed makes the random ranges draw the same values. The moved and turned object
// makes local and world space differ.
ParticleSystem* MakeSystem(const std::string& aName, bool aLoop, ParticleSimulationSpace aSpace, GameObject* aParent = nullptr) {
  auto* object = GameObject::Create(aName, aParent);
  object->transform.localPosition = {1, -2, 0};
  object->transform.localEulerAngles = {0, 0, 30};
  auto* ps = object->AddComponent<ParticleSystem>();
  ps->main.duration = 2;
  ps->main.loop = aLoop;
  // Seconds, drawn per particle from this range. The 1.4 at its upper end sets how long other
  // tests must wait for the last particle to die.
  ps->main.startLifetime = {0.6f, 1.4f};
  ps->main.startSpeed = {1, 3};
  ps->main.startSize = {0.2f, 0.5f};
  ps->main.startRotation = {0, 90};
  ps->main.gravityModifier = 0.3f;
  ps->main.simulationSpace = aSpace;
  // The system's time starts counting only after this delay, so it reads 0.1 s less than the
  // frames that have passed.
  ps->main.startDelay = 0.1f;
  ps->emission.rateOverTime = 37;
  ps->emission.bursts = {{0.35f, 5}};
  ps->sizeOverLifetime = AnimationCurve::Linear(0, 1, 1, 0.2f);
  ps->useColorOverLifetime = true;
  ps->colorOverLifetime = Gradient::TwoColors({1, 1, 0, 1}, {1, 0, 0, 0});
  ps->rotationOverLifetime = 45;
  ps->randomSeed = 77;
  return ps;
}

// Compares particle by particle in list order, so both systems must also have spawned them in the
// same order.
void ExpectSameParticles(const ParticleSystem& aPlayed, const ParticleSystem& aSeeked, const std::string& aWhat) {
  auto a = aPlayed.GetParticles(), b = aSeeked.GetParticles();
  // Fatal, because the loop below indexes both lists by the size of the first.
  ASSERT_EQ(a.size(), b.size()) << aWhat;
  // Two empty lists would match without proving anything.
  ASSERT_GT(a.size(), 0u) << aWhat;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].position.x, b[i].position.x, 1e-3) << aWhat << " particle " << i;
    EXPECT_NEAR(a[i].position.y, b[i].position.y, 1e-3) << aWhat << " particle " << i;
    EXPECT_NEAR(a[i].size, b[i].size, 1e-4) << aWhat;
    EXPECT_NEAR(a[i].rotation, b[i].rotation, 1e-2) << aWhat;
    EXPECT_NEAR(a[i].color.a, b[i].color.a, 1e-4) << aWhat;
  }
}

}  // namespace

TEST(ParticleSystem, SimulateToATimeMatchesPlayingToIt) {
  struct Case {
    const char* what;
    bool loop;
    ParticleSimulationSpace space;
    int frames;
  };
  // With the 0.1 s delay taken off, 170 frames are 2.73 s, past the 2 s duration and into the next
  // cycle. 121 frames are 1.92 s, just short of the end, so the one-shot system still counts as
  // playing.
  const Case cases[] = {
      {"looping local, 50 frames", true, ParticleSimulationSpace::Local, 50},
      {"looping world, into the second cycle", true, ParticleSimulationSpace::World, 170},
      {"one-shot local, near its end", false, ParticleSimulationSpace::Local, 121},
  };
  for (auto& c : cases) {
    TestWorld world;  // fixed 1/60 s frames
    ParticleSystem* played = MakeSystem("played", c.loop, c.space);
    ParticleSystem* seeked = MakeSystem("seeked", c.loop, c.space);
    // Has to be set before the first frame, whose Start would otherwise play this system too.
    seeked->main.playOnAwake = false;
    world.Frames(1);  // Start plays the first system; its first step is this frame's
    world.Frames(c.frames - 1);
    ASSERT_TRUE(played->IsPlaying()) << c.what;
    seeked->Simulate(c.frames / 60.0f);
    EXPECT_FALSE(seeked->IsPlaying()) << c.what;
    EXPECT_TRUE(seeked->isPaused()) << c.what;
    EXPECT_NEAR(played->time(), seeked->time(), 1e-4) << c.what;
    ExpectSameParticles(*played, *seeked, c.what);
    // Paused by the seek, the seeked system keeps its particles as frames pass.
    auto before = seeked->GetParticles();
    // Only the played system moves on in these frames; it is then three frames ahead of the paused
    // one.
    world.Frames(3);
    EXPECT_EQ(seeked->GetParticles().size(), before.size()) << c.what;
    // Simulating again from a restart gives the same state whatever happened in between.
    seeked->Clear();
    // The time counts from the start of the system and not from where the last seek ended: 53 / 60
    // s in the first case.
    seeked->Simulate((c.frames + 3) / 60.0f);
    ExpectSameParticles(*played, *seeked, std::string(c.what) + " after three more frames");
  }
}

TEST(ParticleSystem, PlayStopPauseClearAndChildren) {
  TestWorld world;
  ParticleSystem* parent = MakeSystem("parent", true, ParticleSimulationSpace::Local);
  ParticleSystem* child = MakeSystem("child", true, ParticleSimulationSpace::Local, &parent->gameObject());
  // Half a second, or 0.4 s after the delay: past the burst at 0.35 s and too early for any
  // particle to have died.
  world.Frames(30);
  EXPECT_TRUE(parent->IsPlaying());
  EXPECT_TRUE(child->IsPlaying());
  ASSERT_GT(parent->ParticleCount(), 0);

  parent->Pause();
  // Read from the child although the parent was paused, since Pause must reach the children as
  // well.
  int frozen = child->ParticleCount();
  float frozenTime = child->time();
  world.Frames(10);
  EXPECT_FALSE(child->IsPlaying());
  EXPECT_EQ(child->ParticleCount(), frozen);
  EXPECT_EQ(child->time(), frozenTime);
  parent->Play();
  world.Frames(1);
  EXPECT_TRUE(child->IsPlaying());
  EXPECT_GT(child->time(), frozenTime) << "Play after Pause resumes";

  // Clear removes live particles and keeps the time; emission goes on.
  float t = parent->time();
  // The false keeps the call to the parent alone, so the child must still have its particles.
  parent->Clear(false);
  EXPECT_EQ(parent->ParticleCount(), 0);
  EXPECT_GT(child->ParticleCount(), 0);
  EXPECT_EQ(parent->time(), t);
  // At 37 particles a second, ten frames bring about six new ones.
  world.Frames(10);
  EXPECT_GT(parent->ParticleCount(), 0);

  // Stop ends emission; the live particles finish.
  parent->Stop();
  EXPECT_FALSE(parent->IsPlaying());
  EXPECT_TRUE(parent->IsAlive());
  // 100 frames are 1.67 s, against a longest lifetime of 1.4 s.
  world.Frames(100);  // longer than the longest lifetime
  EXPECT_EQ(parent->ParticleCount(), 0);
  EXPECT_EQ(child->ParticleCount(), 0);
  EXPECT_FALSE(parent->IsAlive());

  // Simulation speed scales time.
  parent->main.simulationSpeed = 2;
  // Starts again from zero, with the delay applied once more, and without the child.
  parent->Play(false);
  world.Frames(30);
  // 30 frames at double speed are 1 s of system time, and the delay takes 0.1 s of that, leaving
  // 0.9.
  EXPECT_NEAR(parent->time(), 1.0f - parent->main.startDelay, 1e-3);
}

TEST(ParticleSystem, OneShotEndsByItself) {
  TestWorld world;
  ParticleSystem* ps = MakeSystem("once", false, ParticleSimulationSpace::World);
  // 130 frames are 2.07 s after the delay, so the time has reached the 2 s duration and is held
  // there.
  world.Frames(60 * 2 + 10);
  EXPECT_NEAR(ps->time(), ps->main.duration, 1e-4);
  // Two more seconds outlast the longest lifetime, so the particles emitted last are gone too.
  world.Frames(60 * 2);
  EXPECT_FALSE(ps->IsPlaying());
  EXPECT_EQ(ps->ParticleCount(), 0);
  // Seeking past the end clamps to the duration.
  ps->Simulate(50);
  EXPECT_NEAR(ps->time(), ps->main.duration, 1e-4);
}
