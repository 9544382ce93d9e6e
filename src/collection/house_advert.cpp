/*
 * Shows the game's own full-screen advert for the simulated ad network, and pauses and resumes the
 * sound around adverts. Open builds the panel and starts loading a series bundle, whose dolls fill
 * the tiles when it arrives; if it fails, the next candidate is tried. The network then drives the
 * countdown through SetRemaining, swaps it for the close button with Ended and removes the panel
 * with Close. Taps and closing are only reported through the callbacks given to Open. A generation
 * number ties each load to its advert, so a late answer cannot fill a newer panel.
 */
#include "collection/house_advert.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_manager.h"
#include "collection/content_catalogue.h"
#include "content/asset_bundle_manager.h"
#include "core/android_back_button_controller.h"
#include "core/ui_text.h"
#include "engine/render/texture.h"
#include "engine/service_locator.h"
#include "engine/ui/ui.h"
#include "playerdata/ads_controller.h"
#include "playerdata/iron_source_controller.h"

namespace {
// Over everything, the loading overlay included: an advert may outlast a scene change.
constexpr int kAdvertCanvasOrder = 32600;

// Holds the panel's back-key action; the action goes with the panel.
class HouseAdvertPanel : public engine::Component {
 public:
  // Set by Open after the component is added. The registered action reads it at the moment of the
  // key press, so it may be filled in later, and an empty one does nothing.
  std::function<void()> onBack;
  void Start() override {
    if (auto* back = AndroidBackButtonController::Instance())
      back->AddBackButtonActionToStack([this] { if (onBack) onBack(); }, this);
  }
};

// Gives null both when no child has that name and when the child has no label, so callers need a
// single check.
engine::ui::Label* NamedLabel(engine::GameObject* aRoot, const std::string& aName) {
  auto* t = aRoot->transform.Find(aName);
  return t ? t->gameObject().GetComponent<engine::ui::Label>() : nullptr;
}
}  // namespace

