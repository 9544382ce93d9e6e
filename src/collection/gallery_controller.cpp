/*
 * Runs the gallery scene: it finds the series whose bundles are on the device, loads one series at
 * a time, and shows its items as a grid or singly in a detail view. Control runs from StartScene
 * through SetSeriesList and LoadSeries to SeriesLoaded, which has ShowGrid build the cells; a
 * tapped cell leads to DisplayDetailPanel. Loading is asynchronous: loadingCount holds the bundles
 * still awaited and loadGeneration tells which request an answer belongs to, so late answers are
 * dropped. Item music and the pushed back action belong to the open detail view, and
 * CloseDetailPanel undoes both.
 */
#include "collection/gallery_controller.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_manager.h"
#include "audio/background_music.h"
#include "collection/content_catalogue.h"
#include "content/asset_bundle_manager.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "engine/audio/audio_clip.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/templates/object_template.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "localization/menu_translator.h"
#include "online/analytics_manager.h"

namespace {
// Multiplied into a picture, this leaves a tenth of each colour channel and the full alpha, so a
// locked item shows as a dark silhouette.
constexpr engine::Color kLockTint{0.1f, 0.1f, 0.1f, 1};
constexpr int kDetailSortingOrder = 3;

// Multiplies instead of replacing, so parts that already have their own colours keep their
// differences: a red of 0.8 under kLockTint becomes 0.08. Calling it twice on one renderer darkens
// it twice.
void Tint(engine::SpriteRenderer* aRenderer, engine::Color aColor) {
  aRenderer->color = {aRenderer->color.r * aColor.r, aRenderer->color.g * aColor.g, aRenderer->color.b * aColor.b,
                      aRenderer->color.a * aColor.a};
}

// A stand-in for a track whose icon is missing: a round record, so the detail is never empty.
std::shared_ptr<engine::Sprite> RecordSprite() {
  // A weak pointer shares the picture while something still shows it and lets it be freed
  // afterwards; the next call then draws it again.
  static std::weak_ptr<engine::Sprite> cached;
  if (auto sprite = cached.lock()) return sprite;
  const int size = 256;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
  const float r = size / 2.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The 0.5 measures from the pixel's centre, which keeps the disc symmetrical in an image of
      // even size.
      const float d = std::hypot(x + 0.5f - r, y + 0.5f - r);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      // With r = 128 the label reaches to 40.96 pixels and the hole to 7.68. Outside the label the
      // shade changes every 9 pixels: d = 50 gives 5, the darker ring, and d = 56 gives 6, the
      // lighter one.
      const bool label = d < r * 0.32f, hole = d < r * 0.06f, groove = static_cast<int>(d / 9) % 2 == 0;
      const uint8_t shade = label ? 0 : (groove ? 0x3D : 0x2C);
      p[0] = label ? 0x9B : shade, p[1] = label ? 0x6B : shade, p[2] = label ? 0xFF : static_cast<uint8_t>(shade + 0x10);
      // The clamp softens the rim over one pixel: d = 127.5 is opaque, d = 128 half transparent
      // and d = 128.5 or more clear. The hole is cut by forcing alpha to 0.
      p[3] = static_cast<uint8_t>(std::clamp(r - d + 0.5f, 0.0f, 1.0f) * (hole ? 0 : 255));
    }
  auto sprite = engine::Sprite::FromTexture(engine::Texture::FromPixels(std::move(rgba), size, size, "gallery_record"), 100,
                                            "gallery_record");
  cached = sprite;
  return sprite;
}
}  // namespace

// --- cells ---------------------------------------------------------------------------------------

void GalleryContentDisplay::Initialize(std::shared_ptr<engine::Sprite> aSprite, const UnlockableContent& aContent,
                                       int aIndex, std::function<void(const UnlockableContent&, int)> aClickAction) {
  // The icon reference must be set before Initialize is called, otherwise the sprite is dropped
  // silently.
  if (auto* image = icon.get()) {
    image->sprite = std::move(aSprite);
    image->keepAspect = true;
  }
  // The cell keeps its own copy of the item, so a later change of the controller's inventory does
  // not alter what a tap reports.
  myContent = aContent;
  myIndex = aIndex;
  if (aClickAction) onClick.AddListener(std::move(aClickAction));
}

