#include "moviemaker/moviemaker_module.h"

#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "moviemaker/cloud_movies.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "recording/unfinished_movie.h"

void RegisterMovieMaker() {
  // Whether the last run ended cleanly, read before any scene can write a movie.
  UnfinishedMovie::BeginSession();
  RegisterStageComponents();
  CloudMovies::Register();
  RegisterAppScene(SceneNames::kRecording, BuildRecordingScene);
  RegisterAppScene(SceneNames::kPlayback, BuildPlaybackScene);
  RegisterAppScene(SceneNames::kSavedMovieViewer, BuildSavedMovieViewerScene);
}
