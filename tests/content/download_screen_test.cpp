// The download screen: consent before anything else, every result's panel, the size line, leaving
// once, and the way back to a scene that found a missing bundle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "content/asset_bundle_download_controller.h"
#include "content/asset_bundle_manager.h"
#include "core/age_gate.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/progress_bar.h"
#include "online/analytics_manager.h"
#include "online/playfab_manager.h"
#include "playerdata/persistent_game_data.h"
#include "support/app_world.h"
#include "support/ui_driver.h"

namespace {

using Results = AssetBundleManager::InitializeResults;
using Updates = AssetBundleManager::UpdateResults;

// The log capture starts when the fixture is built, before SetUp loads the scene, so a login
// message written during loading is seen too. Each test gets its own AppWorld, and with it a first
// run in which nobody has agreed to anything.
class DownloadScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // No back-end answers: nothing here should need one.
    Tessaro::PlayFab::PlayFabManager::Settings settings;
    // Set before the scene loads, so that whatever the scene starts already uses these settings.
    // Nothing normally listens on port 1 of the local machine, so a login fails there, which is
    // why the first test ends on NetworkErrorPanel.
    settings.serverUrl = "http://127.0.0.1:1";
    settings.timeoutSeconds = 1;
    Tessaro::PlayFab::PlayFabManager::Configure(settings);
    world.LoadScene(SceneNames::kAssetBundleDownloader);
    world.Frames(3);
    screen = engine::FindObjectOfType<AssetBundleDownloadController>();
    ASSERT_NE(screen, nullptr);
  }
  // For the panel tests: the consent panel out of the way, as on a later run, with no work started.
  void PutConsentAside() {
    // Either reference may be null, and then there is nothing to hide. Only the panel is switched
    // off: Agree is not called and userConsented stays as it was, so no consented service starts
    // as a side effect.
    if (auto* consent = screen->consentCanvas.get())
      if (auto* panel = consent->consentCanvas.get()) panel->SetActive(false);
    world.Frames(1);
  }
  AppWorld world;
  engine::ScopedLogCapture quiet;
  // Not owned here. The pointer belongs to the scene loaded last, so a test that loads the scene
  // again must look the controller up again.
  AssetBundleDownloadController* screen = nullptr;
};

