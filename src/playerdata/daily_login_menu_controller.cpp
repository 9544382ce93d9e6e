/*
 * Runs the daily gift menu, the hub's reset checks that come before it, and the building of its
 * widgets. SetDailyReward opens the menu and derives the sections' statuses from the saved index;
 * today's section then hands its reward to the controller's ClaimReward, which pays, updates the
 * save data and makes CloseMenu possible. The sections and the controller share the Android back
 * stack: today's section pushes an action on opening, the claim swaps it for the closing action,
 * and CloseMenu removes that one. Pushes and pops must stay paired in this order, or the hub's own
 * entry is lost.
 */
#include "playerdata/daily_login_menu_controller.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/android_back_button_controller.h"
#include "core/screen_kit.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/ui/theme.h"
#include "localization/menu_translator.h"
#include "playerdata/notification_controller.h"
#include "playerdata/persistent_game_data.h"

using namespace std::chrono;

namespace {

const std::string kPrefix = "[Daily Login Menu] - ";

// Animators are optional in this menu, so a missing one simply means no animation.
void SetTrigger(const engine::Ref<engine::Animator>& aAnimator, const std::string& aTrigger) {
  if (auto* a = aAnimator.get()) a->SetTrigger(aTrigger);
}

}  // namespace

// --- DailyLoginSection ---------------------------------------------------------------------------

void DailyLoginSection::Init(DailyLoginMenuController* aParent, LoginRewardStatus aStatus) {
  parent = aParent;
  status = aStatus;
  opened = false;
  if (auto* button = claimRewardButton.get()) {
    // Stays locked until PlayAnimAfterDelay has revealed the reward; sections other than today's
    // do not show the button at all.
    button->interactable = false;
    button->gameObject().SetActive(aStatus == LoginRewardStatus::CURRENT);
  }
  auto* image = rewardImage.get();
  auto* question = questionText.get();
  switch (aStatus) {
    case LoginRewardStatus::UNOBTAINED:
      if (auto* a = anim.get()) a->SetEnabled(false);
      // Blacked out behind the question mark, so the picture is no more than a dark shape until
      // its day comes.
      if (image) image->color = engine::Color{0, 0, 0, 1};
      if (question) question->gameObject().SetActive(true);
      break;
    case LoginRewardStatus::CURRENT: {
      if (image) image->color = engine::Color::White();
      // Turned on explicitly because the same section may have been REWARDED in an earlier round
      // of the schedule, which hid the mark.
      if (question) question->gameObject().SetActive(true);
      if (auto* back = AndroidBackButtonController::Instance()) {
        // The stack may keep the action longer than the section lives, so it holds a Ref and
        // checks it instead of capturing this.
        engine::Ref<DailyLoginSection> self(this);
        back->AddBackButtonActionToStack(
            [self] {
              if (auto* s = self.get()) s->ClaimReward();
            },
            this);
      }
      StartTask(PlayAnimAfterDelay("Open", 0.3f));
      break;
    }
    case LoginRewardStatus::REWARDED:
      if (auto* a = anim.get()) a->SetEnabled(false);
      if (image) image->color = engine::Color::White();
      if (question) question->gameObject().SetActive(false);
      break;
  }
}

// Reveals today's reward after the delay. aTrigger is taken by value because the coroutine goes on
// after the caller's temporary string is gone; a reference would dangle across the wait.
engine::Task DailyLoginSection::PlayAnimAfterDelay(std::string aTrigger, float aDelay) {
  co_await engine::WaitUnscaledSeconds(aDelay);
  SetTrigger(anim, aTrigger);
  // Without an animator the opening is the question mark giving way to the reward.
  if (auto* question = questionText.get()) question->gameObject().SetActive(false);
  // Unlocked only after the wait, together with opened, so a tap cannot claim a gift that is still
  // covered.
  if (auto* button = claimRewardButton.get()) button->interactable = true;
  opened = true;
}

