// Every screen of the movie maker on a 16:9 phone and a 4:3 tablet, in English, Spanish and
// Portuguese: each shown label fits its box and reads clearly against the button or card under it,
// and each screen is written to build/screens/ to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "collection/unlockable_content_container.h"
#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/screen_kit.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/audio/microphone.h"
#include "engine/audio/permissions.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/app_world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "localization/localization_manager.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/recording_ui.h"
#include "moviemaker/sorting_layer_wrangler.h"
#include "moviemaker/tutorial_controller.h"
#include "online/analytics_manager.h"
#include "online/playfab_manager.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "services/analytics/firebase_analytics.h"
#include "support/downloadable_set.h"

namespace {

// Turns an sRGB channel from 0 to 1 into linear light, with a straight piece near black and a
// power curve above it. For 0.5 that is (0.555 / 1.055) to the power 2.4, about 0.21, so middle
// grey gives about a fifth of white's light.
double Linear(float aChannel) {
  double c = aChannel;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The weights add up to 1, so black gives 0 and white gives 1; alpha plays no part.
double Luminance(engine::Color c) { return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b); }
// The order of the two colors does not matter, since the brighter one always goes on top. Equal
// colors give 1, and black on white gives 1.05 / 0.05 = 21, the largest value for channels from 0
// to 1.
double Contrast(engine::Color a, engine::Color b) {
  double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Climbs from the object itself to the root, as a disabled canvas at any level hides what is below
// it. The object can still be active in the hierarchy then, which is why callers test both.
bool OnShownCanvas(const engine::GameObject* aObject) {
  for (auto* t = &aObject->transform; t; t = t->parent())
    if (auto* canvas = t->gameObject().GetComponent<engine::ui::Canvas>(); canvas && !canvas->enabled()) return false;
  return true;
}

// One run of the suite. The size and code texts go into the test's name and the screenshot's file
// name, so each pair may occur only once in kScreens; a second one would write over the first
// one's pictures.
struct ScreenCase {
  const char* size;
  int width, height;
  SystemLanguage language;
  const char* code;
};

// Drives the app through its real input: Tap finds a widget by name and touches it, then Look
// checks whatever is shown and saves a picture. Widgets are looked up again at each use, because a
// tap may rebuild the screen or change the scene.
class MovieMakerScreens : public ::testing::TestWithParam<ScreenCase> {
 protected:
  std::unique_ptr<AppWorld> world;

  // The screen size has to be in the options before AppWorld is built from them. The settings
  // after that are static, so they are made anew for each case.
  void SetUp() override {
    AppWorld::Options options;
    options.width = GetParam().width;
    options.height = GetParam().height;
    world = std::make_unique<AppWorld>(options);
    // A first visit: the guided tours are part of the screens.
    TutorialController::showTours = true;
    engine::Microphone::UseSimulatedDevices({engine::SimulatedMicrophone{}});
    // A microphone exists but its use is refused, which is what leads the walk below through the
    // card for a refused microphone.
    engine::Permissions::SetMicrophoneMode(engine::Permissions::Mode::Denied);
  }
  void TearDown() override {
    world.reset();
  }

  // Returns the first match in object order, or null. Asking for a RectTransform passes over scene
  // objects that share a widget's name.
  static engine::GameObject* Widget(const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>() && OnShownCanvas(o)) return o;
    return nullptr;
  }
  // The widget lies across the screen's width, not off its sides.
  static void ExpectOnScreen(const std::string& aName) {
    // Widget must not be null here, so callers assert that it is shown first. Only the left and
    // right edges are compared, in logical units rather than pixels.
    const engine::Rect rect = Widget(aName)->GetComponent<engine::ui::RectTransform>()->ScreenRect();
    EXPECT_GE(rect.x, 0.0f) << aName << " runs off the left of the screen";
    EXPECT_LE(rect.XMax(), engine::Display::LogicalSize().x) << aName << " runs off the right of the screen";
  }
  void Tap(const std::string& aName) {
    // A failed assertion leaves only Tap, not the test that called it; the test goes on and fails
    // again at a later step.
    ASSERT_TRUE(world->FramesUntil([&] { return Widget(aName) != nullptr; }, 120)) << aName << " is not shown";
    engine::Vector2 at = Widget(aName)->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    // A frame between the two touches lets the interface see press and release separately, as it
    // would for a finger. The two frames after the release let the tap take effect before the next
    // lookup.
    world->Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world->Frames(2);
  }
  // Called once a scene is loaded, since the localization manager may not exist before that. The
  // frames let the new words be laid out before they are measured.
  void SetLanguage() {
    if (auto* l = LocalizationManager::Instance()) l->SetCurrentLanguage(GetParam().language);
    world->Frames(2);
  }

  // Every shown label fits, and words on a button or card stand out from it; then the screen is
  // written out.
  void Look(const std::string& aScreen) {
    // Gives panels and layout time to settle, so that neither the checks nor the picture catch a
    // screen halfway in.
    world->Frames(20);
    for (auto* label : engine::FindObjectsOfType<engine::ui::Label>()) {
      engine::GameObject& o = label->gameObject();
      if (!o.ActiveInHierarchy() || !OnShownCanvas(&o) || label->PlainText().empty()) continue;
      EXPECT_TRUE(label->fits()) << aScreen << ": \"" << label->text << "\" (" << o.name << ") does not fit";
      // Words are held to the contrast rule; a symbol drawn as a picture (a star on a coin) is not.
      const std::string plain = label->PlainText();
      // One ASCII letter or digit is enough to make a label count as words. The cast matters
      // because isalnum is undefined for negative values, which bytes of accented letters can be
      // as plain char.
      if (std::none_of(plain.begin(), plain.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) continue;
      // The nearest solid picture behind the words.
      for (auto* t = o.transform.parent(); t; t = t->parent()) {
        auto* image = t->gameObject().GetComponent<engine::ui::Image>();
        if (!image || image->sprite || image->picture || image->color.a < 0.85f) continue;
        EXPECT_GE(Contrast(label->color, image->color), 4.5) << aScreen << ": \"" << label->text << "\" on " << t->gameObject().name;
        break;
      }
    }
    std::string folder = std::string(POMZEE_BINARY_DIR) + "/screens";
    engine::Files::CreateDirectories(folder);
    // The English phone run, for example, writes its title screen to en-16x9-title.png.
    engine::Display::SaveScreenshot(folder + "/" + GetParam().code + "-" + GetParam().size + "-" + aScreen + ".png");
  }
};

// One continuous visit from the title to the emptied movie list. Each step relies on the state the
// one before it left, so a tap added or removed changes every screen after it.
TEST_P(MovieMakerScreens, EveryScreenFitsItsWordsAndReadsClearly) {
  engine::ScopedLogCapture quiet;
  world->LoadScene(SceneNames::kTitleScreen);
  world->Frames(60);
  SetLanguage();
  // The daily gift opens on entry, all its days on the screen.
  ASSERT_NE(Widget("DailyLoginMenu"), nullptr);
  ExpectOnScreen("DailyLoginMenu");
  Look("daily-gift");
  // The back key first closes what the hub opened on entry (the daily gift); then it asks.
  for (int i = 0; i < 6 && !ScreenKit::ConfirmDialog::Current(); ++i) {
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    world->Frames(40);
  }
  ASSERT_NE(ScreenKit::ConfirmDialog::Current(), nullptr);
  Look("title-quit");
  Tap("Confirm No");
  Look("title");

  Tap("MakeAMovie");
  Look("title-movie-menu");
  Tap("Record");
  ASSERT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kRecording; }, 600));
  auto* controller = engine::FindObjectOfType<RecordingController>();
  ASSERT_NE(controller, nullptr);
  // The scene being active is not enough: the controller must have finished its set-up and the
  // loading screen must be gone before the first look.
  ASSERT_TRUE(world->FramesUntil([&] { return controller->initializeComplete && !LoadingController::Instance()->IsLoading; }, 600));
  Look("setup-microphone-card");
  Tap("Allow Button");
  Look("setup-microphone-refused");
  Tap("Not Now Button");
  // The question answered, the tour of a first visit: the dolls button, the dolls, the record button.
  Look("tour-1-dolls-button");
  // Each tap on the bubble moves the tour on by one step, and the third one ends it.
  Tap(TutorialController::kBubbleName);
  Look("tour-2-doll-list");
  Tap(TutorialController::kBubbleName);
  Look("tour-3-record");
  Tap(TutorialController::kBubbleName);
  Look("setup-empty");
  Tap("Dolls Button");
  Tap("Rosa");
  Look("setup-dolls");
  Tap("Props Button");
  Tap("Sunflower");
  Tap("Backgrounds Button");
  Tap("FlowerGarden");
  Look("setup-backgrounds");
  Tap("Music Button");
  Tap("MeadowMarch");
  Look("setup-music");
  Tap("Close Panel");
  Look("setup-stage");
  Tap("Record Button");
  world->Frames(40);
  Look("countdown");
  // The record button only starts the countdown, so the wait goes on until the recorder itself
  // reports that it is running.
  ASSERT_TRUE(world->FramesUntil([&] { return controller->recorder->IsRecording(); }, 400));
  Look("recording");
  Tap("Stop Button");
  Look("preview");
  Tap("Cut Button");
  Look("preview-try-again");
  Tap("Confirm No");
  // On the preview the back key asks before leaving. Answering no returns to the preview, where
  // the Save button is still needed.
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  Look("leave-question");
  Tap("Confirm No");
  Tap("Save Button");
  Look("save");
  Tap("Confirm Save Button");
  ASSERT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 600));
  world->Frames(120);
  Look("playback");
  // Goes to the movie list directly through the loading controller instead of by a button of the
  // playback screen.
  LoadingController::Instance()->StartLoadToScene(SceneNames::kSavedMovieViewer);
  ASSERT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kSavedMovieViewer; }, 600));
  world->Frames(60);
  Look("my-movies");
  // The movie deleted here is the one saved above, which is what brings up the empty list at the
  // end.
  Tap("DeleteMode");
  Tap("Delete");
  Look("my-movies-delete");
  Tap("Confirm Yes");
  Look("my-movies-empty");
}

