#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/test_world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/theme.h"
#include "engine/ui/toggle.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

TEST(Slider, DragSetsTheValueAndFiresOncePerChange) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  auto* slider = CreateSlider(&screen->gameObject(), "Slider", 0.5f, 448);
  // The handle travels over 400 px: x 124..524.
  RectOf(&slider->gameObject())->Place(Anchor::TopLeft, {100, 100}, {448, 64});
  std::vector<float> seen;
  int downs = 0, ups = 0;
  slider->onValueChanged.AddListener([&](float aValue) { seen.push_back(aValue); });
  slider->onPointerDown.AddListener([&] { ++downs; });
  slider->onPointerUp.AddListener([&] { ++ups; });
  world.Frames(1);

  // Press at 25 %, drag to 50 %, hold still, drag past the right end twice, release.
  uitest::Drag(world, {{224, 132}, {324, 132}, {324, 132}, {700, 132}, {800, 132}}, 3);
  EXPECT_FLOAT_EQ(slider->value(), 1.0f);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(seen[0], 0.25f, 1e-4);
  EXPECT_NEAR(seen[1], 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(seen[2], 1.0f);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);

  // Replacing the listeners: only the new one hears later changes; setting the same value is silent.
  int replaced = 0;
  slider->onValueChanged.RemoveAllListeners();
  slider->onValueChanged.AddListener([&](float) { ++replaced; });
  slider->SetValue(1.0f);
  slider->SetValue(0.2f);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(seen.size(), 3u);

  // Whole numbers over a range (a playback position in frames).
  slider->wholeNumbers = true;
  slider->SetRange(0, 10);
  uitest::Tap(world, {124 + 400 * 0.62f, 132});
  EXPECT_FLOAT_EQ(slider->value(), 6.0f);
  slider->interactable = false;
  uitest::Tap(world, {124, 132});
  EXPECT_FLOAT_EQ(slider->value(), 6.0f);
}

TEST(InputField, TypingEditsTheTextAtTheCaret) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  auto* field = CreateInputField(&screen->gameObject(), "Title", "Escribe…");
  RectOf(&field->gameObject())->Place(Anchor::TopLeft, {100, 100}, {400, 72});
  std::vector<std::string> ended;
  int changes = 0;
  field->onEndEdit.AddListener([&](const std::string& aText) { ended.push_back(aText); });
  field->onValueChanged.AddListener([&](const std::string&) { ++changes; });
  world.Frames(1);

  // Not focused: typing goes nowhere.
  Input::InjectText("x");
  world.Frames(1);
  EXPECT_EQ(field->text(), "");

  uitest::Tap(world, {200, 136});
  ASSERT_TRUE(field->isFocused());
  Input::InjectText("Canção");
  world.Frames(1);
  EXPECT_EQ(field->text(), "Canção");
  Input::InjectKeyPress(KeyCode::Backspace);
  world.Frames(2);
  EXPECT_EQ(field->text(), "Cançã");
  Input::InjectKeyPress(KeyCode::Left);
  world.Frames(2);
  Input::InjectKeyPress(KeyCode::Backspace);  // removes the two-byte "ç"
  world.Frames(2);
  EXPECT_EQ(field->text(), "Canã");
  Input::InjectText("¡ñ\n\t");  // line breaks and tabs are not part of a one-line title
  world.Frames(1);
  EXPECT_EQ(field->text(), "Can¡ñã");
  Input::InjectKeyPress(KeyCode::Home);
  world.Frames(2);
  Input::InjectKeyPress(KeyCode::Delete);
  world.Frames(2);
  EXPECT_EQ(field->text(), "an¡ñã");
  Input::InjectText("<b>");  // typed tags are text
  world.Frames(1);
  EXPECT_EQ(field->text(), "<b>an¡ñã");
  EXPECT_EQ(field->textComponent->text, "<b>an¡ñã");
  EXPECT_FALSE(field->textComponent->richText);
  EXPECT_EQ(changes, 6);

  Input::InjectKeyPress(KeyCode::Return);
  world.Frames(2);
  EXPECT_FALSE(field->isFocused());
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], "<b>an¡ñã");

  // A held backspace repeats.
  uitest::Tap(world, {200, 136});
  Input::InjectKey(KeyCode::Backspace, true);
  world.Frames(40);  // two thirds of a second at 60 fps
  Input::InjectKey(KeyCode::Backspace, false);
  world.Frames(1);
  EXPECT_LT(field->text().size(), std::string("<b>an¡ñ").size());

  // The limit counts characters, not bytes.
  field->characterLimit = 3;
  field->SetText("");
  Input::InjectText("ñññññ");
  world.Frames(1);
  EXPECT_EQ(field->text(), "ñññ");
  // Pressing elsewhere ends the edit.
  uitest::Tap(world, {900, 600});
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended.size(), 2u);
}

