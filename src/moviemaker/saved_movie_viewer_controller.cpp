/*
 * Fills the saved movies screen with one card per movie and carries out what the child does with a
 * card: play, fetch, delete. ListMovies builds cards from the numbered list in PlayerPrefs, and
 * ListCloudMovies then adds cards for movies that are only in the cloud; it runs again whenever
 * CloudMovies reports a change. Both put their cards in buttonScripts, which the delete mode and
 * the empty notice also read. A device card carries recordingPath and recordingIndex, its slot in
 * PlayerPrefs, while a cloud card carries cloudMovie and the index -1. Deleting a device movie
 * closes the gap in PlayerPrefs and renumbers the remaining cards, so the two must change
 * together.
 */
#include "moviemaker/saved_movie_viewer_controller.h"

#include <filesystem>

#include "core/loading_controller.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "core/ui_text.h"
#include "moviemaker/cloud_movies.h"
#include "core/scene_names.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/picture.h"
#include "recording/recording_storage.h"

namespace {
constexpr const char* kDefaultTitle = "Movie";

// False when there is no LoadingController, so the screen changes below still work by loading the
// scene directly.
bool Loading() {
  auto* loading = LoadingController::Instance();
  return loading && loading->IsLoading;
}
}  // namespace

engine::ui::Image* SavedMovieIcon::IconImage() const { return iconImage.get(); }
void SavedMovieIcon::OnClick() { onClick.Invoke(this); }
void SavedMovieIcon::OnDelete() { onDelete.Invoke(this); }

void SavedMovieIcon::ShowDeleteButton() {
  if (auto* button = deleteButton.get()) button->gameObject().SetActive(true);
}

void SavedMovieIcon::HideDeleteButton() {
  if (auto* button = deleteButton.get()) button->gameObject().SetActive(false);
}

void SavedMovieIcon::SetMovieName(const std::string& aName) {
  if (auto* label = movieNameText.get()) label->SetText(aName);
}

void SavedMovieIcon::ShowCloudBadge(bool aShow) {
  if (auto* badge = cloudBadge.get()) badge->SetActive(aShow);
}

void SavedMovieViewerController::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { GoToMainMenu(); });
}

void SavedMovieViewerController::Start() {
  StartTask(ListMovies());
  // The listener may be called when this controller is gone, so it holds a Ref and checks it on
  // each call.
  engine::Ref<SavedMovieViewerController> self(this);
  cloudListener = CloudMovies::OnChanged().AddListener([self] {
    auto* controller = self.get();
    // A change that comes before ListMovies has finished is skipped without taking its message.
    // ListMovies adds the cloud cards and shows the message itself at its end, which keeps this
    // device's movies first.
    if (!controller || !controller->listed) return;
    controller->ListCloudMovies();
    if (auto message = CloudMovies::TakeNewMessage(); !message.empty()) ScreenKit::Toast::Show(message, 4);
  });
  // Called after the listener is registered, so that a change it reports is heard.
  CloudMovies::Sync();
}

void SavedMovieViewerController::OnDestroy() {
  // -1 means that no listener is registered; the value is put back after removal so that it is not
  // removed twice.
  if (cloudListener >= 0) CloudMovies::OnChanged().RemoveListener(cloudListener);
  cloudListener = -1;
}

// Connects a new card to this controller and matches its delete button to the current mode, since
// a cloud card can arrive while delete mode is on.
void SavedMovieViewerController::AttachEntry(SavedMovieIcon* aEntry) {
  engine::Ref<SavedMovieViewerController> self(this);
  aEntry->onClick.AddListener(engine::OwnerToken(this), [self](SavedMovieIcon* aIcon) {
    if (auto* controller = self.get()) controller->GoToPlayback(aIcon);
  });
  aEntry->onDelete.AddListener(engine::OwnerToken(this), [self](SavedMovieIcon* aIcon) {
    if (auto* controller = self.get()) controller->DeleteRecording(aIcon);
  });
  if (isDeleteMode) {
    aEntry->ShowDeleteButton();
  } else {
    aEntry->HideDeleteButton();
  }
}

