// The gallery driven as a child would: the real scene over the shipped and the downloaded series,
// taps on its tabs, cells and arrows, the detail view of every kind, the music preview.
#include "collection/gallery_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "audio/audio_manager.h"
#include "collection/content_catalogue.h"
#include "content/asset_bundle_manager.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "online/analytics_manager.h"
#include "playerdata/persistent_game_data.h"
#include "support/app_world.h"
#include "support/downloadable_set.h"
#include "support/ui_driver.h"

namespace {

using ContentType = GalleryController::ContentType;
using Tessaro::Analytics::AnalyticsManager;

// Taps through the real gallery scene and compares what the controller shows with inventories read
// separately from the content. A test that needs the downloaded series calls InstallDownloads
// first; Open then loads the scene, finds the controller and waits until the first series is ready
// for taps. Series load over several frames, so the grid is checked after IsLoadingSeries has
// cleared. Ownership changed through Unlock reaches the cells when the grid is next built, whereas
// the detail view takes it up when it opens.
struct GalleryTest : ::testing::Test {
  AppWorld world;
  UiDriver ui{world};
  GalleryController* gallery = nullptr;
  std::vector<std::string> events;

  void SetUp() override {
    AnalyticsManager::ResetForTests();
    AnalyticsManager::OnEventLogged().AddListener([this](const auto& aEvent) { events.push_back(aEvent.eventName); });
  }
  // The listener holds a pointer to this fixture, so the shared manager is reset while the fixture
  // still exists; a listener left over would write into a destroyed list.
  void TearDown() override { AnalyticsManager::ResetForTests(); }

