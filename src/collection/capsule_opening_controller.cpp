/*
 * Draws the rewards of a capsule and reveals them one by one. SceneStart fetches the list of
 * things to draw and decides between opening, store and failure message. OpenCapsule then books
 * the whole result in PersistentGameData at once, so what follows merely shows it. BallAnimation
 * hands over to AdvanceToNextReward, RewardAnimation ends in ShowRewardButton, and a tap calls
 * NextReward, until currentRewardIndex passes the last reward and returns to -1. coinTracker is
 * the coin number on display, which lags behind the real balance until TallyRefund catches it up.
 * BuildOpenBlindBoxScene creates the objects and wires them to the controller.
 */
#include "collection/capsule_opening_controller.h"

#include <algorithm>
#include <cmath>

#include "audio/app_audio.h"
#include "audio/audio_manager_ui.h"
#include "collection/coins_counter.h"
#include "collection/collection_art.h"
#include "collection/content_catalogue.h"
#include "collection/number_counter.h"
#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/ui_text.h"
#include "core/utilities.h"
#include "engine/log.h"
#include "engine/particles/particle_system.h"
#include "engine/random.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "engine/service_locator.h"
#include "engine/time.h"
#include "engine/ui/ui.h"
#include "online/analytics_manager.h"
#include "playerdata/persistent_game_data.h"

namespace {
constexpr const char* kPrefix = "CapsuleOpeningController.";

// An infinite weight would make the total infinite, and NaN already fails the comparison with
// zero. The guid is required because exclusion within a capsule and ownership both go by it.
bool Drawable(const UnlockableContent& aItem) { return aItem.myRarity > 0 && std::isfinite(aItem.myRarity) && !aItem.myGuid.empty(); }

// Silent when aOn's object carries no AudioManagerUI; the scene builder puts one on the
// controller's object.
void PlaySound(const engine::Component* aOn, const char* aKey) {
  if (auto* sound = aOn->GetComponent<AudioManagerUI>()) sound->Play(aKey);
}

// Eases a rectangle's position and scale over aSeconds of game time.
engine::Task Tween(engine::Ref<engine::GameObject> aObject, engine::Vector2 aFrom, engine::Vector2 aTo, float aScaleFrom,
                   float aScaleTo, float aSeconds, bool aOvershoot) {
  // Starting at zero puts the object at its start values before the first wait, so it is not seen
  // for a frame where it stood before.
  float t = 0;
  while (true) {
    // Looked up again after each wait, since the object may be destroyed while the task is
    // suspended; the tween then simply ends. An empty reference ends it at once.
    auto* object = aObject.get();
    if (!object) co_return;
    // A duration of zero counts as finished, which avoids the division and jumps straight to the
    // end values.
    const float u = aSeconds > 0 ? std::min(1.0f, t / aSeconds) : 1.0f;
    // Ease out, with a little overshoot for things that pop in.
    float e = 1 - (1 - u) * (1 - u);
    if (aOvershoot) {
      // The curve runs from 0 to 1 but passes 1 on the way: at u = 0.5, v is -0.5 and e = 1 -
      // 0.338 + 0.425, about 1.088, so the object goes nearly 9% too far and then settles back.
      const float c = 1.70158f, v = u - 1;
      e = 1 + (c + 1) * v * v * v + c * v * v;
    }
    auto* rect = engine::ui::RectOf(object);
    rect->anchoredPosition = {aFrom.x + (aTo.x - aFrom.x) * e, aFrom.y + (aTo.y - aFrom.y) * e};
    const float s = aScaleFrom + (aScaleTo - aScaleFrom) * e;
    object->transform.localScale = {s, s, 1};
    // Tested after the values are set: at u = 1 both curves give exactly 1, so the object rests on
    // aTo and aScaleTo whatever the frame rate.
    if (u >= 1) co_return;
    co_await engine::NextFrame{};
    t += engine::Time::DeltaTime();
  }
}
}  // namespace

// --- the draw ----------------------------------------------------------------------------------

void CapsuleOpeningController::SetMasterInventory(std::vector<UnlockableContent> aItems) {
  // Replaces the list, so pointers handed out by ContentAtWeight or GetRandomContent before this
  // call no longer hold. weightSum covers the full list of drawable items; a draw with exclusions
  // adds up its own smaller total.
  masterInventory = std::move(aItems);
  weightSum = 0;
  for (const auto& item : masterInventory)
    if (Drawable(item)) weightSum += item.myRarity;
}

// Counts distinct guids rather than entries, because a draw excludes by guid: two entries sharing
// one guid can fill just one position of a capsule.
int CapsuleOpeningController::EligibleItemCount() const {
  std::set<std::string> guids;
  for (const auto& item : masterInventory)
    if (Drawable(item)) guids.insert(item.myGuid);
  return static_cast<int>(guids.size());
}

// Walks the list, taking each weight off the point until the rest fits into an item. With weights
// 5, 3 and 2, a point of 6 leaves 1 after the first item, and 1 <= 3 picks the second. Returns
// null when no item is left to choose; otherwise the pointer leads into masterInventory.
const UnlockableContent* CapsuleOpeningController::ContentAtWeight(double aPoint, const std::set<std::string>& aExcluded) const {
  const UnlockableContent* last = nullptr;
  double r = aPoint;
  for (const auto& item : masterInventory) {
    if (!Drawable(item) || aExcluded.count(item.myGuid)) continue;
    if (r <= item.myRarity) return &item;
    r -= item.myRarity;
    last = &item;
  }
  return last;  // rounding ran past the end
}