// Safe to repeat: the first pass drops cards whose movie has left the cloud-only list, the second
// adds a card only for a movie that has none yet.
void SavedMovieViewerController::ListCloudMovies() {
  engine::GameObject* parent = iconParent.get();
  if (!parent || !entryTemplate) return;
  // Cards of movies no longer only in the cloud go; new ones come after this device's movies.
  std::erase_if(buttonScripts, [](const engine::Ref<SavedMovieIcon>& aRef) {
    auto* icon = aRef.get();
    // A Ref whose card is already gone is dropped as well.
    if (!icon) return true;
    if (!icon->IsCloudOnly()) return false;
    bool stillThere = false;
    for (auto& movie : CloudMovies::CloudOnly()) stillThere |= movie.name == icon->cloudMovie;
    if (stillThere) return false;
    engine::Destroy(&icon->gameObject());
    return true;
  });
  for (auto& movie : CloudMovies::CloudOnly()) {
    bool shown = false;
    for (auto& ref : buttonScripts)
      if (auto* icon = ref.get()) shown |= icon->cloudMovie == movie.name;
    if (shown) continue;
    SavedMovieIcon* entry = entryTemplate(parent);
    if (!entry) continue;
    entry->cloudMovie = movie.name;
    // No slot in the saved list belongs to this movie yet.
    entry->recordingIndex = -1;
    entry->SetMovieName(movie.title);
    entry->ShowCloudBadge(true);
    // Its own picture is still in the cloud: a picture of a movie in a cloud stands in until it comes down.
    if (auto* picture = entry->IconImage(); picture && (picture->sprite = UiIcons::Picture("cloud_movie"))) {
      picture->keepAspect = true;
      picture->color = engine::Color::White();
    }
    AttachEntry(entry);
    buttonScripts.emplace_back(entry);
  }
  UpdateEmptyNotice();
}

void SavedMovieViewerController::FetchAndPlay(SavedMovieIcon* aIcon) {
  // The fetch can end after the card or the screen has gone, so both are held as Refs and checked
  // in the callback.
  engine::Ref<SavedMovieIcon> icon(aIcon);
  engine::Ref<SavedMovieViewerController> self(this);
  // Kept because the label shows the fetching text meanwhile; the callback puts the title back
  // whether or not the fetch worked.
  std::string title = aIcon->movieNameText ? aIcon->movieNameText->text : std::string();
  aIcon->SetMovieName(LookUpText("SavedMovies_Fetching", "Fetching..."));
  std::string name = aIcon->cloudMovie;
  CloudMovies::Fetch(name, [icon, self, title, name](bool aOk, const std::string&) {
    auto* entry = icon.get();
    auto* controller = self.get();
    if (!entry || !controller) return;
    entry->SetMovieName(title);
    if (!aOk) {
      ScreenKit::Toast::Show(LookUpText("SavedMovies_FetchFailed", "This movie cannot be fetched right now. Try again later."), 3);
      return;
    }
    // The card becomes a device card before GoToPlayback is called again; still marked as
    // cloud-only, it would start another fetch.
    entry->cloudMovie.clear();
    entry->ShowCloudBadge(false);
    entry->recordingPath = engine::Files::Join(RecordingStorage::RecordingsPath(), name);
    // Takes the fetched movie to be the last in the saved list: a count of 5 gives index 4, and
    // the default of 1 gives index 0.
    entry->recordingIndex = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 1) - 1;
    controller->GoToPlayback(entry);
  });
}

