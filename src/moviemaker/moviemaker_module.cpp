#include "moviemaker/moviemaker_module.h"

#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "moviemaker/sorting_layer_wrangler.h"

void RegisterMovieMaker() {
  RegisterStageComponents();
  RegisterAppScene(SceneNames::kRecording, BuildRecordingScene);
  RegisterAppScene(SceneNames::kPlayback, BuildPlaybackScene);
  RegisterAppScene(SceneNames::kSavedMovieViewer, BuildSavedMovieViewerScene);
}
