// The gallery ("Gallery" scene): the collection one series at a time, a grid of one content type
// (dolls, backgrounds, props, music) with the items the player owns shown and the ones still to find
// darkened, and a detail view with the item itself fitted to its area, its name, stepping to the next
// and previous item, and a "Listen" button for an owned track.
//
// Series: index 0 is the starter series and is browsed only when nothing else can be (a list of one
// entry, no list at all, or a first session, before the other series' bundles have been downloaded). A series' four bundles load
// together; a bundle that never answers is given up after loadTimeoutSeconds and its grid is empty,
// so nothing keeps the child in the scene: leaving works at any time. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collection/unlockable_content.h"
#include "collection/unlockable_content_container.h"
#include "core/scene_controller.h"
#include "engine/events.h"
#include "engine/math.h"
#include "localization/translation_container.h"

namespace engine {
class AudioClip;
class Camera;
class Sprite;
class SpriteRenderer;
namespace ui {
class Button;
class Image;
class Label;
}  // namespace ui
}  // namespace engine

class BackgroundMusic;
class MenuTranslator;

// One grid cell: the item's icon, raising onClick with the item and its index when tapped.
class GalleryContentDisplay : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> icon;
  engine::Event<const UnlockableContent&, int> onClick;
  std::optional<UnlockableContent> myContent;
  int myIndex = -1;
  bool locked = false;

  void Initialize(std::shared_ptr<engine::Sprite> aSprite, const UnlockableContent& aContent, int aIndex,
                  std::function<void(const UnlockableContent&, int)> aClickAction);
  void Lock();
  void Click();
};

class GalleryController : public SceneController {
 public:
  using ContentType = UnlockableContentContainer::ContentType;

  // --- settings ---------------------------------------------------------------------------------
  float loadTimeoutSeconds = 15;
  // The series list when none can be read (a first session): the starter series, shipped.
  ContentSeries starterSeries{"characters_meadow", "backgrounds_meadow", "props_meadow", "music_meadow"};

  // --- state ------------------------------------------------------------------------------------
  SeriesList seriesList;
  int seriesIndex = 1;
  int loadingCount = 0;
  // None until the first grid is shown.
  std::optional<ContentType> currentContent;
  bool initialized = false;
  UnlockableContentInventory inventory;
  TranslationContainer characterTranslation, backgroundTranslation, propTranslation, musicTranslation;
  float moreInfoContentWidth = 0, moreInfoContentHeight = 0;
  engine::Vector3 moreInfoContentCentre;
  int moreInfoIndex = -1;
  std::shared_ptr<engine::AudioClip> moreInfoAudio;
  bool isPlayingMusic = false;

  // --- designer references ----------------------------------------------------------------------
  engine::Ref<engine::GameObject> grid;                  // the cells' parent (a grid layout)
  engine::Ref<engine::GameObject> gridScreen;            // hidden while the detail is shown
  std::vector<engine::Ref<engine::ui::Button>> typeButtons;  // characters, backgrounds, props, music
  engine::Ref<engine::ui::Label> seriesLabel;
  engine::Ref<engine::ui::Label> loadingLabel;
  engine::Ref<engine::ui::Label> emptyLabel;
  engine::Ref<engine::GameObject> detailPanel;           // the detail screen ("IsShowing")
  engine::Ref<engine::GameObject> moreInfoContentAnchor;  // the UI rectangle the item fits into
  engine::Ref<engine::GameObject> moreInfoWorld;         // the world object the item hangs under
  engine::Ref<engine::ui::Label> nameLabel;
  engine::Ref<engine::GameObject> lockedNote;            // "find this one in a capsule"
  engine::Ref<engine::GameObject> musicButton;
  engine::Ref<BackgroundMusic> backgroundMusic;
  engine::Ref<MenuTranslator> translator;
  engine::Ref<engine::Camera> camera;

  // --- operations -------------------------------------------------------------------------------
  void PopulateCharacterGrid();
  void PopulateBackgroundGrid();
  void PopulatePropGrid();
  void PopulateMusicGrid();
  void LoadNextSeries();
  void LoadPreviousSeries();
  void DisplayDetailPanel(const UnlockableContent& aContent, int aIndex);
  void CloseDetailPanel();
  void ToggleMusic();
  void NextContent();
  void PreviousContent();
  void GoToTitleScreen();
  // Shows a series list (the one read from its bundle; none: the starter series alone) from its
  // first browsable series.
  void SetSeriesList(std::optional<SeriesList> aList);

  bool IsLoadingSeries() const { return loadingCount > 0; }
  bool IsDetailShowing() const { return detailShowing; }
  // The series offered, in list order: those from index 1 on whose four bundles this device has
  // (shipped or downloaded); the starter series alone when there is none of them.
  const std::vector<int>& BrowsableSeries() const { return browsable; }
  const std::string& SeriesLabelText() const;
  // The object of the detail view, or none.
  engine::GameObject* DetailObject() const;
  // The cells of the grid, in order.
  std::vector<GalleryContentDisplay*> Cells() const;

  void Awake() override;
  void Start() override;

 private:
  engine::Task StartScene();
  void LoadSeries();
  void BundleFinished(int aGeneration);
  void SeriesLoaded();
  void ShowGrid(ContentType aType, bool aForce);
  void DestroyCells();
  void RefreshSeriesLabel();
  void RefreshTabs();
  void DestroyDetailObject();
  void StopItemMusic();
  void StepSeries(int aStep);
  void StepContent(int aStep);
  std::string BundleOf(ContentType aType) const;
  const TranslationContainer& TranslationOf(ContentType aType) const;
  void MeasureDetailArea();
  engine::Task GiveUpLoading(int aGeneration);

  bool detailShowing = false;
  bool leaving = false;
  int loadGeneration = 0;
  std::vector<int> browsable;
  std::string seriesText;
};
