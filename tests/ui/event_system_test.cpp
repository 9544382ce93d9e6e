/*
 * Exercises how pointers are routed to the UI: which widget takes a press, when a release counts
 * as a click, and when the UI claims a pointer. Every test builds a small screen in its own
 * TestWorld and runs a frame before the first input. Input then comes from the uitest helpers or
 * is injected directly where the exact frame of a press or lift matters. Click counters fed by
 * PlainButton's listener show what fired.
 */
#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/test_world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/theme.h"
#include "engine/ui/toggle.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

namespace {

// aRect is measured from the parent's top left corner. The listener keeps the pointer aClicks, so
// the counter must still exist whenever the button is clicked.
Button* PlainButton(GameObject* aParent, const std::string& aName, Rect aRect, int* aClicks) {
  auto* button = CreateButton(aParent, aName, aName);
  RectOf(&button->gameObject())->Place(Anchor::TopLeft, {aRect.x, aRect.y}, {aRect.width, aRect.height});
  button->onClick.AddListener([aClicks] { ++*aClicks; });
  return button;
}

}  // namespace

TEST(EventSystem, ClickReachesOnlyTheTopmostButton) {
  struct Case {
    const char* name;
    bool separateCanvases;
    int lowerOrder, upperOrder;
  };
  // In the last case the second canvas is created later but has order 0 against 5, so the button
  // named "Lower" wins.
  const Case cases[] = {{"later sibling on top", false, 0, 0}, {"higher canvas on top", true, 0, 5}, {"canvas order beats creation", true, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case keeps the previous case's canvases out of the way.
    TestWorld world;
    int lower = 0, upper = 0;
    Canvas* first = CreateCanvas("First", c.lowerOrder);
    Canvas* second = c.separateCanvases ? CreateCanvas("Second", c.upperOrder) : first;
    PlainButton(&first->gameObject(), "Lower", {100, 100, 300, 120}, &lower);
    PlainButton(&second->gameObject(), "Upper", {200, 120, 300, 120}, &upper);
    world.Frames(1);
    bool upperWins = !c.separateCanvases || c.upperOrder > c.lowerOrder;
    // Lower spans x 100 to 400 and y 100 to 220, Upper x 200 to 500 and y 120 to 240, so both
    // contain this point.
    uitest::Tap(world, {250, 160});  // the overlap, over the upper button's label
    EXPECT_EQ(upperWins ? upper : lower, 1);
    EXPECT_EQ(upperWins ? lower : upper, 0);
    uitest::Tap(world, {120, 110});  // only the lower one
    // Lower has this tap, plus the one on the overlap if it was on top there.
    EXPECT_EQ(lower, upperWins ? 1 : 2);
    uitest::Tap(world, {900, 600});  // nothing
    // The first two taps gave one click each, and the third must add none.
    EXPECT_EQ(lower + upper, 2);
  }
}

TEST(EventSystem, BlockingGroupStopsClicksAndReportsPointerOverUI) {
  TestWorld world;
  int clicks = 0;
  Canvas* screen = CreateCanvas("Screen", 0);
  PlainButton(&screen->gameObject(), "Under", {100, 100, 300, 120}, &clicks);
  Canvas* overlay = CreateCanvas("Overlay", 10);
  auto* shade = CreateImage(&overlay->gameObject(), "Shade", Color{0, 0, 0, 0.4f});
  RectOf(&shade->gameObject())->Stretch();
  auto* group = overlay->gameObject().AddComponent<CanvasGroup>();
  // Only interactable is turned off. The group still blocks raycasts, so the shade takes the press
  // and the button below gets nothing.
  group->interactable = false;
  world.Frames(1);

  uitest::Tap(world, {150, 150});
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(EventSystem::IsPointerOverUI(Vector2{150, 150}));
  // This point lies outside the button, so it is the shade alone that counts as UI here.
  EXPECT_TRUE(EventSystem::IsPointerOverUI(Vector2{1000, 600}));

  // With blocking off, pointers pass through the shade: the button clicks again, and the empty
  // part of the screen no longer counts as UI.
  group->blocksRaycasts = false;
  uitest::Tap(world, {150, 150});
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(EventSystem::IsPointerOverUI(Vector2{1000, 600}));

  // A non-interactable group on the button itself: the press is taken but nothing fires.
  auto* own = screen->gameObject().AddComponent<CanvasGroup>();
  own->interactable = false;
  uitest::Tap(world, {150, 150});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(EventSystem::IsPointerOverUI(Vector2{150, 150}));

  // A disabled canvas neither draws nor takes pointers.
  own->interactable = true;
  // The group was made interactable again first, so the disabled canvas is the only thing left to
  // stop the tap.
  screen->SetEnabled(false);
  uitest::Tap(world, {150, 150});
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(EventSystem::IsPointerOverUI(Vector2{150, 150}));
}

TEST(EventSystem, ReleaseOutsideCancelsTheClickAndTapsWithinAFrameCount) {
  TestWorld world;
  int clicks = 0;
  Canvas* screen = CreateCanvas("Screen", 0);
  auto* button = PlainButton(&screen->gameObject(), "Button", {100, 100, 300, 120}, &clicks);
  world.Frames(1);
  // The press starts on the button and the release lands well outside its 300 x 120 area.
  uitest::Drag(world, {{150, 150}, {700, 500}});
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(button->IsPressed());
  // Down and up between two frames still click (the release reaches the frame after the press).
  Input::InjectMouseButton(0, true, {150, 150});
  // No frame runs between the two events, so both are waiting when the next frame starts.
  Input::InjectMouseButton(0, false, {150, 150});
  world.Frames(2);
  EXPECT_EQ(clicks, 1);
  // A touch screen finger works like the mouse.
  Input::InjectTouch(3, TouchPhase::Began, {200, 160});
  world.Frames(1);
  // The overload taking a number asks about the finger with that id, not about a place.
  EXPECT_TRUE(EventSystem::IsPointerOverUI(3));
  Input::InjectTouch(3, TouchPhase::Ended, {200, 160});
  world.Frames(1);
  EXPECT_EQ(clicks, 2);
}

TEST(EventSystem, ATouchThatBeganOnTheUIStaysTheUIsUntilLifted) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  int clicks = 0;
  PlainButton(&screen->gameObject(), "Button", {100, 100, 300, 120}, &clicks);
  world.Frames(1);
  Input::InjectTouch(1, TouchPhase::Began, {150, 150});
  world.Frames(1);
  Input::InjectTouch(1, TouchPhase::Moved, {900, 600});
  world.Frames(1);
  // The same moment gives two answers: the finger still belongs to the UI because it began on the
  // button, while the point now under it holds no widget.
  EXPECT_TRUE(EventSystem::IsPointerOverUI(1));
  EXPECT_FALSE(EventSystem::IsPointerOverUI(Vector2{900, 600}));
  Input::InjectTouch(1, TouchPhase::Ended, {900, 600});
  world.Frames(1);
  EXPECT_TRUE(EventSystem::IsPointerOverUI(1));  // the lift frame still belongs to the UI
  world.Frames(1);
  EXPECT_FALSE(EventSystem::IsPointerOverUI(1));
  // A touch that begins on the stage is the stage's, even when it slides over a button.
  Input::InjectTouch(2, TouchPhase::Began, {900, 600});
  world.Frames(1);
  EXPECT_FALSE(EventSystem::IsPointerOverUI(2));
  Input::InjectTouch(2, TouchPhase::Moved, {150, 150});
  world.Frames(1);
  EXPECT_FALSE(EventSystem::IsPointerOverUI(2));
  Input::InjectTouch(2, TouchPhase::Ended, {150, 150});
  world.Frames(1);
  EXPECT_FALSE(EventSystem::IsPointerOverUI(2));
  // Neither touch may click: the first was lifted away from the button, and the second began away
  // from it.
  EXPECT_EQ(clicks, 0);
}

