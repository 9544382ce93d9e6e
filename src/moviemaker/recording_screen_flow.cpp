/*
 * Decides how the recording scene is left and what is asked first. AskToLeave goes straight to
 * GoToTitleScreen when nothing would be lost; otherwise it shows a dialog whose yes answer leads
 * there too. GoToTitleScreen discards the movie, then LeaveFor unloads the bundles and starts the
 * scene load.
 */
#include "moviemaker/recording_screen_flow.h"

#include "content/asset_bundle_manager.h"
#include "core/loading_controller.h"
#include "core/screen_kit.h"
#include "engine/scene.h"
#include "localization/menu_translator.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/recording_controller.h"
#include "recording/record_keeper.h"

namespace {
bool SceneLoadInProgress() {
  auto* loading = LoadingController::Instance();
  return loading && loading->IsLoading;
}
}  // namespace

RecordingScreenFlow::RecordingScreenFlow(RecordingController& aOwner) : owner(aOwner) {}

void RecordingScreenFlow::LeaveFor(const std::string& aScene) {
  // Set before the load starts and not reset in this class, so GoToTitleScreen and AskToLeave
  // return early from here on.
  leaving = true;
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  if (auto* loading = LoadingController::Instance())
    loading->StartLoadToScene(aScene);
  else
    engine::SceneManager::LoadScene(aScene);
}

void RecordingScreenFlow::GoToTitleScreen() {
  // A yes answer comes through here as well, so these checks are made again at the moment of the
  // tap.
  if (SceneLoadInProgress() || owner.initializeLoadingCounter > 0 || leaving) return;
  owner.Movie().DiscardMovieBeforeLeaving();
  LeaveFor(SceneNames::kTitleScreen);
}

bool RecordingScreenFlow::HasUnsavedScenes() const {
  RecordKeeper* r = owner.recorder.get();
  // A countdown counts as unsaved work even with no segments yet, so the home button asks then
  // too.
  return owner.Movie().SegmentCount() > 0 || (r && r->IsRecording()) || owner.IsCountingDown();
}

std::string RecordingScreenFlow::Text(const char* aId, const char* aFallback) const {
  // The fallback covers a missing translator or table, an unknown id and an empty text. It must
  // not be null, because it is turned into a std::string.
  if (auto* t = owner.texts.get(); t && t->allExtraText && t->allExtraText->ContainsKey(aId)) {
    std::string text = t->GetAltText(aId);
    if (!text.empty()) return text;
  }
  return aFallback;
}

void RecordingScreenFlow::AskToLeave() {
  if (ScreenKit::ConfirmDialog::Current() || leaving) return;
  if (!HasUnsavedScenes()) {
    GoToTitleScreen();
    return;
  }
  // A take being recorded is stopped first, so nothing runs on behind the question.
  if (RecordKeeper* r = owner.recorder.get(); r && r->IsRecording()) owner.StopRecording();
  ScreenKit::ConfirmDialog::Spec question;
  question.questionTextId = "Recording_LeaveQuestion";
  question.questionText = "Leave the movie maker? Your movie is not saved yet.";
  question.yesTextId = "Recording_LeaveYes";
  question.yesText = "Leave";
  question.noTextId = "Recording_LeaveNo";
  question.noText = "Keep making";
  question.pictureIcon = "home";
  question.yesIsDestructive = true;
  // The callback captures a Ref to the controller instead of this, and does nothing if the Ref is
  // null by the time of the answer.
  engine::Ref<RecordingController> self(&owner);
  question.onYes = [self] {
    if (auto* c = self.get()) c->Screens().GoToTitleScreen();
  };
  ScreenKit::ConfirmDialog::Show(std::move(question));
}

void RecordingScreenFlow::AskToRedoScene() {
  if (ScreenKit::ConfirmDialog::Current() || owner.Movie().SegmentCount() == 0) return;
  ScreenKit::ConfirmDialog::Spec question;
  question.questionTextId = "Recording_RedoQuestion";
  question.questionText = "Record this scene again? This take will be thrown away.";
  question.yesTextId = "Recording_Redo";
  question.yesText = "Try again";
  question.noTextId = "Recording_RedoNo";
  question.noText = "Keep it";
  question.pictureIcon = "redo";
  question.yesIsDestructive = true;
  engine::Ref<RecordingController> self(&owner);
  question.onYes = [self] {
    if (auto* c = self.get()) c->RedoScene();
  };
  ScreenKit::ConfirmDialog::Show(std::move(question));
}

void RecordingScreenFlow::ShowSaveScreen() {
  RecordKeeper* r = owner.recorder.get();
  if (r && r->IsPlaying()) r->Stop();
  owner.StopMusic();
  if (auto* u = owner.ui.get()) u->ShowSaveScreen();
}