  // The downloaded series present, as after a completed update.
  void InstallDownloads() {
    world.LoadScene(SceneNames::kTitleScreen);  // any app scene: it makes the services
    auto* bundles = AssetBundleManager::Instance();
    ASSERT_NE(bundles, nullptr);
    const std::string set = test_content::DownloadableSetFolder();
    ASSERT_FALSE(set.empty()) << "the content build did not run";
    // A failed ASSERT inside a helper returns from that helper alone, so the wrapper is needed to
    // stop here as well.
    ASSERT_NO_FATAL_FAILURE(test_content::InstallDownloadableSet(world, *bundles, set));
  }
  void Open() {
    world.LoadScene(SceneNames::kGallery);
    gallery = engine::FindObjectOfType<GalleryController>();
    ASSERT_NE(gallery, nullptr);
    // The controller must have finished its first series before the overlay is worth waiting for.
    // The extra frames at the end let the overlay fade, since it takes taps until it is gone.
    ASSERT_TRUE(world.FramesUntil([&] { return gallery->initialized && !gallery->IsLoadingSeries(); }, 900));
    ASSERT_TRUE(world.FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
    world.Frames(30);
  }
  std::string BundleOf(ContentType aType) const {
    // seriesIndex counts through the whole list, including the entry that is not browsed, so it
    // differs from the number on the label: index 1 is shown as "1/3".
    const ContentSeries& s = gallery->seriesList.series[static_cast<size_t>(gallery->seriesIndex)];
    switch (aType) {
      case ContentType::Character: return s.charactersAssetBundle;
      case ContentType::Background: return s.backgroundsAssetBundle;
      case ContentType::Prop: return s.propsAssetBundle;
      default: return s.musicAssetBundle;
    }
  }
  // The cells shown, checked against the type's inventory: each item once, in order, owned shown
  // and missing darkened.
  void ExpectGridShows(ContentType aType) {
    // The inventory is loaded again from the bundle instead of being taken from the controller, so
    // a grid built from the wrong list cannot agree with itself.
    auto inventory = ContentCatalogue::LoadInventory(BundleOf(aType));
    ASSERT_TRUE(inventory.has_value()) << BundleOf(aType);
    ASSERT_FALSE(inventory->content.empty());
    auto cells = gallery->Cells();
    ASSERT_EQ(cells.size(), inventory->content.size()) << BundleOf(aType);
    for (size_t i = 0; i < cells.size(); ++i) {
      const UnlockableContent& item = inventory->content[i];
      ASSERT_TRUE(cells[i]->myContent.has_value());
      EXPECT_EQ(cells[i]->myContent->myGuid, item.myGuid);
      EXPECT_EQ(cells[i]->myIndex, static_cast<int>(i));
      EXPECT_TRUE(cells[i]->icon.get()->sprite) << item.contentName << " has its icon";
      const bool owned = IsUnlocked(item);
      EXPECT_EQ(cells[i]->locked, !owned) << item.contentName;
      // The locked flag and the tint are checked separately, as a cell could carry the right flag
      // and still look wrong. A red channel below 0.2 counts as darkened.
      const engine::Color c = cells[i]->icon.get()->color;
      EXPECT_EQ(c.r < 0.2f, !owned) << item.contentName << " looks " << (owned ? "owned" : "missing");
    }
  }
  const char* TabOf(ContentType aType) {
    switch (aType) {
      case ContentType::Character: return "DollsTab";
      case ContentType::Background: return "BackgroundsTab";
      case ContentType::Prop: return "PropsTab";
      default: return "MusicTab";
    }
  }
  engine::AudioSource* MusicChannelSource() {
    // Music is told from sound effects by looping: the first source that is playing, has a clip
    // and loops is taken. The result is null while no music plays.
    for (auto* source : engine::FindObjectsOfType<engine::AudioSource>())
      if (source->IsPlaying() && source->clip() && source->loop) return source;
    return nullptr;
  }
};

TEST_F(GalleryTest, EveryItemOfEverySeriesAppearsOnceWithItsOwnedOrMissingLook) {
  ASSERT_NO_FATAL_FAILURE(InstallDownloads());
  Open();
  EXPECT_NE(std::find(events.begin(), events.end(), "visited_scene_gallery"), events.end());
  // The first-movie series is not browsed; the stock series comes again as the first browsable one.
  ASSERT_EQ(gallery->seriesList.series.size(), 4u);
  EXPECT_EQ(gallery->seriesIndex, 1) << "the first-movie series is not browsed when there are others";
  EXPECT_EQ(gallery->SeriesLabelText(), "Series    1/3");
  // Three steps must give three different indices. A series that came up twice would leave the set
  // short, and index 0 must not be in it.
  std::set<int> visited;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE("series " + std::to_string(gallery->seriesIndex));
    visited.insert(gallery->seriesIndex);
    // Music comes last, so it is the type on show when the series changes, and the check after
    // NextSeries expects it to be kept.
    for (ContentType type : {ContentType::Character, ContentType::Background, ContentType::Prop, ContentType::Music}) {
      ASSERT_TRUE(ui.Tap(TabOf(type)));
      ASSERT_EQ(gallery->currentContent, type);
      ExpectGridShows(type);
      // Own the first missing item; the next time the grid is built it shows it, the others as they were.
      // (The stock series has nothing missing.)
      auto cells = gallery->Cells();
      auto missing = std::find_if(cells.begin(), cells.end(), [](auto* aCell) { return aCell->locked; });
      if (missing == cells.end()) continue;
      // Rebuilding the grid replaces the cells, so the position and a copy of the guid are kept
      // and the cell pointer is not used after the taps below.
      const size_t index = static_cast<size_t>(missing - cells.begin());
      const std::string first = (*missing)->myContent->myGuid;
      ASSERT_FALSE(IsUnlocked(first));
      Unlock(first);
      // Tapping the tab already on show does not rebuild the grid, so another tab is visited
      // first: the dolls when music is on show, otherwise the music.
      ASSERT_TRUE(ui.Tap(type == ContentType::Music ? "DollsTab" : "MusicTab"));
      ASSERT_TRUE(ui.Tap(TabOf(type)));
      ExpectGridShows(type);
      EXPECT_FALSE(gallery->Cells()[index]->locked);
    }
    ASSERT_TRUE(ui.Tap("NextSeries"));
    ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
    EXPECT_EQ(gallery->currentContent, ContentType::Music) << "a new series shows the same type";
  }
  EXPECT_EQ(visited, (std::set<int>{1, 2, 3}));
  // The indices ran 1, 2, 3 and back to 1. Going back from 1 must land on 3, not on the unbrowsed
  // entry at 0.
  EXPECT_EQ(gallery->seriesIndex, 1) << "next from the last series wraps to the first";
  ASSERT_TRUE(ui.Tap("PreviousSeries"));
  ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
  EXPECT_EQ(gallery->seriesIndex, 3) << "previous from the first wraps to the last";
  EXPECT_EQ(gallery->SeriesLabelText(), "Series    3/3");
  ExpectGridShows(ContentType::Music);
  ASSERT_TRUE(ui.Tap("DollsTab"));
  world.Frames(1);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/gallery-grid.png"));
}

TEST_F(GalleryTest, ChangingSeriesRebuildsTheGridAndTheSameTabDoesNotRebuildIt) {
  ASSERT_NO_FATAL_FAILURE(InstallDownloads());
  Open();
  ASSERT_TRUE(ui.Tap("PropsTab"));
  auto before = gallery->Cells();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(ui.Tap("PropsTab"));
  // These are cell pointers, so equality means that the very same objects are still in place, not
  // just equal content.
  EXPECT_EQ(gallery->Cells(), before) << "the type already shown: no rebuild";
  // Copied now because the cells are gone once the next series has loaded.
  const std::string firstGuid = before[0]->myContent->myGuid;
  ASSERT_TRUE(ui.Tap("NextSeries"));
  EXPECT_TRUE(gallery->IsLoadingSeries());
  EXPECT_TRUE(ui.IsShown("LoadingLabel"));
  ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
  world.Frames(2);
  auto after = gallery->Cells();
  ASSERT_FALSE(after.empty()) << "the grid is rebuilt for the new series";
  EXPECT_NE(after[0]->myContent->myGuid, firstGuid);
  EXPECT_FALSE(ui.IsShown("LoadingLabel"));
  ExpectGridShows(ContentType::Prop);
}

// The detail of each kind, fitted to its area, darkened when missing.
TEST_F(GalleryTest, TheDetailShowsEachKindFittedToItsArea) {
  ASSERT_NO_FATAL_FAILURE(InstallDownloads());
  Open();
  // A downloaded series, whose items are still to be found (the stock series has all of them).
  ASSERT_TRUE(ui.Tap("NextSeries"));
  ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
  ASSERT_EQ(gallery->seriesIndex, 2);
  // The fit checks below compare sizes with this area and would say little if it had never been
  // measured.
  ASSERT_GT(gallery->moreInfoContentWidth, 1);
  ASSERT_GT(gallery->moreInfoContentHeight, 1);
  struct Case {
    ContentType type;
    bool own;
  };
  const Case cases[] = {{ContentType::Character, false}, {ContentType::Character, true}, {ContentType::Background, true},
                        {ContentType::Prop, false},      {ContentType::Music, false},    {ContentType::Music, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(TabOf(c.type)) + (c.own ? " owned" : " missing"));
    ASSERT_TRUE(ui.Tap(TabOf(c.type)));
    GalleryContentDisplay* cell = nullptr;
    // A missing case takes the first cell whose item is still locked. An owned case takes the
    // first cell of all and unlocks it.
    for (auto* candidate : gallery->Cells())
      if (!cell && (c.own || !IsUnlocked(candidate->myContent->myGuid))) cell = candidate;
    ASSERT_NE(cell, nullptr);
    // The grid is not rebuilt between this and the tap, so the detail has to look up ownership
    // when it opens and cannot rely on the cell's earlier look.
    if (c.own) Unlock(cell->myContent->myGuid);
    ASSERT_TRUE(ui.Tap(cell->gameObject().name));
    ASSERT_TRUE(gallery->IsDetailShowing());
    EXPECT_FALSE(ui.IsShown("Grid"));
    engine::GameObject* item = gallery->DetailObject();
    ASSERT_NE(item, nullptr);
    auto parts = item->GetComponentsInChildren<engine::SpriteRenderer>();
    ASSERT_FALSE(parts.empty());
    // The box starts from a real part. Starting from an empty box would pull the origin into the
    // result and spoil the size and the centre.
    engine::Bounds all = parts[0]->bounds();
    for (auto* part : parts) {
      EXPECT_EQ(part->sortingOrder, 3);
      EXPECT_EQ(part->color.r < 0.2f, !c.own);
      all.Encapsulate(part->bounds());
    }
    // Fitted: touching the area on one axis, inside it on the other, centred on it.
    const float w = gallery->moreInfoContentWidth, h = gallery->moreInfoContentHeight;
    EXPECT_LE(all.size().x, w * 1.01f);
    EXPECT_LE(all.size().y, h * 1.01f);
    // Keeping the proportions means that one axis fills the area and the other may fall short. A
    // picture 2 wide and 1 high in an area of 4 by 4 is scaled by 2 to 4 by 2, touching the sides
    // but not the top.
    EXPECT_TRUE(std::fabs(all.size().x - w) < w * 0.02f || std::fabs(all.size().y - h) < h * 0.02f);
    EXPECT_NEAR(all.center.x, gallery->moreInfoContentCentre.x, 0.05f);
    EXPECT_NEAR(all.center.y, gallery->moreInfoContentCentre.y, 0.05f);
    const std::string name = engine::GameObject::Find("ItemName")->GetComponent<engine::ui::Label>()->text;
    EXPECT_FALSE(name.empty()) << "the translated name";
    // A missing track can be looked at but not heard, so the button needs both the music type and
    // ownership.
    EXPECT_EQ(ui.IsShown("Listen"), c.type == ContentType::Music && c.own);
    EXPECT_EQ(ui.IsShown("LockedNote"), !c.own);
    world.Frames(1);
    // The tab and the state are part of the file name, so the six cases do not overwrite each
    // other's pictures.
    EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/gallery-detail-" + TabOf(c.type) +
                                                (c.own ? "-owned" : "-missing") + ".png"));
    ASSERT_TRUE(ui.Tap("CloseDetail"));
    EXPECT_FALSE(gallery->IsDetailShowing());
    EXPECT_EQ(gallery->DetailObject(), nullptr);
    EXPECT_TRUE(ui.IsShown("Grid"));
  }
}