engine::Task SavedMovieViewerController::ListMovies() {
  co_await engine::WaitEndOfFrame{};
  const std::string base = RecordingStorage::RecordingsPath();
  int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  engine::GameObject* parent = iconParent.get();
  // Runs from the highest slot down, so a count of 3 lists slots 2, 1, 0. A skipped movie keeps
  // its slot, which is why a card stores i and not its position on the screen.
  for (int i = count - 1; i >= 0 && parent && entryTemplate; --i) {
    std::string name = engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(i), "");
    std::string folder = engine::Files::Join(base, name);
    // The name comes from stored preferences, so it is checked before any file under it is read.
    if (name.empty() || !engine::Files::IsInside(folder, base)) {
      engine::Log::Warning("SavedMovieViewer: saved movie " + std::to_string(i) + " names no folder inside Recordings; skipped.");
      continue;
    }
    std::string metaPath = engine::Files::Join(folder, RecordingStorage::metaFileName);
    if (!engine::Files::IsDirectory(folder) || !engine::Files::Exists(metaPath)) {
      engine::Log::Warning("SavedMovieViewer: the movie \"" + name + "\" has no folder or Meta.xml; skipped.");
      continue;
    }
    std::string title = kDefaultTitle;
    if (auto meta = RecordingStorage::ReadMovieMeta(metaPath); meta && !meta->title.empty()) title = meta->title;
    std::string iconPath = engine::Files::Join(folder, RecordingStorage::iconFileName);
    if (!engine::Files::Exists(iconPath)) {
      engine::Log::Warning("SavedMovieViewer: the movie \"" + name + "\" has no icon; skipped.");
      continue;
    }
    SavedMovieIcon* entry = entryTemplate(parent);
    if (!entry) continue;
    entry->recordingPath = folder;
    entry->recordingIndex = i;
    if (auto* image = entry->IconImage()) {
      // A damaged picture keeps the card's placeholder look rather than hiding the movie.
      engine::ImageLimits iconLimits;
      iconLimits.maxWidth = iconLimits.maxHeight = RecordingStorage::maxIconPixels;
      // 4 MiB, that is 4 × 1,048,576 = 4,194,304 bytes.
      iconLimits.maxFileBytes = 4u << 20;
      if (auto texture = engine::Texture::LoadImageFile(iconPath, iconLimits)) {
        image->picture = engine::ui::PictureFromTexture(texture);
      } else {
        engine::Log::Warning("SavedMovieViewer: the icon of \"" + name + "\" cannot be read; a placeholder is shown.");
      }
    }
    AttachEntry(entry);
    entry->ShowCloudBadge(false);
    entry->SetMovieName(title);
    buttonScripts.emplace_back(entry);
  }
  // Set before the cloud cards are added; from here on the listener handles changes.
  listed = true;
  ListCloudMovies();
  if (auto message = CloudMovies::TakeNewMessage(); !message.empty()) ScreenKit::Toast::Show(message, 4);
  // Needed here too, because ListCloudMovies returns before its own update when the parent or the
  // template is absent.
  UpdateEmptyNotice();
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
}

void SavedMovieViewerController::UpdateEmptyNotice() {
  if (auto* notice = emptyNotice.get()) notice->SetActive(buttonScripts.empty());
  if (auto* button = deleteModeButton.get()) button->SetActive(!buttonScripts.empty());
}

void SavedMovieViewerController::GoToPlayback(SavedMovieIcon* aIcon) {
  if (!aIcon || Loading()) return;
  if (aIcon->IsCloudOnly()) {
    FetchAndPlay(aIcon);
    return;
  }
  // The playback scene is told which movie to show through this key, so it is written before the
  // scene change starts.
  engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, aIcon->recordingPath);
  engine::PlayerPrefs::Save();
  if (auto* loading = LoadingController::Instance()) {
    loading->StartLoadToScene(SceneNames::kPlayback);
  } else {
    engine::SceneManager::LoadScene(SceneNames::kPlayback);
  }
}

