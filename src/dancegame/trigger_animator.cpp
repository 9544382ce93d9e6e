/*
 * Turns named triggers into motion for the dance scene's panels, banner, crowd and dancer.
 * SetTrigger records the name and hands it to the subclass's OnTrigger, which sets a target, a
 * timer or a start position; Update then eases the object towards that state frame by frame.
 * Positions are worked out from a rest place captured in Awake or Start, so an object has to stand
 * at its designed place before those run.
 */
#include "dancegame/trigger_animator.h"

#include <algorithm>
#include <cmath>

#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace DoruvEDed {

namespace {
// The share of the remaining distance to cover this frame. At rate 4 a 0.05 s frame covers 0.2 of
// it; at rate 16 a 0.1 s frame gives 1.6, clamped to 1, so a long frame lands on the target
// instead of passing it.
float Ease(float aRate) { return std::clamp(engine::Time::DeltaTime() * aRate, 0.0f, 1.0f); }
}  // namespace

void TriggerAnimator::SetTrigger(const std::string& aName) {
  last = aName;
  ++counts[aName];
  OnTrigger(aName);
}

void TriggerAnimator::ResetTrigger(const std::string& aName) {}

int TriggerAnimator::TriggerCount(const std::string& aName) const {
  auto it = counts.find(aName);
  return it == counts.end() ? 0 : it->second;
}

// --- panels ------------------------------------------------------------------------------------------

void PanelSlide::Awake() {
  if (auto* rect = gameObject().GetComponent<engine::ui::RectTransform>()) shownPosition = rect->anchoredPosition;
  shown = startShown;
  along = shown ? 1 : 0;
  // The slide already equals its target here, so this places the panel at once, without a visible
  // slide at startup.
  Update();
}

void PanelSlide::OnTrigger(const std::string& aName) {
  if (aName == "Open" || aName == "show") {
    // Opening a panel that was off screen slides it in from its hidden side.
    if (!shown) along = std::min(along, 0.0f);
    shown = true;
  } else if (aName == "Close" || aName == "hide") {
    shown = false;
  } else if (aName == "Pulse") {
    pop = 1;
  }
}

void PanelSlide::Update() {
  auto* rect = gameObject().GetComponent<engine::ui::RectTransform>();
  if (!rect) return;
  const float target = shown ? 1.0f : 0.0f;
  // The floor of 0.01 keeps a zero easeSeconds from dividing by zero; the default 0.18 gives a
  // rate of about 5.6.
  along += (target - along) * Ease(1.0f / std::max(0.01f, easeSeconds));
  if (std::fabs(target - along) < 0.001f) along = target;
  // With an offset of {0, 400}, a panel three quarters in (out = 0.25) stands 100 px from its
  // shown place.
  const float out = 1 - along;
  rect->anchoredPosition = {shownPosition.x + hiddenOffset.x * out, shownPosition.y + hiddenOffset.y * out};
  // A pulse runs out in a quarter of a second, from a scale of 1.08 back to 1.
  pop = std::max(0.0f, pop - engine::Time::DeltaTime() * 4);
  const float s = 1 + 0.08f * pop;
  transform().localScale = {s, s, 1};
}

void BannerPop::Awake() {
  if (!gameObject().GetComponent<engine::ui::CanvasGroup>()) gameObject().AddComponent<engine::ui::CanvasGroup>();
  if (auto* rect = gameObject().GetComponent<engine::ui::RectTransform>()) restPosition = rect->anchoredPosition;
  Update();
}

void BannerPop::OnTrigger(const std::string& aName) {
  if (aName == "Open") {
    timer = holdSeconds;
    alpha = 1;
    if (auto* rect = gameObject().GetComponent<engine::ui::RectTransform>())
      rect->anchoredPosition = {restPosition.x, restPosition.y - 60};
  }
}

