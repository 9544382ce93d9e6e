// The screen kit as a child meets it: a question answered by tapping a picture or by the back key,
// a message that goes by itself, and a button whose label follows the chosen language.
#include "core/screen_kit.h"

#include <gtest/gtest.h>

#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "engine/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/label.h"
#include "localization/localization_manager.h"
#include "support/app_world.h"
#include "support/ui_driver.h"

namespace {

struct ScreenKitTest : ::testing::Test {
  AppWorld world;
  UiDriver ui{world};
  int yes = 0, no = 0;

  void SetUp() override {
    CreateServiceObjects();
    // As after a scene change: the loading veil fades and lets taps through.
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
    world.Frames(60);
  }
  void Ask() {
    ScreenKit::ConfirmDialog::Show({"", "Throw this movie away?", "✔", "✖", [this] { ++yes; }, [this] { ++no; }});
    world.Frames(1);
  }
};

TEST_F(ScreenKitTest, EachWayOfAnsweringRunsItsActionOnceAndCloses) {
  enum class Answer { TapYes, TapNo, BackKey };
  for (Answer answer : {Answer::TapYes, Answer::TapNo, Answer::BackKey}) {
    yes = no = 0;
    Ask();
    ASSERT_TRUE(ui.IsShown("Confirm Question"));
    switch (answer) {
      case Answer::TapYes: ASSERT_TRUE(ui.Tap("Confirm Yes")); break;
      case Answer::TapNo: ASSERT_TRUE(ui.Tap("Confirm No")); break;
      case Answer::BackKey:
        engine::Input::InjectKeyPress(engine::KeyCode::Escape);
        world.Frames(2);
        break;
    }
    world.Frames(1);
    EXPECT_EQ(yes, answer == Answer::TapYes ? 1 : 0);
    EXPECT_EQ(no, answer == Answer::TapYes ? 0 : 1);
    EXPECT_FALSE(ui.IsShown("Confirm Question"));
    EXPECT_EQ(ScreenKit::ConfirmDialog::Current(), nullptr);
    // A second back key finds nothing of the dialog left to answer.
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    world.Frames(2);
    EXPECT_EQ(yes + no, 1);
  }
}

TEST_F(ScreenKitTest, ANewQuestionReplacesTheOpenOneWithoutAnsweringIt) {
  Ask();
  Ask();
  world.Frames(1);
  ASSERT_TRUE(ui.Tap("Confirm Yes"));
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(no, 0);
  // Only the second dialog's back action was left on the stack, and it went with the answer.
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world.Frames(2);
  EXPECT_EQ(no, 0);
}

TEST_F(ScreenKitTest, TheDialogTakesTapsMeantForTheScreenBehindIt) {
  int behind = 0;
  auto* canvas = ScreenKit::CreateScreen("Behind", 0);
  auto* button = ScreenKit::CreateIconButton(&canvas->gameObject(), {"Behind Button", "▶", "", "Go", {}, {}});
  button->onClick.AddListener([&] { ++behind; });
  world.Frames(1);
  auto at = UiDriver::Centre("Behind Button");
  ASSERT_TRUE(at.has_value());
  Ask();
  ui.TapAt(*at);
  EXPECT_EQ(behind, 0);
  ASSERT_TRUE(ui.Tap("Confirm No"));
  ui.TapAt(*at);
  EXPECT_EQ(behind, 1);
}

TEST_F(ScreenKitTest, AToastGoesByItself) {
  ScreenKit::Toast::Show("Saved!", 1.0f);
  world.Frames(2);
  EXPECT_TRUE(ui.IsShown("Toast Label"));
  world.Frames(70);  // a little over its second, at 60 frames a second
  EXPECT_FALSE(ui.IsShown("Toast Label"));
}

TEST_F(ScreenKitTest, AnIconButtonsLabelFollowsTheLanguage) {
  auto* canvas = ScreenKit::CreateScreen("Screen", 0);
  auto* button = ScreenKit::CreateIconButton(&canvas->gameObject(), {"Wait", "…", "Common_Loading", "Loading...", {}, {}});
  world.Frames(2);
  auto* label = ScreenKit::LabelOf(button);
  ASSERT_NE(label, nullptr);
  ASSERT_NE(LocalizationManager::Instance(), nullptr);
  LocalizationManager::Instance()->SetCurrentLanguage(SystemLanguage::Spanish);
  world.Frames(1);
  EXPECT_EQ(label->text, "Cargando...");
  LocalizationManager::Instance()->SetCurrentLanguage(SystemLanguage::Portuguese);
  world.Frames(1);
  EXPECT_EQ(label->text, "Carregando...");
  EXPECT_NE(button->gameObject().transform.Find("Icon"), nullptr);
}

}  // namespace

namespace {

// However long the question (a translation can be twice the English), its words stay readable above
// the answers: the card grows to hold them, nothing of the question lies under a button or its words,
// and the card stays on the screen.
TEST_F(ScreenKitTest, ALongQuestionPushesTheAnswersDownInsteadOfUnderThem) {
  const std::string questions[] = {
      "Throw this movie away?",
      "Are you sure you want to throw away this movie and every scene you recorded in it? It cannot come back.",
      "¿Seguro que quieres tirar esta película y todas las escenas que grabaste en ella? No se podrá recuperar "
      "nunca más, ni siquiera desde el menú de películas guardadas.",
  };
  for (bool withPicture : {false, true}) {
    for (const std::string& question : questions) {
      SCOPED_TRACE(question.substr(0, 30) + (withPicture ? " (with picture)" : ""));
      ScreenKit::ConfirmDialog::Spec spec;
      spec.questionText = question;
      spec.yesText = "Throw away";
      spec.noText = "Keep it";
      if (withPicture) spec.pictureIcon = "delete";
      ScreenKit::ConfirmDialog::Show(std::move(spec));
      world.Frames(2);
      auto rectOf = [](const std::string& aName) {
        engine::GameObject* found = nullptr;
        for (auto* o : engine::AllObjects())
          if (o->name == aName && o->ActiveInHierarchy()) found = o;
        EXPECT_NE(found, nullptr) << aName;
        return found ? engine::ui::RectOf(found)->ScreenRect() : engine::Rect{};
      };
      engine::ui::Label* label = nullptr;
      for (auto* o : engine::AllObjects())
        if (o->name == "Confirm Question" && o->ActiveInHierarchy()) label = o->GetComponent<engine::ui::Label>();
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(label->fits()) << "the question does not fit its box";
      EXPECT_GE(label->ShownFontSize(), 26) << "the question shrank past reading";
      // Where the card has the room, the words keep the title's size and the card grows instead.
      if (question.size() < 120)
        EXPECT_GE(label->ShownFontSize(), 0.9f * engine::ui::CurrentTheme().titleFontSize) << "the question shrank on a card with room";
      const engine::Rect text = rectOf("Confirm Question");
      for (const char* below : {"Confirm Yes", "Confirm No", "Confirm Yes Label", "Confirm No Label"})
        EXPECT_LE(text.y + text.height, rectOf(below).y) << below << " lies over the question";
      const engine::Rect panel = rectOf("Confirm Panel");
      EXPECT_GE(panel.y, 0);
      EXPECT_LE(panel.y + panel.height, 720);
      EXPECT_LE(rectOf("Confirm Yes Label").y + rectOf("Confirm Yes Label").height, panel.y + panel.height);
      ScreenKit::ConfirmDialog::Current()->No();
      world.Frames(1);
    }
  }
}

}  // namespace