TEST_P(MovieMakerScreens, TheFirstRunConsentCardFitsTheScreenAndItsWords) {
  engine::ScopedLogCapture quiet;
  // No back-end answers: the card comes before anything is asked.
  Tessaro::PlayFab::PlayFabManager::Settings settings;
  settings.serverUrl = "http://127.0.0.1:1";
  settings.timeoutSeconds = 1;
  // Must come before the scene loads, as the settings have to be in force when the services start.
  // The one-second limit keeps a request that finds no server from holding up the run.
  Tessaro::PlayFab::PlayFabManager::Configure(settings);
  world->LoadScene(SceneNames::kAssetBundleDownloader);
  world->Frames(3);
  SetLanguage();
  ASSERT_NE(Widget("ConsentPanel Card"), nullptr) << "a first run opens on the consent card";
  ExpectOnScreen("ConsentPanel Card");
  Look("consent");
}

TEST_P(MovieMakerScreens, TheBoutiqueTourFitsItsWordsAndReadsClearly) {
  engine::ScopedLogCapture quiet;
  // The doll parts come with the downloaded content.
  RegisterAppScene("BoutiqueServices", [] {});
  // The scene registered above builds nothing of its own; loading it is enough for the asset
  // bundle manager to appear, into which the set is then installed.
  world->LoadScene("BoutiqueServices");
  ASSERT_TRUE(world->FramesUntil([] { return AssetBundleManager::Instance() != nullptr; }));
  // The helper's own assertions would only leave the helper, so the wrapper stops this test when
  // one fails. The content has to be in place before the boutique loads.
  ASSERT_NO_FATAL_FAILURE(test_content::InstallDownloadableSet(*world, *AssetBundleManager::Instance(), test_content::DownloadableSetFolder()));
  world->LoadScene(SceneNames::kBoutique);
  ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 600));
  SetLanguage();
  const char* steps[] = {"boutique-tour-1-slot", "boutique-tour-2-arrows", "boutique-tour-3-scissors", "boutique-tour-4-save"};
  // The names follow the order of the tour. A missing step fails the wait for the bubble, and an
  // extra one fails the check for null after the loop.
  for (const char* step : steps) {
    ASSERT_TRUE(world->FramesUntil([] { return Widget(TutorialController::kBubbleName) != nullptr; }, 300)) << step;
    Look(step);
    Tap(TutorialController::kBubbleName);
  }
  world->Frames(5);
  EXPECT_EQ(Widget(TutorialController::kBubbleName), nullptr) << "the tour is over";
  // The dressing menu leaves the doll (shown at three quarters of the width) and Save in sight.
  ASSERT_NE(Widget("Selection Menu"), nullptr);
  ASSERT_NE(Widget("Save Doll"), nullptr);
  const engine::Rect menu = Widget("Selection Menu")->GetComponent<engine::ui::RectTransform>()->ScreenRect();
  const engine::Rect save = Widget("Save Doll")->GetComponent<engine::ui::RectTransform>()->ScreenRect();
  const float width = engine::Display::LogicalSize().x;
  EXPECT_LT(menu.XMax(), save.x) << "the menu covers the Save button";
  // The doll's middle is at three quarters of the width, and 90 units are kept free to its left.
  // On a screen 1000 units wide the menu has to end before 660.
  EXPECT_LT(menu.XMax(), width * 0.75f - 90) << "the menu covers the doll";
}

// Both shapes share a height of 720, so only the width differs: 1280 / 720 is 16:9 and 960 / 720
// is 4:3. Three languages on two shapes make six runs of every test.
const ScreenCase kScreens[] = {
    {"16x9", 1280, 720, SystemLanguage::English, "en"},    {"4x3", 960, 720, SystemLanguage::English, "en"},
    {"16x9", 1280, 720, SystemLanguage::Spanish, "es"},    {"4x3", 960, 720, SystemLanguage::Spanish, "es"},
    {"16x9", 1280, 720, SystemLanguage::Portuguese, "pt"}, {"4x3", 960, 720, SystemLanguage::Portuguese, "pt"},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// hence en_16x9 with an underscore where the pictures have a hyphen.
INSTANTIATE_TEST_SUITE_P(Shapes, MovieMakerScreens, ::testing::ValuesIn(kScreens), [](const ::testing::TestParamInfo<ScreenCase>& aInfo) {
  return std::string(aInfo.param.code) + "_" + aInfo.param.size;
});

}  // namespace
