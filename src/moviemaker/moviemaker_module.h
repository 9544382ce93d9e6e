// The movie maker's registration: the stage components, the Recording, Playback and SavedMovieViewer
// scenes, and the guided tour added to the Recording and Boutique scenes.
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterMovieMaker();

// The scene builders, defined beside each scene's controller (tests wrap them to change a setting).
void BuildRecordingScene();
void BuildPlaybackScene();
void BuildSavedMovieViewerScene();
