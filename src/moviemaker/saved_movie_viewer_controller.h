// The saved-movie scene: the movies the user has made, newest first, each a card with its icon and
// title. Tapping one opens it in the playback scene; delete mode puts a delete button on every card.
//
// The list is rebuilt from the preference keys and the movie folders every time the scene starts.
// Those are outside input: a name that points outside "Recordings" is never opened or deleted, and a
// movie whose folder, "Meta.xml" or icon is missing or damaged is skipped with a warning or shown
// with a placeholder; the list never stops at a bad entry.
// Signed in, the list also shows the movies the account's cloud copy has that this device lacks,
// each with a cloud badge; opening one fetches it first (CloudMovies), deleting one deletes it from
// the account, and deleting a movie of this device deletes its cloud copy too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/scene_controller.h"
#include "engine/events.h"
#include "engine/object.h"

namespace engine::ui {
class Button;
class Image;
class Label;
}  // namespace engine::ui

class SavedMovieIcon : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> iconImage;
  engine::Ref<engine::ui::Button> mainButton;
  engine::Ref<engine::ui::Button> deleteButton;
  engine::Ref<engine::ui::Label> movieNameText;
  // Shown on a movie the account has and this device does not (yet).
  engine::Ref<engine::GameObject> cloudBadge;
  // The movie's name in the cloud copy while it is only there; empty once it is on this device.
  std::string cloudMovie;
  std::string recordingPath;
  int recordingIndex = 0;
  engine::Event<SavedMovieIcon*> onClick;
  engine::Event<SavedMovieIcon*> onDelete;

  engine::ui::Image* IconImage() const;
  void OnClick();
  void OnDelete();
  void ShowDeleteButton();
  void HideDeleteButton();
  void SetMovieName(const std::string& aName);
  void ShowCloudBadge(bool aShow);
  bool IsCloudOnly() const { return !cloudMovie.empty(); }
};

class SavedMovieViewerController : public SceneController {
 public:
  // Makes one entry under the parent (the scene's entry template).
  std::function<SavedMovieIcon*(engine::GameObject* aParent)> entryTemplate;
  engine::Ref<engine::GameObject> iconParent;
  // Shown when there is no movie to list (may be absent).
  engine::Ref<engine::GameObject> emptyNotice;
  // Hidden while there is nothing to delete.
  engine::Ref<engine::GameObject> deleteModeButton;
  std::vector<engine::Ref<SavedMovieIcon>> buttonScripts;
  bool isDeleteMode = false;

  void GoToPlayback(SavedMovieIcon* aIcon);
  void DeleteRecording(SavedMovieIcon* aIcon);
  void ToggleDeleteMode();
  void GoToMainMenu();
  // From the empty list: off to make the first movie.
  void GoToRecording();
  // True once the listing task has run.
  bool IsListed() const { return listed; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  engine::Task ListMovies();
  void UpdateEmptyNotice();
  // Cards for the movies only the cloud copy has, after this device's own.
  void ListCloudMovies();
  void AttachEntry(SavedMovieIcon* aEntry);
  void FetchAndPlay(SavedMovieIcon* aIcon);
  int cloudListener = -1;
  bool listed = false;
};
