// The guided tours of a first visit, driven as a child would: through every step of the recording
// tour and of the boutique tour, the skip at every step, what a second visit shows, and the rules
// that keep a tour from trapping a child (a missing widget, the microphone question, early taps).
#include <gtest/gtest.h>

#include "collection/boutique_controller.h"
#include "collection/collection_world.h"
#include "core/screen_kit.h"
#include "engine/audio/microphone.h"
#include "engine/audio/permissions.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "localization/localization_manager.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/recording_ui.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/tutorial_controller.h"
#include "recording/record_keeper.h"

namespace {

using Slide = TutorialController::SlideData;
using collection_test::CollectionWorldTest;

// Fixture for the tours. Everything a test asks about the tour is looked up afresh through Tour(),
// because opening a scene brings its own controller and a pointer kept from before a Visit() would
// belong to the scene that was left. The helpers tolerate a scene without a tour, so they can be
// polled while a scene is still loading.
class TourTest : public CollectionWorldTest {
 protected:
  void SetUp() override {
    CollectionWorldTest::SetUp();
    // A static member, so it can be switched on here, before a scene with a tour has been opened.
    TutorialController::showTours = true;
    // A simulated 440 Hz tone stands in for the device, so that the tests which go on to record
    // need no real microphone.
    engine::SimulatedMicrophone tone;
    tone.toneFrequency = 440;
    engine::Microphone::UseSimulatedDevices({tone});
  }

  static TutorialController* Tour() { return engine::FindObjectOfType<TutorialController>(); }
  // Both halves count: the slide says which step the tour is on, IsShowing() whether it is running
  // at all.
  static bool Showing(Slide aSlide) {
    auto* t = Tour();
    return t && t->IsShowing() && t->currentSlide == aSlide;
  }
  // Asks for the canvas itself, not for the tour's state. The two can differ for a moment: the
  // tests give the overlay two frames to go after IsShowing() has turned false.
  static bool OverlayShown() {
    auto* t = Tour();
    return t && t->tutorialCanvas && t->tutorialCanvas->ActiveInHierarchy();
  }
  static RecordingController* Recording() { return engine::FindObjectOfType<RecordingController>(); }
  static BoutiqueController* Boutique() { return engine::FindObjectOfType<BoutiqueController>(); }

  // Opens the scene and waits until its tour has looked whether it is due.
  void Visit(const std::string& aScene) {
    Open(aScene);
    // Without this wait a tour that had not decided yet would look the same as a tour that is not
    // due, and the tests that expect no tour would pass for the wrong reason. A failed assertion
    // here returns from Visit() alone; the test itself runs on.
    ASSERT_TRUE(world.FramesUntil([] { return Tour() && Tour()->HasChecked(); }, 600)) << aScene << ": the tour never looked";
    world.Frames(2);
  }

  // The keyhole is around the widget: its middle is inside the ring and under no dimming piece.
  static ::testing::AssertionResult KeyholeAround(const std::string& aName) {
    // One point decides, the middle of the widget: it has to lie inside the ring's rectangle, and
    // outside the rectangle of every dimming piece. A ring in the right place with a dimming piece
    // over it still fails, since the dimming would take the tap.
    auto centre = UiDriver::Centre(aName);
    if (!centre) return ::testing::AssertionFailure() << aName << " is not shown";
    TutorialController* t = Tour();
    if (!t || !t->keyholeRectTrans) return ::testing::AssertionFailure() << "no tour";
    if (!t->keyholeRectTrans->ScreenRect().Contains(*centre))
      return ::testing::AssertionFailure() << "the keyhole is not around " << aName;
    for (auto& piece : t->dimPieces)
      if (piece && piece->gameObject().GetComponent<engine::ui::RectTransform>()->ScreenRect().Contains(*centre))
        return ::testing::AssertionFailure() << piece->gameObject().name << " dims " << aName;
    return ::testing::AssertionSuccess();
  }
  static std::string BubbleText() {
    auto* t = Tour();
    return t && t->contentText ? t->contentText->text : "";
  }

