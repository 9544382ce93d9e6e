// TriggerAnimator: the small named-trigger player the dance scene's pieces animate with ("Open",
// "Close", "show", "glow", "idle", "Pose_01", "Neutral", "Jam", ...). The director and the controls
// fire triggers by name; each subclass turns them into its own motion, eased every frame. The last
// trigger and a count per name are kept, which is what tests read. Main thread only.
#pragma once

#include <map>
#include <string>

#include "engine/math.h"
#include "engine/object.h"

namespace DoruvEDed {

class TriggerAnimator : public engine::Component {
 public:
  void SetTrigger(const std::string& aName);
  // Forgets a trigger that has not been acted on yet; the looks here act at once, so only the
  // bookkeeping changes.
  void ResetTrigger(const std::string& aName);

  const std::string& lastTrigger() const { return last; }
  int TriggerCount(const std::string& aName) const;

 protected:
  virtual void OnTrigger(const std::string& aName) {}

 private:
  std::string last;
  std::map<std::string, int> counts;
};

// A panel that slides between its shown place and a place off to one side: "Open" and "show" bring
// it in, "Close" and "hide" send it out; "Pulse" makes it pop. Works on UI rectangles.
class PanelSlide : public TriggerAnimator {
 public:
  // Offset from the shown place while hidden, logical px.
  engine::Vector2 hiddenOffset{0, 400};
  bool startShown = false;
  // Seconds of about two thirds of the slide.
  float easeSeconds = 0.18f;

  bool IsShown() const { return shown; }
  void Awake() override;
  void Update() override;

 protected:
  void OnTrigger(const std::string& aName) override;

 private:
  engine::Vector2 shownPosition;
  float along = 0;  // 0 hidden .. 1 shown
  bool shown = false;
  float pop = 0;
};

// A round banner: "Open" drops it in, and it fades away on its own after holdSeconds (through a
// CanvasGroup on its object, so its text never shrinks out of shape).
class BannerPop : public TriggerAnimator {
 public:
  float holdSeconds = 1.4f;
  bool IsShown() const { return alpha > 0; }
  void Awake() override;
  void Update() override;

 protected:
  void OnTrigger(const std::string& aName) override;

 private:
  float timer = 0;
  float alpha = 0;
  engine::Vector2 restPosition;
};

// The crowd and the stage lights: "Neutral" sways gently, "Dance" bobs on the beat, "Jam" jumps.
class CrowdBounce : public TriggerAnimator {
 public:
  // The bounce height, world units, of each mood.
  float neutralHeight = 0.03f, danceHeight = 0.12f, jamHeight = 0.25f;
  float bouncesPerSecond = 2.2f;
  void Awake() override;
  void Update() override;
  float height() const { return target; }

 protected:
  void OnTrigger(const std::string& aName) override;

 private:
  engine::Vector3 rest;
  float target = 0.03f, current = 0, phase = 0;
};

// The stage dancer: "Idle" and "Pose_01".."Pose_05" turn its limbs (children ArmL, ArmR, LegL, LegR
// and Head of its "Rig" child, as the shipped dolls have them) into a pose, eased quickly.
class DancerPose : public TriggerAnimator {
 public:
  void Start() override;
  void Update() override;
  const std::string& pose() const { return current; }

 protected:
  void OnTrigger(const std::string& aName) override;

 private:
  struct Limb {
    engine::Ref<engine::GameObject> object;
    float rest = 0;
  };
  std::map<std::string, Limb> limbs;
  std::string current = "Idle";
  engine::Vector3 restPosition;
  float hop = 0;
};

}  // namespace DoruvEDed