const UnlockableContent* CapsuleOpeningController::GetRandomContent(const std::set<std::string>& aExcluded) const {
  // Items of no weight, or already drawn for this capsule, take no part: drawing among the rest is the
  // same as drawing again until a new item comes, without the chance of never ending.
  double total = 0;
  // The filter must match the one in ContentAtWeight. If this total included items that the walk
  // skips, points beyond the walk's reach would all fall to the last item and favour it.
  for (const auto& item : masterInventory)
    if (Drawable(item) && !aExcluded.count(item.myGuid)) total += item.myRarity;
  // An empty list, or one whose drawable items are all excluded, gives null.
  if (total <= 0) return nullptr;
  // Scales a number between 0 and 1 to the total: with a total of 10, 0.6 becomes the point 6.
  return ContentAtWeight(engine::Random::Range(0.0f, 1.0f) * total, aExcluded);
}

// Holds a replacement for the catalogue's loader; while it is empty, SceneStart uses
// ContentCatalogue. The value outlives the scene, so a hook clears it when the services are reset.
CapsuleOpeningController::MasterInventoryLoader& CapsuleOpeningController::masterInventoryLoader() {
  static MasterInventoryLoader loader;
  static bool resetRegistered = false;
  // The hook is registered on the first call and not again, however often the accessor is used.
  if (!resetRegistered) {
    resetRegistered = true;
    engine::AddServiceResetHook("CapsuleOpeningController.masterInventoryLoader", [] { masterInventoryLoader() = nullptr; });
  }
  return loader;
}

// --- scene start -------------------------------------------------------------------------------

void CapsuleOpeningController::Awake() {
  SceneController::Awake();
  // The back key takes the same way out as the home button, including its guard against a second
  // scene load.
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { ReturnToTitle(); });
}

void CapsuleOpeningController::Start() { StartTask(SceneStart()); }

// Each way out of this task calls FinishLoad, including the failures, because the loading screen
// waits for it. A new exit must do the same.
engine::Task CapsuleOpeningController::SceneStart() {
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  co_await engine::NextFrame{};
  auto* data = PersistentGameData::Instance();
  // Without saved data the scene shows zero coins and goes on to the store panel below.
  const int64_t coins = data ? data->coins.Value() : 0;
  if (auto* counter = coinsDisplay.get()) counter->SetNumberText(coins);
  coinTracker = coins;
  RefreshCount();
  // Checked before the inventory is requested, so a child without capsules gets the store panel
  // without waiting for a bundle.
  if (!data || data->capsulesCount <= 0) {
    ShowStoreCanvas();
    FinishLoad();
    co_return;
  }
  for (auto& capsule : capsuleObjects)
    if (auto* c = capsule.get()) c->SetActive(true);
  if (auto* canvas = openingCanvas.get()) canvas->SetActive(true);
  if (auto* canvas = storeCanvas.get()) canvas->SetActive(false);
  // Makes one hidden icon per reward position and keeps it for the life of the scene. The index in
  // rewardData is the position within a capsule; later capsules reuse the same entries and images.
  rewardData.clear();
  for (int i = 0; i < rewardsGiven; ++i) {
    using namespace engine::ui;
    LoadingRewardData reward;
    reward.myIndex = i;
    Image* icon = CreateImage(rewardIconHolder.get(), "Reward Icon " + std::to_string(i), engine::Color::White());
    icon->keepAspect = true;
    icon->raycastTarget = false;
    RectOf(&icon->gameObject())->Place(Anchor::Center, {0, 0}, {300, 300});
    // Parked inactive in the holder until AdvanceToNextReward moves it onto the card.
    icon->gameObject().SetActive(false);
    reward.mySpriteRenderer.Reset(icon);
    rewardData.push_back(std::move(reward));
  }

  bool answered = false;
  std::optional<ContentCatalogue::MasterInventory> loaded;
  engine::Ref<CapsuleOpeningController> self(this);
  auto onLoaded = [&answered, &loaded, self](std::optional<ContentCatalogue::MasterInventory> aMaster) {
    if (!self) return;  // the scene went while the bundle opened
    loaded = std::move(aMaster);
    answered = true;
  };
  // A loader that has been set takes precedence over the catalogue; both receive the same
  // callback.
  if (auto& loader = masterInventoryLoader()) loader(onLoaded);
  else ContentCatalogue::LoadMasterInventory(onLoaded);
  // The time-out is read as it stands each frame, so a designer (or a test) may change it meanwhile.
  const double asked = engine::Time::UnscaledTime();
  // Measured in unscaled time, so slowed or paused game time does not stretch the time-out.
  engine::WaitUntil inventoryRead([this, &answered, asked] { return answered || engine::Time::UnscaledTime() - asked > inventoryTimeoutSeconds; });
  co_await inventoryRead;
  // Two failures meet here: no answer in time, which is logged, and an answer without an
  // inventory. Both show the same message, and no capsule has been taken yet.
  if (!answered || !loaded) {
    if (!answered) engine::Log::Error(std::string(kPrefix) + "SceneStart: the master inventory did not arrive in time.");
    ShowFailure(true);
    FinishLoad();
    co_return;
  }
  // The loader has shuffled the items once, so equal weights do not favour the authored order.
  SetMasterInventory(std::move(loaded->inventory.content));
  // A capsule never holds the same guid twice, so it needs at least rewardsGiven distinct items.
  // With 3 rewards and 2 distinct items the third draw would find nothing; refusing here keeps the
  // capsule in the count.
  if (EligibleItemCount() < rewardsGiven) {
    engine::Log::Error(std::string(kPrefix) + "SceneStart: the master inventory holds " + std::to_string(EligibleItemCount()) +
                       " items that can be drawn; a capsule needs " + std::to_string(rewardsGiven) + ".");
    ShowFailure(false);
    FinishLoad();
    co_return;
  }
  // Must be set before the intro or the direct call below, because EnableOpenButton does nothing
  // in any other state.
  currentState = State::Ready;
  FinishLoad();
  // The intro shows the open button when the capsule has landed; without an animator the button
  // has to be shown directly.
  if (auto* ball = ballAnimator.get()) ball->SetTrigger("Intro");
  else EnableOpenButton();
}