TEST_F(GalleryTest, AMusicItemWithoutIconAndABackgroundWithoutPartsStillShowSafely) {
  Open();
  ASSERT_TRUE(ui.Tap("MusicTab"));
  auto cells = gallery->Cells();
  ASSERT_FALSE(cells.empty());
  // A copy is changed, so the cell keeps its own icon name. No cell shows the changed item, which
  // is why the panel is opened directly.
  UnlockableContent noIcon = *cells[0]->myContent;
  noIcon.iconName = "no_such_icon";
  Unlock(noIcon.myGuid);
  gallery->DisplayDetailPanel(noIcon, 0);
  engine::GameObject* record = gallery->DetailObject();
  ASSERT_NE(record, nullptr);
  // Fitting divides the area by the size of the picture, and a picture without size would give a
  // scale that is infinite or not a number.
  EXPECT_TRUE(std::isfinite(record->transform.localScale.x));
  EXPECT_GT(record->transform.localScale.x, 0);
  EXPECT_TRUE(record->GetComponent<engine::SpriteRenderer>()->sprite) << "a stand-in picture";
  gallery->CloseDetailPanel();

  // A doll's template shown as a background: its direct children carry no sprites, so nothing to fit.
  ASSERT_TRUE(ui.Tap("DollsTab"));
  UnlockableContent doll = *gallery->Cells()[0]->myContent;
  // The type is set by hand, without a tap on the tab, so that the panel treats a doll's item as a
  // background.
  gallery->currentContent = ContentType::Background;
  gallery->DisplayDetailPanel(doll, 0);
  ASSERT_NE(gallery->DetailObject(), nullptr);
  EXPECT_EQ(gallery->DetailObject()->transform.localScale.x, 1) << "no parts: the item keeps its size";
  gallery->CloseDetailPanel();
}