// Checks the status, not opened, so the back key can claim during the opening delay as well. The
// limit of one payment is kept by the controller's ClaimReward, not here.
void DailyLoginSection::ClaimReward() {
  if (status != LoginRewardStatus::CURRENT || !parent) return;
  parent->ClaimReward(reward);
}

// --- DailyLoginMenuController --------------------------------------------------------------------

void DailyLoginMenuController::SetOpen(bool aOpen) {
  // The root and the hub's scrolling are set on each call, even when the state does not change, so
  // hiding an already hidden menu also gives the hub its scrolling back.
  isOpen = aOpen;
  if (auto* root = menuRoot.get()) root->SetActive(aOpen);
  if (setHubScrollEnabled) setHubScrollEnabled(!aOpen);
}

void DailyLoginMenuController::Init() {
  auto* data = PersistentGameData::Instance();
  // The first-capsule condition is tested only on this automatic path; a direct call of
  // SetDailyReward opens the menu without it.
  if (data && !data->dailyRewardClaimed && (data->hasCompletedFTUEEnterCapsuleOpen || !requiresFirstCapsuleOpening)) {
    SetDailyReward();
    return;
  }
  claimShown = false;
  SetOpen(false);
}

// Prepares the whole menu from the save data and returns whether it is open. The checks go from no
// data, through already claimed, to already open, and only a closed menu with a waiting gift is
// set up.
bool DailyLoginMenuController::SetDailyReward() {
  auto* data = PersistentGameData::Instance();
  const int count = static_cast<int>(dailyRewardSections.size());
  if (!data || count == 0) {
    engine::Log::Warning(kPrefix + "There is no save data or no reward schedule; the menu stays closed.");
    SetOpen(false);
    return false;
  }
  if (data->dailyRewardClaimed) {
    // Opened from the hub's gift button after today's claim: nothing to claim, nothing shown.
    SetOpen(false);
    return false;
  }
  // An open menu is left as it is: running the sections' Init again would push a second back
  // action for today's section, and the claim pops just one.
  if (isOpen) return true;
  SetOpen(true);
  claimShown = false;
  // Locked until ClaimReward, so a tap on the veil cannot close the menu over an unclaimed gift.
  if (auto* button = pressAnywhereButton.get()) button->interactable = false;
  if (auto* group = canvasGroup.get()) {
    // Restored on each opening because the previous claim switched the group off to let taps
    // through to the veil.
    group->interactable = true;
    group->blocksRaycasts = true;
  }
  if (auto* popup = rewardPopup.get()) popup->SetActive(false);
  if (auto* note = comeBackText.get()) note->SetActive(false);
  // The saved index may come from an older or edited save: anything outside the schedule starts over.
  if (data->currentDailyReward >= count || data->currentDailyReward < 0) {
    data->currentDailyReward = 0;
    data->MarkDirty();
  }
  // Read after the correction above, so it lies between 0 and count - 1 from here on.
  const int current = data->currentDailyReward;
  if (auto* strip = contentRectTransform.get()) {
    // offsets is filled separately from the sections and may be shorter; a missing entry costs
    // only the scrolling, and the gift can still be claimed.
    if (current < static_cast<int>(offsets.size()))
      strip->anchoredPosition.x = offsets[current];
    else
      engine::Log::Warning(kPrefix + "No strip position for section " + std::to_string(current) + "; the strip stays.");
  }
  std::string dayWord = translator ? translator->GetAltText("DailyLogin_Day") : std::string();
  // An empty answer or the key itself counts as no translation, so the label never shows the raw
  // key.
  if (dayWord.empty() || dayWord == "DailyLogin_Day") dayWord = "Day";
  // With 7 sections and current 2, sections 0 and 1 become REWARDED, 2 CURRENT and 3 to 6
  // UNOBTAINED. A section that no longer exists is skipped without shifting the day numbers of the
  // others.
  for (int i = 0; i < count; ++i) {
    auto* section = dailyRewardSections[i].get();
    if (!section) continue;
    if (auto* day = section->dayText.get()) day->text = dayWord + " " + std::to_string(i + 1);
    auto status = i == current  ? DailyLoginSection::LoginRewardStatus::CURRENT
                  : i > current ? DailyLoginSection::LoginRewardStatus::UNOBTAINED
                                : DailyLoginSection::LoginRewardStatus::REWARDED;
    section->Init(this, status);
  }
  return true;
}

