// The title hub: a town to scroll through whose buildings are the ways into the app (the movie maker,
// the saved movies, the store, the capsules, the boutique, the arcade and the gallery), with the coins,
// the free-coins advert button, the daily gift and the settings along the top. Each building
// is a scene change away; the back key asks before it leaves the app. When the back-end reports this app version as
// no longer supported, the hub stops at its update-required panel, whose button opens the store page.
// After a crash, before anything else, the hub offers back the movie that was being made
// (recording/unfinished_movie.h): Keep going, Save it now or Throw away (asked again to be sure).
#pragma once

#include <optional>

#include "core/scene_controller.h"
#include "hub/account_panels.h"
#include "recording/unfinished_movie.h"

class DailyLoginMenuController;
class CameraHubController;
namespace engine::ui {
class Image;
}

class TitleController : public SceneController {
 public:
  void GoToRecording();
  void GoToSavedMovies();
  void GoToStore();
  void GoToBlindBox();
  void GoToHairSalon();
  void GotoArcade();
  void GoToDanceGame();
  void GoToGallery();
  void GoToBoutique();
  // The back key: "Leaving so soon?", and the app quits on yes.
  void AskToQuit();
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
  // The account panel (a long press on the title opens it) and the conflict panel.
  AccountPanels accountPanels;
  void ShowAccount();

 private:
  void GoTo(const char* aScene);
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
