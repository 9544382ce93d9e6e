/*
 * Emits, ages and draws particles without moving them step by step: a particle stores only its
 * birth state, and Evaluate works out the rest from its age. Step and Simulate both lead to
 * Advance, where EmitUpTo collects the births due since the last call and hands them to Spawn
 * before expired particles are dropped. The flags playing, paused and emitting decide whether time
 * runs and births happen, and totalTime is the clock for births and ages.
 */
#include "engine/particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera.h"
#include "engine/render/render_internal.h"
#include "engine/render/texture.h"

namespace engine {
namespace {

// Births are counted in (emittedUpTo, now]; starting just below 0 makes a particle due at 0 count.
constexpr double kBeforeStart = -1e-9;
constexpr float kGravity = 9.81f;
// Burst particles get indices far above any rate-emitted index of the same cycle.
constexpr uint64_t kBurstIndexBase = 1ull << 40;

// Advances aState and returns a scrambled copy, so repeated calls on one state give a repeatable
// sequence.
uint64_t SplitMix(uint64_t& aState) {
  uint64_t z = (aState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The draws of one particle, fixed by the system's seed, the cycle and the particle's index in it.
struct ParticleRandom {
  uint64_t state;
  ParticleRandom(uint32_t aSeed, uint64_t aCycle, uint64_t aIndex) {
    state = (static_cast<uint64_t>(aSeed) << 32) ^ (aCycle * 0x100000001B3ull) ^ (aIndex * 0xC2B2AE3D27D4EB4Full);
    SplitMix(state);
  }
  // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and stays
  // below 1; a raw value of 8388608 gives 0.5.
  float Next() { return static_cast<float>(SplitMix(state) >> 40) / static_cast<float>(1ull << 24); }
};

Vector2 Rotate(Vector2 aV, float aDegrees) {
  float r = aDegrees * kDeg2Rad, c = std::cos(r), s = std::sin(r);
  return {aV.x * c - aV.y * s, aV.x * s + aV.y * c};
}

}  // namespace

std::vector<ParticleSystem*> ParticleSystem::Family(bool aWithChildren) {
  if (!aWithChildren) return {this};
  return gameObject().GetComponentsInChildren<ParticleSystem>(true);
}

bool ParticleSystem::IsAlive(bool aWithChildren) const {
  auto family = aWithChildren ? gameObject().GetComponentsInChildren<ParticleSystem>(true)
                              : std::vector<ParticleSystem*>{const_cast<ParticleSystem*>(this)};
  for (auto* s : family)
    if (s->playing || !s->particles.empty()) return true;
  return false;
}

void ParticleSystem::Awake() {
  if (!GetComponent<ParticleSystemRenderer>()) gameObject().AddComponent<ParticleSystemRenderer>();
}

// Play, Stop and Simulate set startedOnce, so a call made before Start is not overridden here.
// Play(false) leaves the children to their own playOnAwake.
void ParticleSystem::Start() {
  if (main.playOnAwake && !startedOnce && !playing && !paused) Play(false);
}

// Puts the clock back to 0 but leaves the flags to the caller. The shift has to use totalTime
// before it is cleared: at time 7 a particle born at 6 moves to -1 and is still 1 second old.
void ParticleSystem::Restart() {
  // Live particles keep their age: their births move to before the new start.
  for (auto& p : particles) p.birth -= static_cast<float>(totalTime);
  totalTime = 0;
  systemTime = 0;
  emittedUpTo = kBeforeStart;
  spawned = 0;
}

// A paused system resumes where it was, without a restart; one already playing is left alone; any
// other starts again from time 0 and keeps its live particles.
void ParticleSystem::Play(bool aWithChildren) {
  for (auto* s : Family(aWithChildren)) {
    s->startedOnce = true;
    if (s->paused) {
      s->paused = false;
      s->playing = true;
      continue;
    }
    if (s->playing) continue;
    s->Restart();
    s->playing = true;
    s->emitting = true;
  }
}

void ParticleSystem::Stop(bool aWithChildren) {
  for (auto* s : Family(aWithChildren)) {
    s->startedOnce = true;
    s->playing = false;
    s->paused = false;
    s->emitting = false;
  }
}

void ParticleSystem::Pause(bool aWithChildren) {
  for (auto* s : Family(aWithChildren)) {
    if (!s->playing && s->particles.empty()) continue;
    s->paused = true;
    s->playing = false;
  }
}

void ParticleSystem::Clear(bool aWithChildren) {
  for (auto* s : Family(aWithChildren)) s->particles.clear();
}

void ParticleSystem::Simulate(float aTime, bool aWithChildren, bool aRestart) {
  for (auto* s : Family(aWithChildren)) {
    s->startedOnce = true;
    if (aRestart) {
      s->particles.clear();
      s->Restart();
    }
    s->playing = true;
    s->emitting = true;
    s->paused = false;
    float t = std::max(aTime, 0.0f);
    // The cap includes the delay: with duration 5 and startDelay 1, asking for 20 seconds stops at
    // 6.
    if (!s->main.loop && aRestart) t = std::min(t, s->main.duration + s->main.startDelay);
    s->Advance(t);
    s->playing = false;
    s->paused = true;
  }
}

void ParticleSystem::SetTime(float aTime) {
  // Simulate clears playing, so it is read first. Play then finds the systems paused and resumes
  // them at the new time instead of restarting.
  bool wasPlaying = playing;
  Simulate(aTime, true, true);
  if (wasPlaying) Play(true);
}

void ParticleSystem::Step(float aDeltaTime) {
  if (paused) return;
  if (!playing && particles.empty()) return;
  Advance(aDeltaTime * std::max(main.simulationSpeed, 0.0f));
}

void ParticleSystem::Spawn(float aBirth, uint64_t aIndex) {
  // Expired particles stay in the list until Advance removes them, so when the list is full those
  // dead by this birth are dropped first. If it is still full, the birth is skipped.
  if (static_cast<int>(particles.size()) >= main.maxParticles) {
    std::erase_if(particles, [aBirth](const Particle& p) { return p.birth + p.lifetime <= aBirth; });
    if (static_cast<int>(particles.size()) >= main.maxParticles) return;
  }
  float cycleLength = std::max(main.duration, 1e-3f);
  uint64_t cycle = static_cast<uint64_t>(std::max(0.0f, std::floor((aBirth - main.startDelay) / cycleLength)));
  ParticleRandom random(randomSeed, cycle, aIndex);
  Particle p;
  p.birth = aBirth;
  // The order of the draws is part of the result: inserting or moving one changes the later values
  // for existing seeds. The lower bound keeps Evaluate from dividing by zero.
  p.lifetime = std::max(main.startLifetime.Lerp(random.Next()), 1e-4f);
  float speedValue = main.startSpeed.Lerp(random.Next());
  p.size = main.startSize.Lerp(random.Next());
  p.rotation = main.startRotation.Lerp(random.Next());
  p.color = main.startColor;
  float u = random.Next(), v = random.Next();
  Vector2 position, direction{0, 1};
  switch (shape.shape) {
    case ParticleShape::Point: direction = Rotate({0, 1}, u * 360.0f); break;
    case ParticleShape::Circle: {
      // The square root spreads starts evenly over the disc: a quarter of them (v up to 0.25) fall
      // within half the radius, which is a quarter of the area.
      float angle = u * 360.0f, radius = shape.radius * std::sqrt(v);
      direction = Rotate({0, 1}, angle);
      position = direction * radius;
      break;
    }
    case ParticleShape::Cone:
      position = {(u * 2 - 1) * shape.radius, 0};
      direction = Rotate({0, 1}, (v * 2 - 1) * shape.angle);
      break;
    case ParticleShape::Box:
      position = {(u - 0.5f) * shape.boxSize.x, (v - 0.5f) * shape.boxSize.y};
      break;
  }
  Vector3 localVelocity{direction.x * speedValue, direction.y * speedValue, 0};
  // World values are fixed here at birth; local ones stay untransformed and go through the
  // object's current transform in Evaluate.
  if (main.simulationSpace == ParticleSimulationSpace::World) {
    p.origin = transform().TransformPoint({position.x, position.y, 0});
    p.velocity = transform().TransformVector(localVelocity);
  } else {
    p.origin = {position.x, position.y, 0};
    p.velocity = localVelocity;
  }
  particles.push_back(p);
  spawned++;
}

void ParticleSystem::EmitUpTo(float aTo) {
  double from = emittedUpTo, to = aTo;
  if (to <= from) return;
  emittedUpTo = to;
  double cycleLength = std::max<double>(main.duration, 1e-3);
  double delay = main.startDelay;
  if (to < delay) return;
  long firstCycle = static_cast<long>(std::floor(std::max(from - delay, 0.0) / cycleLength));
  long lastCycle = static_cast<long>(std::floor((to - delay) / cycleLength));
  if (!main.loop) {
    firstCycle = std::min(firstCycle, 0L);
    lastCycle = std::min(lastCycle, 0L);
  }
  struct Birth {
    double time;
    uint64_t index;
  };
  std::vector<Birth> births;
  for (long c = firstCycle; c <= lastCycle; ++c) {
    double start = delay + c * cycleLength;
    if (emission.enabled && emission.rateOverTime > 0) {
      double step = 1.0 / emission.rateOverTime;
      // Jumps near the first index due instead of counting from 0. At rate 10, from 0.95 past the
      // cycle start gives 9; its time 0.9 is filtered out below and 10 is the first birth.
      long kFirst = std::max(0L, static_cast<long>(std::floor((from - start) / step)));
      for (long k = kFirst;; ++k) {
        double t = start + k * step;
        // A particle due exactly at the cycle's end is left to the next cycle, where it is index
        // 0: at rate 10 and duration 5, index 50 is cut. The small margin absorbs rounding in k *
        // step.
        if (k * step >= cycleLength - 1e-9 || t > to) break;
        if (t > from) births.push_back({t, static_cast<uint64_t>(k)});
      }
    }
    if (emission.enabled)
      for (size_t b = 0; b < emission.bursts.size(); ++b) {
        double t = start + emission.bursts[b].time;
        if (emission.bursts[b].time >= cycleLength || t <= from || t > to) continue;
        // Each burst has its own block of 100000 indices, so particle 3 of burst 2 gets the base
        // plus 200003.
        for (int j = 0; j < emission.bursts[b].count; ++j) births.push_back({t, kBurstIndexBase + b * 100000 + j});
      }
  }
  // Spawn drops particles dead by the given birth, so it needs births in time order. Stability
  // keeps equal times in a fixed order when space runs out.
  std::stable_sort(births.begin(), births.end(), [](const Birth& a, const Birth& b) { return a.time < b.time; });
  for (auto& b : births) Spawn(static_cast<float>(b.time), b.index);
}

void ParticleSystem::Advance(float aSeconds) {
  double target = totalTime + aSeconds;
  if (playing && emitting) {
    double limit = main.loop ? target : std::min<double>(target, main.startDelay + main.duration);
    EmitUpTo(static_cast<float>(limit));
  }
  totalTime = target;
  std::erase_if(particles, [this](const Particle& p) { return totalTime - p.birth >= p.lifetime; });
  double cycleLength = std::max<double>(main.duration, 1e-3);
  if (main.loop) {
    systemTime = static_cast<float>(std::fmod(std::max(totalTime - main.startDelay, 0.0), cycleLength));
  } else {
    systemTime = static_cast<float>(std::min<double>(std::max(totalTime - main.startDelay, 0.0), main.duration));
    if (totalTime >= main.startDelay + main.duration) {
      emitting = false;
      if (particles.empty()) playing = false;
    }
  }
}

ParticleRuntime ParticleSystem::Evaluate(const Particle& aParticle) const {
  ParticleRuntime r;
  r.age = static_cast<float>(totalTime - aParticle.birth);
  r.lifetime = aParticle.lifetime;
  float t = std::clamp(r.age / aParticle.lifetime, 0.0f, 1.0f);
  Vector3 gravity{0, -kGravity * main.gravityModifier, 0};
  // Computed from the birth state, so no error builds up over frames. With gravityModifier 1, an
  // age of 2 seconds adds a drop of 19.62 units.
  Vector3 position = aParticle.origin + aParticle.velocity * r.age + gravity * (0.5f * r.age * r.age);
  r.velocity = aParticle.velocity + gravity * r.age;
  // Gravity has already been added in local space, so it turns and scales with the object here.
  if (main.simulationSpace == ParticleSimulationSpace::Local) {
    position = transform().TransformPoint(position);
    r.velocity = transform().TransformVector(r.velocity);
  }
  r.position = position;
  r.size = aParticle.size * (sizeOverLifetime.keys.empty() ? 1.0f : sizeOverLifetime.Evaluate(t));
  r.rotation = aParticle.rotation + rotationOverLifetime * r.age;
  Color c = aParticle.color;
  if (useColorOverLifetime) {
    Color g = colorOverLifetime.Evaluate(t);
    c = {c.r * g.r, c.g * g.g, c.b * g.b, c.a * g.a};
  }
  r.color = c;
  return r;
}

std::vector<ParticleRuntime> ParticleSystem::GetParticles() const {
  std::vector<ParticleRuntime> out;
  out.reserve(particles.size());
  for (auto& p : particles) out.push_back(Evaluate(p));
  return out;
}

bool ParticleSystemRenderer::HasSomethingToDraw() const {
  auto* system = GetComponent<ParticleSystem>();
  return system && !system->particles.empty();
}

Bounds ParticleSystemRenderer::bounds() const {
  auto* system = GetComponent<ParticleSystem>();
  if (!system || system->particles.empty()) return Bounds(transform().position(), {});
  auto all = system->GetParticles();
  Bounds b(all.front().position, {});
  for (auto& p : all) {
    b.Encapsulate(p.position + Vector3{p.size * 0.5f, p.size * 0.5f, 0});
    b.Encapsulate(p.position - Vector3{p.size * 0.5f, p.size * 0.5f, 0});
  }
  return b;
}

void ParticleSystemRenderer::Draw(const DrawContext& aContext) {
  auto* system = GetComponent<ParticleSystem>();
  if (!system) return;
  Texture* texture = sprite && sprite->texture ? sprite->texture.get() : &render_internal::DefaultParticleTexture();
  SDL_Texture* device = texture->sdlTexture();
  if (!device) return;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  // Texture coordinates are fractions of the whole texture: a rect from 64 to 96 in a width of 256
  // gives 0.25 to 0.375.
  if (sprite && sprite->texture) {
    float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
    u0 = sprite->rect.x / w;
    v0 = sprite->rect.y / h;
    u1 = sprite->rect.XMax() / w;
    v1 = sprite->rect.YMax() / h;
  }
  for (auto& p : system->GetParticles()) {
    float half = p.size * 0.5f;
    Vector2 corners2[4] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    Vector3 corners[4];
    for (int i = 0; i < 4; ++i) {
      Vector2 c = Rotate(corners2[i], p.rotation);
      corners[i] = aContext.WorldToPixel(p.position + Vector3{c.x, c.y, 0});
    }
    render_internal::DrawQuad(aContext.renderer, device, corners, u0, v0, u1, v1, render_internal::ToSdl(p.color));
  }
}

}  // namespace engine