TEST_F(GalleryTest, NextAndPreviousStepThroughTheGridWrappingAndACellTapReplacesTheItem) {
  Open();
  ASSERT_TRUE(ui.Tap("DollsTab"));
  const int count = static_cast<int>(gallery->inventory.content.size());
  // With a single doll, wrapping could not be told from standing still, and the item at position 1
  // used below would not exist.
  ASSERT_GE(count, 2);
  ASSERT_TRUE(ui.Tap(gallery->Cells()[0]->gameObject().name));
  // From position 0 this wraps to the last item, and NextItem then wraps forward to 0, so both
  // ends are covered.
  ASSERT_TRUE(ui.Tap("PreviousItem"));
  EXPECT_EQ(gallery->moreInfoIndex, count - 1);
  ASSERT_TRUE(ui.Tap("NextItem"));
  EXPECT_EQ(gallery->moreInfoIndex, 0);
  // The items just replaced need a moment to be removed before the children are counted.
  world.Frames(2);
  EXPECT_EQ(engine::GameObject::Find("DetailWorld")->transform.ChildCount(), 1) << "one item at a time";
  // Opened while another item is on show: the new one must take its place, not join it.
  gallery->DisplayDetailPanel(gallery->inventory.content[1], 1);
  world.Frames(2);
  EXPECT_EQ(engine::GameObject::Find("DetailWorld")->transform.ChildCount(), 1);
  // The back key closes the detail first, then leaves.
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world.Frames(3);
  EXPECT_FALSE(gallery->IsDetailShowing());
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kGallery);
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  EXPECT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
}

