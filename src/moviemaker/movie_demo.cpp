/*
 * Plays through the movie maker unattended: it injects touches and text, waits for their visible
 * effect, takes screenshots and finally checks that a movie was saved. Start creates an object
 * that survives scene changes, and Awake launches Run, one long coroutine that holds the whole
 * script. Most steps name a widget to tap and a condition that shows the tap has worked, and the
 * tap is repeated while that condition is false. Update runs beside the script and ends it through
 * Fail once the time budget is used up. The outcome is left in finished, succeeded and
 * movieFolder.
 */
#include "moviemaker/movie_demo.h"

#include <algorithm>
#include <optional>

#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/render/camera.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/playback.h"
#include "playerdata/daily_login_menu_controller.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/tutorial_controller.h"
#include "recording/record_keeper.h"
#include "recording/recording_storage.h"

namespace {
// One finger id serves all touches, so each Began needs its Ended before the next tap or drag
// starts.
constexpr int kDemoFinger = 0;

// Stage pieces and their panel buttons share the content's name: widgets are looked for among the
// shown UI objects, pieces in the stage list.
engine::GameObject* Shown(const std::string& aName) {
  // Demanding a RectTransform is what keeps a stage piece of the same name, such as a placed doll,
  // from being taken for its panel button.
  for (auto* o : engine::AllObjects())
    if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) return o;
  return nullptr;
}

RecordingController* Controller() { return engine::FindObjectOfType<RecordingController>(); }

// False also while no controller or background exists, so it can be polled during a change.
bool BackgroundIs(const char* aName) {
  auto* c = Controller();
  auto* b = c ? c->currentBackgroundInstance.get() : nullptr;
  return b && b->name == aName;
}

// Searches only the placed pieces, so the panel button of the same name does not count.
engine::GameObject* OnStage(const std::string& aName) {
  auto* c = engine::FindObjectOfType<RecordingController>();
  if (!c) return nullptr;
  for (auto& ref : c->Placement().InstancedAssetGameObjects())
    if (auto* o = ref.get(); o && o->name == aName) return o;
  return nullptr;
}

std::optional<engine::Vector2> CentreOf(engine::GameObject* aObject) {
  if (!aObject) return std::nullopt;
  // Widgets give their screen rectangle directly; only objects without one need the camera below.
  if (auto* rect = aObject->GetComponent<engine::ui::RectTransform>()) return rect->ScreenRect().Center();
  // A piece on the stage: where the camera shows its root (dolls stand on it, so aim a little higher).
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return std::nullopt;
  engine::Vector3 p = aObject->transform.position();
  engine::Vector3 s = camera->WorldToScreenPoint({p.x, p.y + 0.9f, p.z});
  return engine::Vector2{s.x, s.y};
}
}  // namespace

MovieDemo* MovieDemo::Start(const std::string& aScreenshotFolder, const std::string& aOfferAnswer) {
  engine::ConstructionScope scope;
  auto* object = engine::GameObject::Create("MovieDemo");
  engine::DontDestroyOnLoad(object);
  auto* demo = object->AddComponent<MovieDemo>();
  demo->screenshotFolder = aScreenshotFolder;
  // An empty answer leaves the component's own default in place.
  if (!aOfferAnswer.empty()) demo->offerAnswer = aOfferAnswer;
  return demo;
}

void MovieDemo::Awake() { StartTask(Run()); }

void MovieDemo::Update() {
  // Demo time, not the wall clock: headless, the frames are fixed steps, so a busy machine makes the
  // demo slower but never makes it give up.
  elapsed += engine::Time::DeltaTime();
  // The script's plain waits have no limit of their own; this check is what ends one whose
  // condition never comes true.
  if (!finished && elapsed > timeBudget) Fail("the demo ran out of time");
}

void MovieDemo::Fail(const std::string& aWhy) {
  // Keeps the first outcome: a failure reported after the end changes nothing.
  if (finished) return;
  engine::Log::Error("Demo: " + aWhy);
  finished = true;
  succeeded = false;
  // Stops the script, so no further step can inject input while the application is quitting.
  StopAllTasks();
  engine::Application::Quit();
}