void HouseAdvertView::Open(services::ads::AdKind aKind, const std::string&, double aSeconds, Controls aControls) {
  using namespace engine::ui;
  // Clears an advert that is still up, so there is at most one panel and one bundle to give back.
  Close();
  const Theme& theme = CurrentTheme();
  ++generation;
  engine::ConstructionScope scope;
  Canvas* canvas = CreateCanvas("House Advert Canvas", kAdvertCanvasOrder);
  engine::GameObject* top = &canvas->gameObject();
  // The panel survives a scene change, so it stays on screen until Close destroys it.
  engine::DontDestroyOnLoad(top);
  root.Reset(top);
  auto* panelComponent = top->AddComponent<HouseAdvertPanel>();

  Image* veil = CreateImage(top, "Veil", engine::Color::FromBytes(0x2B, 0x1B, 0x45));
  RectOf(&veil->gameObject())->Stretch();
  // The whole advert is the tap area; the tap is reported, never followed.
  auto* tapArea = veil->gameObject().AddComponent<Button>();
  tapArea->targetGraphic.Reset(veil);
  // No shrinking on press: the button is the full-screen veil, and scaling it would uncover the
  // game at the edges.
  tapArea->pressedScale = 1;
  // Copied out because the listener outlives aControls, which ends with this call.
  auto click = aControls.click;
  tapArea->onClick.AddListener([click] { if (click) click(); });

  Image* card = CreatePanel(top, "AdvertCard", {980, 560});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 10}, {980, 560});
  card->color = theme.background;
  // The card and everything on it let taps through to the veil, so the whole advert reacts as one
  // area. A new element here needs the same setting.
  card->raycastTarget = false;
  engine::GameObject* cardObject = &card->gameObject();

  Image* tag = CreateImage(top, "AdvertTag", theme.textMuted, 16);
  RectOf(&tag->gameObject())->Place(Anchor::TopLeft, {28, 24}, {150, 52});
  tag->raycastTarget = false;
  Label* tagText = CreateLabel(&tag->gameObject(), "Text", "Advert", 28);
  RectOf(&tagText->gameObject())->Stretch();
  tagText->color = theme.textOnColor;
  tagText->bold = true;
  tagText->raycastTarget = false;
  BindText(tagText, "Advert_Tag");

  Label* title = CreateLabel(cardObject, "AdvertTitle", "New friends to collect!", 60);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 40}, {900, 80});
  title->bold = true;
  title->color = theme.accent;
  title->raycastTarget = false;
  BindText(title, "Advert_Title");

  // Three tiles, filled with the dolls of a series once its bundle is open.
  for (int i = 0; i < 3; ++i) {
    // FillSeries finds the tiles, and the Icon and Name inside them, by these names, so the two
    // places must change together.
    Image* tile = CreateImage(cardObject, "Tile" + std::to_string(i), theme.panel, 28);
    RectOf(&tile->gameObject())->Place(Anchor::Center, {(i - 1) * 290.0f, 10}, {240, 240});
    tile->shadowOffset = {0, 6};
    tile->shadowColor = theme.panelShadow;
    tile->raycastTarget = false;
    Image* icon = CreateImage(&tile->gameObject(), "Icon", engine::Color::White());
    RectOf(&icon->gameObject())->Stretch(12, 12, 12, 12);
    icon->keepAspect = true;
    icon->raycastTarget = false;
    icon->gameObject().SetActive(false);
    Label* name = CreateLabel(&tile->gameObject(), "Name", "", 32);
    // Positive y points down, so an offset of 46 sets the 44 high name just below the tile, 2
    // units clear of its edge.
    RectOf(&name->gameObject())->Place(Anchor::Bottom, {0, 46}, {260, 44});
    name->bold = true;
    name->color = theme.text;
    name->raycastTarget = false;
  }

  const bool rewarded = aKind == services::ads::AdKind::Rewarded;
  Label* footer = CreateLabel(cardObject, "AdvertFooter",
                              rewarded ? "Watch to the end to get your coins!" : "Open capsules to find them all!", 36);
  RectOf(&footer->gameObject())->Place(Anchor::Bottom, {0, -36}, {900, 60});
  footer->color = theme.text;
  footer->raycastTarget = false;
  BindText(footer, rewarded ? "Advert_WatchToEnd" : "Advert_FindThemAll");

  // The countdown, where the close button comes once the advert has ended.
  Image* countdown = CreateImage(top, "AdvertCountdown", theme.accent, 44);
  RectOf(&countdown->gameObject())->Place(Anchor::TopRight, {-40, 30}, {88, 88});
  countdown->raycastTarget = false;
  Label* seconds = CreateLabel(&countdown->gameObject(), "Seconds", std::to_string(static_cast<int>(std::ceil(aSeconds))), 44);
  RectOf(&seconds->gameObject())->Stretch();
  seconds->bold = true;
  seconds->color = theme.textOnColor;
  seconds->raycastTarget = false;
  // Kept equal to the number just drawn, so SetRemaining does not rewrite the label until the
  // count changes.
  shownSeconds = static_cast<int>(std::ceil(aSeconds));

  Button* close = CreateRoundButton(top, "AdvertClose", "✕", ButtonStyle::Danger, 88);
  // Same corner and size as the countdown, which it replaces when Ended runs.
  RectOf(&close->gameObject())->Place(Anchor::TopRight, {-40, 30}, {88, 88});
  auto onClose = aControls.close;
  close->onClick.AddListener([onClose] { if (onClose) onClose(); });
  close->gameObject().SetActive(false);

  // The back key waits for the end, then closes like the button.
  engine::Ref<engine::GameObject> closeRef(&close->gameObject());
  // The button's active state doubles as the sign that the advert has ended, so back does nothing
  // until Ended has shown the button.
  panelComponent->onBack = [closeRef, onClose] {
    if (auto* c = closeRef.get(); c && c->ActiveSelf() && onClose) onClose();
  };

  // Last, because filling the tiles needs root, the card and the tiles in place. The list is
  // passed as a copy, so trying candidates does not use up seriesBundles.
  ShowSeries(seriesBundles);
}

// Takes one candidate and hands the rest to the callback for another try. With generation 5 and A,
// B, C, 5 % 3 = 2 picks C and leaves A, B; if C fails, 5 % 2 = 1 picks B, then A. When none is
// left the tiles stay blank and the advert runs on.
void HouseAdvertView::ShowSeries(std::vector<std::string> aCandidates) {
  auto* manager = AssetBundleManager::Instance();
  if (!manager || aCandidates.empty()) return;
  // A different series each time, of those that can be opened.
  const size_t first = static_cast<size_t>(generation) % aCandidates.size();
  std::rotate(aCandidates.begin(), aCandidates.begin() + static_cast<long>(first), aCandidates.end());
  const std::string bundle = aCandidates.front();
  aCandidates.erase(aCandidates.begin());
  // Must be asked before the load, since afterwards the bundle counts as loaded either way.
  const bool wasOpen = manager->IsBundleLoaded(bundle);
  const int expected = generation;
  // A weak reference, so a pending load neither keeps the view alive nor touches it after it has
  // gone.
  std::weak_ptr<HouseAdvertView> weak = weak_from_this();
  manager->LoadAssetBundle(
      bundle,
      [weak, bundle, wasOpen, expected, aCandidates](bool aLoaded) {
        auto self = weak.lock();
        if (self) self->FillSeries(bundle, wasOpen, expected, aLoaded, aCandidates);
      },
      true);
}