// The flag lets the loading screen be released once, however often this is called.
void CapsuleOpeningController::FinishLoad() {
  if (loadFinished) return;
  loadFinished = true;
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
}

// Shown at the start when there is no capsule, and after the last reward of the last one. The
// state also makes OpenCapsule refuse from here on.
void CapsuleOpeningController::ShowStoreCanvas() {
  currentState = State::NoCapsuleLeft;
  for (auto& capsule : capsuleObjects)
    if (auto* c = capsule.get()) c->SetActive(false);
  if (auto* canvas = openingCanvas.get()) canvas->SetActive(false);
  if (auto* canvas = storeCanvas.get()) canvas->SetActive(true);
}

// Shows exactly one of the two messages: true for an inventory that did not come, false for one
// with too few items. Both lines share the same place on the panel, so they must not be visible
// together.
void CapsuleOpeningController::ShowFailure(bool aNoInventory) {
  currentState = State::Failed;
  for (auto& capsule : capsuleObjects)
    if (auto* c = capsule.get()) c->SetActive(false);
  if (auto* canvas = openingCanvas.get()) canvas->SetActive(false);
  if (auto* canvas = storeCanvas.get()) canvas->SetActive(false);
  if (auto* label = noInventoryText.get()) label->gameObject().SetActive(aNoInventory);
  if (auto* label = tooFewItemsText.get()) label->gameObject().SetActive(!aNoInventory);
  if (auto* canvas = messageCanvas.get()) canvas->SetActive(true);
}

void CapsuleOpeningController::RefreshCount() {
  auto* data = PersistentGameData::Instance();
  // A negative count is shown as zero, the same way the opening checks treat it.
  if (auto* label = capsuleCount.get()) label->text = "x " + std::to_string(data ? std::max(0, data->capsulesCount) : 0);
}

// --- opening -----------------------------------------------------------------------------------

bool CapsuleOpeningController::OpenCapsule() {
  // Takes the capsule, draws all rewards and books them before any animation starts, so leaving
  // halfway through the reveal loses nothing. Returns false and changes nothing when a capsule
  // cannot be opened.
  auto* data = PersistentGameData::Instance();
  // The state alone is not enough: no reward may still be waiting, a capsule must be left, and the
  // ball must be at rest, or a tap could cut into a running animation.
  if (currentState != State::Ready || currentRewardIndex != -1 || !data || data->capsulesCount <= 0 ||
      (ballAnimator && ballAnimator->IsPlaying())) {
    engine::Log::Warning(std::string(kPrefix) + "OpenCapsule: not ready to open a capsule.");
    return false;
  }
  currentState = State::Opening;
  rewardShown = false;
  currentRewardIndex = 0;
  // Taken before the refunds are added, so the display starts from the old balance. With 100 coins
  // and a refund of 50, the balance is 150 after this method while the counter still shows 100
  // until TallyRefund.
  coinTracker = data->coins.Value();
  data->capsulesCount -= 1;
  RefreshCount();
  data->readyForPushNotifications = true;
  if (auto* button = openButton.get()) button->SetActive(false);

  // Guids already in this capsule. Excluding them keeps its rewards distinct, so a duplicate is a
  // thing owned before this capsule, not one repeated within it.
  std::set<std::string> drawn;
  for (int i = 0; i < rewardsGiven; ++i) {
    const UnlockableContent* item = GetRandomContent(drawn);
    // The scene only becomes ready with enough drawable items, so every position gets one.
    if (!item) break;
    drawn.insert(item->myGuid);
    LoadingRewardData& reward = rewardData[static_cast<size_t>(i)];
    reward.myContent = *item;
    // The catalogue's own name stands in until LoadIcon finds a translated one.
    reward.displayName = item->contentName;
    // The starter items count as owned even before the first save writes them into the list.
    const bool owned = IsUnlocked(item->myGuid) ||
                       std::find(data->defaultContent.begin(), data->defaultContent.end(), item->myGuid) != data->defaultContent.end();
    // An owned item is paid back in coins and keeps the amount for the card; a new one joins the
    // unlocked list with a refund of 0. Both happen now, not when the card is shown.
    if (owned) {
      data->coins.AddValue(item->myRefundValue);
      Tessaro::Analytics::AnalyticsManager::LogEvent(
          "ball_reward_duplicate", {Tessaro::Analytics::AnalyticsParameter("reward", item->contentName),
                                    Tessaro::Analytics::AnalyticsParameter("reward_value", item->myRefundValue)});
      reward.isDuplicate = true;
      reward.refund = item->myRefundValue;
    } else {
      data->unlockedContent.push_back(item->myGuid);
      reward.isDuplicate = false;
      reward.refund = 0;
    }
    // Called after myContent is set, because the answer is matched by guid and comes at once when
    // the bundle is already loaded.
    LoadIcon(i);
  }
  data->MarkDirty();
  PlaySound(this, AppSounds::kButton);
  // The opening animation calls AdvanceToNextReward itself once the halves have parted; without an
  // animator the first reward follows directly.
  if (auto* ball = ballAnimator.get()) ball->SetTrigger("Open");
  else AdvanceToNextReward(true);
  return true;
}

