/*
 * Loads the widget gallery scene and checks that its labels fit, first as it opens on three screen
 * shapes and then with its dropdown list open. The second test also types into a text field and
 * holds a button down through injected input, stepping frames so that each event is handled. Both
 * save screenshots for a person to look at; the code checks that saving succeeds, not how the
 * pictures look.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/display.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/input.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/label.h"
#include "engine/ui/widget_gallery.h"

using namespace engine;

// The showcase on three screen shapes: every label fits its rectangle and the frame is written to
// /tmp for a look.
TEST(WidgetGallery, EveryLabelFitsOnEveryScreenShape) {
  struct Case {
    const char* name;
    int width, height;
  };
  const Case cases[] = {{"4x3", 960, 720}, {"16x9", 1280, 720}, {"19.5x9", 1560, 720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld::Options options;
    options.width = c.width;
    options.height = c.height;
    TestWorld world(options);
    // The scene has to be registered before it can be loaded by name, and this is done for each
    // new world.
    RegisterWidgetGalleryScene();
    world.LoadScene(ui::kWidgetGallerySceneName);
    world.Frames(3);
    auto labels = FindObjectsOfType<ui::Label>();
    // Guards the loop below, which would pass without checking anything if the scene came up with
    // no labels.
    ASSERT_GT(labels.size(), 20u);
    for (auto* label : labels) EXPECT_TRUE(label->fits()) << label->gameObject().name << ": " << label->text;
    // The screens are all 720 high, so this point is the exact middle of each.
    EXPECT_TRUE(ui::EventSystem::IsPointerOverUI(Vector2{c.width / 2.0f, 360.0f}));
    EXPECT_TRUE(Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/widget-gallery-" + c.name + ".png"));
  }
}

// The open selection list and a focused text field, drawn over the gallery.
TEST(WidgetGallery, OpenListAndFocusedFieldDrawCleanly) {
  TestWorld world;
  RegisterWidgetGalleryScene();
  world.LoadScene(ui::kWidgetGallerySceneName);
  world.Frames(2);
  auto* field = world.Find("Message Box");
  auto* month = world.Find("Month Dropdown");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(month, nullptr);
  // Press and release go into separate frames, so the widgets see the button held for one frame
  // before it is let go.
  auto tap = [&](Vector2 aAt) {
    Input::InjectMouseButton(0, true, aAt);
    world.Frames(1);
    Input::InjectMouseButton(0, false, aAt);
    world.Frames(1);
  };
  tap(field->GetComponent<ui::RectTransform>()->ScreenRect().Center());
  // The text starts with a space because it is added after the sentence that the gallery already
  // puts in the box.
  Input::InjectText(" Beijos, Joãozinho Peña");
  world.Frames(2);
  EXPECT_EQ(field->GetComponent<ui::InputField>()->text(), "Olá, vovó! Fiz um filme sobre o nosso cachorro. Beijos, Joãozinho Peña");
  EXPECT_TRUE(field->GetComponent<ui::InputField>()->caret->enabled());
  EXPECT_TRUE(Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/widget-gallery-typing.png"));
  // Held down: the pressed look.
  auto* start = world.Find("Start");
  ASSERT_NE(start, nullptr);
  // No release is sent until the screenshot is taken; the ten frames give the pressed look time to
  // show.
  Input::InjectMouseButton(0, true, start->GetComponent<ui::RectTransform>()->ScreenRect().Center());
  world.Frames(10);
  EXPECT_TRUE(Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/widget-gallery-pressed.png"));
  Input::InjectMouseButton(0, false, start->GetComponent<ui::RectTransform>()->ScreenRect().Center());
  world.Frames(10);
  // Pressing the button took the focus away from the text field.
  EXPECT_FALSE(field->GetComponent<ui::InputField>()->isFocused());
  tap(month->GetComponent<ui::RectTransform>()->ScreenRect().Center());
  world.Frames(2);
  // Stops the test if the list is closed, as the label check and the screenshot below would then
  // not cover it.
  ASSERT_TRUE(month->GetComponent<ui::Dropdown>()->IsExpanded());
  // The labels are searched for again, now that the list is open, so that its entries are checked
  // too.
  for (auto* label : FindObjectsOfType<ui::Label>()) EXPECT_TRUE(label->fits()) << label->gameObject().name << ": " << label->text;
  EXPECT_TRUE(Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/widget-gallery-open.png"));
}
