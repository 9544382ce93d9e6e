/*
 * Checks how saved movies are listed, shown, deleted and opened, and how a movie's icon is
 * captured, with files and player prefs as the shared state. The listing tests first build movie
 * folders and prefs keys with SaveMovie, then call Open, which loads the viewer scene and waits
 * for its controller to finish listing. They then read the cards through the controller and
 * compare folders and keys after each action. The icon tests need no viewer scene: they ask for a
 * capture, run a frame and look at the file it leaves.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support/app_world.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "core/icon_capture.h"
#include "moviemaker/saved_movie_viewer_controller.h"
#include "recording/recording_storage.h"
#include "support/png_bytes.h"

namespace {

// Fills an opaque 64 x 64 picture with one colour, four bytes to a pixel, 16384 in total.
void WriteIcon(const std::string& aPath, engine::Color aColor) {
  std::vector<uint8_t> rgba(64 * 64 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = engine::Color::ToByte(aColor.r);
    rgba[i + 1] = engine::Color::ToByte(aColor.g);
    rgba[i + 2] = engine::Color::ToByte(aColor.b);
    rgba[i + 3] = 255;
  }
  // ASSERT needs a void function and leaves just this helper when it fails, so the calling test
  // runs on.
  ASSERT_TRUE(engine::WritePng(aPath, rgba.data(), 64, 64));
}

// A saved movie as the recording scene leaves it: folder, Meta.xml, Icon.png and its list entry.
std::string SaveMovie(int aIndex, const std::string& aName, const std::string& aTitle, bool aWithTitle = true) {
  // The name is joined as given, so "../../outside" yields a folder two levels above the
  // recordings path. One test relies on this.
  std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), aName);
  engine::Files::CreateDirectories(folder);
  if (aWithTitle) {
    RecordingStorage::WriteMovieMeta(engine::Files::Join(folder, "Meta.xml"), {aTitle, "Ana", 1});
  } else {
    // This meta file is well formed but holds no title, which is the case the placeholder title is
    // for.
    engine::Files::WriteAtomic(engine::Files::Join(folder, "Meta.xml"), std::string("<Meta><Segments>1</Segments></Meta>"));
  }
  WriteIcon(engine::Files::Join(folder, "Icon.png"), {0.2f * aIndex, 0.5f, 0.8f, 1});
  engine::Files::WriteAtomic(engine::Files::Join(folder, "Segment0.xml"), std::string("<Segment/>"));
  engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(aIndex), aName);
  // The count is overwritten, not raised, so movies must be saved in ascending order from index 0.
  // Saving index 0 after index 2 would set the count back to 1.
  engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, aIndex + 1);
  return folder;
}

// The controller belongs to the loaded scene and is not owned here, so it must be looked up again
// after another scene load.
struct SavedMoviesFixture : ::testing::Test {
  AppWorld world;
  SavedMovieViewerController* controller = nullptr;

  // Call this after the movies are saved. A failed ASSERT returns from Open alone, not from the
  // test that called it.
  void Open() {
    world.LoadScene(SceneNames::kSavedMovieViewer);
    controller = engine::FindObjectOfType<SavedMovieViewerController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world.FramesUntil([&] { return controller->IsListed(); }, 10));
  }
  // Gives the titles in card order. References whose icon is gone are skipped, so a deleted card
  // does not appear.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (auto& ref : controller->buttonScripts)
      if (auto* icon = ref.get()) titles.push_back(icon->movieNameText->text);
    return titles;
  }
};

// Cards run opposite to the keys: with three movies, card 0 has index 2. Deleting index 1 must
// move movie_c from key 2 to key 1, remove key 2 and lower the count to 2.
TEST_F(SavedMoviesFixture, ListsNewestFirstAndDeletingCompactsTheKeys) {
  std::string a = SaveMovie(0, "movie_a", "Our picnic");
  std::string b = SaveMovie(1, "movie_b", "Dance party");
  std::string c = SaveMovie(2, "movie_c", "Space trip");
  Open();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Space trip", "Dance party", "Our picnic"}));
  for (auto& ref : controller->buttonScripts) {
    ASSERT_TRUE(ref->IconImage()->picture) << "every card shows its icon";
    EXPECT_EQ(ref->IconImage()->picture->width, 64);
  }
  // With three entries the middle card is the one place where card position and recording index
  // agree, 3 - 1 - 1 = 1.
  SavedMovieIcon* middle = controller->buttonScripts[1].get();
  ASSERT_EQ(middle->recordingIndex, 1);
  middle->OnDelete();
  world.Frames(1);
  EXPECT_FALSE(engine::Files::Exists(b));
  EXPECT_TRUE(engine::Files::Exists(a));
  EXPECT_TRUE(engine::Files::Exists(c));
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 2);
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(0)), "movie_a");
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(1)), "movie_c");
  EXPECT_FALSE(engine::PlayerPrefs::HasKey(RecordingStorage::SavedRecordingNameKey(2)));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Space trip", "Our picnic"}));
  // A second delete in the same visit removes that entry's own name.
  SavedMovieIcon* newest = controller->buttonScripts[0].get();
  // This card had index 2 before the first delete. Had it kept that number, its own delete would
  // look for a key that no longer exists.
  EXPECT_EQ(newest->recordingIndex, 1);
  newest->OnDelete();
  world.Frames(1);
  EXPECT_FALSE(engine::Files::Exists(c));
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 1);
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(0)), "movie_a");
}

// Of five entries two remain. A missing folder, a path outside the recordings and a missing icon
// file each drop the entry, while a missing title becomes "Movie" and an unreadable icon costs
// just the picture.
TEST_F(SavedMoviesFixture, DamagedEntriesAreSkippedOrShownWithPlaceholders) {
  SaveMovie(0, "untitled", "", false);
  SaveMovie(1, "gone", "Gone");
  engine::Files::DeleteDirectory(engine::Files::Join(RecordingStorage::RecordingsPath(), "gone"));
  std::string broken = SaveMovie(2, "broken_icon", "Broken icon");
  engine::Files::WriteAtomic(engine::Files::Join(broken, "Icon.png"), std::string("not a picture"));
  // The files of this entry are complete, so its path is the sole reason to leave it out.
  SaveMovie(3, "../../outside", "Escape");
  SaveMovie(4, "no_icon", "No icon");
  engine::Files::DeleteFile(engine::Files::Join(RecordingStorage::RecordingsPath(), "no_icon/Icon.png"));
  // The capture must exist before Open, because the warnings are logged while the list is built.
  engine::ScopedLogCapture capture;
  Open();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Broken icon", "Movie"}));
  EXPECT_FALSE(controller->buttonScripts[0]->IconImage()->picture) << "a damaged icon leaves the placeholder";
  EXPECT_GE(capture.Count(engine::LogType::Warning), 4);
  // Skipped entries keep their keys, so the count stays at 5 although two cards are shown.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey), 5) << "listing changes no key";
}

// Icons that would hang or exhaust the decoder: each movie is listed with a placeholder, at once.
TEST_F(SavedMoviesFixture, HostileIconsLeavePlaceholdersAndTheListOpens) {
  std::string hangs = SaveMovie(0, "hangs", "Hangs");
  // Replaces the good icon SaveMovie wrote; the folder, meta file and keys stay valid.
  engine::Files::WriteAtomic(engine::Files::Join(hangs, "Icon.png"), png_bytes::LyingBackgroundChunk());
  std::string large = SaveMovie(1, "large", "Large");
  // A valid white picture of 1,440,000 bytes, so its size is the one thing that can have it
  // refused.
  std::vector<uint8_t> rgba(600 * 600 * 4, 255);
  ASSERT_TRUE(engine::WritePng(engine::Files::Join(large, "Icon.png"), rgba.data(), 600, 600));
  SaveMovie(2, "fine", "Fine");
  engine::ScopedLogCapture capture;
  // A steady clock is not moved by changes to the system time. The measured span includes loading
  // the scene as well as listing.
  auto started = std::chrono::steady_clock::now();
  Open();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Fine", "Large", "Hangs"}));
  // Card 0 is the last movie saved, "Fine". Its picture shows that refusing the other icons does
  // not affect a good one.
  EXPECT_TRUE(controller->buttonScripts[0]->IconImage()->picture);
  EXPECT_FALSE(controller->buttonScripts[1]->IconImage()->picture) << "an icon over 512 x 512 is refused";
  EXPECT_FALSE(controller->buttonScripts[2]->IconImage()->picture);
}

TEST_F(SavedMoviesFixture, ATitleHoldingTagsIsShownAsWritten) {
  // Titles are cleaned when saved, but a movie folder may come from elsewhere.
  SaveMovie(0, "tagged", "<size=90>Big</size> <color=red>day</color>");
  Open();
  ASSERT_EQ(controller->buttonScripts.size(), 1u);
  // If the label took the tags as markup, the plain text would shrink to "Big day".
  EXPECT_EQ(controller->buttonScripts[0]->movieNameText->PlainText(), "<size=90>Big</size> <color=red>day</color>");
}

TEST_F(SavedMoviesFixture, DeleteModeTogglesEveryDeleteButtonAndRefusesForeignFolders) {
  SaveMovie(0, "one", "One");
  SaveMovie(1, "two", "Two");
  Open();
  // Counts the cards whose delete button is itself switched on.
  auto shown = [&] {
    int n = 0;
    for (auto& ref : controller->buttonScripts) n += ref->deleteButton->gameObject().ActiveSelf() ? 1 : 0;
    return n;
  };
  EXPECT_EQ(shown(), 0);
  controller->ToggleDeleteMode();
  EXPECT_EQ(shown(), 2);
  controller->ToggleDeleteMode();
  EXPECT_EQ(shown(), 0);
  // A path that is not a movie folder is never deleted, whatever the entry says.
  std::string outside = engine::Files::Join(world.dataPath(), "keep");
  engine::Files::CreateDirectories(outside);
  engine::Files::WriteAtomic(engine::Files::Join(outside, "precious.txt"), std::string("keep me"));
  SavedMovieIcon* entry = controller->buttonScripts[0].get();
  // Points a valid card at a folder outside the recordings. The file in it makes a wrong delete
  // visible.
  entry->recordingPath = outside;
  engine::ScopedLogCapture capture;
  entry->OnDelete();
  EXPECT_TRUE(engine::Files::Exists(engine::Files::Join(outside, "precious.txt")));
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "refusing"));
}

// The first click comes after a scene change was requested, with no frame in between, and must
// store nothing. The same click on a freshly loaded list stores the full folder path, not just the
// movie's name.
TEST_F(SavedMoviesFixture, OpeningAMovieStoresItsPathAndIsIgnoredDuringASceneChange) {
  std::string folder = SaveMovie(0, "one", "One");
  Open();
  controller->GoToMainMenu();
  controller->buttonScripts[0]->OnClick();
  EXPECT_FALSE(engine::PlayerPrefs::HasKey(RecordingStorage::playbackRecordingPathKey));
  world.LoadScene(SceneNames::kSavedMovieViewer);
  world.Frames(3);
  // The controller found by Open belonged to the earlier scene, so the pointer is fetched anew.
  controller = engine::FindObjectOfType<SavedMovieViewerController>();
  ASSERT_TRUE(world.FramesUntil([&] { return controller->IsListed(); }, 100));
  controller->buttonScripts[0]->OnClick();
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::playbackRecordingPathKey), folder);
}

// Puts the capture on the camera's own object. Nothing stands in front of the camera, so the
// picture is the plain red background.
struct IconFixture : ::testing::Test {
  AppWorld world;
  IconCapture* capture = nullptr;
  void SetUp() override {
    auto* cameraObject = engine::GameObject::Create("IconCamera");
    cameraObject->transform.localPosition = {0, 0, -10};
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->backgroundColor = {1, 0, 0, 1};
    capture = cameraObject->AddComponent<IconCapture>();
  }
};

// SaveIcon sets the path at once, but the file appears only after a frame has been rendered.
TEST_F(IconFixture, WritesA512PngOneRenderedFrameLaterAndCallsBackOnce) {
  std::string folder = engine::Files::Join(world.dataPath(), "Recordings/movie");
  int finished = 0;
  capture->SaveIcon(folder, "Icon", [&] { ++finished; });
  EXPECT_EQ(capture->fullIconPath, folder + "/Icon.png");
  EXPECT_FALSE(engine::Files::Exists(capture->fullIconPath));
  world.Frames(1);
  EXPECT_EQ(finished, 1);
  auto texture = engine::Texture::LoadImageFile(folder + "/Icon.png");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width(), 512);
  EXPECT_EQ(texture->height(), 512);
  EXPECT_GT(texture->GetPixel(256, 256).r, 0.9f) << "the camera's red background";
  // A name that already ends in .png gives the same file as "Icon" did. No listener is passed, so
  // a leftover from the first capture would raise the count to 2.
  capture->SaveIcon(folder, "Icon.png");
  world.Frames(2);
  EXPECT_EQ(finished, 1) << "a listener is called for one capture only";
  EXPECT_TRUE(engine::Files::Exists(folder + "/Icon.png")) << "an existing icon is replaced";
  capture->DeleteIcon();
  EXPECT_FALSE(engine::Files::Exists(folder + "/Icon.png"));
  EXPECT_TRUE(capture->fullIconPath.empty());
}

TEST_F(IconFixture, AFailedWriteRaisesOutOfMemoryAndStillFinishes) {
  int outOfMemory = 0, finished = 0;
  capture->onOutOfMemory.AddListener([&] { ++outOfMemory; });
  std::string folder = engine::Files::Join(world.dataPath(), "full");
  capture->SaveIcon(folder, "Icon", [&] { ++finished; });
  engine::ScopedLogCapture log;
  // Set after SaveIcon because the write happens during the next frame. It is put back straight
  // after that frame, before the checks, so that later writes are not cut off.
  engine::Files::SetWriteFailureAfterBytes(100);
  world.Frames(1);
  engine::Files::SetWriteFailureAfterBytes(-1);
  EXPECT_EQ(outOfMemory, 1);
  // The finish callback also runs on failure, so a caller waiting for it is not left hanging.
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "IconCapture.OnPostRender: "));
  // The write broke off after 100 bytes, and no partial icon may remain under the final name.
  EXPECT_FALSE(engine::Files::Exists(folder + "/Icon.png"));
}

}  // namespace