  // A tap anywhere on the bubble, once the step has been up long enough to take it.
  ::testing::AssertionResult TapBubble() {
    // 20 frames at 60 a second are about 0.33 s, past the 0.25 s for which a new step ignores
    // taps. Several calls in a row therefore advance one step each.
    world.Frames(20);
    return ui.Tap(TutorialController::kBubbleName);
  }
  ::testing::AssertionResult Skip() {
    world.Frames(20);
    return ui.Tap(TutorialController::kSkipButtonName);
  }

  // The save file as written, read back.
  PersistentGameData::SaveFile Written() {
    // Reads the file and not the data object in memory, so a flag that was set but not stored is
    // noticed. The two frames leave time for the write; if there is no file, or it cannot be
    // parsed, a default SaveFile comes back.
    world.Frames(2);
    auto text = engine::Files::ReadText(engine::Files::Join(world.dataPath(), PersistentGameData::FILE_NAME));
    PersistentGameData::SaveFile file;
    if (text) file = PersistentGameData::SaveFile::FromJson(*text).value_or(file);
    return file;
  }

  // Places a doll and makes a one-scene movie, which opens the playback scene.
  void MakeFirstMovie() {
    // Picks up from wherever the tour left the stage: a doll is placed only if there is none, and
    // the record button is tapped only if no countdown or take is running. After the keyhole test,
    // which has placed Rosa and tapped the button, it goes straight to waiting for the take.
    RecordingController* c = Recording();
    ASSERT_NE(c, nullptr);
    if (c->Placement().CurrentCharacterCount() == 0) {
      ASSERT_TRUE(ui.Tap("Dolls Button"));
      ASSERT_TRUE(ui.Tap("Rosa"));
    }
    if (!c->IsCountingDown() && !c->recorder->IsRecording()) {
      ASSERT_TRUE(ui.Tap("Record Button"));
    }
    ASSERT_TRUE(world.FramesUntil([&] { return c->recorder->IsRecording(); }, 400));
    // About a second of film, so that there is a take to stop and save.
    world.Frames(60);
    ASSERT_TRUE(ui.Tap("Stop Button"));
    ASSERT_TRUE(ui.Tap("Save Button"));
    ASSERT_TRUE(ui.Tap("Confirm Save Button"));
    ASSERT_TRUE(SceneIs(SceneNames::kPlayback));
  }
};

// Two taps take the tour through its three steps: the first on the bubble, the second on a place
// under the dimming. The second must count as a step and must not reach the button beneath.
TEST_F(TourTest, TheRecordingTourLeadsFromTheDollsToTheRecordButtonAndTheDimmingTakesOtherTaps) {
  Visit(SceneNames::kRecording);
  ASSERT_TRUE(Showing(Slide::TAP_BB_BUTTON));
  EXPECT_TRUE(OverlayShown());
  EXPECT_TRUE(KeyholeAround("Dolls Button"));
  EXPECT_EQ(BubbleText(), "Tap here to pick your dolls!");
  EXPECT_FALSE(Recording()->ui->IsContentPanelOpen());

  // The dimming takes a tap meant for the home button: the tour moves on, the child stays.
  ASSERT_TRUE(TapBubble());
  // Lets the second step grow old enough to accept a tap; otherwise the tap would be ignored and
  // the test would say nothing about the dimming.
  world.Frames(20);
  ASSERT_TRUE(ui.Tap("Exit Button"));  // the home button lies under the dimming
  world.Frames(10);
  // The scene name alone is not enough, as it would still be the old one while a load is under
  // way. The loading flag checked next covers that case.
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kRecording);
  EXPECT_FALSE(LoadingController::Instance()->IsLoading) << "the dimmed home button took the tap";
  ASSERT_TRUE(Showing(Slide::TAP_TO_RECORD)) << "each tap is one step";
  EXPECT_FALSE(Recording()->ui->IsContentPanelOpen()) << "the last step closes the dolls";
  EXPECT_TRUE(KeyholeAround("Record Button"));
  EXPECT_EQ(BubbleText(), "Ready? Tap the red button to start filming!");
}

