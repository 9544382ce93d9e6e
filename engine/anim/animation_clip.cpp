/*
 * Builds animation clips and animator controllers from JSON and answers simple lookups on them.
 * Both FromJson methods parse the text and pass the value to the readers in anim_internal, which
 * also accept a value parsed elsewhere; a controller's states may hold clips inline, and these go
 * through the same clip reader. The readers are lenient: a missing or wrongly typed field takes
 * its default and a malformed entry is skipped, while invalid JSON or a top level that isn't an
 * object logs an error and gives null. A clip read here ends with Finish, whose sorting the sprite
 * lookup relies on.
 */
#include "engine/anim/animation_clip.h"

#include <algorithm>

#include "engine/anim/anim_json_internal.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/render/texture.h"

namespace engine {

using nlohmann::ordered_json;

// Sprites step rather than blend: each key holds until the next one. With A at 0 and B at 0.5,
// time 0.49 gives A and 0.5 gives B. A time before the first key gives the first sprite, and one
// past the end keeps the last.
std::shared_ptr<Sprite> SpriteCurveBinding::Evaluate(float aTime) const {
  if (keys.empty()) return nullptr;
  std::shared_ptr<Sprite> current = keys.front().sprite;
  for (auto& k : keys) {
    // Stopping early is right only while keys are in ascending time, which Finish sees to. Of keys
    // with equal times, the last one wins.
    if (k.time > aTime) break;
    current = k.sprite;
  }
  return current;
}

// Call this after filling a clip by hand and before playing it. The sorts of sprite keys and
// events are stable, so entries at the same time keep the order they were added in.
void AnimationClip::Finish() {
  for (auto& c : curves) c.curve.SortKeys();
  for (auto& s : spriteCurves)
    std::stable_sort(s.keys.begin(), s.keys.end(), [](const SpriteKeyframe& a, const SpriteKeyframe& b) { return a.time < b.time; });
  std::stable_sort(events.begin(), events.end(), [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  // A positive length is kept even if keys or events lie beyond it; only zero or less is worked
  // out from the content.
  if (length > 0) return;
  // The latest time wins: with no longer curve, a last sprite key at 1.2 and an event at 1.5 give
  // 1.5. A clip with no content stays at 0.
  float last = 0;
  for (auto& c : curves) last = std::max(last, c.curve.length());
  for (auto& s : spriteCurves)
    if (!s.keys.empty()) last = std::max(last, s.keys.back().time);
  for (auto& e : events) last = std::max(last, e.time);
  length = last;
}

// The pointer refers into states, so adding or removing states can leave it dangling. If names
// repeat, the first match is returned.
const AnimatorState* AnimatorLayer::FindState(const std::string& aName) const {
  for (auto& s : states)
    if (s.name == aName) return &s;
  return nullptr;
}

// Searches layers in order, so a name found in layers 0 and 2 yields the one in 0. aLayer may be
// null, and is left untouched when nothing matches.
const AnimatorState* AnimatorController::FindState(const std::string& aName, int* aLayer) const {
  for (size_t i = 0; i < layers.size(); ++i)
    if (auto* s = layers[i].FindState(aName)) {
      if (aLayer) *aLayer = static_cast<int>(i);
      return s;
    }
  return nullptr;
}

// Gives the clip's own length without applying the state's speed. An unknown state and a state
// without a clip both give 0.
float AnimatorController::ClipLength(const std::string& aStateName) const {
  const AnimatorState* s = FindState(aStateName);
  return s && s->clip ? s->clip->length : 0.0f;
}

namespace anim_internal {
namespace {

// Num, Flag and Str check the type before converting, because get would throw on a mismatch. A
// quoted "2" is therefore not a number and yields the default.
float Num(const ordered_json& j, const char* aKey, float aDefault) {
  auto it = j.find(aKey);
  return it != j.end() && it->is_number() ? it->get<float>() : aDefault;
}
bool Flag(const ordered_json& j, const char* aKey, bool aDefault) {
  auto it = j.find(aKey);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : aDefault;
}
std::string Str(const ordered_json& j, const char* aKey, const std::string& aDefault = "") {
  auto it = j.find(aKey);
  return it != j.end() && it->is_string() ? it->get<std::string>() : aDefault;
}

AnimationBinding ReadBinding(const ordered_json& j) { return {Str(j, "path"), Str(j, "type"), Str(j, "property")}; }

AnimatorTransition ReadTransition(const ordered_json& j, const std::string& aWhat) {
  AnimatorTransition t;
  t.destination = Str(j, "to");
  t.hasExitTime = Flag(j, "hasExitTime", false);
  t.exitTime = Num(j, "exitTime", 1);
  t.duration = Num(j, "duration", 0);
  t.offset = Num(j, "offset", 0);
  if (auto it = j.find("conditions"); it != j.end() && it->is_array()) {
    for (auto& c : *it) {
      if (!c.is_object()) continue;
      AnimatorCondition cond;
      cond.parameter = Str(c, "parameter");
      std::string mode = Str(c, "mode", "If");
      static const std::pair<const char*, AnimatorConditionMode> modes[] = {
          {"If", AnimatorConditionMode::If},         {"IfNot", AnimatorConditionMode::IfNot},
          {"Greater", AnimatorConditionMode::Greater}, {"Less", AnimatorConditionMode::Less},
          {"Equals", AnimatorConditionMode::Equals}, {"NotEqual", AnimatorConditionMode::NotEqual}};
      bool known = false;
      for (auto& [n, m] : modes)
        if (mode == n) {
          cond.mode = m;
          known = true;
        }
      // An unknown mode only warns: the condition is still added, with the mode AnimatorCondition
      // starts out with.
      if (!known) Log::Warning(aWhat + ": unknown condition mode \"" + mode + "\".");
      cond.threshold = Num(c, "threshold", 0);
      t.conditions.push_back(cond);
    }
  }
  return t;
}

// A clip is either an inline object or a name to look up among the assets. An empty name or
// another JSON type means no clip and gives null silently; a name that can't be found, or has no
// resolver to find it, also logs a warning.
std::shared_ptr<AnimationClip> ResolveClip(const ordered_json& j, const AssetResolver* aAssets, const std::string& aWhat) {
  if (j.is_object()) return ClipFromJson(j, aAssets, aWhat);
  if (j.is_string()) {
    std::string clipName = j.get<std::string>();
    if (clipName.empty()) return nullptr;
    auto clip = aAssets ? aAssets->Find<AnimationClip>(clipName) : nullptr;
    if (!clip) Log::Warning(aWhat + ": the clip \"" + clipName + "\" is missing.");
    return clip;
  }
  return nullptr;
}

AnimatorLayer ReadLayer(const ordered_json& j, const AssetResolver* aAssets, const std::string& aWhat) {
  AnimatorLayer layer;
  layer.name = Str(j, "name", "Base Layer");
  layer.defaultState = Str(j, "defaultState");
  if (auto it = j.find("states"); it != j.end() && it->is_array()) {
    for (auto& s : *it) {
      if (!s.is_object()) continue;
      AnimatorState state;
      state.name = Str(s, "name");
      state.speed = Num(s, "speed", 1);
      // The state's name is added to the label so that a warning about a clip shows which state it
      // belongs to.
      if (auto c = s.find("clip"); c != s.end()) state.clip = ResolveClip(*c, aAssets, aWhat + " state " + state.name);
      if (auto t = s.find("transitions"); t != s.end() && t->is_array())
        for (auto& tr : *t)
          if (tr.is_object()) state.transitions.push_back(ReadTransition(tr, aWhat));
      layer.states.push_back(std::move(state));
    }
  }
  if (auto it = j.find("anyState"); it != j.end() && it->is_array())
    for (auto& tr : *it)
      if (tr.is_object()) layer.anyStateTransitions.push_back(ReadTransition(tr, aWhat));
  // Without a named default, the first state in the file becomes the default. A name that was
  // given isn't checked against the states.
  if (layer.defaultState.empty() && !layer.states.empty()) layer.defaultState = layer.states.front().name;
  return layer;
}

}  // namespace

std::shared_ptr<AnimationClip> ClipFromJson(const ordered_json& j, const AssetResolver* aAssets, const std::string& aWhat) {
  if (!j.is_object()) {
    Log::Error(aWhat + ": a clip must be a JSON object.");
    return nullptr;
  }
  auto clip = std::make_shared<AnimationClip>();
  clip->name = Str(j, "name");
  clip->length = Num(j, "length", 0);
  clip->loop = Flag(j, "loop", false);
  clip->frameRate = Num(j, "frameRate", 60);
  if (auto it = j.find("curves"); it != j.end() && it->is_array()) {
    for (auto& c : *it) {
      if (!c.is_object()) continue;
      FloatCurveBinding b{ReadBinding(c), {}};
      // A key is [time, value] with an optional third element: [0.5, 2, "constant"] sets the flag,
      // and any other third element leaves it false. Keys without two leading numbers are dropped.
      if (auto k = c.find("keys"); k != c.end() && k->is_array())
        for (auto& key : *k)
          if (key.is_array() && key.size() >= 2 && key[0].is_number() && key[1].is_number())
            b.curve.keys.push_back({key[0].get<float>(), key[1].get<float>(),
                                    key.size() >= 3 && key[2].is_string() && key[2].get<std::string>() == "constant"});
      clip->curves.push_back(std::move(b));
    }
  }
  if (auto it = j.find("sprites"); it != j.end() && it->is_array()) {
    for (auto& c : *it) {
      if (!c.is_object()) continue;
      SpriteCurveBinding b{ReadBinding(c), {}};
      if (b.binding.type.empty()) b.binding.type = "SpriteRenderer";
      if (b.binding.property.empty()) b.binding.property = "sprite";
      if (auto k = c.find("keys"); k != c.end() && k->is_array())
        for (auto& key : *k) {
          if (!key.is_array() || key.size() < 2 || !key[0].is_number() || !key[1].is_string()) continue;
          std::string spriteName = key[1].get<std::string>();
          auto sprite = aAssets ? aAssets->Find<Sprite>(spriteName) : nullptr;
          if (!sprite) Log::Warning(aWhat + ": the sprite \"" + spriteName + "\" is missing.");
          // A key whose sprite is missing is still added, as null. It keeps its place in time, so
          // Evaluate returns null from there to the next key instead of stretching the previous
          // sprite.
          b.keys.push_back({key[0].get<float>(), sprite});
        }
      clip->spriteCurves.push_back(std::move(b));
    }
  }
  if (auto it = j.find("events"); it != j.end() && it->is_array()) {
    for (auto& e : *it) {
      if (!e.is_object()) continue;
      AnimationEvent ev;
      ev.time = Num(e, "time", 0);
      ev.functionName = Str(e, "function");
      ev.argument.stringParameter = Str(e, "string");
      ev.argument.floatParameter = Num(e, "float", 0);
      // The number is read as a float and then truncated toward zero, so 2.7 becomes 2.
      ev.argument.intParameter = static_cast<int>(Num(e, "int", 0));
      ev.argument.objectReferenceParameter = Str(e, "object");
      clip->events.push_back(std::move(ev));
    }
  }
  // Must follow all three tracks, since it sorts them and may take the length from them.
  clip->Finish();
  return clip;
}

std::shared_ptr<AnimatorController> ControllerFromJson(const ordered_json& j, const AssetResolver* aAssets,
                                                       const std::string& aWhat) {
  if (!j.is_object()) {
    Log::Error(aWhat + ": a controller must be a JSON object.");
    return nullptr;
  }
  auto controller = std::make_shared<AnimatorController>();
  controller->name = Str(j, "name");
  if (auto it = j.find("parameters"); it != j.end() && it->is_array()) {
    for (auto& p : *it) {
      if (!p.is_object()) continue;
      AnimatorParameter param;
      param.name = Str(p, "name");
      std::string type = Str(p, "type", "Trigger");
      // An unrecognised type name is treated as Trigger, the same as a missing one.
      param.type = type == "Float" ? AnimatorParameterType::Float
                   : type == "Int" ? AnimatorParameterType::Int
                   : type == "Bool" ? AnimatorParameterType::Bool
                                    : AnimatorParameterType::Trigger;
      // Defaults of every parameter type are stored as a float: true becomes 1, 3 becomes 3, and
      // anything neither boolean nor number becomes 0.
      if (auto d = p.find("default"); d != p.end())
        param.defaultValue = d->is_boolean() ? (d->get<bool>() ? 1.0f : 0.0f) : d->is_number() ? d->get<float>() : 0.0f;
      controller->parameters.push_back(param);
    }
  }
  // A layers array takes precedence. Otherwise an object with its own states is read as a single
  // layer, whose name then comes from the same field as the controller's.
  if (auto it = j.find("layers"); it != j.end() && it->is_array()) {
    for (auto& l : *it)
      if (l.is_object()) controller->layers.push_back(ReadLayer(l, aAssets, aWhat));
  } else if (j.contains("states")) {
    controller->layers.push_back(ReadLayer(j, aAssets, aWhat));
  }
  return controller;
}

}  // namespace anim_internal

std::shared_ptr<AnimationClip> AnimationClip::FromJson(const std::string& aJson, const AssetResolver* aAssets,
                                                       const std::string& aWhat) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value,
  // tested below, instead of throwing.
  auto j = ordered_json::parse(aJson, nullptr, false);
  if (j.is_discarded()) {
    Log::Error(aWhat + " is not valid JSON.");
    return nullptr;
  }
  return anim_internal::ClipFromJson(j, aAssets, aWhat);
}

std::shared_ptr<AnimatorController> AnimatorController::FromJson(const std::string& aJson, const AssetResolver* aAssets,
                                                                 const std::string& aWhat) {
  // Parsed without exceptions here too; aWhat is only the label that log messages start with.
  auto j = ordered_json::parse(aJson, nullptr, false);
  if (j.is_discarded()) {
    Log::Error(aWhat + " is not valid JSON.");
    return nullptr;
  }
  return anim_internal::ControllerFromJson(j, aAssets, aWhat);
}

}  // namespace engine
