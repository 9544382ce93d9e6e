#include "moviemaker/moviemaker_module.h"

#include "collection/boutique_controller.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "moviemaker/cloud_movies.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "moviemaker/tutorial_controller.h"
#include "recording/unfinished_movie.h"

void RegisterMovieMaker() {
  // Whether the last run ended cleanly, read before any scene can write a movie.
  UnfinishedMovie::BeginSession();
  RegisterStageComponents();
  CloudMovies::Register();
  // Both scenes carry the guided tour of a first visit; the boutique's scene is the collection's,
  // built again here with the tour on top (the tour belongs with the movie maker's tutorial).
  RegisterAppScene(SceneNames::kRecording, [] {
    BuildRecordingScene();
    BuildTutorialOverlay();
  });
  RegisterAppScene(SceneNames::kBoutique, [] {
    BuildBoutiqueScene();
    BuildTutorialOverlay();
  });
  RegisterAppScene(SceneNames::kPlayback, BuildPlaybackScene);
  RegisterAppScene(SceneNames::kSavedMovieViewer, BuildSavedMovieViewerScene);
}