void BannerPop::Update() {
  timer -= engine::Time::DeltaTime();
  // Once the hold is over the banner fades in a third of a second. Before the first "Open" the
  // timer is already spent and alpha stays 0.
  if (timer <= 0) alpha = std::max(0.0f, alpha - engine::Time::DeltaTime() * 3);
  if (auto* group = gameObject().GetComponent<engine::ui::CanvasGroup>()) {
    group->alpha = alpha;
    group->blocksRaycasts = false;
  }
  if (auto* rect = gameObject().GetComponent<engine::ui::RectTransform>()) {
    engine::Vector2& p = rect->anchoredPosition;
    p.y += (restPosition.y - p.y) * Ease(12);
  }
}

// --- the stage -----------------------------------------------------------------------------------

void CrowdBounce::Awake() {
  rest = transform().localPosition;
  // Starts each object at a phase taken from its x, so neighbours do not bounce in step: x = 2
  // gives 13.4, which wraps to about 0.83.
  phase = static_cast<float>(std::fmod(rest.x * 1.7 + 10, 6.283));
}

void CrowdBounce::OnTrigger(const std::string& aName) {
  if (aName == "Neutral") target = neutralHeight;
  else if (aName == "Dance") target = danceHeight;
  else if (aName == "Jam") target = jamHeight;
}

void CrowdBounce::Update() {
  current += (target - current) * Ease(4);
  phase += engine::Time::DeltaTime() * bouncesPerSecond * 6.2831853f * (target >= jamHeight ? 1.5f : 1.0f);
  // The absolute value keeps the bounce at or above the rest height.
  const float lift = std::fabs(std::sin(phase)) * current;
  transform().localPosition = {rest.x, rest.y + lift, rest.z};
}

void DancerPose::Start() {
  restPosition = transform().localPosition;
  if (auto* rig = transform().Find("Rig"))
    for (const char* name : {"ArmL", "ArmR", "LegL", "LegR", "Head", "Body"})
      if (auto* limb = rig->Find(name)) limbs[name] = {engine::Ref<engine::GameObject>(&limb->gameObject()), limb->localEulerAngles.z};
}

void DancerPose::OnTrigger(const std::string& aName) {
  current = aName;
  if (aName == "Pose_05") hop = 1;
}

void DancerPose::Update() {
  struct Pose {
    const char* name;
    float armL, armR, legL, legR, head, tilt, lift;
  };
  // Degrees about the screen normal (positive turns anticlockwise); arms hang from the shoulders.
  static const Pose kPoses[] = {
      {"Idle", 0, 0, 0, 0, 0, 0, 0},
      {"Pose_01", -150, 150, 0, 0, 0, 0, 0.1f},     // both arms up
      {"Pose_02", -95, 35, 0, 10, 12, -8, 0},       // point to the side
      {"Pose_03", -25, 160, 0, 28, -10, 7, 0},      // one arm up, a kick
      {"Pose_04", -160, 25, -28, 0, 10, -7, 0},     // the other arm up, the other kick
      {"Pose_05", -90, 90, -14, 14, 0, 0, 0.35f},   // star jump
  };
  // A trigger name that is not in the table leaves the dancer in Idle.
  const Pose* pose = &kPoses[0];
  for (const auto& p : kPoses)
    if (current == p.name) pose = &p;
  const float k = Ease(16);
  auto turn = [&](const char* aLimb, float aAngle) {
    auto it = limbs.find(aLimb);
    if (it == limbs.end()) return;
    if (auto* object = it->second.object.get()) {
      float& z = object->transform.localEulerAngles.z;
      // Pose angles are added to the limb's own rest angle. They ease as plain numbers with no
      // wrap at 360.
      z += (it->second.rest + aAngle - z) * k;
    }
  };
  turn("ArmL", pose->armL);
  turn("ArmR", pose->armR);
  turn("LegL", pose->legL);
  turn("LegR", pose->legR);
  turn("Head", pose->head);
  float& tilt = transform().localEulerAngles.z;
  tilt += (pose->tilt - tilt) * k;
  hop = std::max(0.0f, hop - engine::Time::DeltaTime() * 3);
  // The hop falls from 1 to 0 in a third of a second and its arc peaks halfway, at 0.25 on top of
  // the star jump's own 0.35.
  const float lift = pose->lift + std::sin(hop * 3.14159f) * 0.25f;
  engine::Vector3& p = transform().localPosition;
  p.y += (restPosition.y + lift - p.y) * k;
}

}  // namespace DoruvEDed