// The same three steps, driven by the widgets themselves. Each tap has to do two things, work the
// widget and advance the tour, so both results are checked after it.
TEST_F(TourTest, TappingTheWidgetInTheKeyholeUsesItAndMovesTheTourOn) {
  Visit(SceneNames::kRecording);
  ASSERT_TRUE(Showing(Slide::TAP_BB_BUTTON));
  world.Frames(20);
  ASSERT_TRUE(ui.Tap("Dolls Button"));
  ASSERT_TRUE(Showing(Slide::SHOW_BB_LIST_MENU));
  EXPECT_TRUE(Recording()->ui->IsContentPanelOpen()) << "the step shows the dolls";
  ASSERT_TRUE(world.FramesUntil([] { return UiDriver::IsShown("Rosa"); }, 60));
  world.Frames(2);
  EXPECT_TRUE(KeyholeAround("Rosa")) << "the keyhole is on the list's stock doll, not on a stage piece";
  EXPECT_EQ(BubbleText(), "Tap a doll to put her on the stage!");
  world.Frames(20);
  ASSERT_TRUE(ui.Tap("Rosa"));
  // Exactly one: the tap that also moves the tour on must not place the doll twice.
  EXPECT_EQ(Recording()->Placement().CurrentCharacterCount(), 1) << "the doll tapped in the keyhole is placed";
  ASSERT_TRUE(Showing(Slide::TAP_TO_RECORD));
  world.Frames(20);
  ASSERT_TRUE(ui.Tap("Record Button"));
  EXPECT_FALSE(Tour()->IsShowing());
  world.Frames(2);
  EXPECT_FALSE(OverlayShown()) << "the overlay is hidden once the tour is over";
  // Either state will do, because the button starts a countdown before the take.
  EXPECT_TRUE(Recording()->IsCountingDown() || Recording()->recorder->IsRecording()) << "the record button recorded";

  // A movie made, the playback scene stores the tour as seen: the next visit has none.
  ASSERT_NO_FATAL_FAILURE(MakeFirstMovie());
  // Ending the tour by using the record button does not store it as seen; that waits for the
  // movie, so the flag is polled after the playback scene has opened.
  ASSERT_TRUE(world.FramesUntil([&] { return data && data->hasCompletedRecordingTutorial; }, 600));
  EXPECT_TRUE(Written().saveHasCompletedRecordingTutorial);
  Visit(SceneNames::kRecording);
  // Two more seconds after the tour has looked, to catch one that would start late.
  world.Frames(120);
  EXPECT_FALSE(Tour()->IsShowing());
  EXPECT_FALSE(OverlayShown());
}

// A mouse click quicker than a frame (press and release between two frames) is the widget's click
// as much as a finger's tap: the doll is placed, then the tour moves on.
TEST_F(TourTest, AQuickMouseClickInTheKeyholeUsesTheWidgetToo) {
  Visit(SceneNames::kRecording);
  world.Frames(20);
  ASSERT_TRUE(ui.Tap("Dolls Button"));
  ASSERT_TRUE(Showing(Slide::SHOW_BB_LIST_MENU));
  ASSERT_TRUE(world.FramesUntil([] { return UiDriver::IsShown("Rosa"); }, 60));
  world.Frames(20);
  engine::Vector2 doll = *UiDriver::Centre("Rosa");
  // The pointer rests on the doll for a frame first, so the move is over before the click. The
  // press and the release then go in with no frame between them.
  engine::Input::InjectMouseMove(doll);
  world.Frames(1);
  engine::Input::InjectMouseButton(0, true, doll);
  engine::Input::InjectMouseButton(0, false, doll);
  world.Frames(3);
  EXPECT_EQ(Recording()->Placement().CurrentCharacterCount(), 1) << "the clicked doll is placed";
  EXPECT_TRUE(Showing(Slide::TAP_TO_RECORD));
}

