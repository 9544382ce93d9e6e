// pomzee-widget-gallery: opens the widget gallery (in a window when a display is available, otherwise
// headless) and optionally writes the last frame as PNG.
//   pomzee-widget-gallery [--screenshot FILE] [--frames N] [--size WxH] [--headless]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/init_app.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/ui/widget_gallery.h"

int main(int argc, char** argv) {
  engine::EngineConfig config;
  config.headless = !engine::HasDisplay();
  config.audioDevice = false;
  int frames = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--screenshot" && i + 1 < argc) config.screenshotPath = argv[++i];
    else if (arg == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (arg == "--headless") config.headless = true;
    else if (arg == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &config.width, &config.height);
  }
  if (!config.screenshotPath.empty() && frames <= 0) frames = 30;
  if (!engine::Engine::Init(config)) return 1;
  InitApp();
  engine::SceneManager::LoadScene(engine::ui::kWidgetGallerySceneName);
  engine::Engine::Run(frames);
  engine::Engine::Shutdown();
  return 0;
}
