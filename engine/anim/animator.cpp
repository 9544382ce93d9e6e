/*
 * Keeps a running clock per controller layer and writes the curves sampled at that clock into the
 * object and its children. SetController has to come first: it sizes layerStates to match the
 * controller's layers, and the other methods index both with the same number. Step drives the
 * work: it advances the layers, fires the events passed, tests transitions and then has ApplyPose
 * write the result. An immediate change of state goes through EnterState, while a timed cross-fade
 * leaves the source state in place and fills the next fields until Step completes it. Parameters
 * of every type are floats in one map shared by all layers.
 */
#include "engine/anim/animator.h"

#include <cmath>

#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/render/texture.h"

namespace engine {
namespace {

// Events at exactly the entry time of a fresh state must fire, so "before the start" is just below 0.
constexpr float kBeforeStart = -1e-6f;

// Gives null when no child matches the path; callers treat that as a target to skip, so a clip can
// name children this object lacks.
GameObject* ResolvePath(GameObject& aRoot, const std::string& aPath) {
  if (aPath.empty()) return &aRoot;
  Transform* t = aRoot.transform.Find(aPath);
  return t ? &t->gameObject() : nullptr;
}

// Returns a pointer into the transform itself, so one lookup serves both reading and writing. An
// unknown name gives null, and names must match exactly.
float* TransformField(Transform& aTransform, const std::string& aProperty) {
  if (aProperty == "localPosition.x") return &aTransform.localPosition.x;
  if (aProperty == "localPosition.y") return &aTransform.localPosition.y;
  if (aProperty == "localPosition.z") return &aTransform.localPosition.z;
  if (aProperty == "localEulerAngles.x") return &aTransform.localEulerAngles.x;
  if (aProperty == "localEulerAngles.y") return &aTransform.localEulerAngles.y;
  if (aProperty == "localEulerAngles.z") return &aTransform.localEulerAngles.z;
  if (aProperty == "localScale.x") return &aTransform.localScale.x;
  if (aProperty == "localScale.y") return &aTransform.localScale.y;
  if (aProperty == "localScale.z") return &aTransform.localScale.z;
  return nullptr;
}

// Reads (aSet false) or writes a float property; false when the target does not exist.
bool AccessFloat(GameObject& aRoot, const AnimationBinding& aBinding, float& aValue, bool aSet) {
  GameObject* target = ResolvePath(aRoot, aBinding.path);
  if (!target) return false;
  if (aBinding.type == "Transform") {
    float* field = TransformField(target->transform, aBinding.property);
    if (!field) return false;
    if (aSet) *field = aValue;
    else aValue = *field;
    return true;
  }
  if (aBinding.type == "GameObject") {
    if (aBinding.property != "active") return false;
    if (!aSet) {
      aValue = target->ActiveSelf() ? 1.0f : 0.0f;
      return true;
    }
    // Curves and cross-fades can yield values between 0 and 1, so a flag counts as on only above
    // 0.5; exactly 0.5 is off.
    bool active = aValue > 0.5f;
    // The pose is written again every step, so SetActive is called only when the flag really
    // changes.
    if (target->ActiveSelf() != active) target->SetActive(active);
    return true;
  }
  Component* component = ComponentRegistry::FindPropertyTarget(*target, aBinding.type);
  if (!component) return false;
  // Registered properties are looked up first, so a type that registers its own "enabled" float
  // takes precedence over the generic flag handled below.
  if (const FloatProperty* property = ComponentRegistry::FindFloatProperty(aBinding.type, aBinding.property)) {
    if (aSet) property->set(*component, aValue);
    else aValue = property->get(*component);
    return true;
  }
  if (aBinding.property == "enabled") {
    if (!aSet) {
      aValue = component->enabled() ? 1.0f : 0.0f;
      return true;
    }
    bool enabled = aValue > 0.5f;
    if (component->enabled() != enabled) component->SetEnabled(enabled);
    return true;
  }
  return false;
}

// Needs the child, the component and a sprite setter registered for the type; if one is absent the
// curve is skipped without a warning, as this runs on every pose.
void ApplySprite(GameObject& aRoot, const SpriteCurveBinding& aCurve, float aTime) {
  GameObject* target = ResolvePath(aRoot, aCurve.binding.path);
  if (!target) return;
  Component* component = ComponentRegistry::FindPropertyTarget(*target, aCurve.binding.type);
  auto* set = ComponentRegistry::FindSpriteProperty(aCurve.binding.type);
  if (component && set) (*set)(*component, aCurve.Evaluate(aTime));
}

// Clip time of a state at aSeconds into it: wrapped when looping, clamped otherwise.
float ClipTime(const AnimationClip& aClip, float aSeconds) {
  // A state whose clip has no length stays at time 0; this also keeps a zero length from reaching
  // the wrap below.
  if (aClip.length <= 0) return 0;
  if (aClip.loop) return Mathf::Repeat(aSeconds, aClip.length);
  return std::clamp(aSeconds, 0.0f, aClip.length);
}

}  // namespace

// FNV-1a over the bytes of the name, so case matters. The arithmetic is unsigned because it is
// meant to wrap; the cast at the end can give a negative result, so the sign of a hash says
// nothing.
int Animator::StringToHash(const std::string& aName) {
  uint32_t h = 2166136261u;
  // Read as unsigned char so that bytes above 127 are not sign-extended, which would change the
  // hash of non-ASCII names.
  for (unsigned char c : aName) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int>(h);
}

void Animator::Awake() {
  // Layers already set up are left alone, so a Play or a parameter set before Awake is not reset.
  if (animatorController && layerStates.empty()) SetController(animatorController);
}

void Animator::SetController(std::shared_ptr<AnimatorController> aController) {
  animatorController = std::move(aController);
  // The old layer states and all parameter values are dropped, even those whose names also exist
  // in the new controller. With a null controller the animator is left with no layers.
  layerStates.clear();
  values.clear();
  if (!animatorController) return;
  // A trigger starts unset whatever default the controller gives it.
  for (auto& p : animatorController->parameters) values[p.name] = p.type == AnimatorParameterType::Trigger ? 0 : p.defaultValue;
  // The resize must precede EnterState, which silently ignores a layer index outside layerStates.
  layerStates.resize(animatorController->layers.size());
  for (size_t i = 0; i < animatorController->layers.size(); ++i) {
    const AnimatorLayer& layer = animatorController->layers[i];
    int state = -1;
    for (size_t s = 0; s < layer.states.size(); ++s)
      if (layer.states[s].name == layer.defaultState) state = static_cast<int>(s);
    // A default state that is empty or not found falls back to the layer's first state; a layer
    // without states keeps -1, for which StateAt returns null.
    if (state < 0 && !layer.states.empty()) state = 0;
    EnterState(static_cast<int>(i), state, 0, true);
  }
}

// Accepts any index and returns null for a bad one, so callers can pass -1 for "no state"
// unchecked. The pointer refers into the controller's own state list.
const AnimatorState* Animator::StateAt(int aLayer, int aState) const {
  if (!animatorController || aLayer < 0 || aLayer >= static_cast<int>(animatorController->layers.size())) return nullptr;
  auto& states = animatorController->layers[aLayer].states;
  return aState >= 0 && aState < static_cast<int>(states.size()) ? &states[aState] : nullptr;
}

float Animator::ClipLengthOf(const AnimatorState* aState) const {
  return aState && aState->clip ? aState->clip->length : 0.0f;
}

void Animator::EnterState(int aLayer, int aState, float aSeconds, bool aFireEventsAtStart) {
  if (aLayer < 0 || aLayer >= static_cast<int>(layerStates.size())) return;
  LayerState& s = layerStates[aLayer];
  s.state = aState;
  s.time = aSeconds;
  // FireEvents excludes the lower bound of its range. Entering at 0.5 s therefore skips an event
  // at 0.5 when aFireEventsAtStart is false, and includes it when the bound is moved just below.
  s.lastEventTime = aFireEventsAtStart ? aSeconds + kBeforeStart : aSeconds;
  // Clearing next cancels a running cross-fade, which is how Play can interrupt one.
  s.next = -1;
  s.fadeElapsed = s.fadeDuration = 0;
}

bool Animator::Play(const std::string& aStateName, int aLayer, float aNormalizedTime) {
  if (!animatorController) {
    Log::Warning("Animator.Play: " + name() + " has no controller (state \"" + aStateName + "\").");
    return false;
  }
  int first = aLayer >= 0 ? aLayer : 0;
  int last = aLayer >= 0 ? aLayer : static_cast<int>(animatorController->layers.size()) - 1;
  // The second test covers a requested layer beyond the last one; the loop then does not run and
  // the call ends in the warning below.
  for (int l = first; l <= last && l < static_cast<int>(animatorController->layers.size()); ++l) {
    auto& states = animatorController->layers[l].states;
    for (size_t i = 0; i < states.size(); ++i) {
      if (states[i].name != aStateName) continue;
      int index = static_cast<int>(i);
      LayerState& s = layerStates[l];
      if (std::isinf(aNormalizedTime) && aNormalizedTime < 0) {
        // With kKeepTime, playing the current state again changes nothing, so it can be called
        // every frame. If that state is being faded out, it is entered afresh from 0 and the fade
        // is dropped.
        if (s.state != index || s.next >= 0) EnterState(l, index, 0, true);
        return true;
      }
      float length = ClipLengthOf(&states[i]);
      bool loop = states[i].clip && states[i].clip->loop;
      float t = std::max(aNormalizedTime, 0.0f);
      // For 2.25 a looping clip starts at 0.25 and others at their end. Exactly 1 is not wrapped,
      // while 2 wraps to 0 and so counts as a start below.
      if (t > 1) t = loop ? t - std::floor(t) : 1.0f;
      // Seeking to the very start counts as entering the state, so its start events still fire.
      EnterState(l, index, t * length, t == 0);
      return true;
    }
  }
  Log::Warning("Animator.Play: " + name() + " has no state \"" + aStateName + "\".");
  return false;
}

// Finds the name behind the hash and passes it on with the layer fixed, so the time rules are
// those of the overload by name. Each candidate name is hashed on every call.
bool Animator::Play(int aStateNameHash, int aLayer, float aNormalizedTime) {
  if (animatorController)
    for (size_t l = 0; l < animatorController->layers.size(); ++l) {
      if (aLayer >= 0 && static_cast<int>(l) != aLayer) continue;
      for (auto& s : animatorController->layers[l].states)
        if (StringToHash(s.name) == aStateNameHash) return Play(s.name, static_cast<int>(l), aNormalizedTime);
    }
  Log::Warning("Animator.Play: " + name() + " has no state with hash " + std::to_string(aStateNameHash) + ".");
  return false;
}

void Animator::SetTrigger(const std::string& aName) { values[aName] = 1; }
void Animator::ResetTrigger(const std::string& aName) { values[aName] = 0; }
void Animator::SetBool(const std::string& aName, bool aValue) { values[aName] = aValue ? 1.0f : 0.0f; }
// Looks up with find, as operator[] would add an entry; an unknown name reads as false.
bool Animator::GetBool(const std::string& aName) const {
  auto it = values.find(aName);
  return it != values.end() && it->second != 0;
}
void Animator::SetFloat(const std::string& aName, float aValue) { values[aName] = aValue; }
float Animator::GetFloat(const std::string& aName) const {
  auto it = values.find(aName);
  return it != values.end() ? it->second : 0.0f;
}
void Animator::SetInteger(const std::string& aName, int aValue) { values[aName] = static_cast<float>(aValue); }
// Integers are stored as floats, so the value is rounded to the nearest integer rather than
// truncated.
int Animator::GetInteger(const std::string& aName) const { return static_cast<int>(std::lround(GetFloat(aName))); }
// Asks the controller's declarations, not the value map, since the setters also store names that
// were never declared.
bool Animator::HasParameter(const std::string& aName) const {
  if (!animatorController) return false;
  for (auto& p : animatorController->parameters)
    if (p.name == aName) return true;
  return false;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int aLayer) const {
  AnimatorStateInfo info;
  if (aLayer < 0 || aLayer >= static_cast<int>(layerStates.size())) return info;
  const LayerState& s = layerStates[aLayer];
  const AnimatorState* state = StateAt(aLayer, s.state);
  if (!state) return info;
  info.name = state->name;
  info.shortNameHash = StringToHash(state->name);
  info.length = ClipLengthOf(state);
  info.loop = state->clip && state->clip->loop;
  info.speed = state->speed;
  // Without a clip length the state counts as finished, the same rule TryTransitions uses for exit
  // times.
  info.normalizedTime = info.length > 0 ? s.time / info.length : 1.0f;
  return info;
}

const std::string* Animator::CurrentStateName(int aLayer) const {
  if (aLayer < 0 || aLayer >= static_cast<int>(layerStates.size())) return nullptr;
  const AnimatorState* state = StateAt(aLayer, layerStates[aLayer].state);
  return state ? &state->name : nullptr;
}

bool Animator::IsInTransition(int aLayer) const {
  return aLayer >= 0 && aLayer < static_cast<int>(layerStates.size()) && layerStates[aLayer].next >= 0;
}

bool Animator::HasState(int aLayer, int aStateNameHash) const {
  if (!animatorController || aLayer < 0 || aLayer >= static_cast<int>(animatorController->layers.size())) return false;
  for (auto& s : animatorController->layers[aLayer].states)
    if (StringToHash(s.name) == aStateNameHash) return true;
  return false;
}

float Animator::GetClipLength(const std::string& aStateName) const {
  return animatorController ? animatorController->ClipLength(aStateName) : 0.0f;
}

void Animator::FireEvents(int aLayer, float aFrom, float aTo) {
  const AnimatorState* state = StateAt(aLayer, aLayer >= 0 ? layerStates[aLayer].state : -1);
  // An empty or backward range fires nothing, so playing in reverse passes no events.
  if (!state || !state->clip || state->clip->events.empty() || aTo <= aFrom) return;
  const AnimationClip& clip = *state->clip;
  std::vector<AnimationEvent> due;
  if (clip.loop && clip.length > 0) {
    // Every pass of each event time through (aFrom, aTo], across as many loops as the step spans.
    for (auto& e : clip.events) {
      // k counts the loops in which the event falls inside the range. With length 1, an event at
      // 0.25 and a step from 0.9 to 2.5, first is floor(0.65) + 1 = 1 and last is floor(2.25) = 2,
      // so it fires twice, for 1.25 and 2.25.
      double first = std::floor((aFrom - e.time) / clip.length) + 1;
      double last = std::floor((aTo - e.time) / clip.length);
      for (double k = first; k <= last; ++k) due.push_back(e);
    }
  } else {
    // The clock runs on past the end of a non-looping clip. Clamping both ends makes the range
    // empty from then on, so an event at the very end fires once.
    float from = std::min(aFrom, clip.length), to = std::min(aTo, clip.length);
    for (auto& e : clip.events)
      if (e.time > from && e.time <= to) due.push_back(e);
  }
  GameObject& object = gameObject();
  // A handler may destroy this animator, so self is tested after the message before any member is
  // touched. The due events are copies, so they do not depend on the clip staying in use.
  Ref<Animator> self(this);
  for (auto& e : due) {
    ComponentRegistry::SendMessage(object, e.functionName, e.argument);
    if (!self || IsDestroyed()) return;
    onAnimationEvent.Invoke(e);
  }
}

// All conditions must hold, and an empty list holds, which lets a transition run on exit time
// alone. An undeclared and unset parameter reads as 0, so If fails on it and IfNot passes.
bool Animator::ConditionsHold(const std::vector<AnimatorCondition>& aConditions) const {
  for (auto& c : aConditions) {
    float v = GetFloat(c.parameter);
    bool ok = true;
    switch (c.mode) {
      case AnimatorConditionMode::If: ok = v != 0; break;
      case AnimatorConditionMode::IfNot: ok = v == 0; break;
      case AnimatorConditionMode::Greater: ok = v > c.threshold; break;
      case AnimatorConditionMode::Less: ok = v < c.threshold; break;
      case AnimatorConditionMode::Equals: ok = v == c.threshold; break;
      case AnimatorConditionMode::NotEqual: ok = v != c.threshold; break;
    }
    if (!ok) return false;
  }
  return true;
}

// Resets only parameters declared as triggers; a bool used in the same transition keeps its value.
// As layers share the values, a trigger used by layer 0 is already unset when layer 1 is tested in
// the same step.
void Animator::ConsumeTriggers(const std::vector<AnimatorCondition>& aConditions) {
  if (!animatorController) return;
  for (auto& c : aConditions)
    for (auto& p : animatorController->parameters)
      if (p.name == c.parameter && p.type == AnimatorParameterType::Trigger) values[p.name] = 0;
}

bool Animator::TryTransitions(int aLayer, bool aTimePassed) {
  LayerState& s = layerStates[aLayer];
  const AnimatorLayer& layer = animatorController->layers[aLayer];
  const AnimatorState* current = StateAt(aLayer, s.state);
  float length = ClipLengthOf(current);
  // Not wrapped, so a looping state at 2.1 has passed an exit time of 0.5. A state without clip
  // length counts as 1 and meets an exit time of 1 as soon as time passes.
  float normalized = length > 0 ? s.time / length : 1.0f;
  auto consider = [&](const AnimatorTransition& t, bool aFromAny) -> bool {
    // Without this, an any-state transition whose condition stays true would restart its own
    // destination on each step.
    if (aFromAny && current && t.destination == current->name) return false;
    // A transition with neither exit time nor conditions would fire every frame; it never does.
    if (!t.hasExitTime && t.conditions.empty()) return false;
    if (t.hasExitTime && (!aTimePassed || normalized < t.exitTime)) return false;
    if (!ConditionsHold(t.conditions)) return false;
    int destination = -1;
    for (size_t i = 0; i < layer.states.size(); ++i)
      if (layer.states[i].name == t.destination) destination = static_cast<int>(i);
    if (destination < 0) {
      Log::Warning("Animator: " + name() + " has a transition to the missing state \"" + t.destination + "\".");
      return false;
    }
    // Triggers are used up only after the destination is found, so a transition that cannot be
    // taken leaves them set.
    ConsumeTriggers(t.conditions);
    // The offset is a fraction of the destination's clip: 0.25 of a 2 s clip starts it at 0.5 s.
    float startSeconds = t.offset * ClipLengthOf(&layer.states[destination]);
    if (t.duration <= 0) {
      EnterState(aLayer, destination, startSeconds, true);
    } else {
      // s.state stays on the source; Step advances both clocks and switches over when the fade
      // ends.
      s.next = destination;
      s.nextTime = startSeconds;
      s.nextStart = startSeconds;
      s.fadeElapsed = 0;
      s.fadeDuration = t.duration;
    }
    return true;
  };
  // Any-state transitions go before the state's own, and within each list the first that passes
  // wins, so list order is priority. At most one is taken per call.
  for (auto& t : layer.anyStateTransitions)
    if (consider(t, true)) return true;
  if (current)
    for (auto& t : current->transitions)
      if (consider(t, false)) return true;
  return false;
}

void Animator::Step(float aDeltaTime) {
  if (!animatorController) return;
  Ref<Animator> self(this);
  for (int l = 0; l < static_cast<int>(layerStates.size()); ++l) {
    LayerState& s = layerStates[l];
    const AnimatorState* state = StateAt(l, s.state);
    float stateSpeed = state ? state->speed : 1.0f;
    float advance = aDeltaTime * speed * stateSpeed;
    if (s.next >= 0) {
      const AnimatorState* next = StateAt(l, s.next);
      s.nextTime += aDeltaTime * speed * (next ? next->speed : 1.0f);
      // The fade runs on the animator's speed but not on either state's speed. The absolute value
      // lets it finish during reverse playback too.
      s.fadeElapsed += aDeltaTime * std::fabs(speed);
      if (s.fadeElapsed >= s.fadeDuration) {
        int destination = s.next;
        float t = s.nextTime, start = s.nextStart;
        // The destination takes over with the time it gathered during the fade, so its motion goes
        // on without a jump.
        EnterState(l, destination, t, false);
        // The destination's own events from where it started up to now.
        FireEvents(l, start + kBeforeStart, t);
        if (!self) return;
        s.lastEventTime = t;
        continue;
      }
    }
    s.time += advance;
    // Time that stands still passes no events (frozen scrubbing plays its states again and again).
    if (advance != 0 && s.time > s.lastEventTime) {
      // The range is saved and lastEventTime moved on before any handler runs. A Play inside a
      // handler sets its own lastEventTime, which a later write here would overwrite.
      float from = s.lastEventTime;
      s.lastEventTime = s.time;
      FireEvents(l, from, s.time);
      if (!self) return;
    }
    // Transitions are not tested during a fade, so only Play or a new controller can cut one
    // short.
    if (s.next < 0) TryTransitions(l, advance != 0);
  }
  ApplyPose();
}

void Animator::ApplyPose() {
  if (!animatorController) return;
  GameObject& root = gameObject();
  // Layers are written in order, so where two animate the same property the later layer wins.
  for (int l = 0; l < static_cast<int>(layerStates.size()); ++l) {
    const LayerState& s = layerStates[l];
    const AnimatorState* state = StateAt(l, s.state);
    const AnimatorState* next = s.next >= 0 ? StateAt(l, s.next) : nullptr;
    float weight = next && s.fadeDuration > 0 ? std::clamp(s.fadeElapsed / s.fadeDuration, 0.0f, 1.0f) : 0.0f;
    if (state && state->clip) {
      const AnimationClip& clip = *state->clip;
      float t = ClipTime(clip, s.time);
      for (auto& c : clip.curves) {
        float v = c.curve.Evaluate(t);
        AccessFloat(root, c.binding, v, true);
      }
      // Sprites cannot be blended, so the source shows its frames for the first half of the fade
      // and the destination for the second.
      if (weight < 0.5f)
        for (auto& sc : clip.spriteCurves) ApplySprite(root, sc, t);
    }
    if (next && next->clip) {
      const AnimationClip& clip = *next->clip;
      float t = ClipTime(clip, s.nextTime);
      for (auto& c : clip.curves) {
        float current = 0;
        float target = c.curve.Evaluate(t);
        // Reads back what the source clip wrote just above, so that pass has to come first. A
        // property the source does not animate blends from the value the object holds at that
        // moment.
        if (!AccessFloat(root, c.binding, current, false)) continue;
        // With 0.1 s of a 0.4 s fade elapsed the weight is 0.25, so a source value of 10 and a
        // target of 30 give 15.
        float v = current + (target - current) * weight;
        AccessFloat(root, c.binding, v, true);
      }
      if (weight >= 0.5f)
        for (auto& sc : clip.spriteCurves) ApplySprite(root, sc, t);
    }
  }
}

}  // namespace engine