// Fills in the picture and translated name of one position, at once or when its bundle arrives.
// Until then the reward can be shown with the catalogue's name and no picture.
void CapsuleOpeningController::LoadIcon(int aPosition) {
  LoadingRewardData& reward = rewardData[static_cast<size_t>(aPosition)];
  // The image is reused from capsule to capsule, so the old picture has to go before the new one
  // is there.
  if (auto* image = reward.mySpriteRenderer.get()) image->sprite.reset();
  auto* manager = AssetBundleManager::Instance();
  if (!manager) return;
  // A copy, because the entry in rewardData may hold another item by the time the bundle answers.
  const UnlockableContent item = reward.myContent;
  engine::Ref<CapsuleOpeningController> self(this);
  auto fill = [self, aPosition, item](bool aLoaded) {
    auto* c = self.get();
    // The scene may be gone, or the list shorter, when a late answer comes in.
    if (!c || aPosition >= static_cast<int>(c->rewardData.size())) return;
    LoadingRewardData& r = c->rewardData[static_cast<size_t>(aPosition)];
    if (r.myContent.myGuid != item.myGuid) return;  // a later capsule took the position
    std::shared_ptr<engine::Sprite> sprite = aLoaded ? ContentCatalogue::LoadIcon(item) : nullptr;
    if (!sprite) engine::Log::Info(item.iconName);
    if (auto* image = r.mySpriteRenderer.get()) image->sprite = sprite;
    if (aLoaded) {
      // Names come from the same bundle as the icon, so they are looked up only after it has
      // loaded; a missing translation leaves the earlier name in place.
      auto names = ContentCatalogue::LoadDisplayNames(item.assetBundleName);
      const std::string id = item.DisplayNameTranslationId();
      if (names.Contains(id)) r.displayName = names[id];
      // The label is corrected right away if this reward is the current one. The others pick up
      // displayName when AdvanceToNextReward reaches them.
      if (c->ShownReward() == aPosition || c->currentRewardIndex == aPosition)
        if (auto* label = c->rewardNameText.get()) label->text = r.displayName;
    }
  };
  if (manager->IsBundleLoaded(item.assetBundleName)) fill(true);
  else manager->LoadAssetBundle(item.assetBundleName, fill, true);
}

// With true it shows the reward at currentRewardIndex as it stands; with false it puts that one
// away and steps on. For 3 rewards the index runs 0, 1, 2, then 3, which ends the capsule and sets
// it back to -1.
void CapsuleOpeningController::AdvanceToNextReward(bool aFirstReward) {
  if (currentRewardIndex < 0) return;
  if (!aFirstReward) {
    LoadingRewardData& current = rewardData[static_cast<size_t>(currentRewardIndex)];
    if (auto* image = current.mySpriteRenderer.get()) {
      // The icon goes back to the holder so that the tile carries just the one belonging to the
      // next reward.
      image->transform().SetParent(&rewardIconHolder->transform, false);
      image->gameObject().SetActive(false);
    }
    currentRewardIndex += 1;
  }
  // Blocks taps until the new card has finished its entrance and ShowRewardButton sets the flag
  // again.
  rewardShown = false;
  if (auto* hint = nextHint.get()) hint->SetActive(false);
  if (currentRewardIndex < rewardsGiven) {
    LoadingRewardData& reward = rewardData[static_cast<size_t>(currentRewardIndex)];
    // Read before TallyRefund sets the refund to zero, so it has to be written here and not during
    // the animation. A new item gets +0, on a badge that stays hidden.
    if (auto* label = duplicateNumberText.get()) label->text = "+" + Utilities::GetNumberString(reward.refund);
    if (auto* label = rewardNameText.get()) label->text = reward.displayName;
    if (auto* image = reward.mySpriteRenderer.get(); image && rewardIconParent) {
      image->transform().SetParent(&rewardIconParent->transform, false);
      // Insets of 20 on all sides leave 280 by 280 of the 320 by 320 tile.
      engine::ui::RectOf(&image->gameObject())->Stretch(20, 20, 20, 20);
      image->transform().localScale = {1, 1, 1};
      image->gameObject().SetActive(true);
    }
    if (auto* animator = rewardAnimator.get()) animator->SetTrigger(reward.isDuplicate ? "DupItem" : "Spawn");
    else ShowRewardButton(reward.isDuplicate);
    PlaySound(this, AppSounds::kReward);
    return;
  }
  // OpenCapsule demands -1 here, so the next capsule can be opened only after this reset.
  currentRewardIndex = -1;
  if (auto* animator = rewardAnimator.get()) animator->Hide();
  auto* data = PersistentGameData::Instance();
  if (!data || data->capsulesCount <= 0) {
    ShowStoreCanvas();
  } else {
    // Ready has to come before the intro, as EnableOpenButton checks it. The next capsule draws
    // from the inventory already in memory, without loading it again.
    currentState = State::Ready;
    if (auto* ball = ballAnimator.get()) ball->SetTrigger("Intro");
    else EnableOpenButton();
  }
  // The bundles opened for this capsule's icons are released after its last reward; the next
  // capsule loads what it needs through LoadIcon.
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
}

// Called when the card's entrance is over. The flag it sets is what makes NextReward accept a tap;
// without a reward under way it does nothing.
void CapsuleOpeningController::ShowRewardButton(bool aDuplicate) {
  if (currentRewardIndex < 0) return;
  rewardShown = true;
  if (auto* hint = nextHint.get()) hint->SetActive(true);
}

void CapsuleOpeningController::NextReward() {
  // Only the reward on show, once: a second tap, or one before the reward is up, does nothing.
  if (!rewardShown || currentRewardIndex < 0) return;
  rewardShown = false;
  AdvanceToNextReward(false);
}

