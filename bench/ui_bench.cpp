// One headless frame of the widget gallery (every widget, three panels, lists) against one frame of an
// empty screen: the cost of the UI's layout, hit-testing and drawing on the software renderer.
#include <benchmark/benchmark.h>

#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/ui/widget_gallery.h"

namespace {

void BM_UiFrame(benchmark::State& aState) {
  const bool gallery = aState.range(0) != 0;
  engine::TestWorld world;
  if (gallery) {
    RegisterWidgetGalleryScene();
    world.LoadScene(engine::ui::kWidgetGallerySceneName);
  }
  world.Frames(2);
  for (auto _ : aState) world.Frames(1);
  aState.SetLabel(gallery ? "widget gallery" : "empty screen (baseline)");
}

BENCHMARK(BM_UiFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