DailyLoginSection* DailyLoginMenuController::CurrentSection() const {
  // Statuses outlast the menu's closing, so the open flag decides first. After a claim the section
  // stays CURRENT until the next SetDailyReward.
  if (!isOpen) return nullptr;
  for (const auto& ref : dailyRewardSections)
    if (auto* s = ref.get(); s && s->Status() == DailyLoginSection::LoginRewardStatus::CURRENT) return s;
  return nullptr;
}

void DailyLoginMenuController::ClaimReward(const DailyLoginReward& aReward) {
  auto* data = PersistentGameData::Instance();
  // One payment per server day: a second tap, the back key in the same frame, or a menu left open
  // over a claim made elsewhere pays nothing.
  if (!data || !isOpen || claimShown || data->dailyRewardClaimed) return;
  // Set before anything is paid or announced: a listener that calls back in here is turned away
  // although dailyRewardClaimed is still false at that moment.
  claimShown = true;
  SetTrigger(rewardAnim, "Open");
  if (auto* popup = rewardPopup.get()) popup->SetActive(true);
  if (auto* note = comeBackText.get()) note->SetActive(true);
  auto* text = rewardText.get();
  auto* image = rewardImage.get();
  // Coins win when both amounts are set: {100, 5} pays 100 coins and no capsules.
  // BuildDailyLoginMenu picks the section's picture and amount by the same rule.
  if (aReward.coins <= 0) {
    // A reward of nothing (or a negative one, from a bad schedule) pays nothing rather than taking.
    const int balls = std::max(aReward.balls, 0);
    // The room is tested before adding, because signed overflow is undefined. INT_MAX - balls
    // cannot overflow itself since balls is at least 0; a count of INT_MAX - 1 plus 2 ends at
    // INT_MAX.
    data->capsulesCount = data->capsulesCount > INT_MAX - balls ? INT_MAX : data->capsulesCount + balls;
    if (text) text->text = "+" + std::to_string(balls);
    if (image && ball) image->sprite = ball;
    data->OnDataChanged.Invoke();
  } else {
    data->Coins().AddValue(aReward.coins);
    if (text) text->text = "+" + std::to_string(aReward.coins);
    if (image && coin) image->sprite = coin;
  }
  if (auto* notifications = NotificationController::Instance()) {
    // The reminder set by the previous claim is withdrawn before the new one replaces its id;
    // afterwards the old id would be lost.
    notifications->ClearNotification(data->warningNotificationId);
    // Counted from the day's midnight, not from the moment of the claim: a claim at any hour of 10
    // May is followed by a reminder at 22:00 on 11 May.
    const DateTime due = DateOf(NotificationController::ServerNow()) + hours{46};
    data->warningNotificationId =
        notifications->ScheduleNotification(NotificationController::kReminderTitle, NotificationController::kReminderText, due)
            .value_or("");
  }
  // Today's section is still CURRENT here, as claiming does not change its status, so
  // CurrentSection finds it.
  if (auto* today = CurrentSection())
    if (auto* button = today->claimRewardButton.get()) button->gameObject().SetActive(false);
  data->dailyRewardClaimed = true;
  // Not wrapped here: claiming section 6 of 0 to 6 stores 7, and the next SetDailyReward turns
  // that into 0.
  data->currentDailyReward += 1;
  data->MarkDirty();
  if (auto* button = pressAnywhereButton.get()) button->interactable = true;
  if (auto* group = canvasGroup.get()) {
    // The card stops taking taps, so one on it reaches the veil behind, which was unlocked just
    // above.
    group->blocksRaycasts = false;
    group->interactable = false;
  }
  if (auto* back = AndroidBackButtonController::Instance()) {
    // Takes off the claim action that today's section pushed in Init, so that the back key now
    // closes the menu and the stack does not grow.
    back->Pop();
    engine::Ref<DailyLoginMenuController> self(this);
    back->AddBackButtonActionToStack(
        [self] {
          if (auto* s = self.get()) s->CloseMenu();
        },
        this);
  }
}

