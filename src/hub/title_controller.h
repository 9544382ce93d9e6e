// The title hub, as far as the app has features: the movie maker and the saved movies. Each feature
// is a scene change away; the back key leaves the app.
#pragma once

#include "core/scene_controller.h"

class TitleController : public SceneController {
 public:
  void GoToRecording();
  void GoToSavedMovies();

  void Awake() override;

 private:
  void GoTo(const char* aScene);
};