void HouseAdvertView::FillSeries(const std::string& aBundle, bool aWasOpen, int aExpected, bool aLoaded,
                                 const std::vector<std::string>& aCandidates) {
  if (aExpected != generation || !root) return;  // this advert has gone
  // Each try has one candidate fewer, so a run of failures ends at the empty list.
  if (!aLoaded) {
    ShowSeries(aCandidates);
    return;
  }
  // Only a bundle this advert opened is noted for Close to unload; one that was already open is in
  // use elsewhere and stays. It is noted before the inventory is read, so it is given back even if
  // that fails.
  if (!aWasOpen) openedBundle = aBundle;
  auto inventory = ContentCatalogue::LoadInventory(aBundle);
  if (!inventory) return;
  auto names = ContentCatalogue::LoadDisplayNames(aBundle);
  auto* card = root->transform.Find("AdvertCard");
  if (!card) return;
  // As many tiles as the series has dolls (up to three), side by side in the middle.
  const size_t shown = std::min<size_t>(3, inventory->content.size());
  for (size_t i = 0; i < 3; ++i)
    if (auto* tile = card->Find("Tile" + std::to_string(i))) {
      tile->gameObject().SetActive(i < shown);
      // Centres the visible tiles: one sits at 0, two at -145 and 145, three at -290, 0 and 290.
      const float x = (static_cast<float>(i) - (static_cast<float>(shown) - 1) / 2) * 290.0f;
      engine::ui::RectOf(&tile->gameObject())->Place(engine::ui::Anchor::Center, {x, 10}, {240, 240});
    }
  for (size_t i = 0; i < shown; ++i) {
    const auto& item = inventory->content[i];
    auto* tile = card->Find("Tile" + std::to_string(i));
    if (!tile) continue;
    // A doll without an icon keeps its tile and still gets its name; the icon just stays hidden.
    if (auto sprite = ContentCatalogue::LoadIcon(item)) {
      auto* icon = tile->Find("Icon");
      icon->gameObject().GetComponent<engine::ui::Image>()->sprite = sprite;
      icon->gameObject().SetActive(true);
    }
    if (auto* name = NamedLabel(&tile->gameObject(), "Name")) {
      const std::string id = item.DisplayNameTranslationId();
      // Without a translation the item's content name is shown.
      name->text = names.Contains(id) ? names[id] : item.contentName;
    }
  }
}

// Can be called as often as the time changes: the label is rewritten only when the rounded-up
// second does. From 3.9 to 3.1 it stays at 4, and at 3.0 it becomes 3.
void HouseAdvertView::SetRemaining(double aSeconds) {
  auto* top = root.get();
  if (!top) return;
  const int whole = static_cast<int>(std::ceil(aSeconds));
  if (whole == shownSeconds) return;
  shownSeconds = whole;
  if (auto* t = top->transform.Find("AdvertCountdown/Seconds"))
    t->gameObject().GetComponent<engine::ui::Label>()->text = std::to_string(whole);
}

void HouseAdvertView::Ended() {
  auto* top = root.get();
  if (!top) return;
  if (auto* t = top->transform.Find("AdvertCountdown")) t->gameObject().SetActive(false);
  if (auto* t = top->transform.Find("AdvertClose")) t->gameObject().SetActive(true);
}

void HouseAdvertView::Close() {
  // Raised even when nothing is open, so that a load still under way finds another number in
  // FillSeries and is ignored.
  ++generation;
  if (auto* top = root.get()) engine::Destroy(top);
  root.Reset();
  if (!openedBundle.empty()) {
    if (auto* manager = AssetBundleManager::Instance()) manager->UnloadBundle(openedBundle, false);
    openedBundle.clear();
  }
}

void ProvideSimulatedAdNetwork(services::ads::SimulatedAdSettings aSettings) {
  // The view has to be owned by a shared pointer, because ShowSeries takes a weak reference to
  // itself.
  engine::ProvideService<services::ads::AdNetwork>(
      std::make_unique<services::ads::SimulatedAdNetwork>(std::move(aSettings), std::make_shared<HouseAdvertView>()));
}

void ConnectAdvertsToAudio() {
  AdsController::hooks().pauseAudio = [] {
    std::vector<std::string> paused;
    auto* audio = AudioManager::Instance();
    if (!audio) return paused;
    for (const std::string& name : audio->channels.Keys()) {
      const auto* channel = audio->FindChannel(name);
      // Only channels that were playing and did pause are listed. If music plays and another
      // channel is already paused, the list holds just the music, so the end of the advert does
      // not start the other one.
      if (channel && !channel->isPaused && audio->PauseChannel(name)) paused.push_back(name);
    }
    return paused;
  };
  // Resumes exactly the channels it is given, so the caller has to keep the list from pauseAudio
  // until the advert is over.
  AdsController::hooks().resumeAudio = [](const std::vector<std::string>& aChannels) {
    if (auto* audio = AudioManager::Instance())
      for (const auto& name : aChannels) audio->ResumeChannel(name);
  };
}