// Leaves each tour part of the way through, the recording tour at its second step and the boutique
// tour at its third of four, and expects both to begin again from their first step. Progress
// inside a tour is not kept, just whether it was completed.
TEST_F(TourTest, ATourLeftUnfinishedStartsAgainOnTheNextVisit) {
  Visit(SceneNames::kRecording);
  ASSERT_TRUE(Showing(Slide::TAP_BB_BUTTON));
  ASSERT_TRUE(TapBubble());
  ASSERT_TRUE(Showing(Slide::SHOW_BB_LIST_MENU));
  Visit(SceneNames::kBoutique);
  ASSERT_TRUE(Showing(Slide::BOUTIQUE_INTRO));
  ASSERT_TRUE(TapBubble());
  ASSERT_TRUE(TapBubble());
  ASSERT_TRUE(Showing(Slide::BOUTIQUE_DELETE));
  Visit(SceneNames::kRecording);
  EXPECT_TRUE(Showing(Slide::TAP_BB_BUTTON)) << "the recording tour is not done before a first movie";
  Visit(SceneNames::kBoutique);
  EXPECT_TRUE(Showing(Slide::BOUTIQUE_INTRO)) << "left at the scissors, the boutique tour comes back";
  EXPECT_FALSE(Written().saveHasCompletedBoutiqueTutorial);
}

TEST_F(TourTest, TheSkipEndsTheRecordingTourForGoodAtEveryStep) {
  const Slide steps[] = {Slide::TAP_BB_BUTTON, Slide::SHOW_BB_LIST_MENU, Slide::TAP_TO_RECORD};
  for (int skipAt = 0; skipAt < 3; ++skipAt) {
    SCOPED_TRACE("skipped at step " + std::to_string(skipAt + 1));
    // The skip of the round before stored the tour as seen, so the flag is cleared to make it due
    // again.
    data->hasCompletedRecordingTutorial = false;
    Visit(SceneNames::kRecording);
    // One bubble tap for each step to pass: with skipAt at 2, two taps lead to TAP_TO_RECORD.
    for (int i = 0; i < skipAt; ++i) ASSERT_TRUE(TapBubble());
    ASSERT_TRUE(Showing(steps[skipAt]));
    ASSERT_TRUE(Skip());
    EXPECT_FALSE(Tour()->IsShowing());
    // This matters most when skipping at the second step, the one that opens the doll panel.
    EXPECT_FALSE(Recording()->ui->IsContentPanelOpen()) << "skipping closes the dolls";
    EXPECT_TRUE(Written().saveHasCompletedRecordingTutorial);
    world.Frames(2);
    EXPECT_FALSE(OverlayShown());
    // If the overlay still took input after the skip, this tap would not open the panel.
    ASSERT_TRUE(ui.Tap("Dolls Button")) << "the screen works at once";
    EXPECT_TRUE(Recording()->ui->IsContentPanelOpen());
    Visit(SceneNames::kRecording);
    world.Frames(60);
    EXPECT_FALSE(Tour()->IsShowing()) << "a skipped tour is not shown again";
  }
}

