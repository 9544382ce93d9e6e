// The recording scene as a child who cannot read meets it: where new pieces appear, what happens to
// a piece left under a button, how the record button, chosen tiles and the countdown look, and the
// small things of the save screen.
#include <gtest/gtest.h>

#include "collection/unlockable_content_container.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/audio/microphone.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/app_world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "localization/localization_manager.h"
#include "core/icon_capture.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_ui.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "online/analytics_manager.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"
#include "services/analytics/firebase_analytics.h"

namespace {
using engine::Files::Join;

// Tests drive the recording scene through the names of its objects: Tap works the widgets, while
// Piece and PieceMiddle find what stands on the stage and where it shows on the screen. Open has
// to run first, because controller is null until then and most helpers go through it.
struct LooksFixture : ::testing::Test {
  AppWorld world;
  RecordingController* controller = nullptr;

  void SetUp() override {
    // A simulated microphone is put in place before Open loads the scene, so a take does not
    // depend on the machine's own devices.
    engine::Microphone::UseSimulatedDevices({engine::SimulatedMicrophone{}});
  }
  void TearDown() override {
  }
  // The controller sets itself up over several frames, so this waits for its flag, at most 300
  // frames, and then lets 60 more pass for the stage to settle.
  void Open() {
    world.LoadScene(SceneNames::kRecording);
    controller = engine::FindObjectOfType<RecordingController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world.FramesUntil([&] { return controller->initializeComplete; }, 300));
    world.Frames(60);
  }
  RecordingUI* ui() const { return controller->ui.get(); }
  // Returns the first match that is really on show, or null. Asking for a RectTransform passes
  // over objects of the same name that are not part of the interface, since a tile and the piece
  // it places are both called "Rosa".
  static engine::GameObject* Widget(const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) {
        bool shown = true;
        // An object can be active and still not be drawn, so one disabled canvas on the widget
        // itself or on any parent rules it out.
        for (auto* t = &o->transform; t; t = t->parent())
          if (auto* canvas = t->gameObject().GetComponent<engine::ui::Canvas>(); canvas && !canvas->enabled()) shown = false;
        if (shown) return o;
      }
    return nullptr;
  }
  // A widget that is not shown gives a default Rect, so callers ask only for widgets they know are
  // up.
  engine::Rect RectOf(const std::string& aName) {
    auto* w = Widget(aName);
    return w ? w->GetComponent<engine::ui::RectTransform>()->ScreenRect() : engine::Rect{};
  }
  // Waits up to 120 frames for the widget, then presses and lets go at its centre. The frame
  // between lets the press be handled before the release, and the two after it let the tap take
  // effect.
  void Tap(const std::string& aName) {
    ASSERT_TRUE(world.FramesUntil([&] { return Widget(aName) != nullptr; }, 120)) << aName << " is not shown";
    engine::Vector2 at = RectOf(aName).Center();
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world.Frames(2);
  }
  engine::GameObject* Piece(const std::string& aName) {
    // An entry may hold no object any more, hence the null check before its name is read.
    for (auto& ref : controller->Placement().InstancedAssetGameObjects())
      if (auto* o = ref.get(); o && o->name == aName) return o;
    return nullptr;
  }
  // The middle of a piece's pictures on the screen.
  engine::Vector2 PieceMiddle(engine::GameObject* aPiece) {
    engine::Vector3 min, max;
    EXPECT_TRUE(RecordingController::PieceBounds(aPiece, min, max));
    // The middle is taken in the world and then projected: bounds from (1, 0) to (3, 2) give the
    // screen point of (2, 1).
    engine::Vector3 s = engine::Camera::main()->WorldToScreenPoint((min + max) * 0.5f);
    return {s.x, s.y};
  }
  // Asks the same event system that routes touches, so true means a finger put there would reach
  // the interface and not the piece.
  bool UnderAWidget(engine::Vector2 aPoint) { return engine::ui::EventSystem::IsPointerOverUI(aPoint); }
};