void MovieDemo::Shot(const std::string& aName) {
  // Without a folder the script runs the same steps and takes no pictures.
  if (screenshotFolder.empty()) return;
  engine::Files::CreateDirectories(screenshotFolder);
  engine::Display::SaveScreenshot(engine::Files::Join(screenshotFolder, aName + ".png"));
}

// Steps are written inline (no child coroutines taking arguments, and every awaiter a named local):
// the compiler's coroutine support mishandles temporaries with destructors inside co_await.
#define DEMO_WAIT_SHOWN(name)                                                \
  {                                                                          \
    const std::string waitName_ = (name);                                    \
    engine::WaitUntil shown_([&waitName_] { return Shown(waitName_) != nullptr; }); \
    co_await shown_;                                                         \
  }
// Waits for the widget first, so a step may name something that is still to appear. Press and
// release fall in different frames, and two more frames pass before the next step looks at the
// result. The same point is used for both, as the widget may move or vanish in between.
#define DEMO_TAP(name)                                                       \
  {                                                                          \
    const std::string tapName_ = (name);                                     \
    DEMO_WAIT_SHOWN(tapName_);                                               \
    auto centre_ = CentreOf(Shown(tapName_));                                \
    if (!centre_) {                                                          \
      Fail("nothing to tap named " + tapName_);                              \
      co_return;                                                             \
    }                                                                        \
    engine::Input::InjectTouch(kDemoFinger, engine::TouchPhase::Began, *centre_); \
    co_await engine::NextFrame{};                                            \
    engine::Input::InjectTouch(kDemoFinger, engine::TouchPhase::Ended, *centre_); \
    co_await engine::NextFrame{};                                            \
    co_await engine::NextFrame{};                                            \
  }
// Taps until aDone holds (a window system can swallow a tap, e.g. while the window gains focus).
#define DEMO_TAP_UNTIL(name, done)                                           \
  for (int try_ = 0; try_ < 8; ++try_) {                                    \
    DEMO_TAP(name);                                                          \
    float waited_ = 0;                                                       \
    while (!(done)() && waited_ < 1.0f) {                                    \
      co_await engine::NextFrame{};                                          \
      waited_ += engine::Time::UnscaledDeltaTime();                          \
    }                                                                        \
    if ((done)()) break;                                                     \
  }
// The awaiter is a named local, as the note above the macros requires; the braces let the macro be
// used repeatedly in one scope.
#define DEMO_WAIT(predicate)                 \
  {                                          \
    engine::WaitUntil until_(predicate);     \
    co_await until_;                         \
  }
#define DEMO_SECONDS(seconds)                \
  {                                          \
    engine::WaitSeconds wait_(seconds);      \
    co_await wait_;                          \
  }