// Walks the four steps, using the widget at the arrows and at the save button and the bubble at
// the others. The bubble is mirrored for the scissors step alone, and the tour is stored as seen
// on arrival at the last step, before the doll is saved.
TEST_F(TourTest, TheBoutiqueTourShowsTheSlotTheArrowsTheScissorsAndSave) {
  // A fatal assertion inside a helper leaves just the helper, so the wrapper is what stops the
  // test when the content cannot be installed.
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  Visit(SceneNames::kBoutique);
  ASSERT_TRUE(Showing(Slide::BOUTIQUE_INTRO));
  EXPECT_TRUE(KeyholeAround("Slot 0"));
  EXPECT_EQ(BubbleText(), "Tap a slot to design your very own doll!");
  ASSERT_TRUE(TapBubble());

  ASSERT_TRUE(Showing(Slide::BOUTIQUE_SHOW_ARROWS));
  // The tap was on the bubble, not on the slot, so it is the new step that opened the slot for the
  // arrows to work on.
  EXPECT_EQ(Boutique()->loadedSlot, 0) << "the step opens slot 0";
  world.Frames(2);
  EXPECT_TRUE(KeyholeAround("Next Category"));
  EXPECT_EQ(BubbleText(), "Use the arrows to try new looks!");
  EXPECT_FALSE(Tour()->bubbleMirrored);
  world.Frames(20);
  ASSERT_TRUE(ui.Tap("Next Category"));
  EXPECT_EQ(Boutique()->currentComponentType, 1) << "the arrow in the keyhole works";

  ASSERT_TRUE(Showing(Slide::BOUTIQUE_DELETE));
  EXPECT_TRUE(KeyholeAround("Cut Button"));
  EXPECT_EQ(BubbleText(), "Tap the scissors to start a doll over.");
  EXPECT_TRUE(Tour()->bubbleMirrored);
  // Checked one step before the end, so that the stored flag seen at the save step is known to
  // come from reaching that step.
  EXPECT_FALSE(data->hasCompletedBoutiqueTutorial);
  ASSERT_TRUE(TapBubble());

  ASSERT_TRUE(Showing(Slide::BOUTIQUE_SAVE));
  EXPECT_TRUE(KeyholeAround("Save Doll"));
  EXPECT_EQ(BubbleText(), "Love your doll? Tap here to save her!");
  EXPECT_FALSE(Tour()->bubbleMirrored) << "the save step mirrors the bubble back";
  EXPECT_TRUE(Written().saveHasCompletedBoutiqueTutorial) << "reaching the last step ends the tour for good";
  world.Frames(20);
  ASSERT_TRUE(ui.Tap("Save Doll"));
  ASSERT_TRUE(world.FramesUntil([] { return !Boutique()->IsSaving(); }, 120));
  EXPECT_TRUE(CustomCharacterSlots::IsSlotFilled(0)) << "the save button in the keyhole saved the doll";
  EXPECT_FALSE(Tour()->IsShowing());

  Visit(SceneNames::kBoutique);
  world.Frames(60);
  EXPECT_FALSE(Tour()->IsShowing()) << "a second visit has no tour";
}

TEST_F(TourTest, TheSkipEndsTheBoutiqueTourAtEveryStep) {
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  const Slide steps[] = {Slide::BOUTIQUE_INTRO, Slide::BOUTIQUE_SHOW_ARROWS, Slide::BOUTIQUE_DELETE, Slide::BOUTIQUE_SAVE};
  for (int skipAt = 0; skipAt < 4; ++skipAt) {
    SCOPED_TRACE("skipped at step " + std::to_string(skipAt + 1));
    data->hasCompletedBoutiqueTutorial = false;
    Visit(SceneNames::kBoutique);
    for (int i = 0; i < skipAt; ++i) ASSERT_TRUE(TapBubble());
    ASSERT_TRUE(Showing(steps[skipAt]));
    // Skipping at the first step is the telling case: if the tap also counted as a tap on the
    // tour, the arrows step would begin and open slot 0, and loadedSlot would change.
    const int slotBefore = Boutique()->loadedSlot;
    ASSERT_TRUE(Skip());
    EXPECT_FALSE(Tour()->IsShowing());
    EXPECT_EQ(Boutique()->loadedSlot, slotBefore) << "the skip's tap does not open the next step";
    EXPECT_TRUE(Written().saveHasCompletedBoutiqueTutorial);
    Visit(SceneNames::kBoutique);
    world.Frames(60);
    EXPECT_FALSE(Tour()->IsShowing());
  }
}

TEST_F(TourTest, AWidgetThatNeverAppearsIsPassedOverAfterAFewSeconds) {
  Visit(SceneNames::kRecording);
  ASSERT_TRUE(Showing(Slide::TAP_BB_BUTTON));
  UiDriver::Find("Dolls Button")->SetActive(false);
  engine::ScopedLogCapture quiet;
  // The limit is read from the tour and turned into frames at 60 a second. The first check comes
  // half a second before the limit and the second half a second after it, so neither depends on
  // the exact frame.
  const int frames = static_cast<int>(Tour()->missingTargetSeconds * 60);
  world.Frames(frames - 30);
  EXPECT_TRUE(Showing(Slide::TAP_BB_BUTTON)) << "a late widget gets its few seconds";
  world.Frames(60);
  EXPECT_TRUE(Showing(Slide::SHOW_BB_LIST_MENU)) << "the tour went on without the missing widget";
  // One warning for the widget passed over, not one for each frame of waiting.
  EXPECT_EQ(quiet.Count(engine::LogType::Warning), 1);
}