// Changes only the look and the flag. Click does not test the flag, so a locked item can still be
// opened, and DisplayDetailPanel shows it darkened.
void GalleryContentDisplay::Lock() {
  locked = true;
  if (auto* image = icon.get()) image->color = kLockTint;
}

void GalleryContentDisplay::Click() {
  // A cell that was never initialized has no item, and a tap on it does nothing.
  if (myContent) onClick.Invoke(*myContent, myIndex);
}

// --- the scene -----------------------------------------------------------------------------------

void GalleryController::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { GoToTitleScreen(); });
}

void GalleryController::Start() { StartTask(StartScene()); }

engine::Task GalleryController::StartScene() {
  Tessaro::Analytics::AnalyticsManager::LogEvent("visited_scene_gallery");
  // The detail area has its place on the screen once the canvas has been laid out.
  co_await engine::WaitEndOfFrame{};
  // Must come after the wait above: before layout the anchor's rectangle is not final, and items
  // would be fitted to the wrong area.
  MeasureDetailArea();
  // The screen shows at once, its loading label up, so the way home is there while content loads.
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
  auto* bundles = AssetBundleManager::Instance();
  if (bundles && !bundles->IsInitialized()) {
    // Started on its own (not through the download screen): the shipped bundles are enough here.
    // Answers land in shared state: a scene left meanwhile takes this task with it, not the answer.
    auto ready = std::make_shared<bool>(false);
    bundles->InitializeDefaultAssetBundles([ready](AssetBundleManager::InitializeResults) { *ready = true; });
    // Unscaled time keeps the limit working even if game time is paused. When it runs out, the
    // scene goes on with whatever the bundle table holds by then.
    const double giveUpAt = engine::Time::UnscaledTime() + loadTimeoutSeconds;
    engine::WaitUntil tableBuilt([ready, giveUpAt] { return *ready || engine::Time::UnscaledTime() > giveUpAt; });
    co_await tableBuilt;
  }
  if (bundles) bundles->UnloadAllBundles();
  // The outer optional says whether an answer came, the inner one whether it held a list.
  // "Answered with no list" therefore ends the wait at once instead of running into the timeout.
  auto answer = std::make_shared<std::optional<std::optional<SeriesList>>>();
  ContentCatalogue::LoadSeriesList([answer](std::optional<SeriesList> aList) { *answer = std::move(aList); });
  const double listGiveUpAt = engine::Time::UnscaledTime() + loadTimeoutSeconds;
  engine::WaitUntil listed([answer, listGiveUpAt] { return answer->has_value() || engine::Time::UnscaledTime() > listGiveUpAt; });
  co_await listed;
  // A timeout and an answer without a list both arrive as none, and SetSeriesList then falls back
  // to the starter series.
  SetSeriesList(answer->has_value() ? std::move(**answer) : std::nullopt);
}