void DailyLoginMenuController::CloseMenu() {
  if (!isOpen) return;
  // Before the claim the back key belongs to today's section; closing then would pop the hub's own.
  if (!claimShown) return;
  // Removes the closing action pushed by ClaimReward, which leaves the hub's own entry on top
  // again.
  if (auto* back = AndroidBackButtonController::Instance()) back->Pop();
  claimShown = false;
  SetOpen(false);
}

// --- the hub's entry checks ----------------------------------------------------------------------

HubResetOutcome RunHubResetChecks(PersistentGameData& aData, DateTime aNow) {
  HubResetOutcome outcome;
  engine::Log::Info("[Title Controller] - Ad Session Reset Check: " + FormatDateTime(aNow) + " | " +
                    FormatDateTime(aData.adsSessionResetTimestamp));
  // The advert session is compared with the exact time, while the daily reset below uses only the
  // date. Reaching the timestamp exactly already counts.
  if (aNow >= aData.adsSessionResetTimestamp) {
    aData.AdsReset();
    outcome.adsReset = true;
  }
  const DateTime today = DateOf(aNow);
  engine::Log::Info("[Title Controller] - Daily Reset Check: " + ShortDate(today) + " | " +
                    FormatDateTime(aData.dailyResetTimestamp));
  // With the reset due at 11 May 00:00, any time on 11 May gives today as that same midnight and
  // resets. A due time of exactly tomorrow's midnight is the normal waiting state and passes both
  // branches.
  if (today >= aData.dailyResetTimestamp) {
    aData.DailyReset();
    outcome.dailyReset = true;
  } else if (aData.dailyResetTimestamp > today + days{1}) {
    // Set while the clock stood further ahead (a device clock moved forward and back): waiting for
    // it would hold back every gift until then.
    engine::Log::Warning("[Title Controller] - The next daily reset (" + FormatDateTime(aData.dailyResetTimestamp) +
                         ") is more than a day ahead of the clock; it is moved to the next midnight.");
    // Only the date moves and DailyReset is not run: on 10 May, a due time of 14 May becomes 11
    // May 00:00.
    aData.dailyResetTimestamp = today + days{1};
    aData.MarkDirty();
  }
  return outcome;
}

// --- the built menu ------------------------------------------------------------------------------

namespace {

using namespace engine::ui;

// Pictures drawn once: the fonts have no coin or capsule. Edges are smoothed over one pixel.
std::shared_ptr<engine::Sprite> DrawRound(const char* aName, int aSize,
                                          const std::function<engine::Color(float aX, float aY)>& aShade) {
  // Starts as all zeros, so pixels outside the circle, which the loop skips, stay fully
  // transparent.
  std::vector<uint8_t> rgba(static_cast<size_t>(aSize) * aSize * 4, 0);
  const float r = aSize / 2.0f;
  for (int y = 0; y < aSize; ++y)
    for (int x = 0; x < aSize; ++x) {
      // Measured from the pixel's centre and scaled so that the circle has radius 1: for size 128,
      // column 0 gives (0.5 - 64) / 64, about -0.99. The shading functions receive these
      // coordinates.
      const float dx = (x + 0.5f - r) / r, dy = (y + 0.5f - r) / r;
      const float d = std::sqrt(dx * dx + dy * dy);
      // The distance to the edge in pixels, limited to 0 to 1. For size 128, d = 0.99 gives 0.01 *
      // 64 = 0.64, a partly covered edge pixel; anything a full pixel inside is solid.
      const float coverage = std::clamp((1 - d) * r, 0.0f, 1.0f);
      if (coverage <= 0) continue;
      engine::Color c = aShade(dx, dy);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * aSize + x) * 4];
      p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255);
      p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255);
      p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255);
      // Coverage goes into the alpha alone; the colour bytes keep the full shade.
      p[3] = static_cast<uint8_t>(coverage * std::clamp(c.a, 0.0f, 1.0f) * 255);
    }
  return engine::Sprite::FromTexture(engine::Texture::FromPixels(std::move(rgba), aSize, aSize, aName));
}