// Moves the number on display, not the balance, which OpenCapsule has already raised. A tracker of
// 100 and a refund of 50 count up to 150.
void CapsuleOpeningController::TallyRefund() {
  if (currentRewardIndex < 0 || currentRewardIndex >= rewardsGiven) return;
  LoadingRewardData& reward = rewardData[static_cast<size_t>(currentRewardIndex)];
  coinTracker += reward.refund;
  // Zeroed so that a second call for the same reward adds nothing.
  reward.refund = 0;
  if (auto* counter = coinsDisplay.get()) counter->SetNumberTextCounting(coinTracker);
}

void CapsuleOpeningController::SparklesOn() {
  if (auto* ball = ballAnimator.get())
    if (auto* sparkles = ball->sparkles.get()) {
      // Made active before Play is called on its particle system.
      sparkles->SetActive(true);
      if (auto* system = sparkles->GetComponent<engine::ParticleSystem>()) system->Play();
    }
}

void CapsuleOpeningController::SparklesOff() {
  if (auto* ball = ballAnimator.get())
    if (auto* sparkles = ball->sparkles.get())
      if (auto* system = sparkles->GetComponent<engine::ParticleSystem>()) system->Stop();
}

void CapsuleOpeningController::EnableOpenButton() {
  // The intro calls this at its end, by which time the scene may have left the Ready state; the
  // button must then stay hidden.
  if (currentState != State::Ready) return;
  if (auto* button = openButton.get()) button->SetActive(true);
}

// Ignores the request while a scene load is running, so a second tap cannot start another or
// unload bundles during it.
void CapsuleOpeningController::GoTo(const char* aScene) {
  auto* loading = LoadingController::Instance();
  if (!loading || loading->IsLoading) return;
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  loading->StartLoadToScene(aScene);
}

void CapsuleOpeningController::ReturnToTitle() { GoTo(SceneNames::kTitleScreen); }
void CapsuleOpeningController::GoToStore() { GoTo(SceneNames::kStore); }

// --- animations --------------------------------------------------------------------------------

void BallAnimation::SetTrigger(const std::string& aName) {
  // Stops the running animation first, so two tasks never move the capsule at once. A name other
  // than the two below just stops it.
  playing.Stop();
  if (aName == "Intro") playing = StartTask(Intro());
  else if (aName == "Open") playing = StartTask(Open());
}

engine::Task BallAnimation::Intro() {
  engine::Ref<engine::GameObject> ball = capsule;
  if (auto* c = ball.get()) {
    c->SetActive(true);
    // Open leaves the halves at -420 and 420, so they are brought back to -75 and 75 before the
    // capsule shows again.
    for (const char* half : {"Top", "Bottom"})
      if (auto* t = c->transform.Find(half)) {
        engine::ui::RectOf(&t->gameObject())->anchoredPosition = {0, half[0] == 'T' ? -75.0f : 75.0f};
        t->gameObject().SetActive(true);
      }
  }
  // The overshoot carries the capsule past its place: halfway through the time y is about 27, and
  // it then returns to -20.
  co_await Tween(ball, {0, -560}, {0, -20}, 0.8f, 1.0f, 0.55f, true);
  // The button waits for the landing, so it cannot be pressed while the capsule is still moving.
  if (auto* c = controller.get()) c->EnableOpenButton();
}

engine::Task BallAnimation::Open() {
  engine::Ref<engine::GameObject> ball = capsule;
  // A wobble before it pops.
  for (float t = 0; t < 0.5f; t += engine::Time::DeltaTime()) {
    // The swing widens as time passes, from about 4 units either way at the start to about 11 at
    // half a second; y stays at the resting place.
    if (auto* c = ball.get()) engine::ui::RectOf(c)->anchoredPosition = {std::sin(t * 60) * 14 * (t + 0.3f), -20};
    co_await engine::NextFrame{};
  }
  if (auto* c = controller.get()) c->SparklesOn();
  // A half that is missing leaves its reference empty, and its tween then ends at once.
  engine::Ref<engine::GameObject> top, bottom;
  if (auto* c = ball.get()) {
    if (auto* t = c->transform.Find("Top")) top.Reset(&t->gameObject());
    if (auto* t = c->transform.Find("Bottom")) bottom.Reset(&t->gameObject());
  }
  // The top half moves in a task of its own while this one waits for the bottom half. Equal
  // durations make them part together.
  auto lift = StartTask(Tween(top, {0, -75}, {0, -420}, 1, 0.6f, 0.35f, false));
  co_await Tween(bottom, {0, 75}, {0, 420}, 1, 0.6f, 0.35f, false);
  if (auto* c = ball.get()) c->SetActive(false);
  // OpenCapsule has already set the index to 0, so true shows the first reward without stepping
  // past it.
  if (auto* c = controller.get()) c->AdvanceToNextReward(true);
  co_await engine::WaitSeconds(0.4f);
  if (auto* c = controller.get()) c->SparklesOff();
}

// The names must match those AdvanceToNextReward passes. The previous entrance is stopped first,
// so it cannot change the badges or count a refund for the new card.
void RewardAnimation::SetTrigger(const std::string& aName) {
  playing.Stop();
  if (aName == "Spawn") playing = StartTask(Show(false));
  else if (aName == "DupItem") playing = StartTask(Show(true));
}

void RewardAnimation::Hide() {
  // Stopped before hiding, or a running entrance would go on to report a card that is no longer
  // visible.
  playing.Stop();
  if (auto* c = card.get()) c->SetActive(false);
}

