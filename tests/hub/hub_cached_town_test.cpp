// The hub's town drawn from its cached picture looks as the town drawn shape by shape, at the
// shapes of screen the app meets, zoomed out, scrolled and zoomed onto a building.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/display.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui/draw_cache.h"
#include "engine/ui/rect_transform.h"
#include "hub/camera_hub_controller.h"
#include "hub/title_controller.h"
#include "support/app_world.h"
#include "support/ui_driver.h"

namespace {

struct Picture {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  uint8_t At(int x, int y, int c) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + c]; }
};

Picture Shot(engine::TestWorld& aWorld) {
  aWorld.Frames(1);
  Picture p;
  EXPECT_TRUE(engine::Display::ReadPixels(p.rgba, p.width, p.height));
  return p;
}

// Pixels of a with no pixel of b within one pixel of it of about the same colour. The cached town is
// placed on whole pixels as a whole, where shapes drawn one by one round their own edges: an edge may
// sit one pixel over, and now and then a rounded corner comes out a pixel larger.
int Unmatched(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int unmatched = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy)
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
          const int bx = x + dx, by = y + dy;
          if (bx < 0 || by < 0 || bx >= b.width || by >= b.height) continue;
          matched = std::abs(a.At(x, y, 0) - b.At(bx, by, 0)) <= 6 && std::abs(a.At(x, y, 1) - b.At(bx, by, 1)) <= 6 &&
                    std::abs(a.At(x, y, 2) - b.At(bx, by, 2)) <= 6;
        }
      unmatched += matched ? 0 : 1;
    }
  return unmatched;
}

struct Size {
  int width, height;
};

class HubCachedTownTest : public ::testing::TestWithParam<Size> {};

TEST_P(HubCachedTownTest, TheCachedTownLooksAsTheTownDrawnDirectly) {
  engine::ScopedLogCapture quiet;
  engine::TestWorld::Options options;
  options.width = GetParam().width;
  options.height = GetParam().height;
  AppWorld world(options);
  UiDriver ui(world);
  world.LoadScene(SceneNames::kTitleScreen);
  ASSERT_TRUE(world.FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  ASSERT_TRUE(ui.TakeDailyGiftIfShown());
  auto* controller = engine::FindObjectOfType<TitleController>();
  ASSERT_NE(controller, nullptr);
  CameraHubController* rig = controller->camera.get();
  ASSERT_NE(rig, nullptr);
  // The first-use hint's picture wiggles from frame to frame: out of the way of the comparison.
  world.Frames(5);
  if (auto* hint = engine::GameObject::Find("First Use Overlay")) hint->SetActive(false);
  auto* scenery = engine::GameObject::Find("Town Scenery");
  ASSERT_NE(scenery, nullptr);
  auto* cache = scenery->GetComponent<engine::ui::DrawCache>();
  ASSERT_NE(cache, nullptr);

  const std::string folder = std::getenv("POMZEE_TEST_SHOTS") ? std::getenv("POMZEE_TEST_SHOTS") : "";
  auto compare = [&](const std::string& aView) {
    SCOPED_TRACE(aView);
    world.Frames(3);
    const Picture cached = Shot(world);
    EXPECT_TRUE(cache->DrewFromTiles());
    cache->SetEnabled(false);
    const Picture direct = Shot(world);
    cache->SetEnabled(true);
    // A few such edge and corner pixels (one in two thousand).
    const int few = direct.width * direct.height / 2000;
    EXPECT_LE(Unmatched(cached, direct), few);
    EXPECT_LE(Unmatched(direct, cached), few);
    if (!folder.empty()) {
      const std::string name = folder + "/hub_" + std::to_string(options.width) + "x" + std::to_string(options.height) + "_" + aView;
      cache->SetEnabled(false);
      world.Frames(1);
      engine::Display::SaveScreenshot(name + "_direct.png");
      cache->SetEnabled(true);
      world.Frames(3);
      engine::Display::SaveScreenshot(name + "_cached.png");
    }
  };
  compare("start");

  // Scrolled by a drag across the sky, the glide run out.
  const auto view = engine::ui::RectOf(&rig->gameObject())->ScreenRect();
  const engine::Vector2 from{view.x + view.width * 0.8f, view.y + view.height * 0.45f};
  engine::Input::InjectTouch(0, engine::TouchPhase::Began, from);
  world.Frames(1);
  for (int i = 1; i <= 40; ++i) {
    engine::Input::InjectTouch(0, engine::TouchPhase::Moved, from - engine::Vector2{view.width * 0.015f * i, 0});
    world.Frames(1);
  }
  engine::Input::InjectTouch(0, engine::TouchPhase::Ended, from - engine::Vector2{view.width * 0.6f, 0});
  ASSERT_TRUE(world.FramesUntil([&] { return !rig->scroll.held && rig->scroll.velocity == 0; }, 600));
  EXPECT_GT(rig->scroll.x, CameraHubController::GetZoomSlot(0) + 5);
  compare("scrolled");

  // Zoomed onto the movie maker (as its door does) until the zoom settles.
  controller->ReportMoviesButtonPressed();
  world.Frames(1);
  ASSERT_TRUE(rig->isZoomed);
  world.Frames(240);
  compare("zoomed");
}

INSTANTIATE_TEST_SUITE_P(Screens, HubCachedTownTest, ::testing::Values(Size{1280, 720}, Size{1024, 768}, Size{2400, 1080}),
                         [](const ::testing::TestParamInfo<Size>& aInfo) {
                           return std::to_string(aInfo.param.width) + "x" + std::to_string(aInfo.param.height);
                         });

}  // namespace
