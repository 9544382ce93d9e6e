// CapsuleOpeningController: the capsule scene ("OpenBlindBox"). Each unopened capsule opens on screen
// into three different catalogue items drawn by weight from the master inventory; an item the player
// lacks is unlocked, one the player has already pays its coin refund instead. The three rewards are
// then shown one after another by the capsule and reward animations, whose events call back here.
//
// Everything a capsule gives is applied in OpenCapsule, before any reward shows, and saved at the end
// of that frame, so leaving mid-sequence loses nothing. OpenCapsule refuses unless the scene is ready
// (inventory read, no capsule being opened, at least one capsule), so double taps, taps during the
// sequence and the back key can never draw twice or take the count below zero. Items of no weight are
// never drawn; a master inventory that cannot give three different items, or none at all, ends in a
// clear message with the ways to the hub and the store, and the capsule is kept.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collection/content_catalogue.h"
#include "collection/unlockable_content.h"
#include "core/scene_controller.h"

namespace engine::ui {
class Image;
class Label;
}  // namespace engine::ui
class NumberCounter;
class BallAnimation;
class RewardAnimation;

class CapsuleOpeningController : public SceneController {
 public:
  // One reward position of the capsule being opened.
  struct LoadingRewardData {
    // The picture that shows the reward's icon.
    engine::Ref<engine::ui::Image> mySpriteRenderer;
    int myIndex = -1;
    bool isDuplicate = false;
    // Coins still to be counted on screen.
    int refund = 0;
    // What was drawn, and its name in the current language once its bundle is open.
    UnlockableContent myContent;
    std::string displayName;
  };
  enum class State { Loading, NoCapsuleLeft, Ready, Opening, Failed };

  int rewardsGiven = 3;
  std::vector<UnlockableContent> masterInventory;
  float weightSum = 0;
  std::vector<LoadingRewardData> rewardData;
  int currentRewardIndex = -1;
  int64_t coinTracker = 0;
  // Seconds to wait for the master inventory before giving up with a message.
  float inventoryTimeoutSeconds = 20;

  std::vector<engine::Ref<engine::GameObject>> capsuleObjects;
  engine::Ref<engine::GameObject> openingCanvas;
  engine::Ref<engine::GameObject> storeCanvas;
  engine::Ref<engine::GameObject> messageCanvas;
  // The two messages of the message view: no master inventory, or too few items in it.
  engine::Ref<engine::ui::Label> noInventoryText;
  engine::Ref<engine::ui::Label> tooFewItemsText;
  engine::Ref<engine::GameObject> openButton;
  engine::Ref<NumberCounter> coinsDisplay;
  engine::Ref<engine::ui::Label> capsuleCount;
  engine::Ref<engine::ui::Label> duplicateNumberText;
  engine::Ref<engine::ui::Label> rewardNameText;
  engine::Ref<RewardAnimation> rewardAnimator;
  engine::Ref<BallAnimation> ballAnimator;
  engine::Ref<engine::GameObject> rewardIconParent;
  engine::Ref<engine::GameObject> rewardIconHolder;
  // "Tap the card!", shown once a reward is up and waiting for its tap.
  engine::Ref<engine::GameObject> nextHint;

  // Where the scene's master inventory comes from (the catalogue's loader); tests give their own. Put
  // back by the service reset.
  using MasterInventoryLoader = std::function<void(std::function<void(std::optional<ContentCatalogue::MasterInventory>)>)>;
  static MasterInventoryLoader& masterInventoryLoader();

  // One weighted draw among the items of positive weight not in aExcluded; none when there is none.
  const UnlockableContent* GetRandomContent(const std::set<std::string>& aExcluded = {}) const;
  // The item at aPoint along the drawable items' weights (0 .. their sum, in inventory order); the last
  // one past the end. None when no item can be drawn.
  const UnlockableContent* ContentAtWeight(double aPoint, const std::set<std::string>& aExcluded = {}) const;
  // Sets the master inventory: its items in the given order, the weight of the drawable ones.
  void SetMasterInventory(std::vector<UnlockableContent> aItems);
  // How many different items of positive weight the inventory holds.
  int EligibleItemCount() const;

  // Bound to the open control; false when refused.
  bool OpenCapsule();
  void AdvanceToNextReward(bool aFirstReward);
  // The reward's own button ("new" or "duplicate"): the next reward, once the current one shows.
  void NextReward();
  void TallyRefund();
  void ReturnToTitle();
  void GoToStore();

  State state() const { return currentState; }
  // The reward position now on show and waiting for its button; -1 when none.
  int ShownReward() const { return rewardShown ? currentRewardIndex : -1; }

  // Animation events.
  void SparklesOn();
  void SparklesOff();
  void EnableOpenButton();
  void ShowRewardButton(bool aDuplicate);

  void Awake() override;
  void Start() override;

 private:
  engine::Task SceneStart();
  void FinishLoad();
  void ShowStoreCanvas();
  void ShowFailure(bool aNoInventory);
  void RefreshCount();
  void LoadIcon(int aPosition);
  void GoTo(const char* aScene);

  State currentState = State::Loading;
  bool rewardShown = false;
  bool loadFinished = false;
};

// The capsule's entrance ("Intro") and opening ("Open"), played in code; its events reach the controller.
class BallAnimation : public engine::Component {
 public:
  engine::Ref<CapsuleOpeningController> controller;
  engine::Ref<engine::GameObject> capsule;
  engine::Ref<engine::GameObject> sparkles;
  void SetTrigger(const std::string& aName);
  bool IsPlaying() const { return playing.IsRunning(); }

 private:
  engine::Task Intro();
  engine::Task Open();
  engine::TaskHandle playing;
};

// A reward's entrance: "Spawn" for a new item, "DupItem" for one the player has already.
class RewardAnimation : public engine::Component {
 public:
  engine::Ref<CapsuleOpeningController> controller;
  engine::Ref<engine::GameObject> card;
  engine::Ref<engine::GameObject> newBadge;
  engine::Ref<engine::GameObject> duplicateBadge;
  engine::Ref<engine::GameObject> burst;
  void SetTrigger(const std::string& aName);
  void Hide();

 private:
  engine::Task Show(bool aDuplicate);
  engine::TaskHandle playing;
};

// Builds the "OpenBlindBox" scene around a CapsuleOpeningController.
void BuildOpenBlindBoxScene();