TEST_F(LooksFixture, NewPiecesAppearInOpenStageSpaceNotBehindTheOpenRow) {
  Open();
  Tap("Dolls Button");
  ASSERT_TRUE(ui()->IsContentPanelOpen());
  // Measured while the row is open, since new pieces have to keep clear of it in that state.
  engine::Rect panel = RectOf("Content Panel");
  for (const char* name : {"Rosa", "Milo"}) Tap(name);
  Tap("Props Button");
  Tap("Sunflower");
  // Props count as characters here: two dolls and the sunflower make 3.
  ASSERT_EQ(controller->Placement().CurrentCharacterCount(), 3);
  std::vector<float> xs;
  for (const char* name : {"Rosa", "Milo", "Sunflower"}) {
    engine::GameObject* piece = Piece(name);
    ASSERT_NE(piece, nullptr) << name;
    engine::Vector2 middle = PieceMiddle(piece);
    // Screen y grows downwards, so a smaller y is higher up.
    EXPECT_LT(middle.y, panel.y) << name << " stands above the open row";
    EXPECT_FALSE(UnderAWidget(middle)) << name << " can be taken where it appeared";
    xs.push_back(piece->transform.position().x);
  }
  // Side by side rather than on top of one another.
  EXPECT_GT(std::abs(xs[0] - xs[1]), 0.5f);
  EXPECT_GT(std::abs(xs[1] - xs[2]), 0.5f);
  // The outer pair needs its own check: positions 0, 2 and 0 would pass the two comparisons above
  // with two pieces on one spot.
  EXPECT_GT(std::abs(xs[0] - xs[2]), 0.5f);
}

TEST_F(LooksFixture, APieceLetGoUnderTheBarComesBackOutAndCanBeTakenAgain) {
  Open();
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  engine::GameObject* rosa = Piece("Rosa");
  ASSERT_NE(rosa, nullptr);
  engine::Rect bar = RectOf("Content Types");
  engine::Rect record = RectOf("Record Button");
  // Two places to let go: a point 30% along the bar, so x = 220 for a bar starting at 100 and 400
  // wide, and the middle of the record button. The second round starts from wherever the first one
  // left the piece.
  for (engine::Vector2 target : {engine::Vector2{bar.x + bar.width * 0.3f, bar.Center().y}, record.Center()}) {
    engine::Vector2 from = PieceMiddle(rosa);
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, from);
    world.Frames(1);
    // The finger travels in twenty equal steps, one a frame, as a real drag would. Dividing by
    // 20.0f keeps the fraction; whole-number division would give 0 until the last step.
    for (int i = 1; i <= 20; ++i) {
      engine::Input::InjectTouch(0, engine::TouchPhase::Moved, from + (target - from) * (i / 20.0f));
      world.Frames(1);
    }
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, target);
    world.Frames(2);
    engine::Vector2 middle = PieceMiddle(rosa);
    EXPECT_FALSE(UnderAWidget(middle)) << "the piece was moved out from under the widgets";
    // And it can be taken and moved again from where it is now.
    float x = rosa->transform.position().x;
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, middle);
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Moved, middle + engine::Vector2{-120, 0});
    world.Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, middle + engine::Vector2{-120, 0});
    world.Frames(2);
    // Half a unit to the left is enough to show that the piece followed, without tying the test to
    // the exact scale between pixels and stage units.
    EXPECT_LT(rosa->transform.position().x, x - 0.5f) << "the rescued piece follows a finger";
  }
}