TEST_F(TourTest, ATapRightAfterAStepAppearsDoesNotSkipIt) {
  Visit(SceneNames::kRecording);
  ASSERT_TRUE(Showing(Slide::TAP_BB_BUTTON));
  ASSERT_TRUE(TapBubble());
  ASSERT_TRUE(Showing(Slide::SHOW_BB_LIST_MENU));
  // A second tap at once (0.05 s after the step appeared) is ignored; one after 0.25 s moves on.
  ui.TapAt(*UiDriver::Centre(TutorialController::kBubbleName));
  EXPECT_TRUE(Showing(Slide::SHOW_BB_LIST_MENU));
  // 12 frames are 0.2 s, which with the 0.05 s already gone makes the 0.25 s a step needs. TapAt
  // is used here because TapBubble would wait 20 frames first and hide the difference.
  world.Frames(12);
  ui.TapAt(*UiDriver::Centre(TutorialController::kBubbleName));
  EXPECT_TRUE(Showing(Slide::TAP_TO_RECORD));
}

TEST_F(TourTest, TheRecordingTourWaitsForTheMicrophoneQuestionToBeAnswered) {
  engine::Permissions::SetMicrophoneMode(engine::Permissions::Mode::Denied);
  // Open and not Visit: Visit would wait for the tour to have looked, while here the microphone
  // question comes first. The controller's own initialization is awaited instead.
  Open(SceneNames::kRecording);
  ASSERT_TRUE(world.FramesUntil([] { return Recording() && Recording()->initializeComplete; }, 600));
  world.Frames(120);
  ASSERT_TRUE(Recording()->ui->IsPermissionCanvasOpen());
  EXPECT_FALSE(Tour()->IsShowing()) << "the tour never covers the question";
  ASSERT_TRUE(ui.Tap("Not Now Button"));
  // The limit is a mere ten frames, so the answer itself has to set the tour going.
  ASSERT_TRUE(world.FramesUntil([] { return Showing(Slide::TAP_BB_BUTTON); }, 10));
  // The mode is set through a static call and outlasts this test's scene, so it is put back for
  // the tests that follow.
  engine::Permissions::SetMicrophoneMode(engine::Permissions::Mode::Automatic);
}

TEST_F(TourTest, TheBubbleSpeaksTheChildsLanguage) {
  struct Case {
    SystemLanguage language;
    const char* dolls;
  };
  const Case cases[] = {{SystemLanguage::Spanish, "¡Toca aquí para elegir tus muñecas!"},
                        {SystemLanguage::Portuguese, "Toque aqui para escolher suas bonecas!"},
                        {SystemLanguage::English, "Tap here to pick your dolls!"}};
  Visit(SceneNames::kRecording);
  ASSERT_TRUE(Showing(Slide::TAP_BB_BUTTON));
  // The step stays the same while the language changes under it, so the bubble on screen has to be
  // rewritten in place. English comes last, so its text must be restored and cannot simply be the
  // one the tour began with.
  for (const Case& c : cases) {
    LocalizationManager::Instance()->SetCurrentLanguage(c.language);
    world.Frames(2);
    EXPECT_EQ(BubbleText(), c.dolls);
  }
  LocalizationManager::Instance()->SetCurrentLanguage(SystemLanguage::Portuguese);
  world.Frames(2);
  auto* skip = UiDriver::Find<engine::ui::Button>(TutorialController::kSkipButtonName);
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(ScreenKit::LabelOf(skip)->text, "Pular");
  ASSERT_TRUE(TapBubble());
  EXPECT_EQ(BubbleText(), "Toque numa boneca para colocá-la no palco!") << "the next step comes in the same language";
}

}  // namespace
