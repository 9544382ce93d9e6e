// The title hub: a town to scroll through whose buildings are the ways into the app (the movie maker,
// the saved movies, the store, the capsules, the boutique, the arcade and the gallery), with the coins,
// the free-coins advert button, the daily gift and the settings along the top. Most buildings are a
// scene change away; the movie maker and the arcade open a small menu of their own in the zoomed view
// (make a movie or watch my movies; play the dance game), which the back key closes. On the town
// itself the back key opens the quit menu. When the back-end reports this app version as no longer
// supported, the hub stops at its update-required panel, whose button opens the store page.
// A newcomer is pointed at the movie maker, then at the first capsule, by the first-use overlay
// (hub/overlay_controller.h); it only points, every open door stays open.
// After a crash, before anything else, the hub offers back the movie that was being made
// (recording/unfinished_movie.h): Keep going, Save it now or Throw away (asked again to be sure).
#pragma once

#include <functional>
#include <optional>

#include "core/scene_controller.h"
#include "hub/account_panels.h"
#include "recording/unfinished_movie.h"

class DailyLoginMenuController;
class CameraHubController;
class OverlayController;
namespace engine::ui {
class Image;
}

class TitleController : public SceneController {
 public:
  // The movie-maker building: zooms onto it and shows its sub-buttons (make a movie, my movies, back).
  void ReportMoviesButtonPressed();
  void GoToRecording();
  void GoToSavedMovieViewer();
  // Closes the movie-maker sub-buttons and zooms back out.
  void ZoomOutToNormal();
  void ReportStoreButtonPressed();
  void ReportHairSalonButtonPressed();
  // The arcade building: zooms onto it and opens the arcade menu (its games).
  void ReportArcadeButtonPressed();
  void GotoArcade();
  void HideArcadeMenu();
  void ReportGalleryButtonPressed();
  void GoToBlindBox();
  void GoToStore();
  void GoToHairSalon();
  void GoToGallery();
  // The marketing messages' button: their menu opens and the town stops scrolling until it hides.
  void ReportInAppMarketingPressed();
  void ReEnableScrolling();
  // The back key on the town: "Leaving so soon?"; leaving quits the app, staying closes the question.
  void OpenQuitMenu();
  void CloseQuitMenu();
  void QuitGame();
  bool IsQuitMenuOpen() const;
  // Which sub-menu of a building is open in the zoomed view.
  bool IsMovieMenuOpen() const;
  bool isArcadeMenuEnabled = false;
  // Starts the scene load (gliding onto its building) when nothing stands in the way and the scene's
  // content is there; false otherwise (a shut door says why).
  bool GoTo(const char* aScene);
  // The gift button: today's gift when it waits, else a word to come back tomorrow.
  void ShowDailyGift();
  // The answers of the unfinished-movie panel.
  void ReportKeepGoingPressed();
  void ReportSaveNowPressed();
  void ReportThrowAwayPressed();
  // The unfinished movie on offer, if the panel is up.
  const std::optional<UnfinishedMovie::Movie>& OfferedMovie() const { return offered; }

  void Awake() override;
  void Start() override;

  // Shown over everything, taking every tap, when the version check fails.
  engine::Ref<engine::GameObject> updateRequiredPanel;
  // Shown over everything after a crash while an unfinished movie waits for an answer.
  engine::Ref<engine::GameObject> unfinishedMoviePanel;
  // The offered movie's icon on that panel.
  engine::Ref<engine::ui::Image> unfinishedMoviePicture;
  engine::Ref<DailyLoginMenuController> dailyLoginMenu;
  // The camera over the town of buildings.
  engine::Ref<CameraHubController> camera;
  // The movie-maker sub-buttons, hidden until the building is pressed.
  engine::Ref<engine::GameObject> movieObjs;
  // The buildings: they stop taking taps while a building's sub-menu is open.
  engine::Ref<engine::GameObject> worldButtons;
  // The arcade menu, hidden until the arcade is pressed.
  engine::Ref<engine::GameObject> arcadeMenu;
  engine::Ref<OverlayController> overlay;
  // Where the marketing messages' button goes on the top bar (filled by the messages' own builder),
  // and what opens their menu; none yet: the button does nothing.
  engine::Ref<engine::GameObject> marketingSlot;
  std::function<void()> openMarketingMenu;
  // The account panel (a long press on the title opens it) and the conflict panel.
  AccountPanels accountPanels;
  void ShowAccount();

 private:
  // Whether a tap on the hub may do anything now: no update panel, no offer, no scene load.
  bool HubAnswers() const;
  void ShowActionButtons(bool aShown);
  void ShowArcadeMenu();
  // The resets that fell due, the daily notifications, then the daily menu.
  void RunDailyChecks();
  // The advert steps of each hub entry: a due session reset, and the interstitial once it is due.
  void RunAdvertChecks(bool aVersionSupported);
  // Finds the next unfinished movie, repairs it and shows the panel; hides it when there is none.
  void OfferUnfinishedMovie();
  void CloseOffer();
  std::optional<UnfinishedMovie::Movie> offered;
  // The daily menu waits until the unfinished movie has been answered.
  bool dailyChecksWaiting = false;
};