namespace {
ScrollRect* MakeList(GameObject* aParent, int aItems, int* aClicks) {
  // A 300 px viewport over aItems rows of 100 px (no padding or spacing, for exact numbers).
  auto* scroll = CreateScrollView(aParent, "List", {400, 316});
  RectOf(&scroll->gameObject())->Place(Anchor::TopLeft, {100, 100}, {400, 316});
  auto* column = scroll->content->gameObject().GetComponent<LayoutGroup>();
  column->padding = {};
  column->spacing = 0;
  for (int i = 0; i < aItems; ++i) {
    auto* row = CreateButton(&scroll->content->gameObject(), "Row " + std::to_string(i), "Fila " + std::to_string(i),
                             ButtonStyle::Plain, {380, 100});
    row->onClick.AddListener([aClicks] { ++*aClicks; });
  }
  return scroll;
}
}  // namespace

TEST(ScrollRect, DragScrollsAndSpringsBackInsideTheEnds) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  int clicks = 0;
  auto* scroll = MakeList(&screen->gameObject(), 10, &clicks);
  scroll->inertia = false;
  world.Frames(2);
  Rect view = scroll->viewport->ScreenRect();
  ASSERT_FLOAT_EQ(view.height, 300);
  ASSERT_FLOAT_EQ(scroll->content->ScreenRect().height, 1000);

  // A drag that starts on a row scrolls the list and does not click the row.
  uitest::Drag(world, {{300, 350}, {300, 330}, {300, 250}, {300, 200}});
  EXPECT_EQ(clicks, 0);
  EXPECT_FLOAT_EQ(scroll->content->anchoredPosition.y, -150);
  EXPECT_NEAR(scroll->NormalizedPosition().y, 150.0f / 700.0f, 1e-4);

  // Pulled past the start it gives way less than the pointer moved, then comes back exactly.
  uitest::Drag(world, {{300, 150}, {300, 170}, {300, 500}, {300, 600}});
  float pulled = scroll->content->anchoredPosition.y;
  EXPECT_GT(pulled, 0);
  EXPECT_LT(pulled, 300);
  world.Frames(60);
  EXPECT_NEAR(scroll->content->anchoredPosition.y, 0, 1e-3);

  // Past the end: settles with the last row at the viewport's bottom.
  uitest::Drag(world, {{300, 400}, {300, 380}, {300, -600}, {300, -900}});
  world.Frames(60);
  EXPECT_NEAR(scroll->content->anchoredPosition.y, -700, 1e-3);
  EXPECT_NEAR(scroll->NormalizedPosition().y, 1, 1e-5);

  // Clamped never passes an end; the wheel scrolls by steps.
  scroll->movementType = MovementType::Clamped;
  uitest::Drag(world, {{300, 200}, {300, 220}, {300, 900}});
  EXPECT_NEAR(scroll->content->anchoredPosition.y, 0, 1e-3);
  Input::InjectMouseMove({300, 200});
  Input::InjectScroll(-2);
  world.Frames(1);
  EXPECT_NEAR(scroll->content->anchoredPosition.y, -2 * scroll->scrollSensitivity, 1e-3);

  // A plain tap on a row still clicks it.
  uitest::Tap(world, {300, 200});
  EXPECT_EQ(clicks, 1);
}