TEST(EventSystem, RaycastListsEverythingUnderAPointTopmostFirstAndTracksSelection) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  auto* back = CreateImage(&screen->gameObject(), "Back", Color::White());
  RectOf(&back->gameObject())->Stretch();
  auto* toggle = CreateToggle(&screen->gameObject(), "Toggle", "Música");
  RectOf(&toggle->gameObject())->Place(Anchor::TopLeft, {100, 100}, {360, 64});
  world.Frames(1);
  auto hits = EventSystem::RaycastAll({120, 130});
  // Exactly two hits: the toggle appears once, under its own object, however many graphics it is
  // drawn with.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].gameObject, &toggle->gameObject());
  EXPECT_EQ(hits[1].gameObject, &back->gameObject());

  bool last = false;
  int changes = 0;
  toggle->onValueChanged.AddListener([&](bool aOn) {
    last = aOn;
    ++changes;
  });
  uitest::Tap(world, {120, 130});
  EXPECT_TRUE(toggle->IsOn());
  EXPECT_TRUE(last);
  EXPECT_EQ(EventSystem::CurrentSelectedGameObject(), &toggle->gameObject());
  uitest::Tap(world, {120, 130});
  EXPECT_FALSE(toggle->IsOn());
  // One change for each tap, on and then off.
  EXPECT_EQ(changes, 2);
  // Only the plain background image lies here; it cannot be selected, so the tap clears the
  // selection.
  uitest::Tap(world, {900, 600});
  EXPECT_EQ(EventSystem::CurrentSelectedGameObject(), nullptr);
}

TEST(EventSystem, PressedButtonShrinksAndRecovers) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  int clicks = 0;
  auto* button = PlainButton(&screen->gameObject(), "Button", {100, 100, 300, 120}, &clicks);
  world.Frames(1);
  Input::InjectMouseButton(0, true, {150, 150});
  // Holding for 20 frames gives the press animation time to settle at pressedScale before it is
  // compared.
  world.Frames(20);
  EXPECT_NEAR(button->transform().localScale.x, button->pressedScale, 1e-3);
  EXPECT_LT(button->GetComponent<Image>()->stateTint.r, 0.9f);
  Input::InjectMouseButton(0, false, {150, 150});
  world.Frames(20);
  EXPECT_NEAR(button->transform().localScale.x, 1.0f, 1e-3);
  // The long hold still ends in a single click, fired by the release over the button.
  EXPECT_EQ(clicks, 1);
}