// The item's music plays instead of the background music while its detail is open and toggled on.
TEST_F(GalleryTest, ATrackPreviewReplacesTheBackgroundMusicUntilClosedOrTheSeriesChanges) {
  ASSERT_NO_FATAL_FAILURE(InstallDownloads());
  Open();
  auto* audio = AudioManager::Instance();
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(world.FramesUntil([&] { return audio->IsChannelPlaying(AudioManager::kMusicChannel); }, 60));
  // Remembered before any preview, to be compared once the preview has ended.
  const std::string background = MusicChannelSource()->clip()->name();
  ASSERT_TRUE(ui.Tap("MusicTab"));
  GalleryContentDisplay* cell = gallery->Cells()[0];
  // The Listen button is shown for owned tracks, so the track is unlocked before its detail opens.
  Unlock(cell->myContent->myGuid);
  ASSERT_TRUE(ui.Tap(cell->gameObject().name));
  ASSERT_TRUE(ui.Tap("Listen"));
  world.Frames(2);
  EXPECT_TRUE(gallery->isPlayingMusic);
  ASSERT_NE(MusicChannelSource(), nullptr);
  EXPECT_EQ(MusicChannelSource()->clip(), gallery->moreInfoAudio);
  ASSERT_TRUE(ui.Tap("CloseDetail"));
  world.Frames(2);
  EXPECT_FALSE(gallery->isPlayingMusic);
  ASSERT_NE(MusicChannelSource(), nullptr);
  EXPECT_EQ(MusicChannelSource()->clip()->name(), background);

  ASSERT_TRUE(ui.Tap(gallery->Cells()[0]->gameObject().name));
  ASSERT_TRUE(ui.Tap("Listen"));
  // Called directly while the detail is open and the preview is playing, so the change of series
  // itself has to end both.
  gallery->LoadNextSeries();
  world.Frames(2);
  EXPECT_FALSE(gallery->isPlayingMusic) << "changing series ends the preview";
  EXPECT_FALSE(gallery->IsDetailShowing());
  ASSERT_NE(MusicChannelSource(), nullptr);
  EXPECT_EQ(MusicChannelSource()->clip()->name(), background);

  // A track without its clip: the button does nothing, the background music goes on.
  ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
  gallery->DisplayDetailPanel(gallery->inventory.content[0], 0);
  // The clip is taken away after the panel has been filled, which puts the panel in the state of a
  // track that has no sound.
  gallery->moreInfoAudio.reset();
  gallery->ToggleMusic();
  EXPECT_FALSE(gallery->isPlayingMusic);
  EXPECT_EQ(MusicChannelSource()->clip()->name(), background);
}