// A swipe whose finger goes down, moves and lifts between two frames (a quick flick on a slow frame)
// is still a drag from where it went down: the list moves and the row under the end is not tapped.
TEST(ScrollRect, ASwipeWithinOneFrameScrollsAndTapsNothing) {
  for (bool mouse : {false, true}) {
    SCOPED_TRACE(mouse ? "mouse" : "touch");
    TestWorld world;
    Canvas* screen = CreateCanvas("Screen", 0);
    int clicks = 0;
    auto* scroll = MakeList(&screen->gameObject(), 10, &clicks);
    scroll->inertia = false;
    world.Frames(2);
    if (mouse) {
      Input::InjectMouseButton(0, true, {300, 350});
      Input::InjectMouseMove({300, 300});
      Input::InjectMouseMove({300, 250});
      Input::InjectMouseButton(0, false, {300, 250});
    } else {
      Input::InjectTouch(0, TouchPhase::Began, {300, 350});
      Input::InjectTouch(0, TouchPhase::Moved, {300, 300});
      Input::InjectTouch(0, TouchPhase::Moved, {300, 250});
      Input::InjectTouch(0, TouchPhase::Ended, {300, 250});
    }
    world.Frames(3);
    EXPECT_EQ(clicks, 0) << "the swipe tapped the row where it ended";
    EXPECT_FLOAT_EQ(scroll->content->anchoredPosition.y, -100) << "the list did not follow the swipe";
    // A tap within one frame is still a tap.
    Input::InjectTouch(0, TouchPhase::Began, {300, 200});
    Input::InjectTouch(0, TouchPhase::Ended, {300, 200});
    world.Frames(3);
    EXPECT_EQ(clicks, 1);
  }
}

TEST(ScrollRect, FlickKeepsMovingAndSlowsDown) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  int clicks = 0;
  auto* scroll = MakeList(&screen->gameObject(), 30, &clicks);
  world.Frames(2);
  uitest::Drag(world, {{300, 380}, {300, 360}, {300, 330}, {300, 300}, {300, 270}});
  float atRelease = scroll->content->anchoredPosition.y;
  float speed = scroll->velocity().y;
  EXPECT_LT(speed, -100);
  world.Frames(10);
  float later = scroll->content->anchoredPosition.y;
  EXPECT_LT(later, atRelease);
  EXPECT_GT(scroll->velocity().y, speed);  // slower (less negative)
  world.Frames(300);
  EXPECT_FLOAT_EQ(scroll->velocity().y, 0);
  EXPECT_GE(scroll->content->anchoredPosition.y, -2700);
}

TEST(ScrollRect, HorizontalStripScrollsSideways) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  auto* strip = CreateScrollView(&screen->gameObject(), "Strip", {400, 100}, false);
  RectOf(&strip->gameObject())->Place(Anchor::TopLeft, {100, 100}, {400, 100});
  strip->inertia = false;
  for (int i = 0; i < 6; ++i) CreateButton(&strip->content->gameObject(), "Chip", "Día " + std::to_string(i), ButtonStyle::Primary, {150, 60});
  world.Frames(2);
  float before = strip->content->anchoredPosition.x;
  uitest::Drag(world, {{450, 150}, {430, 150}, {300, 150}});
  EXPECT_FLOAT_EQ(strip->content->anchoredPosition.x, before - 150);
  EXPECT_FLOAT_EQ(strip->content->anchoredPosition.y, 0);
  // Setting the anchored position from code (a daily strip's offsets) is kept.
  strip->SetNormalizedPosition({1, 0});
  world.Frames(5);
  EXPECT_FLOAT_EQ(strip->NormalizedPosition().x, 1);
}