TEST_F(LooksFixture, RecordIsOffOnAnEmptyStageAndChosenTilesLookChosen) {
  Open();
  auto* record = Widget("Record Button")->GetComponent<engine::ui::Button>();
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->IsInteractable()) << "nothing to film yet";
  EXPECT_TRUE(Widget("Hint Picture") != nullptr) << "the empty stage shows a picture with its words";
  Tap("Dolls Button");
  Tap("Rosa");
  world.Frames(2);
  EXPECT_TRUE(record->IsInteractable());
  auto* rosaTile = ui()->currentContentButtons["Rosa"].get();
  auto* miloTile = ui()->currentContentButtons["Milo"].get();
  ASSERT_TRUE(rosaTile && miloTile);
  EXPECT_TRUE(rosaTile->IsChosen()) << "the tile of a piece on the stage is marked chosen";
  EXPECT_FALSE(miloTile->IsChosen());
  // Its face keeps its colour: a chosen tile is not a faded one.
  auto* face = rosaTile->button->GetComponent<engine::ui::Image>();
  // Gives a colour fade time to run, so that the face is judged as it ends up.
  world.Frames(10);
  EXPECT_FLOAT_EQ(face->color.a, 1.0f);
}

TEST_F(LooksFixture, ThePlainBackgroundCanBePickedAgain) {
  Open();
  Tap("Backgrounds Button");
  // Checked first because the next line uses the tile straight away.
  ASSERT_TRUE(ui()->currentContentButtons.count(RecordingController::kEmptyBackground)) << "the starting background has a tile";
  EXPECT_TRUE(ui()->currentContentButtons[RecordingController::kEmptyBackground]->IsChosen());
  Tap("FlowerGarden");
  EXPECT_EQ(controller->currentBackgroundInstance->name, "FlowerGarden");
  Tap(RecordingController::kEmptyBackground);
  EXPECT_EQ(controller->currentBackgroundInstance->name, RecordingController::kEmptyBackground);
  // Only one background is chosen at a time, so going back to the plain one must also clear the
  // mark on the other tile.
  EXPECT_FALSE(ui()->currentContentButtons["FlowerGarden"]->IsChosen());
}

TEST_F(LooksFixture, TheCountdownIsDrawnAboveEveryScreenAndCard) {
  Open();
  auto* digits = Widget("Countdown Disc");
  EXPECT_EQ(digits, nullptr) << "hidden until the count";
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  Tap("Record Button");
  world.Frames(10);
  digits = Widget("Countdown Disc");
  ASSERT_NE(digits, nullptr);
  int order = engine::ui::CanvasOf(digits)->RootCanvas()->sortingOrder;
  // Only root canvases are compared. The dialog and the loading screen are left out and may lie
  // above the count, and "at least" lets the countdown's own canvas pass when the loop reaches it.
  for (auto* canvas : engine::FindObjectsOfType<engine::ui::Canvas>())
    if (canvas->RootCanvas() == canvas && canvas->gameObject().name != "Confirm Dialog" && canvas->gameObject().name != "Loading Canvas")
      EXPECT_GE(order, canvas->sortingOrder) << canvas->gameObject().name;
  ASSERT_TRUE(world.FramesUntil([&] { return controller->recorder->IsRecording(); }, 400));
  world.Frames(2);
  EXPECT_EQ(Widget("Countdown Disc"), nullptr) << "gone once the camera rolls";
}

TEST_F(LooksFixture, TabMovesToTheDirectorAndAnUntitledMovieIsNamedInThePlayersLanguage) {
  engine::ScopedLogCapture quiet;
  Open();
  // Set before the movie is saved, since the expected title is the Spanish one.
  if (auto* l = LocalizationManager::Instance()) l->SetCurrentLanguage(SystemLanguage::Spanish);
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  Tap("Record Button");
  ASSERT_TRUE(world.FramesUntil([&] { return controller->recorder->IsRecording(); }, 400));
  world.Frames(30);
  Tap("Stop Button");
  Tap("Save Button");
  // The title is given focus but no text, so the movie is saved untitled; the name typed later
  // goes to the director field that Tab has moved to.
  Tap("Title Input");
  auto* title = ui()->titleText.get();
  auto* director = ui()->directorText.get();
  ASSERT_TRUE(title->isFocused());
  engine::Input::InjectKeyPress(engine::KeyCode::Tab);
  world.Frames(2);
  EXPECT_FALSE(title->isFocused());
  EXPECT_TRUE(director->isFocused()) << "Tab goes on to the director field";
  engine::Input::InjectText("Ana");
  world.Frames(2);
  // Worked out before confirming, because saving leads to the playback scene and the controller
  // belongs to the recording scene.
  std::string folder = Join(RecordingStorage::RecordingsPath(), controller->Movie().RecordingName());
  Tap("Confirm Save Button");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));
  auto meta = RecordingStorage::ReadMovieMeta(Join(folder, RecordingStorage::metaFileName));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->title, "Mi película");
  EXPECT_EQ(meta->author, "Ana");
}