std::shared_ptr<engine::Sprite> CoinSprite() {
  // A weak pointer shares one picture among its users without keeping it alive; once the last
  // holder lets go, the next call draws it again.
  static std::weak_ptr<engine::Sprite> cached;
  if (auto s = cached.lock()) return s;
  auto sprite = DrawRound("daily_coin", 128, [](float x, float y) {
    const float d = std::sqrt(x * x + y * y);
    const engine::Color rim = engine::Color::FromBytes(0xE0, 0x9A, 0x12);
    const engine::Color face = engine::Color::FromBytes(0xFF, 0xCC, 0x33);
    const engine::Color shine = engine::Color::FromBytes(0xFF, 0xE8, 0x8A);
    if (d > 0.84f) return rim;
    // A thin second ring inside the rim, from 0.70 to 0.76 of the radius.
    if (d > 0.70f && d < 0.76f) return rim;
    // A star-like shine at the upper left.
    if ((x + 0.3f) * (x + 0.3f) + (y + 0.3f) * (y + 0.3f) < 0.04f) return shine;
    return face;
  });
  cached = sprite;
  return sprite;
}

std::shared_ptr<engine::Sprite> CapsuleSprite() {
  static std::weak_ptr<engine::Sprite> cached;
  if (auto s = cached.lock()) return s;
  auto sprite = DrawRound("daily_capsule", 128, [](float x, float y) {
    const float d = std::sqrt(x * x + y * y);
    const engine::Color top = engine::Color::FromBytes(0xFF, 0x6F, 0xB5);
    const engine::Color bottom = engine::Color::FromBytes(0xFF, 0xFF, 0xFF);
    const engine::Color band = engine::Color::FromBytes(0x9B, 0x6B, 0xFF);
    const engine::Color outline = engine::Color::FromBytes(0x74, 0x47, 0xD6);
    // The order of the tests is the layering: the outline covers the ends of the band, and the
    // band covers the seam between the two halves.
    if (d > 0.90f) return outline;
    if (std::abs(y) < 0.09f) return band;
    if ((x + 0.35f) * (x + 0.35f) + (y + 0.45f) * (y + 0.45f) < 0.03f) return engine::Color::White();
    return y < 0 ? top : bottom;
  });
  cached = sprite;
  return sprite;
}

Label* Text(engine::GameObject* aParent, const char* aName, const std::string& aText, float aSize, engine::Color aColor) {
  Label* label = CreateLabel(aParent, aName, aText, aSize);
  label->color = aColor;
  label->bold = true;
  // Labels lie on top of buttons and must not catch the taps meant for them.
  label->raycastTarget = false;
  return label;
}

}  // namespace

const std::vector<DailyLoginReward>& DefaultDailyLoginSchedule() {
  // Each pair is coins, then capsules: day 1 gives 100 coins, day 3 one capsule. The list is
  // static, so the returned reference stays valid.
  static const std::vector<DailyLoginReward> schedule{{100, 0}, {150, 0}, {0, 1}, {200, 0}, {250, 0}, {0, 2}, {500, 0}};
  return schedule;
}