// The order matters: everything that must not have happened is checked before the tap, since the
// agreement starts the analytics and the login.
TEST_F(DownloadScreen, AFirstRunShowsOnlyTheConsentPanelAndStartsNothingBeforeAgreement) {
  EXPECT_EQ(screen->VisiblePanel(), "ConsentPanel");
  // Half a second at 60 frames a second, so that work started with a short delay would show up in
  // the checks below.
  world.Frames(30);
  EXPECT_FALSE(Tessaro::Analytics::AnalyticsManager::IsInitialized()) << "no analytics before consent";
  EXPECT_FALSE(std::filesystem::exists(engine::Application::PersistentDataPath() + "/analytics_events.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(engine::Application::PersistentDataPath() + "/backend.sqlite"));
  EXPECT_FALSE(quiet.Contains("Playfab login"));
  screen->Initialize();  // a stray call before agreement is refused
  EXPECT_FALSE(Tessaro::Analytics::AnalyticsManager::IsInitialized());

  UiDriver ui(world);
  ASSERT_TRUE(ui.Tap("ConsentAgree"));
  auto* data = PersistentGameData::Instance();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->userConsented);
  EXPECT_TRUE(Tessaro::Analytics::AnalyticsManager::IsInitialized()) << "analytics start with the agreement";
  // An empty name means no panel is up yet and counts as waiting. The result of the wait is not
  // tested, because the next line fails with the name of the panel that is showing instead.
  world.FramesUntil([&] { return !screen->VisiblePanel().empty() && screen->VisiblePanel() != "ConsentPanel"; }, 600);
  EXPECT_EQ(screen->VisiblePanel(), "NetworkErrorPanel") << "then the login and the content check";
  // Agreeing again changes nothing.
  auto* consent = screen->consentCanvas.get();
  ASSERT_NE(consent, nullptr);
  consent->Agree();
  EXPECT_FALSE(consent->IsOpen());
}

TEST_F(DownloadScreen, TheTermsAndPrivacyLinksOpenOnlyThroughTheAgeGate) {
  UiDriver ui(world);
  // The list of opened URLs is read through a static call, so the test compares with the count at
  // its start and does not expect an empty list.
  auto opened = engine::Application::OpenedUrls().size();
  ASSERT_TRUE(ui.Tap("ConsentTerms"));
  EXPECT_EQ(engine::Application::OpenedUrls().size(), opened) << "nothing opens before the gate";
  ASSERT_TRUE(ui.AnswerAgeGate(false));
  world.Frames(3);
  EXPECT_EQ(engine::Application::OpenedUrls().size(), opened) << "a child's answer opens nothing";
  ASSERT_TRUE(ui.Tap("ConsentPrivacy"));
  ASSERT_TRUE(ui.AnswerAgeGate(true));
  world.Frames(3);
  // This has to be an ASSERT: back() on the next line needs at least one entry.
  ASSERT_EQ(engine::Application::OpenedUrls().size(), opened + 1);
  EXPECT_NE(engine::Application::OpenedUrls().back().find("privacy"), std::string::npos);
  EXPECT_FALSE(PersistentGameData::Instance()->userConsented) << "reading the terms is not agreeing";
}

// The results are handed straight to the controller's callback, so each panel can be reached
// without a manager or a server producing that failure.
TEST_F(DownloadScreen, EveryInitialisationFailureEndsOnItsOwnPanelWithAWayOn) {
  PutConsentAside();
  const std::vector<std::pair<Results, std::string>> cases{
      {Results::FailedUpdateRequired, "UpdateRequiredPanel"}, {Results::FailedHttpError, "HttpErrorPanel"},
      {Results::FailedNetworkError, "NetworkErrorPanel"},     {Results::FailedPlayFabError, "PlayFabErrorPanel"},
      {Results::FailedDefaultAssets, "IncorrectDownloadPanel"},
  };
  for (auto& [result, panel] : cases) {
    SCOPED_TRACE(panel);
    screen->AssetBundleManagerFinishedInitializing(result);
    world.Frames(1);
    EXPECT_EQ(screen->VisiblePanel(), panel);
    // A panel passes with a button named after it, such as "HttpErrorPanel Retry", or with the
    // UpdateButton.
    bool hasButton = UiDriver::IsShown(panel + " Retry") || UiDriver::IsShown("UpdateButton");
    EXPECT_TRUE(hasButton) << "every panel has a button";
  }
  // The panel of the last case, FailedDefaultAssets, is still up after the loop, so its own Retry
  // button can be checked by name here.
  EXPECT_TRUE(UiDriver::IsShown("IncorrectDownloadPanel Retry"));
  screen->AssetBundleManagerFinishedInitializing(Results::FailedNetworkError);
  world.Frames(1);
  EXPECT_TRUE(UiDriver::IsShown("NetworkErrorPanel Continue")) << "no connection: go on with what is here";
}

TEST_F(DownloadScreen, EveryUpdateFailureEndsOnItsPanelAndHidesTheContinueButton) {
  PutConsentAside();
  const std::vector<std::pair<Updates, std::string>> cases{
      {Updates::FailedHttpError, "HttpErrorPanel"},     {Updates::FailedNetworkError, "NetworkErrorPanel"},
      {Updates::FailedPlayFabError, "PlayFabErrorPanel"}, {Updates::IncorrectDownload, "IncorrectDownloadPanel"},
      {Updates::IOException, "OutOfMemoryPanel"},
  };
  for (auto& [result, panel] : cases) {
    SCOPED_TRACE(panel);
    // Every case begins a new update and then reports Success, which brings the ContinueButton up.
    // Without that step the later check that the button is hidden would pass even if the failure
    // did nothing to it.
    screen->BeginAssetBundleUpdate();
    screen->AssetBundleDownloadingProgress(Updates::Success, "Null", "All is well!", 1);
    world.Frames(1);
    ASSERT_TRUE(UiDriver::IsShown("ContinueButton"));
    screen->AssetBundleDownloadingProgress(result, "characters_ocean", "it broke", 0.5f);
    world.Frames(1);
    EXPECT_EQ(screen->VisiblePanel(), panel);
    EXPECT_FALSE(UiDriver::IsShown("ContinueButton"));
    // The hash fetch reports the same way.
    screen->HashDownloadPercentage(result, "hashes.json", "it broke", 0);
    world.Frames(1);
    EXPECT_EQ(screen->VisiblePanel(), panel);
  }
}

TEST_F(DownloadScreen, TheProgressLineRoundsHalvesToEvenAndFinishingHidesContinue) {
  PutConsentAside();
  screen->BeginAssetBundleUpdate();
  // The first two values only work as a pair. 0.125 is 12.5 percent and goes down to the even 12,
  // while 0.135 is 13.5 and goes up to the even 14. Rounding halves up would give 13 and 14, and
  // cutting off the fraction would give 12 and 13.
  const std::vector<std::pair<float, std::string>> cases{{0.125f, "12%"}, {0.135f, "14%"}, {0.5f, "50%"}, {1.0f, "100%"}};
  for (auto& [fraction, shown] : cases) {
    // No frame runs between this call and reading the label, so the text must be set within the
    // call itself.
    screen->AssetBundleDownloadingProgress(Updates::InProgress, "props_space", "", fraction);
    auto* label = screen->progressText.get();
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->text.find("props_space: " + shown), std::string::npos) << label->text;
  }
  screen->AssetBundleDownloadingProgress(Updates::Finishing, "Null", "", 1);
  world.Frames(1);
  EXPECT_FALSE(UiDriver::IsShown("ContinueButton"));
  EXPECT_EQ(screen->downloadProgressBar.get()->value(), 1.0f);
}

