// Animator: plays a controller's states on its object and children.
//
// Stepped once per frame by the render module after LateUpdate (PreRender phase) with the frame's
// scaled delta times `speed` (and the state's speed), then the pose is applied, so a Play, SetTrigger or
// SetBool made during Update shows in the same frame. Play takes effect at once for the queries
// (GetCurrentAnimatorStateInfo) and the last Play in a frame wins; the pose at the requested time is
// applied even with speed 0 (frozen scrubbing). Seeking with Play never fires the events it skips;
// events fire once as time passes them (an event at time 0 fires on the first step that advances a
// newly entered state). While time stands still (speed 0) no events fire and exit-time transitions
// wait; transitions on parameters still run.
//
// Normalised time: Play clamps a negative time to 0; above 1 it wraps for a looping clip and clamps
// to the end for the others. GetCurrentAnimatorStateInfo reports the unwrapped normalised time (2.25
// after two loops and a quarter), as exit times count it.
//
// Triggers stay set until a transition uses them (or ResetTrigger). A disabled animator or one on an
// inactive object is not stepped and keeps its state. Main thread only.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/events.h"
#include "engine/object.h"

namespace engine {

struct AnimatorStateInfo {
  std::string name;
  int shortNameHash = 0;
  // Unwrapped normalised time (see above).
  float normalizedTime = 0;
  // Seconds of the clip.
  float length = 0;
  bool loop = false;
  float speed = 1;
  bool IsName(const std::string& aName) const { return name == aName; }
};

class Animator : public Component {
 public:
  // Play's "keep the time" default: restart only when the state changes.
  static constexpr float kKeepTime = -std::numeric_limits<float>::infinity();

  float speed = 1;
  // Fired for every animation event, after the named methods were called.
  Event<const AnimationEvent&> onAnimationEvent;

  const std::shared_ptr<AnimatorController>& controller() const { return animatorController; }
  // Sets the controller and enters every layer's default state; parameters take their defaults.
  void SetController(std::shared_ptr<AnimatorController> aController);

  // Plays the named state on aLayer (-1: the first layer holding it) from aNormalizedTime.
  // False, with a warning, when no layer has that state.
  bool Play(const std::string& aStateName, int aLayer = -1, float aNormalizedTime = kKeepTime);
  bool Play(int aStateNameHash, int aLayer = -1, float aNormalizedTime = kKeepTime);

  void SetTrigger(const std::string& aName);
  void ResetTrigger(const std::string& aName);
  void SetBool(const std::string& aName, bool aValue);
  bool GetBool(const std::string& aName) const;
  void SetFloat(const std::string& aName, float aValue);
  float GetFloat(const std::string& aName) const;
  void SetInteger(const std::string& aName, int aValue);
  int GetInteger(const std::string& aName) const;
  bool HasParameter(const std::string& aName) const;

  // During a cross-fade the source state (see the header note).
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int aLayer = 0) const;
  // The name GetCurrentAnimatorStateInfo would report, without building the info (no copy, no hash);
  // none when the layer has no state. Valid until the controller changes.
  const std::string* CurrentStateName(int aLayer = 0) const;
  bool IsInTransition(int aLayer = 0) const;
  int LayerCount() const { return static_cast<int>(layerStates.size()); }
  bool HasState(int aLayer, int aStateNameHash) const;
  // Seconds of the named state's clip, 0 when unknown.
  float GetClipLength(const std::string& aStateName) const;

  // Advances by aDeltaTime seconds (before `speed`), fires events, runs transitions and applies the
  // pose. The render module calls this every frame; tests may call it directly.
  void Step(float aDeltaTime);
  // Applies the pose of the current time without advancing.
  void ApplyPose();

  static int StringToHash(const std::string& aName);

  void Awake() override;

 private:
  struct LayerState {
    int state = -1;
    float time = 0;            // seconds into the state's clip, unwrapped
    float lastEventTime = -1;  // events in (lastEventTime, time] fire on the next step
    int next = -1;             // cross-fade destination
    float nextTime = 0;
    float nextStart = 0;       // where the destination started, for its events
    float fadeElapsed = 0;
    float fadeDuration = 0;
  };
  void EnterState(int aLayer, int aState, float aSeconds, bool aFireEventsAtStart);
  void FireEvents(int aLayer, float aFrom, float aTo);
  bool TryTransitions(int aLayer, bool aTimePassed);
  bool ConditionsHold(const std::vector<AnimatorCondition>& aConditions) const;
  void ConsumeTriggers(const std::vector<AnimatorCondition>& aConditions);
  const AnimatorState* StateAt(int aLayer, int aState) const;
  float ClipLengthOf(const AnimatorState* aState) const;

  std::shared_ptr<AnimatorController> animatorController;
  std::vector<LayerState> layerStates;
  std::unordered_map<std::string, float> values;
};

}  // namespace engine