// A cloud-only movie has no folder or slot here, so just its cloud copy and card go. For a device
// movie the order is cloud copy, files, slot, then card.
void SavedMovieViewerController::DeleteRecording(SavedMovieIcon* aIcon) {
  if (!aIcon) return;
  if (aIcon->IsCloudOnly()) {
    CloudMovies::MovieDeleted(aIcon->cloudMovie);
    std::erase_if(buttonScripts, [aIcon](const engine::Ref<SavedMovieIcon>& aRef) { return aRef.get() == aIcon || !aRef; });
    engine::Destroy(&aIcon->gameObject());
    UpdateEmptyNotice();
    return;
  }
  const std::string base = RecordingStorage::RecordingsPath();
  // The account's copy goes with it (the name is the folder's own).
  CloudMovies::MovieDeleted(engine::Files::IsInside(aIcon->recordingPath, base)
                                ? std::filesystem::path(aIcon->recordingPath).filename().string()
                                : std::string());
  const std::string folder = aIcon->recordingPath;
  if (engine::Files::IsInside(folder, base)) {
    // Deletes just the files directly in the folder; a folder inside it is left alone and keeps
    // the movie's folder from being removed.
    for (const auto& file : engine::Files::List(folder)) {
      std::string path = engine::Files::Join(folder, file);
      if (!engine::Files::IsDirectory(path)) engine::Files::DeleteFile(path);
    }
    if (engine::Files::List(folder).empty()) {
      engine::Files::DeleteDirectory(folder);
    } else {
      engine::Log::Warning("SavedMovieViewer: " + folder + " holds folders of its own; it is left in place.");
    }
  } else {
    engine::Log::Warning("SavedMovieViewer: refusing to delete " + folder + ", which is not a movie folder.");
  }

  int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  int removed = aIcon->recordingIndex;
  // An index outside the list, such as -1, leaves the stored list untouched.
  if (removed >= 0 && removed < count) {
    // Moves later names down one slot. With a count of 4 and slot 1 removed, slot 2 goes to 1 and
    // 3 to 2, then key 3 is deleted and the count becomes 3.
    for (int j = removed + 1; j < count; ++j) {
      engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(j - 1),
                                     engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(j), ""));
    }
    engine::PlayerPrefs::DeleteKey(RecordingStorage::SavedRecordingNameKey(count - 1));
    engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, count - 1);
    engine::PlayerPrefs::Save();
    // Cards after the removed one follow their names down; otherwise the next deletion would take
    // out another movie's slot.
    for (auto& ref : buttonScripts)
      if (auto* other = ref.get(); other && other != aIcon && other->recordingIndex > removed) other->recordingIndex--;
  }
  // The card leaves the list before UpdateEmptyNotice, which goes by whether the list is empty.
  std::erase_if(buttonScripts, [aIcon](const engine::Ref<SavedMovieIcon>& aRef) { return aRef.get() == aIcon || !aRef; });
  engine::Destroy(&aIcon->gameObject());
  UpdateEmptyNotice();
}

void SavedMovieViewerController::ToggleDeleteMode() {
  isDeleteMode = !isDeleteMode;
  for (auto& ref : buttonScripts) {
    if (auto* icon = ref.get()) {
      if (isDeleteMode) {
        icon->ShowDeleteButton();
      } else {
        icon->HideDeleteButton();
      }
    }
  }
}

void SavedMovieViewerController::GoToMainMenu() {
  // A second press while a scene is already loading is ignored.
  if (Loading()) return;
  if (auto* loading = LoadingController::Instance()) {
    loading->StartLoadToScene(SceneNames::kTitleScreen);
  } else {
    engine::SceneManager::LoadScene(SceneNames::kTitleScreen);
  }
}

void SavedMovieViewerController::GoToRecording() {
  if (Loading()) return;
  if (auto* loading = LoadingController::Instance()) {
    loading->StartLoadToScene(SceneNames::kRecording);
  } else {
    engine::SceneManager::LoadScene(SceneNames::kRecording);
  }
}
