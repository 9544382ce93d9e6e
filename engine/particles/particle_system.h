// ParticleSystem: emits and simulates particles; ParticleSystemRenderer draws them.
//
// The simulation is exact in time: particle k of a cycle is born at a time fixed by the emission rate
// and bursts, its start values come from a generator seeded by (randomSeed, cycle, k), and its state is
// a closed form of its age. So Simulate(t) shows the same particles as playing frame by frame up to t,
// whatever the frame times (a replay seeks with it). The emitter's world position is taken at each
// particle's birth in world simulation space; in local space particles follow the object.
//
// Play/Stop/Pause/Clear/Simulate act on child systems (ParticleSystem components below this object)
// too unless told otherwise. Stop ends emission (live particles finish, isPlaying turns false);
// Pause freezes; Clear removes live particles and keeps the time; Simulate leaves the system paused
// at t (t clamped to [0, duration] for a system that does not loop). The render module steps every
// playing system after LateUpdate by the scaled delta times main.simulationSpeed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/anim/curve.h"
#include "engine/render/renderer.h"

namespace engine {

class Sprite;

// A constant, or a uniform random value between two constants.
struct MinMax {
  float min = 0;
  float max = 0;
  MinMax() = default;
  MinMax(float aValue) : min(aValue), max(aValue) {}
  MinMax(float aMin, float aMax) : min(aMin), max(aMax) {}
  float Lerp(float aT) const { return min + (max - min) * aT; }
};

enum class ParticleSimulationSpace { Local, World };
enum class ParticleShape { Point, Circle, Cone, Box };

struct ParticleBurst {
  float time = 0;
  int count = 10;
};

struct ParticleMainModule {
  float duration = 5;
  bool loop = true;
  float startDelay = 0;
  MinMax startLifetime{5};
  MinMax startSpeed{5};
  MinMax startSize{1};
  // Degrees.
  MinMax startRotation{0};
  Color startColor = Color::White();
  // Multiplies a gravity of 9.81 units/s^2 downwards.
  float gravityModifier = 0;
  float simulationSpeed = 1;
  bool playOnAwake = true;
  int maxParticles = 1000;
  ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
};

struct ParticleEmissionModule {
  bool enabled = true;
  // Particles per second.
  float rateOverTime = 10;
  std::vector<ParticleBurst> bursts;
};

struct ParticleShapeModule {
  ParticleShape shape = ParticleShape::Cone;
  // Circle and cone: the radius particles start within.
  float radius = 0.5f;
  // Cone: half-angle in degrees around the object's up; Circle: particles leave outwards.
  float angle = 25;
  // Box: the area particles start in (they leave along up).
  Vector2 boxSize{1, 1};
};

struct ParticleRuntime {
  Vector3 position;
  Vector3 velocity;
  float rotation = 0;
  float size = 1;
  Color color;
  float age = 0;
  float lifetime = 1;
};

class ParticleSystem : public Component {
 public:
  ParticleMainModule main;
  ParticleEmissionModule emission;
  ParticleShapeModule shape;
  // Multipliers over normalised age, applied when set (non-empty).
  AnimationCurve sizeOverLifetime;
  Gradient colorOverLifetime;
  bool useColorOverLifetime = false;
  // Degrees per second.
  float rotationOverLifetime = 0;
  uint32_t randomSeed = 1;

  bool IsPlaying() const { return playing; }
  bool isPaused() const { return paused; }
  bool IsEmitting() const { return playing && emitting; }
  // Playing, or particles still alive.
  bool IsAlive(bool aWithChildren = true) const;
  int ParticleCount() const { return static_cast<int>(particles.size()); }
  // Seconds into the current cycle.
  float time() const { return systemTime; }

  void Play(bool aWithChildren = true);
  void Stop(bool aWithChildren = true);
  void Pause(bool aWithChildren = true);
  void Clear(bool aWithChildren = true);
  // Runs the system to aTime seconds (from 0 when aRestart) and leaves it paused there.
  void Simulate(float aTime, bool aWithChildren = true, bool aRestart = true);
  // Simulate(t) keeping whether the system was playing.
  void SetTime(float aTime);

  // Advances by aDeltaTime scaled seconds (simulationSpeed is applied here).
  void Step(float aDeltaTime);

  // Live particles; positions in world space.
  std::vector<ParticleRuntime> GetParticles() const;

  void Awake() override;
  void Start() override;

 private:
  struct Particle {
    Vector3 origin;    // world (World space) or local (Local space) birth position
    Vector3 velocity;  // same space
    float birth = 0;   // absolute system time of birth
    float lifetime = 1;
    float size = 1;
    float rotation = 0;
    Color color;
  };
  std::vector<ParticleSystem*> Family(bool aWithChildren);
  void Advance(float aSeconds);
  void EmitUpTo(float aTo);
  void Spawn(float aBirth, uint64_t aIndex);
  ParticleRuntime Evaluate(const Particle& aParticle) const;
  void Restart();

  std::vector<Particle> particles;
  bool playing = false;
  bool paused = false;
  bool emitting = true;
  float systemTime = 0;    // seconds into the cycle
  double totalTime = 0;    // seconds since the restart
  double emittedUpTo = 0;  // emission has been run up to this total time
  uint64_t spawned = 0;
  bool startedOnce = false;
  friend class ParticleSystemRenderer;
};

class ParticleSystemRenderer : public Renderer {
 public:
  // Each particle draws this sprite (a soft round dot when none), sized startSize world units across.
  std::shared_ptr<Sprite> sprite;

  Bounds bounds() const override;
  void Draw(const DrawContext& aContext) override;
  bool HasSomethingToDraw() const override;
};

}  // namespace engine