// Grows the card, shows its badge and then allows the tap: after about 0.65 seconds for a new
// item, and 0.9 for a duplicate, which waits another quarter second before its refund is counted.
engine::Task RewardAnimation::Show(bool aDuplicate) {
  engine::Ref<engine::GameObject> shown = card;
  if (auto* c = shown.get()) c->SetActive(true);
  // One card serves all rewards, so both badges are cleared of the previous reward's state.
  if (auto* badge = newBadge.get()) badge->SetActive(false);
  if (auto* badge = duplicateBadge.get()) badge->SetActive(false);
  if (auto* b = burst.get())
    if (auto* system = b->GetComponent<engine::ParticleSystem>()) system->Play();
  // Start and end positions are equal, so only the scale changes, from 0.3 to 1 with a small
  // overshoot.
  co_await Tween(shown, {0, -10}, {0, -10}, 0.3f, 1.0f, 0.4f, true);
  if (aDuplicate) {
    if (auto* badge = duplicateBadge.get()) badge->SetActive(true);
    co_await engine::WaitSeconds(0.25f);
    // Must come before ShowRewardButton: until then taps are refused and currentRewardIndex still
    // points at this reward. Afterwards a tap could move the index on, and the wrong refund would
    // be counted.
    if (auto* c = controller.get()) c->TallyRefund();
  } else if (auto* badge = newBadge.get()) {
    badge->SetActive(true);
  }
  co_await engine::WaitSeconds(0.25f);
  if (auto* c = controller.get()) c->ShowRewardButton(aDuplicate);
}

// --- the scene ---------------------------------------------------------------------------------

namespace {
// Prepares a particle system that throws out aCount pieces in one go when played and nothing in
// between. Speeds range from half of aSpeed up to aSpeed, so a value of 6 gives 3 to 6.
engine::GameObject* MakeBurst(const std::string& aName, engine::Color aColor, int aCount, float aSpeed) {
  auto* object = engine::GameObject::Create(aName);
  auto* system = object->AddComponent<engine::ParticleSystem>();
  system->main.duration = 0.6f;
  system->main.loop = false;
  system->main.playOnAwake = false;
  system->main.startLifetime = {0.7f, 1.3f};
  system->main.startSpeed = {aSpeed * 0.5f, aSpeed};
  system->main.startSize = {0.22f, 0.5f};
  system->main.startColor = aColor;
  system->main.gravityModifier = 0.25f;
  // No steady stream: the pieces come from the single burst at time 0 set below.
  system->emission.rateOverTime = 0;
  system->emission.bursts = {{0, aCount}};
  system->shape.shape = engine::ParticleShape::Circle;
  system->shape.radius = 0.4f;
  // Pieces shrink to nothing over their life instead of vanishing at full size.
  system->sizeOverLifetime = engine::AnimationCurve::Linear(0, 1, 1, 0);
  object->AddComponent<engine::ParticleSystemRenderer>()->sortingOrder = 5;
  return object;
}
}  // namespace

