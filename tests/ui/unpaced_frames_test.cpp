// Unpaced frames (a video export draws the film as fast as it can): they are shown at the target
// frame rate at most, by the frame clock; a frame that is not shown draws no overlays, while the
// canvases under them, which a capture reads back, are drawn on every frame.
#include <gtest/gtest.h>

#include <vector>

#include "engine/display.h"
#include "engine/engine.h"
#include "engine/test_world.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

using namespace engine;
using namespace engine::ui;

namespace {

// The red channel of the screen's middle pixel at the end of the frame.
struct MiddlePixel {
  int red = -1;
  int step = -1;
  MiddlePixel() {
    step = Engine::AddSystem(FramePhase::EndOfFrame, [this] {
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      if (Display::ReadPixels(rgba, w, h)) red = rgba[(static_cast<size_t>(h / 2) * w + w / 2) * 4];
    });
  }
  ~MiddlePixel() { Engine::RemoveSystem(step); }
};

}  // namespace

TEST(UnpacedFrames, AreShownAtTheTargetRateAndOnlyShownFramesDrawOverlays) {
  TestWorld::Options options;
  options.fps = 120;  // four steps to a frame at 30 a second
  options.width = 320;
  options.height = 180;
  TestWorld world(options);
  Canvas* film = CreateCanvas("Film", 0);
  RectOf(&CreateImage(&film->gameObject(), "Blue", Color{0, 0, 1, 1})->gameObject())->Stretch();
  Canvas* card = CreateCanvas("Card", 10);
  card->overlay = true;
  RectOf(&CreateImage(&card->gameObject(), "Red", Color{1, 0, 0, 1})->gameObject())->Stretch();
  MiddlePixel middle;
  Time::SetTargetFrameRate(30);
  world.Frames(2);

  struct Case {
    bool unpaced;
    std::vector<bool> shown;  // frame by frame
  };
  const Case cases[] = {
      {false, {true, true, true, true, true, true, true, true}},
      {true, {false, false, false, true, false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unpaced ? "unpaced" : "paced");
    Time::SetUnpaced(c.unpaced);
    for (size_t f = 0; f < c.shown.size(); ++f) {
      world.Frames(1);
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_EQ(Display::IsFrameShown(), c.shown[f]);
      // Shown: the overlay's red over everything; not shown: the film's blue, the overlay left out.
      EXPECT_EQ(middle.red, c.shown[f] ? 255 : 0);
    }
  }
  Time::SetUnpaced(false);
  world.Frames(1);
  EXPECT_TRUE(Display::IsFrameShown());
}
