// MovieDemo: makes a short movie by itself through the real screens, as a child would: it taps the
// hub's "Make a movie", follows the guided tour of a first visit (tapping its bubble, so the stage is
// as it would be without the tour), places two dolls and a prop, picks a background and music,
// records a segment while walking a doll across the stage, adds a second scene on another
// background, names the movie and saves it, then watches the saved movie play back. The voice comes from whatever microphone
// the engine has (headless: the simulated tone). Used by `pomzee --demo`.
#pragma once

#include <string>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"

class MovieDemo : public engine::Component {
 public:
  // Seconds of each segment.
  float firstSegmentSeconds = 5;
  float secondSegmentSeconds = 2;
  // When set, pictures of the main screens are written here (setup, countdown, recording, preview, save).
  std::string screenshotFolder;
  // How the demo answers the hub's offer of a movie left unfinished by a crash: "keep" (it goes on
  // with that movie and saves it with its own scenes added), "save" (saved as it is, then a new movie
  // is made) or "throw" (thrown away after the confirm).
  std::string offerAnswer = "save";
  // Seconds of demo time (frame steps) the demo may take before it gives up.
  float timeBudget = 120;

  bool finished = false;
  bool succeeded = false;
  // The saved movie's folder, once saved.
  std::string movieFolder;

  // Creates the demo object (kept across scene loads) and starts it.
  static MovieDemo* Start(const std::string& aScreenshotFolder = "", const std::string& aOfferAnswer = "save");

  void Awake() override;
  void Update() override;

 private:
  engine::Task Run();
  void Shot(const std::string& aName);
  void Fail(const std::string& aWhy);
  float elapsed = 0;
};