TEST(Dropdown, ChoosingAnOptionFromTheOpenList) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  std::vector<std::string> months{"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"};
  auto* dropdown = CreateDropdown(&screen->gameObject(), "Month", months);
  RectOf(&dropdown->gameObject())->Place(Anchor::TopLeft, {100, 100}, {300, 72});
  std::vector<int> chosen;
  dropdown->onValueChanged.AddListener([&](int aIndex) { chosen.push_back(aIndex); });
  world.Frames(1);
  EXPECT_EQ(dropdown->captionText->text, "Enero");

  uitest::Tap(world, {200, 136});
  ASSERT_TRUE(dropdown->IsExpanded());
  world.Frames(1);
  // The third entry, found by name, tapped at its centre.
  Transform* item = dropdown->ListObject()->transform.Find("Panel/Scroll/Viewport/Content/Item 2");
  ASSERT_NE(item, nullptr);
  Rect r = item->gameObject().GetComponent<RectTransform>()->ScreenRect();
  uitest::Tap(world, r.Center());
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_EQ(dropdown->value(), 2);
  EXPECT_EQ(dropdown->captionText->text, "Marzo");
  EXPECT_EQ(chosen, std::vector<int>{2});

  // Tapping the shade closes without a change; the list never leaks clicks to what is beneath.
  int beneath = 0;
  auto* under = CreateButton(&screen->gameObject(), "Under", "Debajo");
  RectOf(&under->gameObject())->Place(Anchor::TopLeft, {800, 500}, {200, 80});
  under->onClick.AddListener([&] { ++beneath; });
  world.Frames(1);
  uitest::Tap(world, {200, 136});
  ASSERT_TRUE(dropdown->IsExpanded());
  uitest::Tap(world, {900, 540});
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_EQ(beneath, 0);
  EXPECT_EQ(chosen.size(), 1u);
  dropdown->SetValueWithoutNotify(0);
  EXPECT_EQ(dropdown->captionText->text, "Enero");
  EXPECT_EQ(chosen.size(), 1u);
}

TEST(InputField, ALongTextAtRestEndsInAnEllipsis) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  auto* field = CreateInputField(&screen->gameObject(), "Title", "");
  RectOf(&field->gameObject())->Place(Anchor::TopLeft, {100, 100}, {240, 72});
  const std::string title = "La gran aventura del pingüino José en São Paulo";
  field->SetText(title);
  world.Frames(2);
  const std::string& shown = field->textComponent->text;
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
  EXPECT_EQ(title.rfind(shown.substr(0, shown.size() - 3), 0), 0u);
  EXPECT_LE(MeasureTextWidth(shown, field->textComponent->fontSize), 240 - 44 + 0.5f);
  EXPECT_EQ(field->text(), title);
  // Editing shows the whole text, scrolled to the caret.
  field->ActivateInputField();
  world.Frames(1);
  EXPECT_EQ(field->textComponent->text, title);
  EXPECT_LT(field->textComponent->GetComponent<RectTransform>()->anchoredPosition.x, 0);
}

TEST(Theme, BuiltWidgetsAreBigEnoughToTouch) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  GameObject* root = &screen->gameObject();
  const float minimum = CurrentTheme().minTouchSize;
  struct Built {
    const char* name;
    Component* widget;
  };
  const Built built[] = {
      {"button asked tiny", CreateButton(root, "Tiny", "x", ButtonStyle::Primary, {10, 10})},
      {"round button asked tiny", CreateRoundButton(root, "Round", "✕", ButtonStyle::Danger, 20)},
      {"toggle", CreateToggle(root, "Toggle", "Sí")},
      {"slider", CreateSlider(root, "Slider")},
      {"dropdown", CreateDropdown(root, "List", {"Uno"})},
      {"input field", CreateInputField(root, "Field", "…")},
  };
  world.Frames(1);
  for (const auto& b : built) {
    Rect r = b.widget->GetComponent<RectTransform>()->ScreenRect();
    EXPECT_GE(r.width, minimum) << b.name;
    EXPECT_GE(r.height, minimum) << b.name;
  }
}