void GalleryController::MeasureDetailArea() {
  auto* anchor = moreInfoContentAnchor.get();
  auto* cam = camera.get() ? camera.get() : engine::Camera::main();
  auto* rect = anchor ? anchor->GetComponent<engine::ui::RectTransform>() : nullptr;
  // Without an anchor or a camera the measures keep their earlier values; DisplayDetailPanel
  // leaves an item at scale 1 when a measure is not above zero.
  if (!rect || !cam) return;
  const engine::Rect screen = rect->ScreenRect();
  // Two opposite corners of the screen rectangle are projected onto the plane z = 0, where the
  // items stand. Their distances give the area in world units, and their midpoint is where
  // moreInfoWorld is placed.
  const engine::Vector3 a = cam->ScreenToWorldPointOnPlane({screen.x, screen.y}, 0);
  const engine::Vector3 b = cam->ScreenToWorldPointOnPlane({screen.XMax(), screen.YMax()}, 0);
  moreInfoContentWidth = std::fabs(b.x - a.x);
  moreInfoContentHeight = std::fabs(b.y - a.y);
  moreInfoContentCentre = {(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
  if (auto* world = moreInfoWorld.get()) world->transform.SetPosition(moreInfoContentCentre);
}

void GalleryController::SetSeriesList(std::optional<SeriesList> aList) {
  // From here on the list has at least one entry, which the fallback to index 0 below relies on.
  if (!aList || aList->series.empty()) {
    engine::Log::Warning("GalleryController: no series list could be read; showing the starter series.");
    aList = SeriesList{};
    aList->series.push_back(starterSeries);
  }
  seriesList = std::move(*aList);
  // Only series this device can show: the bundle table lists what is shipped and what was downloaded.
  auto* bundles = AssetBundleManager::Instance();
  // All four bundles must be in the table; a series with one of them missing is left out, as its
  // tab would have nothing to show.
  auto present = [bundles](const ContentSeries& aSeries) {
    if (!bundles) return false;
    for (const std::string* name : {&aSeries.charactersAssetBundle, &aSeries.backgroundsAssetBundle,
                                    &aSeries.propsAssetBundle, &aSeries.musicAssetBundle})
      if (!bundles->trackingData.count(*name)) return false;
    return true;
  };
  browsable.clear();
  // Starts at 1, so entry 0 is not offered beside the others; it is used when no later series is
  // present.
  for (int i = 1; i < static_cast<int>(seriesList.series.size()); ++i)
    if (present(seriesList.series[static_cast<size_t>(i)])) browsable.push_back(i);
  if (browsable.empty()) browsable.push_back(0);
  // seriesIndex is a position in seriesList.series, not in browsable. Code that steps or counts
  // has to look it up in browsable first.
  seriesIndex = browsable.front();
  RefreshSeriesLabel();
  LoadSeries();
}

const std::string& GalleryController::SeriesLabelText() const { return seriesText; }

void GalleryController::RefreshSeriesLabel() {
  const std::string word = translator.get() ? translator.get()->GetAltText("Series") : "Series";
  // The label counts places among the browsable series: with browsable {2, 4, 5} and seriesIndex 4
  // it ends in "2/3".
  const auto at = std::find(browsable.begin(), browsable.end(), seriesIndex);
  const int shown = static_cast<int>(at - browsable.begin()) + 1;
  const int count = static_cast<int>(browsable.size());
  seriesText = word + "    " + std::to_string(shown) + "/" + std::to_string(count);
  if (auto* label = seriesLabel.get()) label->SetText(seriesText);
}

void GalleryController::LoadSeries() {
  DestroyCells();
  if (auto* label = loadingLabel.get()) label->gameObject().SetActive(true);
  if (auto* label = emptyLabel.get()) label->gameObject().SetActive(false);
  auto* bundles = AssetBundleManager::Instance();
  // With no valid series or no bundle manager there is nothing to wait for, so the scene goes
  // straight on and hides the loading label again.
  if (seriesIndex < 0 || seriesIndex >= static_cast<int>(seriesList.series.size()) || !bundles) {
    SeriesLoaded();
    return;
  }
  const ContentSeries series = seriesList.series[static_cast<size_t>(seriesIndex)];
  // The new number makes answers and timers of an earlier LoadSeries stale; BundleFinished and
  // GiveUpLoading compare it with the one they were given.
  const int generation = ++loadGeneration;
  // Set to the full count before the first request, because an answer may come while
  // LoadAssetBundle is still running. Counting up inside the loop could reach zero after the first
  // bundle and build the grid too early.
  loadingCount = 4;
  engine::Ref<GalleryController> self(this);
  for (const std::string& bundle : {series.charactersAssetBundle, series.backgroundsAssetBundle, series.propsAssetBundle,
                                    series.musicAssetBundle})
    bundles->LoadAssetBundle(bundle, [self, generation](bool) {
      if (auto* c = self.get()) c->BundleFinished(generation);
    }, true);
  // If the four answers already came inside the loop, the count is zero and no timer is needed.
  if (loadingCount > 0) StartTask(GiveUpLoading(generation));
}

// The timer cannot be cancelled, so after the wait it checks whether its series is still the
// current one and still loading. Setting the count to zero before SeriesLoaded makes
// BundleFinished ignore answers that come later still.
engine::Task GalleryController::GiveUpLoading(int aGeneration) {
  co_await engine::WaitUnscaledSeconds(loadTimeoutSeconds);
  if (aGeneration != loadGeneration || loadingCount <= 0) co_return;
  engine::Log::Warning("GalleryController: a bundle of the series did not load in time; showing what did.");
  loadingCount = 0;
  SeriesLoaded();
}

// Counts answers, not successes: the caller drops the result flag, so a bundle that failed does
// not hold up the other three.
void GalleryController::BundleFinished(int aGeneration) {
  // An answer for a series that is no longer shown, or after giving up on it.
  if (aGeneration != loadGeneration || loadingCount <= 0) return;
  if (--loadingCount == 0) SeriesLoaded();
}

void GalleryController::SeriesLoaded() {
  // The names are read here because their bundles have answered by now; DisplayDetailPanel looks
  // them up through TranslationOf.
  characterTranslation = ContentCatalogue::LoadDisplayNames(BundleOf(ContentType::Character));
  backgroundTranslation = ContentCatalogue::LoadDisplayNames(BundleOf(ContentType::Background));
  propTranslation = ContentCatalogue::LoadDisplayNames(BundleOf(ContentType::Prop));
  musicTranslation = ContentCatalogue::LoadDisplayNames(BundleOf(ContentType::Music));
  if (auto* label = loadingLabel.get()) label->gameObject().SetActive(false);
  if (!initialized) {
    initialized = true;
    ShowGrid(ContentType::Character, true);
  } else {
    // A new series: the same type again, rebuilt from the new bundle.
    ShowGrid(currentContent.value_or(ContentType::Character), true);
  }
}

std::string GalleryController::BundleOf(ContentType aType) const {
  // An index outside the list gives an empty bundle name instead of an out-of-range read.
  if (seriesIndex < 0 || seriesIndex >= static_cast<int>(seriesList.series.size())) return {};
  const ContentSeries& s = seriesList.series[static_cast<size_t>(seriesIndex)];
  switch (aType) {
    case ContentType::Character: return s.charactersAssetBundle;
    case ContentType::Background: return s.backgroundsAssetBundle;
    case ContentType::Prop: return s.propsAssetBundle;
    case ContentType::Music: return s.musicAssetBundle;
  }
  return {};
}

const TranslationContainer& GalleryController::TranslationOf(ContentType aType) const {
  switch (aType) {
    case ContentType::Background: return backgroundTranslation;
    case ContentType::Prop: return propTranslation;
    case ContentType::Music: return musicTranslation;
    default: return characterTranslation;
  }
}

void GalleryController::PopulateCharacterGrid() { ShowGrid(ContentType::Character, false); }
void GalleryController::PopulateBackgroundGrid() { ShowGrid(ContentType::Background, false); }
void GalleryController::PopulatePropGrid() { ShowGrid(ContentType::Prop, false); }
void GalleryController::PopulateMusicGrid() { ShowGrid(ContentType::Music, false); }

// Makes aType the current type and rebuilds the grid from its inventory. aForce skips the test for
// "already shown", which the tab buttons want but a change of series does not.
void GalleryController::ShowGrid(ContentType aType, bool aForce) {
  if (IsLoadingSeries()) return;
  if (!aForce && currentContent == aType) return;
  currentContent = aType;
  RefreshTabs();
  DestroyCells();
  auto loaded = ContentCatalogue::LoadInventory(BundleOf(aType));
  // An inventory that cannot be loaded is treated as an empty one: no cells are made and the empty
  // label appears.
  inventory = loaded ? *loaded : UnlockableContentInventory{};
  auto* parent = grid.get();
  engine::Ref<GalleryController> self(this);
  // The loop index goes into the cell and comes back as aIndex on a tap. StepContent counts from
  // it, so it must stay the position in inventory.content.
  for (size_t i = 0; i < inventory.content.size() && parent; ++i) {
    const UnlockableContent& item = inventory.content[i];
    auto* cell = engine::GameObject::Create(item.contentName, parent);
    engine::ui::RectOf(cell)->SetSize({150, 150});
    auto* tile = cell->AddComponent<engine::ui::Image>();
    tile->color = engine::Color::White();
    tile->cornerRadius = 26;
    tile->shadowOffset = {0, 5};
    tile->shadowColor = {0.35f, 0.22f, 0.10f, 0.18f};
    auto* iconObject = engine::GameObject::Create("Icon", cell);
    engine::ui::RectOf(iconObject)->Stretch(10, 10, 10, 10);
    auto* icon = iconObject->AddComponent<engine::ui::Image>();
    icon->raycastTarget = false;
    auto* button = cell->AddComponent<engine::ui::Button>();
    button->targetGraphic.Reset(tile);
    auto* display = cell->AddComponent<GalleryContentDisplay>();
    // Set before Initialize, which puts the sprite on this image.
    display->icon.Reset(icon);
    display->Initialize(ContentCatalogue::LoadIcon(item), item, static_cast<int>(i),
                        [self](const UnlockableContent& aContent, int aIndex) {
                          if (auto* c = self.get()) c->DisplayDetailPanel(aContent, aIndex);
                        });
    // A tap travels from the button to the cell's Click, then through the cell's own event to
    // DisplayDetailPanel. The references are checked at each hop, as the cell or the controller
    // may be gone by then.
    button->onClick.AddListener([d = engine::Ref<GalleryContentDisplay>(display)] {
      if (auto* cellDisplay = d.get()) cellDisplay->Click();
    });
    if (!IsUnlocked(item)) {
      display->Lock();
      auto* mark = engine::ui::CreateLabel(cell, "Missing", "?", 64);
      engine::ui::RectOf(&mark->gameObject())->Stretch();
      mark->alignment = engine::ui::TextAlign::Center;
      mark->bold = true;
      mark->color = engine::Color::White().WithAlpha(0.85f);
      mark->raycastTarget = false;
    }
  }
  if (auto* label = emptyLabel.get()) label->gameObject().SetActive(inventory.content.empty());
}

void GalleryController::DestroyCells() {
  auto* parent = grid.get();
  if (!parent) return;
  for (auto* child : parent->transform.children()) engine::Destroy(&child->gameObject());
}

// Children marked as destroyed are skipped, because cells of the previous grid can still be listed
// under the parent after DestroyCells.
std::vector<GalleryContentDisplay*> GalleryController::Cells() const {
  std::vector<GalleryContentDisplay*> cells;
  if (auto* parent = grid.get())
    for (auto* child : parent->transform.children())
      if (!child->gameObject().IsDestroyed())
        if (auto* cell = child->gameObject().GetComponent<GalleryContentDisplay>()) cells.push_back(cell);
  return cells;
}

void GalleryController::RefreshTabs() {
  // typeButtons must be filled in this same order, since a button is matched to its type by
  // position alone.
  const ContentType order[] = {ContentType::Character, ContentType::Background, ContentType::Prop, ContentType::Music};
  for (size_t i = 0; i < typeButtons.size() && i < 4; ++i)
    if (auto* button = typeButtons[i].get()) {
      const bool selected = currentContent == order[i];
      button->transform().localScale = selected ? engine::Vector3{1.08f, 1.08f, 1} : engine::Vector3{1, 1, 1};
      if (auto* face = button->targetGraphic.get()) face->color.a = selected ? 1.0f : 0.55f;
    }
}

// --- series ----------------------------------------------------------------------------------------

void GalleryController::LoadNextSeries() { StepSeries(+1); }
void GalleryController::LoadPreviousSeries() { StepSeries(-1); }

void GalleryController::StepSeries(int aStep) {
  if (IsLoadingSeries() || leaving) return;
  const int count = static_cast<int>(browsable.size());
  if (count <= 0) return;
  const int at = static_cast<int>(std::find(browsable.begin(), browsable.end(), seriesIndex) - browsable.begin());
  // Wraps at both ends; adding count covers the negative remainder. With three series, stepping
  // back from place 0 gives (-1 + 3) % 3 = 2.
  seriesIndex = browsable[static_cast<size_t>(((at + aStep) % count + count) % count)];
  RefreshSeriesLabel();
  // Closing comes before the unloading, so the shown item and its music are gone when their
  // bundles are closed.
  CloseDetailPanel();
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  LoadSeries();
}

// --- the detail view -------------------------------------------------------------------------------

engine::GameObject* GalleryController::DetailObject() const {
  auto* world = moreInfoWorld.get();
  if (!world) return nullptr;
  // Takes the first child that is not destroyed, as the item just replaced may still hang here
  // beside its successor.
  for (auto* child : world->transform.children())
    if (!child->gameObject().IsDestroyed()) return &child->gameObject();
  return nullptr;
}

void GalleryController::DestroyDetailObject() {
  if (auto* world = moreInfoWorld.get())
    for (auto* child : world->transform.children()) engine::Destroy(&child->gameObject());
}

// Shows one item of the current type, from a grid tap or from StepContent. It clears the previous
// item, builds the new one under moreInfoWorld, fits it to the measured area, then sets the name,
// note and music button. An item that cannot be built still opens the panel with its name.
void GalleryController::DisplayDetailPanel(const UnlockableContent& aContent, int aIndex) {
  if (!currentContent) return;
  // A cell tapped while an item is shown replaces it.
  StopItemMusic();
  DestroyDetailObject();
  moreInfoIndex = aIndex;
  const ContentType type = *currentContent;
  const bool unlocked = IsUnlocked(aContent);
  auto* world = moreInfoWorld.get();
  engine::GameObject* object = nullptr;
  std::vector<engine::SpriteRenderer*> parts;
  // Cleared for every type, so a clip from an earlier track cannot be played while a doll or prop
  // is shown.
  moreInfoAudio.reset();
  if (type == ContentType::Music) {
    moreInfoAudio = ContentCatalogue::LoadMusicClip(aContent);
    object = engine::GameObject::Create(aContent.contentName, world);
    auto* renderer = object->AddComponent<engine::SpriteRenderer>();
    renderer->sprite = ContentCatalogue::LoadIcon(aContent);
    if (!renderer->sprite) renderer->sprite = RecordSprite();
    parts.push_back(renderer);
  } else if (auto templ = ContentCatalogue::LoadContentTemplate(aContent)) {
    object = engine::Instantiate(templ, world);
    if (object) {
      if (type == ContentType::Background) {
        // For a background only renderers on its direct children are collected; deeper ones are
        // not sorted, darkened or measured.
        for (auto* child : object->transform.children())
          if (auto* renderer = child->gameObject().GetComponent<engine::SpriteRenderer>()) parts.push_back(renderer);
      } else {
        // Dolls are made of several pieces; props may be too.
        parts = object->GetComponentsInChildren<engine::SpriteRenderer>();
      }
    }
  } else {
    engine::Log::Warning("GalleryController.DisplayDetailPanel: " + aContent.contentName + " cannot be shown.");
  }
  if (object) {
    // Placed at the anchor before measuring, so that the offset computed below is the distance
    // between the drawn centre and the anchor.
    object->transform.localPosition = {0, 0, 0};
    engine::Bounds bounds;
    bool any = false;
    for (auto* part : parts) {
      part->sortingOrder = kDetailSortingOrder;
      if (!unlocked) Tint(part, kLockTint);
      const engine::Bounds b = part->bounds();
      // A part without a sprite or with a flat extent is left out of the fit, though it has
      // already been sorted and darkened.
      if (!part->sprite || b.size().x <= 0 || b.size().y <= 0) continue;
      if (!any) bounds = b, any = true;
      else bounds.Encapsulate(b);
    }
    // Fitted to the area; an item with nothing to measure keeps its own size.
    float scale = 1;
    if (any && moreInfoContentWidth > 0 && moreInfoContentHeight > 0) {
      // The smaller ratio fits both directions without distortion: an area of 6 by 4 and a drawing
      // of 3 by 1 give min(2, 4) = 2.
      scale = std::min(moreInfoContentWidth / bounds.size().x, moreInfoContentHeight / bounds.size().y);
      if (!std::isfinite(scale) || scale <= 0) scale = 1;
    }
    // Centred by what is drawn, wherever the object's own origin lies (a doll's is at its feet).
    const engine::Vector3 origin = world ? world->transform.position() : engine::Vector3{};
    const engine::Vector3 offset = any ? bounds.center - origin : engine::Vector3{};
    object->transform.localScale = {scale, scale, 1};
    // The offset grows with the scale, so it is multiplied too: a drawn centre 0.5 above the
    // origin at scale 2 needs a shift of -1.
    object->transform.localPosition = {-offset.x * scale, -offset.y * scale, 0};
  }
  if (auto* label = nameLabel.get()) label->SetText(TranslationOf(type)[aContent.DisplayNameTranslationId()]);
  if (auto* note = lockedNote.get()) note->SetActive(!unlocked);
  // A locked track offers no play button, and neither does one whose clip could not be loaded.
  if (auto* button = musicButton.get()) button->SetActive(type == ContentType::Music && unlocked && moreInfoAudio);
  // Stepping from item to item comes through here again with the view open. The flag keeps it to
  // one pushed back action, matching the single pop in CloseDetailPanel.
  if (!detailShowing) {
    detailShowing = true;
    ScreenKit::PushBackAction(this, [this] { CloseDetailPanel(); });
  }
  if (auto* panel = detailPanel.get()) panel->SetActive(true);
  if (auto* screen = gridScreen.get()) screen->SetActive(false);
}

void GalleryController::CloseDetailPanel() {
  DestroyDetailObject();
  StopItemMusic();
  moreInfoIndex = -1;
  if (auto* panel = detailPanel.get()) panel->SetActive(false);
  if (auto* screen = gridScreen.get()) screen->SetActive(true);
  // StepSeries calls this with no item open as well; popping then would remove a back action that
  // this view did not push.
  if (detailShowing) {
    detailShowing = false;
    ScreenKit::PopBackAction();
  }
}

void GalleryController::StopItemMusic() {
  // ToggleMusic flips the state, so it may be called for stopping only while an item is playing;
  // otherwise it would start one.
  if (isPlayingMusic) ToggleMusic();
}

void GalleryController::ToggleMusic() {
  // Nothing to play: nothing changes (the background music goes on).
  if (!moreInfoAudio && !isPlayingMusic) return;
  auto* audio = AudioManager::Instance();
  // The channel is cleared in both directions: before the item's clip starts, and before the
  // background music resumes.
  if (audio) audio->StopChannel(AudioManager::kMusicChannel);
  const bool wasPlaying = isPlayingMusic;
  isPlayingMusic = !isPlayingMusic;
  if (wasPlaying) {
    if (auto* music = backgroundMusic.get()) music->Play();
  } else if (audio) {
    audio->PlaySound(moreInfoAudio, AudioManager::kMusicChannel, true, "", 1, 0, 0, true);
  }
}

void GalleryController::NextContent() { StepContent(+1); }
void GalleryController::PreviousContent() { StepContent(-1); }

void GalleryController::StepContent(int aStep) {
  const int count = static_cast<int>(inventory.content.size());
  // Stepping works only with the view open; with no items the remainder below would divide by
  // zero.
  if (count == 0 || !detailShowing) return;
  // Wraps like StepSeries: with five items, next from 4 gives 0 and previous from 0 gives 4. An
  // index of -1, meaning none shown, counts as 0.
  const int index = ((std::max(moreInfoIndex, 0) + aStep) % count + count) % count;
  StopItemMusic();
  DestroyDetailObject();
  DisplayDetailPanel(inventory.content[static_cast<size_t>(index)], index);
}

void GalleryController::GoToTitleScreen() {
  auto* loading = LoadingController::Instance();
  // A second press, or one during a running scene load, is ignored, so the change of scene is
  // requested once.
  if (!loading || loading->IsLoading || leaving) return;
  // Allowed while a series loads: the answers still on their way find the scene gone.
  leaving = true;
  // Raising the number turns bundle answers and the timeout still under way into stale ones, so
  // they cannot rebuild the grid after the bundles are unloaded below.
  ++loadGeneration;
  StopItemMusic();
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  loading->StartLoadToScene(SceneNames::kTitleScreen);
}