TEST(DownloadSize, TheUnitChangesAboveAMebibyteAndAKibibyte) {
  // Both limits are exclusive: 1024 is still shown in bytes, and 1025 / 1024 = 1.0009 becomes
  // "1.00 Kb". In the same way 1048576 is "1,024.00 Kb" and one byte more is "1.00 Mb". There is
  // no larger unit, so 2^40 bytes stay in Mb with thousands separators.
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {0, "0.00 Bytes"},           {1024, "1,024.00 Bytes"},      {1025, "1.00 Kb"},
      {1048576, "1,024.00 Kb"},    {1048577, "1.00 Mb"},          {52428800, "50.00 Mb"},
      {1099511627776LL, "1,048,576.00 Mb"},
  };
  for (auto& [bytes, text] : cases) EXPECT_EQ(AssetBundleDownloadController::FormatDownloadSize(bytes), text) << bytes;
}

TEST_F(DownloadScreen, ContinuingTwiceLeavesOnceAndReturnsToTheSceneThatFoundAMissingBundle) {
  engine::SceneManager::RegisterScene("ScratchScene", [] {});
  auto* bundles = AssetBundleManager::Instance();
  ASSERT_NE(bundles, nullptr);
  bundles->SetMissingBundleSceneName("ScratchScene");
  engine::ScopedLogCapture capture;
  // Two calls with no frame between them, like two taps before the change of scene has begun.
  screen->LoadNextScene();
  screen->LoadNextScene();
  EXPECT_TRUE(bundles->MissingBundleSceneName().empty()) << "the remembered scene is taken once";
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == "ScratchScene"; }, 600));
  int loads = 0;
  for (auto& line : capture.Lines())
    if (line.text == "Loading scene ScratchScene") ++loads;
  // Counts the exact log line from the moment the inner capture was made, so the load of the
  // download screen in SetUp does not count. A second load of the same scene would leave the
  // active scene's name unchanged, and only this number would show it.
  EXPECT_EQ(loads, 1);
}

