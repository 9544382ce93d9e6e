// Animation clips and animator controllers: the data an Animator plays. Content, shared and immutable
// once built (std::shared_ptr<const ...> in practice); built in code or read from JSON.
//
// A clip animates properties of its object and of children reached by a path ("Arm/Hand", "" for the
// object itself). A property is named by a component type and a property name, as registered with
// ComponentRegistry (object_template.h): built in are "Transform" "localPosition.x|y|z",
// "localEulerAngles.z", "localScale.x|y|z"; "GameObject" "active"; "SpriteRenderer" "color.r|g|b|a",
// "enabled" and the sprite frames "sprite". Animation events call named methods on the components of
// the animated object (ComponentRegistry::RegisterMethod) and reach code through Animator::onAnimationEvent.
//
// JSON form of a clip (AnimationClip::FromJson), times in seconds:
//   { "name": "Wave", "length": 1.0, "loop": true, "frameRate": 60,
//     "curves": [ { "path": "Arm", "type": "Transform", "property": "localEulerAngles.z",
//                   "keys": [[0, 0], [0.5, 30], [1, 0]] } ],          // [time, value] or [time, value, "constant"]
//     "sprites": [ { "path": "", "type": "SpriteRenderer", "keys": [[0, "rosa_blink_0"], [0.1, "rosa_blink_1"]] } ],
//     "events": [ { "time": 0.5, "function": "SparklesOn", "string": "", "float": 0, "int": 0, "object": "" } ] }
// JSON form of a controller (AnimatorController::FromJson); clips are inline objects or asset names:
//   { "name": "rosa_animator",
//     "parameters": [ { "name": "Jump", "type": "Trigger" }, { "name": "Paused", "type": "Bool", "default": false } ],
//     "layers": [ { "name": "Base", "defaultState": "Idle",
//       "states": [ { "name": "Idle", "clip": "rosa_idle", "speed": 1,
//                     "transitions": [ { "to": "Jump", "conditions": [ { "parameter": "Jump", "mode": "If" } ],
//                                        "hasExitTime": false, "exitTime": 1, "duration": 0 } ] } ],
//       "anyState": [ ...transitions... ] } ] }
// Condition modes: "If", "IfNot" (bools, triggers), "Greater", "Less", "Equals", "NotEqual" (floats, ints;
// with "threshold").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/curve.h"

namespace engine {

class AssetResolver;
class Sprite;

// The argument of a named method call: what an animation event (or a designer-bound event) carries.
struct MethodArgument {
  std::string stringParameter;
  float floatParameter = 0;
  int intParameter = 0;
  // An asset named by the event (a clip, a sprite); resolved by the receiver through its assets.
  std::string objectReferenceParameter;
};

struct AnimationEvent {
  float time = 0;
  std::string functionName;
  MethodArgument argument;
};

struct AnimationBinding {
  std::string path;
  std::string type;
  std::string property;
};

struct FloatCurveBinding {
  AnimationBinding binding;
  AnimationCurve curve;
};

struct SpriteKeyframe {
  float time = 0;
  std::shared_ptr<Sprite> sprite;
};
struct SpriteCurveBinding {
  AnimationBinding binding;
  std::vector<SpriteKeyframe> keys;
  std::shared_ptr<Sprite> Evaluate(float aTime) const;
};

class AnimationClip {
 public:
  std::string name;
  // Seconds; when 0 it is the time of the last key or event.
  float length = 0;
  bool loop = false;
  float frameRate = 60;
  std::vector<FloatCurveBinding> curves;
  std::vector<SpriteCurveBinding> spriteCurves;
  // Sorted by time.
  std::vector<AnimationEvent> events;

  // Fills length when it was 0, sorts keys and events.
  void Finish();
  // None, with an error line naming aWhat, when the text is not a clip.
  static std::shared_ptr<AnimationClip> FromJson(const std::string& aJson, const AssetResolver* aAssets,
                                                 const std::string& aWhat = "clip");
};

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Trigger;
  float defaultValue = 0;
};

struct AnimatorCondition {
  std::string parameter;
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  float threshold = 0;
};

struct AnimatorTransition {
  std::string destination;
  std::vector<AnimatorCondition> conditions;
  // With an exit time the transition waits until the source's normalised time reaches exitTime.
  bool hasExitTime = false;
  float exitTime = 1;
  // Cross-fade seconds; during it the layer still reports the source state.
  float duration = 0;
  // Normalised time the destination starts at.
  float offset = 0;
};

struct AnimatorState {
  std::string name;
  std::shared_ptr<AnimationClip> clip;
  float speed = 1;
  std::vector<AnimatorTransition> transitions;
};

struct AnimatorLayer {
  std::string name = "Base Layer";
  std::string defaultState;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> anyStateTransitions;
  const AnimatorState* FindState(const std::string& aName) const;
};

class AnimatorController {
 public:
  std::string name;
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorLayer> layers;

  // Clip names in the JSON are looked up in aAssets (AnimationClip); missing ones warn and leave the
  // state without a clip.
  static std::shared_ptr<AnimatorController> FromJson(const std::string& aJson, const AssetResolver* aAssets,
                                                      const std::string& aWhat = "animator controller");
  // The first state of that name on any layer, with its layer index.
  const AnimatorState* FindState(const std::string& aName, int* aLayer = nullptr) const;
  // Seconds of the named state's clip (0 when unknown).
  float ClipLength(const std::string& aStateName) const;
};

}  // namespace engine