TEST_F(LooksFixture, TheMoviesIconTakesInTheWholeWidthOfTheStage) {
  Open();
  auto* icon = controller->iconCapturer.get();
  ASSERT_TRUE(icon && icon->iconCamera);
  engine::Camera* stage = engine::Camera::main();
  // Square: its half-width is its orthographic size; the stage's is its size times its aspect.
  EXPECT_GE(icon->iconCamera->orthographicSize + 1e-4f, stage->orthographicSize * stage->Aspect());
}

}  // namespace

namespace {
TEST_F(LooksFixture, TheFirstSeriesHasEnoughToPlayWith) {
  Open();
  struct Row {
    const char* button;
    size_t atLeast;
  } rows[] = {{"Dolls Button", 4}, {"Props Button", 6}, {"Backgrounds Button", 4}, {"Music Button", 3}};
  for (const Row& row : rows) {
    Tap(row.button);
    size_t tiles = 0;
    // Locked tiles and the plain background do not count, so the backgrounds row needs four others
    // that can be used.
    for (auto& [name, button] : ui()->currentContentButtons)
      if (button && !button->IsLocked() && name != RecordingController::kEmptyBackground) ++tiles;
    EXPECT_GE(tiles, row.atLeast) << row.button;
  }
}
}  // namespace

namespace {
TEST_F(LooksFixture, TheBinOpensItsLidAndShakesUnderAPiece) {
  Open();
  Tap("Dolls Button");
  Tap("Rosa");
  Tap("Close Panel");
  engine::GameObject* rosa = Piece("Rosa");
  ASSERT_NE(rosa, nullptr);
  auto* lid = engine::ui::RectOf(ui()->trashLid.get());
  auto* can = engine::ui::RectOf(ui()->trashCan.get());
  ASSERT_TRUE(lid && can);
  // The resting places are noted before the drag, to compare with while the bin is open and after
  // it closes.
  engine::Vector2 lidRest = lid->anchoredPosition, canRest = can->anchoredPosition;
  engine::Vector2 from = PieceMiddle(rosa), bin = RectOf("Trash Can").Center();
  engine::Input::InjectTouch(0, engine::TouchPhase::Began, from);
  world.Frames(1);
  bool shook = false;
  for (int i = 1; i <= 30; ++i) {
    engine::Input::InjectTouch(0, engine::TouchPhase::Moved, from + (bin - from) * (i / 30.0f));
    world.Frames(1);
    // Gathered over all the frames, since a shaking bin may happen to be at its resting place in
    // any single one.
    shook |= ui()->IsTrashCanOpen() && !(can->anchoredPosition == canRest);
  }
  EXPECT_TRUE(ui()->IsTrashCanOpen());
  EXPECT_LT(lid->anchoredPosition.y, lidRest.y) << "the lid lifts";
  EXPECT_TRUE(shook) << "the bin shakes";
  engine::Input::InjectTouch(0, engine::TouchPhase::Ended, bin);
  world.Frames(2);
  EXPECT_FALSE(ui()->IsTrashCanOpen());
  // The lid has to return to exactly where it was, or it would creep a little with each use.
  EXPECT_EQ(lid->anchoredPosition.y, lidRest.y);
  // The drop took Rosa off the stage, so the pointer to her is not used from here on.
  EXPECT_EQ(controller->Placement().CurrentCharacterCount(), 0);
}
}  // namespace