engine::Task MovieDemo::Run() {
  engine::Log::Info("Demo: making a movie by itself.");
  // The download screen as a parent would take it on a first run: agree, take the update, go on (or,
  // without a connection, go on with what the app brought along).
  while (engine::SceneManager::ActiveSceneName() != SceneNames::kTitleScreen &&
         engine::SceneManager::ActiveSceneName() != SceneNames::kRecording) {
    // Each round taps at most one button, the first in the list that is shown, and then looks
    // again from the top, since a tap can change what is on the screen.
    bool tapped = false;
    for (const char* step : {"ConsentAgree", "UpdateButton", "StartDownloadButton", "ContinueButton",
                             "NetworkErrorPanel Continue"}) {
      if (!Shown(step)) continue;
      // Taken before the tap, which may close the consent screen.
      if (std::string(step) == "ConsentAgree") Shot("consent");
      DEMO_TAP(step);
      tapped = true;
      break;
    }
    // A tap already gives up several frames. Without one, this line has to yield, or the loop
    // would spin without ever letting the engine run on to the next screen.
    if (!tapped) co_await engine::NextFrame{};
  }
  // The hub first, as a child would come in.
  DEMO_WAIT(([] {
    return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen || engine::SceneManager::ActiveSceneName() == SceneNames::kRecording;
  }));
  if (engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen) {
    // The loading veil takes taps until it has faded.
    DEMO_WAIT(([] {
      auto* loading = LoadingController::Instance();
      // A missing veil counts as faded, while a missing controller keeps the wait going.
      auto* veil = loading ? loading->loadingAnimator.get() : nullptr;
      return loading && !loading->IsLoading && (!veil || veil->alpha() <= 0.01f);
    }));
    DEMO_SECONDS(0.5f);
    // A movie left unfinished by a crash is offered first.
    if (Shown("Keep Going")) {
      Shot("0-offer");
      engine::Log::Info("Demo: an unfinished movie is offered; answering \"" + offerAnswer + "\".");
      // "keep" leaves the title screen, "throw" needs a second confirmation, and any other answer
      // saves the movie as it is.
      if (offerAnswer == "keep") {
        DEMO_TAP_UNTIL("Keep Going", [] { return engine::SceneManager::ActiveSceneName() != SceneNames::kTitleScreen; });
      } else if (offerAnswer == "throw") {
        DEMO_TAP_UNTIL("Throw Away", [] { return Shown("Confirm Yes") != nullptr; });
        DEMO_SECONDS(0.5f);
        Shot("0-offer-confirm");
        DEMO_TAP_UNTIL("Confirm Yes", [] { return Shown("Keep Going") == nullptr; });
      } else {
        DEMO_TAP_UNTIL("Save Now", [] { return Shown("Keep Going") == nullptr; });
      }
      DEMO_SECONDS(0.5f);
    }
  }
  // Asked again because keeping the unfinished movie has already led away from the hub; the menu
  // steps are then skipped.
  if (engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen) {
    // A first visit of the day opens the daily gift over the hub: take it, as a child would.
    if (auto* menu = engine::FindObjectOfType<DailyLoginMenuController>(); menu && menu->IsOpen()) {
      // The wait below spans several frames in which the menu may go away, so it is held through a
      // Ref and checked each time. A vanished menu ends the wait instead of blocking it.
      engine::Ref<DailyLoginMenuController> menuRef(menu);
      DEMO_WAIT(([menuRef] {
        auto* m = menuRef.get();
        return !m || !m->CurrentSection() || m->CurrentSection()->IsOpen();
      }));
      if (auto* m = menuRef.get(); m && m->CurrentSection()) {
        // Copied into a string of its own, because the tap runs over several frames and looks the
        // button up by name.
        const std::string claim = m->CurrentSection()->claimRewardButton.get()->gameObject().name;
        DEMO_TAP(claim);
        DEMO_TAP("PressAnywhere");
      }
    }
    // The movie maker's building opens its menu: make a movie.
    DEMO_TAP_UNTIL("MakeAMovie", [] { return Shown("Record") != nullptr; });
    DEMO_SECONDS(0.5f);
    Shot("hub-movie-menu");
    DEMO_TAP_UNTIL("Record", [] { return engine::SceneManager::ActiveSceneName() != SceneNames::kTitleScreen; });
  }
  DEMO_WAIT(([] {
    // Resuming must be over as well: after "keep" the controller still has to restore the
    // unfinished movie before the script can act on the stage.
    auto* c = engine::FindObjectOfType<RecordingController>();
    auto* r = c ? c->recorder.get() : nullptr;
    return c && c->initializeComplete && r && r->initialized && !c->IsResuming();
  }));
  DEMO_WAIT(([] {
    // A second wait for the veil, as the first covered only the title screen and this scene may
    // have come in behind it.
    auto* loading = LoadingController::Instance();
    auto* veil = loading ? loading->loadingAnimator.get() : nullptr;
    return loading && !loading->IsLoading && (!veil || veil->alpha() <= 0.01f);
  }));

  // A first visit shows the guided tour: follow it step by step, tapping its bubble as a child would.
  for (int step = 1; step <= 8; ++step) {
    // Up to eight slides are followed; the loop ends as soon as no tour is showing, so a later
    // visit without one passes straight through.
    auto* tour = engine::FindObjectOfType<TutorialController>();
    if (!tour || !tour->IsShowing()) break;
    DEMO_SECONDS(0.6f);
    Shot("tour-" + std::to_string(step));
    // Remembering the slide lets the repeated tap stop once it changes. Otherwise another tap
    // could skip a slide before its picture is taken.
    const auto shownSlide = tour ? tour->currentSlide : TutorialController::SlideData::NONE;
    DEMO_TAP_UNTIL(TutorialController::kBubbleName, ([shownSlide] {
                     auto* t = engine::FindObjectOfType<TutorialController>();
                     return !t || !t->IsShowing() || t->currentSlide != shownSlide;
                   }));
  }
  DEMO_TAP_UNTIL("Dolls Button", [] { return Shown("Rosa") != nullptr; });
  // The tap goes to the button in the panel, the condition looks at the stage; both are called
  // "Rosa" and are told apart by Shown and OnStage.
  DEMO_TAP_UNTIL("Rosa", [] { return OnStage("Rosa") != nullptr; });
  DEMO_TAP_UNTIL("Milo", [] { return OnStage("Milo") != nullptr; });
  DEMO_TAP_UNTIL("Props Button", [] { return Shown("Sunflower") != nullptr; });
  DEMO_TAP_UNTIL("Sunflower", [] { return OnStage("Sunflower") != nullptr; });
  // The SunnyMeadow button serves only as the sign that the panel is open. FlowerGarden is picked
  // for the first segment, which leaves SunnyMeadow for the second, so the two differ.
  DEMO_TAP_UNTIL("Backgrounds Button", [] { return Shown("SunnyMeadow") != nullptr; });
  DEMO_TAP_UNTIL("FlowerGarden", [] { return BackgroundIs("FlowerGarden"); });
  DEMO_TAP_UNTIL("Music Button", [] { return Shown("MeadowMarch") != nullptr; });
  DEMO_TAP_UNTIL("MeadowMarch", [] { return Controller() && Controller()->currentMusicName == "MeadowMarch"; });
  DEMO_SECONDS(0.5f);
  Shot("1-setup");
  DEMO_TAP_UNTIL("Close Panel", [] { return Controller() && !Controller()->ui->IsContentPanelOpen(); });

  // The countdown already counts as success. Waiting for the recording alone could run past the
  // one second allowed per try and tap the button again in the middle of the countdown.
  DEMO_TAP_UNTIL("Record Button", [] { return Controller() && (Controller()->IsCountingDown() || Controller()->recorder->IsRecording()); });
  DEMO_SECONDS(1.2f);
  Shot("2-countdown");
  // The walk must not begin before the recorder runs, or part of it would be missing from the
  // movie.
  DEMO_WAIT(([] {
    auto* c = engine::FindObjectOfType<RecordingController>();
    return c && c->recorder && c->recorder->IsRecording();
  }));
  {
    // Walk Rosa across the stage while the camera rolls.
    auto start = CentreOf(OnStage("Rosa"));
    if (!start) {
      Fail("Rosa is not on the stage");
      co_return;
    }
    // The touch begins on Rosa and stays down through the loop, so the moves that follow drag her.
    engine::Input::InjectTouch(kDemoFinger, engine::TouchPhase::Began, *start);
    co_await engine::NextFrame{};
    // The walk takes 60% of the first segment and the pause after it the other 40%. This local
    // elapsed hides the member of the same name that Update counts against the budget.
    float seconds = firstSegmentSeconds * 0.6f, elapsed = 0;
    engine::Vector2 at = *start;
    while (elapsed < seconds) {
      co_await engine::NextFrame{};
      elapsed += engine::Time::DeltaTime();
      // Held at 1 because the last frame can overshoot. Halfway, at 0.5, the finger is at x + 130
      // and y - 20; it ends at x + 260 and y - 40.
      float t = std::min(elapsed / seconds, 1.0f);
      at = {start->x + 260 * t, start->y - 40 * t};
      engine::Input::InjectTouch(kDemoFinger, engine::TouchPhase::Moved, at);
    }
    // Released at the last position rather than at the start, so the release does not pull her
    // back.
    engine::Input::InjectTouch(kDemoFinger, engine::TouchPhase::Ended, at);
    co_await engine::NextFrame{};
  }
  Shot("3-recording");
  DEMO_SECONDS(firstSegmentSeconds * 0.4f);
  DEMO_TAP_UNTIL("Stop Button", [] { return Controller() && !Controller()->recorder->IsRecording(); });
  DEMO_SECONDS(1);
  Shot("4-preview");

  // Returns from the preview to the setup panel, from where a second segment with another
  // background is recorded.
  DEMO_TAP_UNTIL("Right Button", [] { return Controller() && Controller()->ui->setup.IsOpen(); });
  DEMO_TAP_UNTIL("Backgrounds Button", [] { return Shown("SunnyMeadow") != nullptr; });
  DEMO_TAP_UNTIL("SunnyMeadow", [] { return BackgroundIs("SunnyMeadow"); });
  DEMO_TAP_UNTIL("Close Panel", [] { return Controller() && !Controller()->ui->IsContentPanelOpen(); });
  DEMO_TAP_UNTIL("Record Button", [] { return Controller() && (Controller()->IsCountingDown() || Controller()->recorder->IsRecording()); });
  // Timing starts only when the recorder runs, so the countdown does not eat into the second
  // segment.
  DEMO_WAIT(([] {
    auto* c = engine::FindObjectOfType<RecordingController>();
    return c && c->recorder && c->recorder->IsRecording();
  }));
  DEMO_SECONDS(secondSegmentSeconds);
  DEMO_TAP_UNTIL("Stop Button", [] { return Controller() && !Controller()->recorder->IsRecording(); });
  DEMO_SECONDS(0.5f);

  DEMO_TAP_UNTIL("Save Button", [] { return Controller() && Controller()->ui->save.IsOpen(); });
  // Injected text names no field, so each input is tapped first, and a frame passes after the text
  // before the next tap moves on.
  DEMO_TAP("Title Input");
  engine::Input::InjectText("Our meadow movie");
  co_await engine::NextFrame{};
  DEMO_TAP("Director Input");
  engine::Input::InjectText("Pomzee Demo");
  co_await engine::NextFrame{};
  co_await engine::NextFrame{};
  Shot("5-save");
  // Saving may already have led out of the scene, so a controller that is gone counts as success
  // too.
  DEMO_TAP_UNTIL("Confirm Save Button", [] { return !Controller() || Controller()->IsSaving(); });

  // The saved movie plays back from start to end.
  DEMO_WAIT(([] {
    auto* p = engine::FindObjectOfType<Playback>();
    return p && p->initializedFilm && !p->stopped;
  }));
  DEMO_SECONDS(2.5f);
  Shot("6-playback");
  {
    float watched = 0;
    // Watches for at most 30 seconds of demo time and looks the player up anew in each frame, as
    // it may disappear with its scene. Reaching the limit is no failure; the script goes on to the
    // check.
    while (watched < 30) {
      auto* p = engine::FindObjectOfType<Playback>();
      if (!p || p->stopped) break;
      co_await engine::NextFrame{};
      watched += engine::Time::DeltaTime();
    }
  }
  movieFolder = engine::PlayerPrefs::GetString(RecordingStorage::playbackRecordingPathKey);
  // Success is judged by the disk: the remembered folder must be named and hold its meta file.
  succeeded = !movieFolder.empty() && engine::Files::Exists(engine::Files::Join(movieFolder, RecordingStorage::metaFileName));
  // Set before quitting, so that Update cannot report a timeout for a script that has come to its
  // end.
  finished = true;
  if (succeeded)
    engine::Log::Info("Demo: the movie was saved in " + movieFolder + " and played back.");
  else
    engine::Log::Error("Demo: the movie was not saved.");
  engine::Application::Quit();
}
