/*
 * Checks that JSON templates become working interface objects. One test parses a popup,
 * instantiates it, reads the components back, steps a frame so that it is laid out, taps its
 * button and then changes its alpha through the property registry. The other gives a bad enum name
 * and expects a logged warning instead of a failed build.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/test_world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/label.h"
#include "engine/ui/slider.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

// A screen described as content: built from a template, it lays out, takes clicks and fades through
// the animatable properties.
TEST(UiTemplate, ScreenFromATemplateWorksAndFades) {
  TestWorld world;
  const char* json = R"({
    "name": "Popup",
    "components": [ {"type": "RectTransform", "anchor": "StretchAll", "sizeDelta": [0, 0]},
                    {"type": "Canvas", "sortingOrder": 4},
                    {"type": "CanvasGroup", "alpha": 0.5} ],
    "children": [
      { "name": "Ok",
        "components": [ {"type": "RectTransform", "anchor": "TopRight", "anchoredPosition": [-20, 20], "sizeDelta": [200, 80]},
                        {"type": "Image", "color": "#FF8A3D", "cornerRadius": 20},
                        {"type": "Button", "targetGraphic": "@Ok"} ],
        "children": [ { "name": "Text",
                        "components": [ {"type": "RectTransform", "anchor": "StretchAll", "sizeDelta": [0, 0]},
                                        {"type": "Label", "text": "¡Vale!", "fontSize": 30, "alignment": "Center", "bold": true} ] } ] },
      { "name": "Volume",
        "components": [ {"type": "RectTransform", "anchor": "Center", "sizeDelta": [400, 60]},
                        {"type": "Image", "color": [1, 1, 1, 0]},
                        {"type": "Slider", "value": 0.25, "maxValue": 2, "pressedScale": 1} ] }
    ] })";
  auto popupTemplate = ObjectTemplate::FromJson(json, "Popup");
  ASSERT_NE(popupTemplate, nullptr);
  GameObject* popup = Instantiate(popupTemplate.get());
  ASSERT_NE(popup, nullptr);
  auto* ok = popup->transform.Find("Ok")->gameObject().GetComponent<Button>();
  ASSERT_NE(ok, nullptr);
  // "@Ok" names an object, here the button's own, and the reference resolves to the Image on it,
  // the component type the field needs.
  EXPECT_EQ(ok->targetGraphic.get(), ok->GetComponent<Image>());
  auto* label = popup->transform.Find("Ok/Text")->gameObject().GetComponent<Label>();
  EXPECT_EQ(label->text, "¡Vale!");
  EXPECT_TRUE(label->bold);
  // The value is in the slider's own units, not a share of maxValue: 0.25 stays 0.25 on a range
  // that ends at 2.
  EXPECT_FLOAT_EQ(popup->transform.Find("Volume")->gameObject().GetComponent<Slider>()->value(), 0.25f);
  int clicks = 0;
  ok->onClick.AddListener([&] { ++clicks; });
  world.Frames(1);
  Rect r = ok->GetComponent<RectTransform>()->ScreenRect();
  // The box's top right corner sits 20 in from the screen's edges, so its left edge is at 1280 -
  // 20 - 200 = 1060.
  EXPECT_EQ(r, (Rect{1280 - 20 - 200, 20, 200, 80}));
  uitest::Tap(world, r.Center());
  // The group's alpha is 0.5 at this point: a half-faded popup still takes clicks, and a press and
  // release count once.
  EXPECT_EQ(clicks, 1);

  const FloatProperty* alpha = ComponentRegistry::FindFloatProperty("CanvasGroup", "alpha");
  ASSERT_NE(alpha, nullptr);
  auto* group = popup->GetComponent<CanvasGroup>();
  // The property isn't tied to an object; get and set are handed the component to work on. Reading
  // 0.5 also shows that the template's alpha arrived.
  EXPECT_FLOAT_EQ(alpha->get(*group), 0.5f);
  alpha->set(*group, 0.0f);
  EXPECT_FLOAT_EQ(group->alpha, 0.0f);
  // A dotted name reaches a single float inside a vector or colour, so one axis or channel can be
  // animated alone.
  EXPECT_NE(ComponentRegistry::FindFloatProperty("RectTransform", "anchoredPosition.x"), nullptr);
  EXPECT_NE(ComponentRegistry::FindFloatProperty("Image", "color.a"), nullptr);
}

TEST(UiTemplate, UnknownNamesWarnAndKeepDefaults) {
  TestWorld world;
  // The capture has to exist before the template is parsed and instantiated, so that a warning
  // from either step is caught.
  ScopedLogCapture capture;
  auto t = ObjectTemplate::FromJson(
      R"({"name": "Bad", "components": [ {"type": "RectTransform"}, {"type": "Label", "alignment": "Sideways", "text": "x"} ]})", "Bad");
  ASSERT_NE(t, nullptr);
  GameObject* o = Instantiate(t.get());
  ASSERT_NE(o, nullptr);
  // The unknown name leaves the label at its default alignment, and the object is still built.
  EXPECT_EQ(o->GetComponent<Label>()->alignment, TextAlign::Center);
  EXPECT_TRUE(capture.Contains("Sideways"));
}
