// The daily login gift: a strip of reward sections on the hub, one per day of the schedule (claimed
// earlier, today's, still locked). Today's section is claimed once per server day; claims advance one
// section through the schedule and wrap to the start after the last. The reset that makes a new gift
// claimable lives in PersistentGameData::DailyReset; the hub runs it (RunHubResetChecks) and then
// calls DailyLoginMenuController::Init.
//
// The menu owns no progress of its own: the index, the claimed flag and the balances are the save
// data's. A claim pays exactly once: a second tap, the back key in the same frame, or a menu opened
// again after the claim pays nothing more. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "engine/anim/animator.h"
#include "engine/object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"

class DailyLoginMenuController;
class MenuTranslator;
class PersistentGameData;

// One day's reward: coins when coins is above 0, else balls capsules.
struct DailyLoginReward {
  int coins = 0;
  int balls = 0;
};

class DailyLoginSection : public engine::Component {
 public:
  enum class LoginRewardStatus { REWARDED = 0, CURRENT = 1, UNOBTAINED = 2 };

  DailyLoginReward reward;
  engine::Ref<engine::ui::Button> claimRewardButton;
  engine::Ref<engine::ui::Image> rewardImage;
  engine::Ref<engine::ui::Label> questionText;
  // "Day" and the section's number.
  engine::Ref<engine::ui::Label> dayText;
  // Optional: the section's animator ("Open" when today's section opens).
  engine::Ref<engine::Animator> anim;
  DailyLoginMenuController* parent = nullptr;

  void Init(DailyLoginMenuController* aParent, LoginRewardStatus aStatus);
  // The claim button and the back key.
  void ClaimReward();
  LoginRewardStatus Status() const { return status; }
  // Today's section has opened (0.3 s after Init), so its claim button takes taps.
  bool IsOpen() const { return opened; }

 private:
  engine::Task PlayAnimAfterDelay(std::string aTrigger, float aDelay);
  LoginRewardStatus status = LoginRewardStatus::UNOBTAINED;
  bool opened = false;
};

class DailyLoginMenuController : public engine::Component {
 public:
  // One horizontal strip position per section.
  std::vector<float> offsets;
  std::vector<engine::Ref<DailyLoginSection>> dailyRewardSections;
  // Optional animators of the reward pop-up and of the menu.
  engine::Ref<engine::Animator> rewardAnim;
  engine::Ref<engine::Animator> menuAnim;
  // The reward pop-up: shown when a reward is claimed.
  engine::Ref<engine::GameObject> rewardPopup;
  engine::Ref<engine::ui::Label> rewardText;
  engine::Ref<engine::ui::Image> rewardImage;
  std::shared_ptr<engine::Sprite> ball;
  std::shared_ptr<engine::Sprite> coin;
  engine::Ref<engine::ui::Button> pressAnywhereButton;
  // "Come back tomorrow", shown once today's gift is claimed.
  engine::Ref<engine::GameObject> comeBackText;
  engine::Ref<engine::ui::CanvasGroup> canvasGroup;
  engine::Ref<engine::ui::RectTransform> contentRectTransform;
  // Translates the day labels; none shows "Day".
  MenuTranslator* translator = nullptr;
  // The menu's root (shown and hidden).
  engine::Ref<engine::GameObject> menuRoot;
  // The hub's scrolling, turned off while the menu is open.
  std::function<void(bool aEnabled)> setHubScrollEnabled;
  // The menu opens by itself only once the first capsule has been opened (the hub's first-run steps);
  // a hub without that step clears it.
  bool requiresFirstCapsuleOpening = true;

  // After the hub's reset checks: opens the menu when today's gift waits, else hides it.
  void Init();
  // Opens the menu on today's section (also the hub's gift button). False (menu hidden) when
  // today's gift has been claimed.
  bool SetDailyReward();
  // Pays a section's reward: once per server day.
  void ClaimReward(const DailyLoginReward& aReward);
  void CloseMenu();

  bool IsOpen() const { return isOpen; }
  bool IsClaimShown() const { return claimShown; }
  // The section showing today's gift (none when the menu is closed).
  DailyLoginSection* CurrentSection() const;

 private:
  void SetOpen(bool aOpen);
  bool isOpen = false;
  bool claimShown = false;
};

// The daily-login overlay built in code: its canvas (sorting order aSortingOrder), the strip of
// sections for aSchedule (in schedule order) and the reward pop-up; returns the menu, hidden.
// Widget names: "DailyLoginMenu", "DailySection<i>", "ClaimReward<i>", "PressAnywhere", "RewardPopup".
DailyLoginMenuController* BuildDailyLoginMenu(const std::vector<DailyLoginReward>& aSchedule, int aSortingOrder = 40);
// The designers' seven-day schedule.
const std::vector<DailyLoginReward>& DefaultDailyLoginSchedule();

// The hub's entry checks at the server time aNow, in the hub's order: the advert session, then the
// daily reset. A next-reset time more than a day ahead of aNow can only come from a clock that was
// moved forward and back; it is brought back to the next midnight (without a gift) so that resets go on.
struct HubResetOutcome {
  bool adsReset = false;
  bool dailyReset = false;
};
HubResetOutcome RunHubResetChecks(PersistentGameData& aData, DateTime aNow);
