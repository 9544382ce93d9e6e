// pomzee-export_movie: plays the movie named by "playback_recording_path" in the playback scene,
// headless, and exports it as the scene's "Save video" button would, into the Videos folder (or
// --out DIR). Prints the film's path.
//   pomzee-export_movie --data-dir DIR [--out DIR] [--size WxH]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/init_app.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "moviemaker/playback.h"
#include "moviemaker/story_creator_ios_utilities.h"
#include "recording/record_keeper_entity.h"

int main(int argc, char** argv) {
  std::string dataDir, out;
  int width = 1280, height = 720;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) dataDir = argv[++i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
  }
  if (dataDir.empty()) {
    std::fprintf(stderr, "usage: pomzee-export_movie --data-dir DIR [--out DIR] [--size WxH]\n");
    return 2;
  }
  if (!StoryCreatorIosUtilities::Available()) {
    std::fprintf(stderr, "export_movie: built without the video libraries\n");
    return 1;
  }
  engine::EngineConfig config;
  config.headless = true;
  config.audioDevice = false;
  config.fixedFps = 30;
  config.dataPath = dataDir;
  config.width = width;
  config.height = height;
  if (!engine::Engine::Init(config)) return 1;
  InitApp();
  if (!out.empty()) StoryCreatorIosUtilities::SetOutputFolder(out);
  engine::SceneManager::LoadScene(SceneNames::kPlayback);
  Playback* playback = nullptr;
  int frames = 0;
  for (; frames < 600 && !(playback && playback->initializedFilm); ++frames) {
    engine::Engine::Frame();
    if (!playback) playback = engine::FindObjectOfType<Playback>();
  }
  if (!playback || !playback->initializedFilm) {
    std::fprintf(stderr, "export_movie: the movie could not be opened\n");
    engine::Engine::Shutdown();
    return 1;
  }
  // The film is written at the rate it was recorded at; the frame loop steps at the same rate.
  if (playback->cachedFrameRate > 0) engine::Time::SetFixedFrameTime(1.0f / playback->cachedFrameRate);
  playback->StartSave();
  for (int i = 0; i < 5 && !playback->isSaving; ++i) engine::Engine::Frame();
  while (playback->isSaving) engine::Engine::Frame();
  const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
  engine::Engine::Shutdown();
  if (film.empty()) {
    std::fprintf(stderr, "export_movie: the film could not be written\n");
    return 1;
  }
  std::printf("%s\n", film.c_str());
  return 0;
}