// In a first session only the stock series' bundles are on the device: it is the one series shown.
TEST_F(GalleryTest, WithOnlyTheStarterSeriesTheArrowsStayOnIt) {
  engine::Log::SetStderrEnabled(false);
  Open();
  engine::Log::SetStderrEnabled(true);
  // The result holds positions in the full list, not a count, so the one browsable series is
  // reported as 1.
  EXPECT_EQ(gallery->BrowsableSeries(), std::vector<int>{1}) << "the stock series, listed again after the first-movie one";
  EXPECT_EQ(gallery->seriesIndex, 1);
  EXPECT_EQ(gallery->SeriesLabelText(), "Series    1/1");
  ExpectGridShows(ContentType::Character);
  // A first session has no save file yet: the starter content is the child's all the same.
  ASSERT_FALSE(engine::Files::Exists(PersistentGameData::SaveFilePath()));
  for (const char* tab : {"DollsTab", "MusicTab"}) {
    ASSERT_TRUE(ui.Tap(tab));
    for (auto* cell : gallery->Cells()) EXPECT_FALSE(cell->locked) << cell->gameObject().name;
  }
  ASSERT_TRUE(ui.Tap("DollsTab"));
  // With one browsable series, next and previous both wrap onto it. The loading wait stays because
  // the tap may still start a load.
  ASSERT_TRUE(ui.Tap("NextSeries"));
  ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
  EXPECT_EQ(gallery->seriesIndex, 1);
  ASSERT_TRUE(ui.Tap("PreviousSeries"));
  ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
  EXPECT_EQ(gallery->seriesIndex, 1);
  ExpectGridShows(ContentType::Character);

  // A list of one entry, or of none, is browsed the same way.
  for (size_t entries : {1u, 0u}) {
    SeriesList list;
    if (entries) list.series.push_back(gallery->starterSeries);
    engine::Log::SetStderrEnabled(false);
    gallery->SetSeriesList(list);
    ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
    engine::Log::SetStderrEnabled(true);
    EXPECT_EQ(gallery->seriesIndex, 0);
    EXPECT_EQ(gallery->SeriesLabelText(), "Series    1/1");
    gallery->LoadPreviousSeries();
    ASSERT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 600));
    EXPECT_EQ(gallery->seriesIndex, 0);
    EXPECT_FALSE(gallery->Cells().empty());
  }
}

TEST_F(GalleryTest, LeavingWhileASeriesLoadsWorks) {
  ASSERT_NO_FATAL_FAILURE(InstallDownloads());
  Open();
  ASSERT_TRUE(ui.Tap("NextSeries"));
  // Makes sure that the load is still under way when Home is tapped; otherwise the test would pass
  // without covering the case.
  ASSERT_TRUE(gallery->IsLoadingSeries());
  ASSERT_TRUE(ui.Tap("Home"));
  EXPECT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
  // Gives the abandoned load time to finish after the gallery has gone, when a completion that
  // still used the controller would do harm.
  world.Frames(30);
}

// A series naming a bundle that is nowhere: the grid shows what loaded, and the way home stays open.
TEST_F(GalleryTest, ABundleThatNeverLoadsDoesNotTrapTheChild) {
  Open();
  // Shortened so that giving up falls after the ten frames in which the load must still be pending
  // and within the 300 frames of the final wait.
  gallery->loadTimeoutSeconds = 1;
  SeriesList list;
  // The first of two entries is passed over, which puts the series with the unanswered bundle at
  // index 1. Just its dolls are out of reach; the other three types use bundles that load.
  list.series.push_back({"characters_meadow", "backgrounds_meadow", "props_meadow", "music_meadow"});
  list.series.push_back({"characters_nowhere", "backgrounds_meadow", "props_meadow", "music_meadow"});
  engine::Log::SetStderrEnabled(false);
  // The table says the bundle is there, being opened by a read that never finishes.
  auto entry = std::make_shared<AssetBundleManager::AssetBundleTrackingData>();
  entry->bundlePath = engine::Files::Join(world.dataPath(), "gone/characters_nowhere");
  entry->isDefault = true;
  // No read stands behind this mark, so nothing will ever clear it, and the gallery's own timeout
  // is the one way out of the wait.
  entry->opening = true;
  AssetBundleManager::Instance()->trackingData["characters_nowhere"] = entry;
  gallery->SetSeriesList(list);
  ASSERT_EQ(gallery->seriesIndex, 1);
  world.Frames(10);
  ASSERT_TRUE(gallery->IsLoadingSeries()) << "the bundle has not answered";
  EXPECT_TRUE(world.FramesUntil([&] { return !gallery->IsLoadingSeries(); }, 300)) << "given up on";
  engine::Log::SetStderrEnabled(true);
  // The dolls are the type on show after opening, so the grid is empty and the label says so. The
  // backgrounds of the same series did load, and their tab has to work.
  EXPECT_TRUE(gallery->Cells().empty());
  EXPECT_TRUE(ui.IsShown("EmptyLabel"));
  ASSERT_TRUE(ui.Tap("BackgroundsTab"));
  EXPECT_FALSE(gallery->Cells().empty());
  ASSERT_TRUE(ui.Tap("Home"));
  EXPECT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
}

}  // namespace
