// Compiled with the movie maker's include folder: core sits below it, so this compiles.
#include "core/scene_names.h"
#include "recording/recording_storage.h"

inline bool ProbeCompiles() { return SceneNames::kRecording[0] == 'R'; }
