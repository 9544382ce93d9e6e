/*
 * Checks that an animator can drive a canvas group's alpha through trigger parameters. The
 * controller is built from JSON with three states, Hidden, In and Out, whose curves set alpha; the
 * triggers move it from Hidden to In and from In to Out. The test steps frames and samples alpha
 * at rest, halfway in, fully in and fully out.
 */
#include <gtest/gtest.h>

#include "engine/anim/animation_clip.h"
#include "engine/anim/animator.h"
#include "engine/test_world.h"
#include "engine/ui/canvas.h"

using namespace engine;
using namespace engine::ui;

// A full-screen overlay fading in and out on "FadeIn"/"FadeOut" triggers, its canvas group's alpha
// driven by an animator (as the loading overlay is built).
TEST(CanvasGroup, AnAnimatorFadesTheGroupOnTriggers) {
  TestWorld world;
  // The fades are linear, with keys at 0 and 1 second, so alpha can be worked out from the frame
  // count. The transitions have no exit time, so a trigger need not wait for the clip to end.
  const char* controllerJson = R"({
    "name": "fade",
    "parameters": [ {"name": "FadeIn", "type": "Trigger"}, {"name": "FadeOut", "type": "Trigger"} ],
    "layers": [ { "name": "Base", "defaultState": "Hidden", "states": [
      { "name": "Hidden", "clip": {"name": "hidden", "length": 0.1, "curves": [ {"path": "", "type": "CanvasGroup", "property": "alpha", "keys": [[0, 0]]} ]},
        "transitions": [ {"to": "In", "conditions": [ {"parameter": "FadeIn", "mode": "If"} ], "hasExitTime": false} ] },
      { "name": "In", "clip": {"name": "in", "length": 1.0, "curves": [ {"path": "", "type": "CanvasGroup", "property": "alpha", "keys": [[0, 0], [1, 1]]} ]},
        "transitions": [ {"to": "Out", "conditions": [ {"parameter": "FadeOut", "mode": "If"} ], "hasExitTime": false} ] },
      { "name": "Out", "clip": {"name": "out", "length": 1.0, "curves": [ {"path": "", "type": "CanvasGroup", "property": "alpha", "keys": [[0, 1], [1, 0]]} ]},
        "transitions": [ {"to": "In", "conditions": [ {"parameter": "FadeIn", "mode": "If"} ], "hasExitTime": false} ] } ] } ] })";
  auto controller = AnimatorController::FromJson(controllerJson, nullptr, "fade");
  ASSERT_NE(controller, nullptr);
  Canvas* overlay = CreateCanvas("Loading", 1000);
  auto* group = overlay->gameObject().AddComponent<CanvasGroup>();
  auto* animator = overlay->gameObject().AddComponent<Animator>();
  animator->SetController(controller);
  world.Frames(2);
  EXPECT_FLOAT_EQ(group->alpha, 0);
  animator->SetTrigger("FadeIn");
  world.Frames(30);  // half of the one-second fade at 60 fps
  // The tolerance of 0.05 allows for three frames, each worth 1/60 of the fade.
  EXPECT_NEAR(group->alpha, 0.5f, 0.05f);
  // Now 70 frames after the trigger, ten past the clip's end, so this also shows that alpha holds
  // its last value.
  world.Frames(40);
  EXPECT_NEAR(group->alpha, 1.0f, 1e-3);
  animator->SetTrigger("FadeOut");
  world.Frames(70);
  EXPECT_NEAR(group->alpha, 0.0f, 1e-3);
}