// Creates the controller first, then the world and the UI, and hands over the references at the
// end. The capsule, card, opening controls, store and message panels all start inactive;
// SceneStart decides which appear.
void BuildOpenBlindBoxScene() {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  auto* controllerObject = engine::GameObject::Create("CapsuleOpeningController");
  auto* controller = controllerObject->AddComponent<CapsuleOpeningController>();
  controllerObject->AddComponent<AudioManagerUI>()->channel = AudioManager::kUiChannel;
  engine::Ref<CapsuleOpeningController> self(controller);
  // Takes any member function without arguments, whatever it returns, since OpenCapsule gives a
  // bool that is dropped here. The listener holds a reference and does nothing once the controller
  // is gone.
  auto bind = [self](Button* aButton, auto aAction) {
    aButton->onClick.AddListener([self, aAction] {
      if (auto* c = self.get()) (c->*aAction)();
    });
  };

  // The world holds the background colour and the sparkles; the capsule and the cards are UI above it.
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.localPosition = {0, 0, -10};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->orthographicSize = 3.6f;
  camera->backgroundColor = engine::Color::FromBytes(0xF3, 0xE8, 0xFF);
  engine::GameObject* sparkles = MakeBurst("Sparkles", engine::Color::FromBytes(0xFF, 0xD2, 0x3F), 70, 6);
  sparkles->transform.localPosition = {0, 0.2f, 0};
  engine::GameObject* confetti = MakeBurst("RewardBurst", engine::Color::FromBytes(0xFF, 0x7E, 0xB6), 40, 4.5f);
  confetti->transform.localPosition = {0, 0.1f, 0};

  Canvas* canvas = CreateCanvas("BlindBox Canvas", 0);
  engine::GameObject* root = &canvas->gameObject();
  // Describes one decorative circle behind the UI; the corner radius of half its size, given
  // below, makes the square image round.
  struct Bubble {
    Anchor anchor;
    engine::Vector2 position;
    float size;
    engine::Color color;
  };
  const Bubble bubbles[] = {{Anchor::TopLeft, {-60, -40}, 260, theme.accent.WithAlpha(0.14f)},
                            {Anchor::BottomRight, {70, 60}, 300, theme.primary.WithAlpha(0.14f)},
                            {Anchor::BottomLeft, {-40, 60}, 180, theme.secondary.WithAlpha(0.14f)}};
  for (const auto& b : bubbles) {
    Image* bubble = CreateImage(root, "Bubble", b.color, b.size / 2);
    RectOf(&bubble->gameObject())->Place(b.anchor, b.position, {b.size, b.size});
    bubble->raycastTarget = false;
  }
  Button* home = CreateRoundButton(root, "Home", "←", ButtonStyle::Secondary, 88);
  RectOf(&home->gameObject())->Place(Anchor::TopLeft, {32, 28}, {88, 88});
  bind(home, &CapsuleOpeningController::ReturnToTitle);
  // The refunds are counted in step with the rewards (TallyRefund), not as the balance jumps.
  engine::GameObject* coinsPill = CreateCoinsPill(root, "Coins", true);
  RectOf(coinsPill)->Place(Anchor::TopRight, {-32, 36}, {280, 72});
  // This counter becomes coinsDisplay, which SceneStart sets and TallyRefund counts up.
  auto* counter = coinsPill->GetComponent<NumberCounter>();

  // The capsule and what it holds.
  engine::GameObject* capsule = CreateCapsuleArt(root, "Capsule", 300, theme.primary);
  RectOf(capsule)->Place(Anchor::Center, {0, -20}, {300, 300});
  capsule->SetActive(false);
  // The animations run on the controller's object, which stays active while the pieces they move come and go.
  auto* ball = controllerObject->AddComponent<BallAnimation>();
  ball->controller.Reset(controller);
  ball->capsule.Reset(capsule);
  ball->sparkles.Reset(sparkles);

  Image* card = CreatePanel(root, "RewardCard", {460, 520});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, -10}, {460, 520});
  engine::GameObject* cardObject = &card->gameObject();
  Image* tile = CreateImage(cardObject, "IconTile", engine::Color::FromBytes(0xFF, 0xF4, 0xE0), 28);
  RectOf(&tile->gameObject())->Place(Anchor::Top, {0, 40}, {320, 320});
  tile->raycastTarget = false;
  Label* name = CreateLabel(cardObject, "RewardName", "", 48);
  RectOf(&name->gameObject())->Place(Anchor::Top, {0, 372}, {420, 64});
  name->bold = true;
  name->color = theme.text;
  name->raycastTarget = false;
  Image* newBadge = CreateImage(cardObject, "NewBadge", theme.success, 24);
  RectOf(&newBadge->gameObject())->Place(Anchor::TopLeft, {-24, -18}, {150, 60});
  newBadge->raycastTarget = false;
  Label* newText = CreateLabel(&newBadge->gameObject(), "Text", "New!", 36);
  RectOf(&newText->gameObject())->Stretch();
  newText->bold = true;
  newText->color = theme.textOnColor;
  newText->raycastTarget = false;
  BindText(newText, "Capsule_New");
  // A transparent image that groups the text, coin and number, so RewardAnimation can switch them
  // on and off together.
  Image* duplicate = CreateImage(cardObject, "DuplicateBadge", engine::Color::Clear());
  RectOf(&duplicate->gameObject())->Place(Anchor::Bottom, {0, -12}, {420, 60});
  duplicate->raycastTarget = false;
  Label* already = CreateLabel(&duplicate->gameObject(), "Already", "You have it!", 32);
  RectOf(&already->gameObject())->Place(Anchor::Left, {10, 0}, {240, 56});
  already->color = theme.textMuted;
  already->raycastTarget = false;
  BindText(already, "Capsule_HaveIt");
  engine::GameObject* refundCoin = CreateCoinArt(&duplicate->gameObject(), "RefundCoin", 44);
  RectOf(refundCoin)->Place(Anchor::Right, {-118, 0}, {44, 44});
  Label* refund = CreateLabel(&duplicate->gameObject(), "DuplicateNumber", "+0", 38);
  RectOf(&refund->gameObject())->Place(Anchor::Right, {-6, 0}, {106, 56});
  refund->bold = true;
  refund->color = theme.primaryShade;
  refund->alignment = TextAlign::Left;
  refund->raycastTarget = false;
  Label* hint = CreateLabel(root, "NextHint", "Tap the card!", 30);
  RectOf(&hint->gameObject())->Place(Anchor::Bottom, {0, -40}, {500, 50});
  hint->color = theme.textMuted;
  hint->raycastTarget = false;
  BindText(hint, "Capsule_TapCard");
  hint->gameObject().SetActive(false);
  card->gameObject().SetActive(false);
  // The whole card is the reward's button: a tap moves on to the next reward.
  auto* next = cardObject->AddComponent<Button>();
  next->targetGraphic.Reset(card);
  next->onClick.AddListener([self] {
    if (auto* c = self.get()) c->NextReward();
  });
  auto* rewards = controllerObject->AddComponent<RewardAnimation>();
  rewards->controller.Reset(controller);
  rewards->card.Reset(cardObject);
  rewards->newBadge.Reset(&newBadge->gameObject());
  rewards->duplicateBadge.Reset(&duplicate->gameObject());
  rewards->burst.Reset(confetti);
  // Keeps the icons not on the card, far outside the visible area.
  Image* holder = CreateImage(root, "RewardIcons", engine::Color::Clear());
  RectOf(&holder->gameObject())->Place(Anchor::TopLeft, {-2000, -2000}, {10, 10});
  holder->raycastTarget = false;

  // Opening: the open control and the count of capsules left.
  Image* opening = CreateImage(root, "OpeningCanvas", engine::Color::Clear());
  RectOf(&opening->gameObject())->Stretch();
  // This transparent image covers the whole canvas and stays active while rewards are shown, so it
  // must not catch taps meant for the card.
  opening->raycastTarget = false;
  Button* open = CreateButton(&opening->gameObject(), "OpenCapsule", "Open!", ButtonStyle::Primary, {320, 110});
  RectOf(&open->gameObject())->Place(Anchor::Bottom, {0, -40}, {320, 110});
  bind(open, &CapsuleOpeningController::OpenCapsule);
  if (auto* label = open->gameObject().transform.Find("Label")) BindText(label->gameObject().GetComponent<Label>(), "Capsule_Open");
  // Shown by EnableOpenButton, so it stays hidden until the capsule can be opened.
  open->gameObject().SetActive(false);
  engine::GameObject* countCapsule = CreateCapsuleArt(&opening->gameObject(), "CountCapsule", 64, theme.primary);
  RectOf(countCapsule)->Place(Anchor::BottomLeft, {48, -56}, {64, 64});
  Label* count = CreateLabel(&opening->gameObject(), "CapsuleCount", "x 0", 44);
  RectOf(&count->gameObject())->Place(Anchor::BottomLeft, {124, -56}, {180, 64});
  count->bold = true;
  count->color = theme.text;
  count->alignment = TextAlign::Left;
  count->raycastTarget = false;
  opening->gameObject().SetActive(false);

  // No capsule left: the ways to the store and the hub.
  Image* store = CreatePanel(root, "StoreCanvas", {820, 440});
  RectOf(&store->gameObject())->Place(Anchor::Center, {0, 20}, {820, 440});
  engine::GameObject* storeCapsule = CreateCapsuleArt(&store->gameObject(), "EmptyCapsule", 130, theme.textMuted);
  RectOf(storeCapsule)->Place(Anchor::Top, {0, 30}, {130, 130});
  Label* none = CreateLabel(&store->gameObject(), "NoCapsules", "No capsules left. Get more in the store!", 40);
  RectOf(&none->gameObject())->Place(Anchor::Top, {0, 172}, {760, 110});
  none->bestFit = true;
  none->color = theme.text;
  none->raycastTarget = false;
  BindText(none, "Capsule_NoCapsules");
  Button* toStore = CreateButton(&store->gameObject(), "GoToStore", "Get more capsules", ButtonStyle::Primary, {330, 100});
  RectOf(&toStore->gameObject())->Place(Anchor::Bottom, {-180, -32}, {330, 100});
  bind(toStore, &CapsuleOpeningController::GoToStore);
  Button* toHub = CreateButton(&store->gameObject(), "ReturnToTitle", "Back to town", ButtonStyle::Secondary, {330, 100});
  RectOf(&toHub->gameObject())->Place(Anchor::Bottom, {180, -32}, {330, 100});
  for (auto [button, id] : {std::pair{toStore, "Capsule_GoToStore"}, std::pair{toHub, "Capsule_ReturnToTitle"}})
    if (auto* label = button->gameObject().transform.Find("Label")) BindText(label->gameObject().GetComponent<Label>(), id);
  bind(toHub, &CapsuleOpeningController::ReturnToTitle);
  store->gameObject().SetActive(false);

  // Something went wrong with the catalogue: say so, keep the capsule, offer the way back.
  Image* message = CreatePanel(root, "MessageCanvas", {760, 420});
  RectOf(&message->gameObject())->Place(Anchor::Center, {0, 20}, {760, 420});
  // Builds one line of the message panel. Both lines get the same place, since ShowFailure makes
  // one visible and hides the other.
  auto messageLine = [&](const char* aName, const char* aEnglish, const char* aTextId) {
    Label* label = CreateLabel(&message->gameObject(), aName, aEnglish, 38);
    RectOf(&label->gameObject())->Place(Anchor::Top, {0, 50}, {680, 200});
    label->color = theme.text;
    label->raycastTarget = false;
    BindText(label, aTextId);
    return label;
  };
  Label* noInventory = messageLine("NoInventoryMessage",
                                   "The capsules can't be opened right now. Please come back after the next content download!",
                                   "Capsule_NoInventory");
  Label* tooFew = messageLine("TooFewItemsMessage",
                              "There are not enough new things to find in capsules right now. Your capsules are kept safe!",
                              "Capsule_TooFewItems");
  Button* back = CreateButton(&message->gameObject(), "MessageHome", "Home", ButtonStyle::Secondary, {260, 100});
  RectOf(&back->gameObject())->Place(Anchor::Bottom, {150, -36}, {260, 100});
  bind(back, &CapsuleOpeningController::ReturnToTitle);
  Button* messageStore = CreateButton(&message->gameObject(), "MessageStore", "Store", ButtonStyle::Primary, {260, 100});
  RectOf(&messageStore->gameObject())->Place(Anchor::Bottom, {-150, -36}, {260, 100});
  bind(messageStore, &CapsuleOpeningController::GoToStore);
  for (auto [button, id] : {std::pair{back, "Common_Home"}, std::pair{messageStore, "Hub_Store"}})
    if (auto* label = button->gameObject().transform.Find("Label")) BindText(label->gameObject().GetComponent<Label>(), id);
  message->gameObject().SetActive(false);

  // Holds just the large capsule. The small one beside the count belongs to the opening canvas and
  // disappears with it.
  controller->capsuleObjects = {engine::Ref<engine::GameObject>(capsule)};
  controller->openingCanvas.Reset(&opening->gameObject());
  controller->storeCanvas.Reset(&store->gameObject());
  controller->messageCanvas.Reset(&message->gameObject());
  controller->noInventoryText.Reset(noInventory);
  controller->tooFewItemsText.Reset(tooFew);
  controller->openButton.Reset(&open->gameObject());
  controller->coinsDisplay.Reset(counter);
  controller->capsuleCount.Reset(count);
  controller->duplicateNumberText.Reset(refund);
  controller->rewardNameText.Reset(name);
  controller->rewardAnimator.Reset(rewards);
  controller->ballAnimator.Reset(ball);
  // The tile is where AdvanceToNextReward puts the current icon, and the holder below is where it
  // returns it; the two must be different objects.
  controller->rewardIconParent.Reset(&tile->gameObject());
  controller->rewardIconHolder.Reset(&holder->gameObject());
  controller->nextHint.Reset(&hint->gameObject());
}
