/*
 * Turns a command line into one run of the app and an exit code: 2 for arguments that do not parse
 * or an unknown scene, 1 for an engine that will not start or a demo that fails, and 0 otherwise.
 * The parsed options feed the engine's configuration, the settings and the choice of first scene.
 * The order matters: settings load once the engine is up, and a scene is looked up only after
 * InitApp has registered them.
 */
#include "app/app_main.h"

#include <cstdio>
#include <cstdlib>

#include "core/app_options.h"
#include "app/init_app.h"
#include "core/app_settings.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "moviemaker/movie_demo.h"
#include "recording/unfinished_movie.h"
#include "online/playfab_login_controller.h"
#include "playerdata/playerdata_module.h"

int RunPomzee(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = AppOptions::Parse(args, error);
  if (!options) {
    std::fprintf(stderr, "pomzee: %s\n\n%s", error.c_str(), AppOptions::HelpText().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(AppOptions::HelpText().c_str(), stdout);
    return 0;
  }
  if (!options->headless && !engine::HasDisplay()) {
    engine::Log::Info("No display found: running headless.");
    options->headless = true;
  }
  // Published after the display check, so code that reads the current options sees the headless
  // value really in use.
  AppOptions::SetCurrent(*options);

  engine::EngineConfig config;
  config.headless = options->headless;
  config.audioDevice = !options->headless;
  // For a headless demo, 0 becomes 60 below, while an explicit 30 stays 30.
  config.fixedFps = options->fps;
  // Headless, the demo steps fixed frames: as fast as the machine allows, and the same every run.
  if (options->demo && options->headless && config.fixedFps <= 0) config.fixedFps = 60;
  config.dataPath = options->dataDir;
  config.screenshotPath = options->screenshot;
  config.width = options->width;
  config.height = options->height;
  if (!engine::Engine::Init(config)) {
    std::fprintf(stderr, "pomzee: the engine could not start (see the lines above)\n");
    return 1;
  }
  AppSettings::Load(engine::Application::PersistentDataPath());
  // Applied after Load so that a URL given on the command line wins over the loaded one.
  if (!options->backendUrl.empty()) AppSettings::Get().backendUrl = options->backendUrl;

  InitApp();
  // The device's outside services: the notification scheduler, push tokens and the sign-in stand-in.
  ProvidePlayerDataServices();
  Tessaro::PlayFab::ProvideSignInService();
  std::string first = options->scene.empty() ? engine::SceneManager::FirstSceneName() : options->scene;
  if (!engine::SceneManager::HasScene(first)) {
    std::fprintf(stderr, "pomzee: there is no scene named \"%s\"\n", first.c_str());
    // The engine is already running here, so this early return has to shut it down, unlike the
    // ones above.
    engine::Engine::Shutdown();
    return 2;
  }
  engine::SceneManager::LoadScene(first);
  MovieDemo* demo = nullptr;
  if (options->demo) {
    const char* shots = std::getenv("POMZEE_DEMO_SHOTS");
    const char* answer = std::getenv("POMZEE_DEMO_OFFER");
    // getenv gives null for an unset variable, so an empty string is passed instead.
    demo = MovieDemo::Start(shots ? shots : "", answer ? answer : "");
  }
  engine::Engine::Run(options->frames);
  // Reaching here is a clean exit; a kill or a power cut never writes this.
  UnfinishedMovie::EndSession();
  int result = 0;
  if (demo) {
    // The result is read before Shutdown. If the reference tests false, ok is false and the run
    // ends with 1.
    engine::Ref<MovieDemo> alive(demo);
    bool ok = alive && alive->succeeded;
    std::string folder = alive ? alive->movieFolder : std::string();
    if (ok) {
      std::printf("pomzee demo: made and saved a movie of two scenes.\n  movie folder: %s\n  analytics:    %s\n",
                  folder.c_str(), engine::Files::Join(engine::Application::PersistentDataPath(), "analytics_events.jsonl").c_str());
    } else {
      std::fprintf(stderr, "pomzee demo: the movie could not be made (see the lines above)\n");
      result = 1;
    }
  }
  engine::Engine::Shutdown();
  return result;
}