TEST_F(DownloadScreen, ContentFoundReadyLeavesBehindTheStartUpVeilAndAfterAPanelTheVeilComesFirst) {
  // Behind the veil the app started with, content found up to date goes on at once: the veil never
  // lifts and no fade in (fadeInTime, 1 s = 60 frames here) comes before the next scene. After a
  // panel was shown the veil has gone, so it fades in over the screen before leaving.
  engine::SceneManager::RegisterScene("ScratchScene", [] {});
  auto* loading = LoadingController::Instance();
  ASSERT_NE(loading, nullptr);
  LoadingOverlay* overlay = loading->loadingAnimator.get();
  ASSERT_NE(overlay, nullptr);
  struct Case {
    const char* what;
    bool behindTheVeil;
  } cases[] = {{"straight from the splash", true}, {"after a panel", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case has left for ScratchScene, so the screen is loaded anew and the controller
    // fetched again. The old pointer belonged to the scene that was left.
    world.LoadScene(SceneNames::kAssetBundleDownloader);
    world.Frames(3);
    screen = engine::FindObjectOfType<AssetBundleDownloadController>();
    ASSERT_NE(screen, nullptr);
    PutConsentAside();
    if (c.behindTheVeil) {
      // Both are needed to imitate the start of the app: the flag says a load is under way, and
      // the overlay is put at full cover without a fade.
      loading->IsLoading = true;
      overlay->SetShownImmediately(true);
    } else {
      loading->FinishLoad();
    }
    AssetBundleManager::Instance()->SetMissingBundleSceneName("ScratchScene");
    screen->AssetBundleManagerFinishedInitializing(Results::Success);
    int frames = 0;
    // Starts at full cover and keeps the smallest alpha seen before each frame, so it is still
    // exactly 1 at the end only if the veil never lifted on the way.
    float lowest = 1;
    while (engine::SceneManager::ActiveSceneName() != "ScratchScene" && frames < 300) {
      lowest = std::min(lowest, overlay->alpha());
      world.Frames(1);
      ++frames;
    }
    ASSERT_EQ(engine::SceneManager::ActiveSceneName(), "ScratchScene");
    EXPECT_TRUE(loading->IsLoading) << "the next scene finishes the load";
    if (c.behindTheVeil) {
      EXPECT_EQ(lowest, 1.0f) << "the veil lifted before the next scene";
      EXPECT_LT(frames, 10);
    } else {
      // With a fadeInTime of 1 s this asks for at least 59 frames. The one frame less leaves room
      // for where the counting starts.
      EXPECT_GE(frames, static_cast<int>(loading->fadeInTime * 60) - 1) << "no fade in over the screen";
      EXPECT_EQ(overlay->alpha(), 1.0f) << "the veil covers the change";
    }
  }
}

// The refused start comes first, to show that it does not use up the one run. The two permitted
// starts both return true, yet the counter stops at 1, so true means that consent was given and
// not that something was started just now.
TEST(ConsentedServices, EachStartRunsOncePerRunHoweverOftenTheScreenComes) {
  AppWorld world;
  world.LoadScene(SceneNames::kAssetBundleDownloader);
  world.Frames(3);
  int adverts = 0;
  AddConsentedServiceStart("adverts", [&adverts] { ++adverts; });
  EXPECT_FALSE(StartConsentedServices()) << "nothing without agreement";
  EXPECT_EQ(adverts, 0);
  PersistentGameData::Instance()->userConsented = true;
  EXPECT_TRUE(StartConsentedServices());
  EXPECT_TRUE(StartConsentedServices());
  EXPECT_EQ(adverts, 1);
}

}  // namespace