DailyLoginMenuController* BuildDailyLoginMenu(const std::vector<DailyLoginReward>& aSchedule, int aSortingOrder) {
  const Theme& theme = CurrentTheme();
  Canvas* canvas = CreateCanvas("Daily Login Canvas", aSortingOrder);
  engine::GameObject* root = &canvas->gameObject();
  auto* translator = root->AddComponent<MenuTranslator>();
  auto* menu = root->AddComponent<DailyLoginMenuController>();
  // The controller sits on the very object it shows and hides, so opening has to come from
  // outside, through the returned pointer.
  menu->menuRoot.Reset(root);
  menu->translator = translator;
  // No label carries this key; it is registered for SetDailyReward, which asks for the word and
  // adds the day number itself.
  translator->AddExtraText("DailyLogin_Day");
  menu->coin = CoinSprite();
  menu->ball = CapsuleSprite();

  // The veil is the full-screen button: after the claim, a tap anywhere closes the menu.
  Button* veil = CreateButton(root, "PressAnywhere", "", ButtonStyle::Plain);
  RectOf(&veil->gameObject())->Stretch();
  if (auto* image = veil->gameObject().GetComponent<Image>()) {
    image->color = theme.text.WithAlpha(0.55f);
    image->cornerRadius = 0;
    image->shadowOffset = {};
    // A plain button's outline would leave the screen's edges undimmed.
    image->outlineWidth = 0;
  }
  // A veil that shrank when pressed would uncover the screen's edges.
  veil->pressedScale = 1;
  engine::Ref<DailyLoginMenuController> self(menu);
  veil->onClick.AddListener([self] {
    if (auto* m = self.get()) m->CloseMenu();
  });
  menu->pressAnywhereButton.Reset(veil);

  const int count = static_cast<int>(aSchedule.size());
  const float sectionWidth = 140, spacing = 12, viewportWidth = 1080;
  Image* card = CreatePanel(root, "DailyLoginMenu", {viewportWidth + 60, 520});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {viewportWidth + 60, 520});
  card->gameObject().AddComponent<ScreenKit::FitToWidth>();
  auto* group = card->gameObject().AddComponent<CanvasGroup>();
  menu->canvasGroup.Reset(group);
  Label* title = Text(&card->gameObject(), "Title", "Daily Gift", 56, theme.accent);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 24}, {800, 80});
  translator->AddText(title, "DailyLogin_Title");

  Image* viewport = CreateImage(&card->gameObject(), "Strip Viewport", engine::Color::White().WithAlpha(0));
  RectOf(&viewport->gameObject())->Place(Anchor::Center, {0, 20}, {viewportWidth, 300});
  viewport->raycastTarget = false;
  viewport->gameObject().AddComponent<RectMask>();
  // The gaps lie between sections only: 7 sections take 7 * 140 + 6 * 12 = 1052. The max keeps an
  // empty schedule at 0 instead of -12.
  const float stripWidth = count * sectionWidth + std::max(count - 1, 0) * spacing;
  engine::GameObject* strip = engine::GameObject::Create("Strip", &viewport->gameObject());
  auto* stripRect = strip->AddComponent<RectTransform>();
  // Anchored to the viewport's left edge, which is what the values in offsets are measured from.
  stripRect->Place(Anchor::Left, {0, 0}, {stripWidth, 300});
  menu->contentRectTransform.Reset(stripRect);

  for (int i = 0; i < count; ++i) {
    const DailyLoginReward& reward = aSchedule[i];
    Image* cell = CreateImage(strip, "DailySection" + std::to_string(i), theme.highlight, 24);
    RectOf(&cell->gameObject())->Place(Anchor::Left, {i * (sectionWidth + spacing), 0}, {sectionWidth, 280});
    cell->raycastTarget = false;
    auto* section = cell->gameObject().AddComponent<DailyLoginSection>();
    section->reward = reward;
    // A starting text only; SetDailyReward writes the day again with the translated word.
    Label* day = Text(&cell->gameObject(), "Day", "Day " + std::to_string(i + 1), 28, theme.text);
    RectOf(&day->gameObject())->Place(Anchor::Top, {0, 10}, {sectionWidth - 10, 40});
    section->dayText.Reset(day);
    Image* picture = CreateImage(&cell->gameObject(), "RewardImage", engine::Color::White());
    RectOf(&picture->gameObject())->Place(Anchor::Center, {0, -24}, {96, 96});
    picture->sprite = reward.coins > 0 ? menu->coin : menu->ball;
    picture->keepAspect = true;
    picture->raycastTarget = false;
    section->rewardImage.Reset(picture);
    const std::string amount = reward.coins > 0 ? std::to_string(reward.coins) : "x" + std::to_string(std::max(reward.balls, 0));
    Label* amountText = Text(&cell->gameObject(), "Amount", amount, 30, theme.text);
    RectOf(&amountText->gameObject())->Place(Anchor::Center, {0, 46}, {sectionWidth - 10, 40});
    Label* question = Text(&cell->gameObject(), "Question", "?", 72, engine::Color::White());
    // Lies exactly over the reward picture, so hiding the question mark is what reveals the
    // reward.
    RectOf(&question->gameObject())->Place(Anchor::Center, {0, -24}, {96, 96});
    question->shadowColor = theme.text.WithAlpha(0.6f);
    section->questionText.Reset(question);
    Button* claim = CreateButton(&cell->gameObject(), "ClaimReward" + std::to_string(i), "Claim!", ButtonStyle::Success,
                                 {sectionWidth - 16, 64});
    RectOf(&claim->gameObject())->Place(Anchor::Bottom, {0, -10}, {sectionWidth - 16, 64});
    if (auto* label = claim->gameObject().transform.Find("Label"))
      if (auto* text = label->gameObject().GetComponent<Label>()) {
        text->fontSize = 28;
        translator->AddText(text, "DailyLogin_Claim");
      }
    engine::Ref<DailyLoginSection> sectionRef(section);
    claim->onClick.AddListener([sectionRef] {
      if (auto* s = sectionRef.get()) s->ClaimReward();
    });
    section->claimRewardButton.Reset(claim);
    menu->dailyRewardSections.emplace_back(section);
    // The strip shows today's section as near the middle as its ends allow.
    const float centred = viewportWidth / 2 - (i * (sectionWidth + spacing) + sectionWidth / 2);
    // A strip wider than the viewport is held between its two ends: 10 sections are 1508 wide, so
    // the range is -428 to 0, section 0 gives 470 and becomes 0, and section 5 stays at -290. A
    // narrower strip has the range 0 to 0 and is centred by the second term: 7 sections give (1080
    // - 1052) / 2 = 14 for each day.
    menu->offsets.push_back(std::clamp(centred, std::min(viewportWidth - stripWidth, 0.0f), 0.0f) +
                            std::max((viewportWidth - stripWidth) / 2, 0.0f));
  }
  Label* comeBack = Text(&card->gameObject(), "ComeBack", "Come back tomorrow for another gift!", 30, theme.textMuted);
  RectOf(&comeBack->gameObject())->Place(Anchor::Bottom, {0, -28}, {900, 50});
  translator->AddText(comeBack, "DailyLogin_ComeBack");
  menu->comeBackText.Reset(&comeBack->gameObject());

  // The reward pop-up, over the strip.
  Image* popup = CreatePanel(root, "RewardPopup", {440, 300});
  RectOf(&popup->gameObject())->Place(Anchor::Center, {0, 0}, {440, 300});
  popup->raycastTarget = false;
  Image* popupPicture = CreateImage(&popup->gameObject(), "RewardImage", engine::Color::White());
  RectOf(&popupPicture->gameObject())->Place(Anchor::Top, {-100, 50}, {140, 140});
  // Picture and "+0" are starting values; ClaimReward replaces them before the pop-up can be seen
  // with a reward.
  popupPicture->sprite = menu->coin;
  popupPicture->keepAspect = true;
  popupPicture->raycastTarget = false;
  menu->rewardImage.Reset(popupPicture);
  Label* amount = Text(&popup->gameObject(), "RewardText", "+0", 84, theme.primary);
  RectOf(&amount->gameObject())->Place(Anchor::Center, {80, -30}, {240, 100});
  menu->rewardText.Reset(amount);
  Label* tap = Text(&popup->gameObject(), "TapToContinue", "Tap anywhere to continue", 28, theme.textMuted);
  RectOf(&tap->gameObject())->Place(Anchor::Bottom, {0, -30}, {420, 50});
  translator->AddText(tap, "DailyLogin_TapToContinue");
  menu->rewardPopup.Reset(&popup->gameObject());
  popup->gameObject().SetActive(false);

  // Hidden directly, as isOpen already starts false and the hub has not yet had a chance to set
  // its scrolling callback.
  root->SetActive(false);
  return menu;
}