TEST(ScrollRect, ADragAcrossAStripMovesTheListAroundIt) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  int clicks = 0;
  auto* list = MakeList(&screen->gameObject(), 6, &clicks);
  list->inertia = false;
  // A horizontal strip as the list's first row.
  auto* strip = CreateScrollView(&list->content->gameObject(), "Strip", {380, 100}, false);
  strip->gameObject().transform.SetAsFirstSibling();
  strip->inertia = false;
  for (int i = 0; i < 6; ++i) CreateButton(&strip->content->gameObject(), "Chip", "Día", ButtonStyle::Primary, {150, 60});
  world.Frames(2);
  Rect stripRect = strip->GetComponent<RectTransform>()->ScreenRect();
  Vector2 onStrip = stripRect.Center();
  // Sideways: the strip scrolls.
  uitest::Drag(world, {onStrip, onStrip + Vector2{-20, 0}, onStrip + Vector2{-120, 0}});
  EXPECT_FLOAT_EQ(strip->content->anchoredPosition.x, -120);
  EXPECT_FLOAT_EQ(list->content->anchoredPosition.y, 0);
  // Up: the list scrolls, the strip stays.
  uitest::Drag(world, {onStrip, onStrip + Vector2{0, -20}, onStrip + Vector2{0, -90}});
  EXPECT_FLOAT_EQ(strip->content->anchoredPosition.x, -120);
  EXPECT_FLOAT_EQ(list->content->anchoredPosition.y, -90);
  EXPECT_EQ(clicks, 0);
}

TEST(InputField, AMultiLineBoxWrapsAndTakesNewLines) {
  TestWorld world;
  Canvas* screen = CreateCanvas("Screen", 0);
  auto* box = CreateTextArea(&screen->gameObject(), "Body", "Escribe tu mensaje…", {420, 200});
  RectOf(&box->gameObject())->Place(Anchor::TopLeft, {100, 100}, {420, 200});
  int ended = 0;
  box->onEndEdit.AddListener([&](const std::string&) { ++ended; });
  world.Frames(1);
  uitest::Tap(world, {300, 200});
  ASSERT_TRUE(box->isFocused());
  Input::InjectText("Hola");
  world.Frames(1);
  Input::InjectKeyPress(KeyCode::Return);
  world.Frames(2);
  Input::InjectText("¿qué tal?");
  world.Frames(2);
  EXPECT_TRUE(box->isFocused());
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(box->text(), "Hola\n¿qué tal?");
  auto* caretRect = box->caret->GetComponent<RectTransform>();
  float secondLine = caretRect->anchoredPosition.y;
  EXPECT_GT(secondLine, 20);
  // A long run wraps: the caret goes down a line more, and stays inside the box as lines are added.
  Input::InjectText(" Me gusta mucho hacer películas con mis amigos y mi familia");
  world.Frames(2);
  EXPECT_GT(caretRect->anchoredPosition.y, secondLine + 20);
  for (int i = 0; i < 6; ++i) {
    Input::InjectKeyPress(KeyCode::Return);
    world.Frames(2);
  }
  Rect area = caretRect->ParentRect()->ScreenRect();
  Rect caret = caretRect->ScreenRect();
  EXPECT_LE(caret.YMax(), area.YMax() + 0.5f);
  EXPECT_GE(caret.y, area.y - 0.5f);
  // Caret in the middle of a word: between "Ho" and "la".
  TextCaret mid = CaretAt("Hola mundo", 2, 30);
  EXPECT_NEAR(mid.x, MeasureTextWidth("Ho", 30), 1.0f);
  EXPECT_FLOAT_EQ(mid.y, 0);
}
