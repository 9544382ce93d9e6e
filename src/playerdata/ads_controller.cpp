/*
 * Turns the advert network's callbacks into coins, audio pauses and session counters. Listen
 * subscribes to seven events of IronSourceController, and from then on those events drive the
 * work: a start marks a reward as owed and pauses audio, a completion pays it, and a close resumes
 * audio and reports a reward still owed as missed. The counters and the session's end live in
 * PersistentGameData, so payment, the hub checks and the reset all work on the same save object.
 * The handlers run only after Listen has found the network's service, which is why both OnEnable
 * and Start try it.
 */
#include "playerdata/ads_controller.h"

#include <algorithm>
#include <chrono>

#include "core/app_scenes.h"
#include "engine/log.h"
#include "online/analytics_manager.h"
#include "playerdata/iron_source_controller.h"
#include "playerdata/persistent_game_data.h"

namespace {
void Log(const std::string& aText) { engine::Log::Info(std::string(AdsController::kLogPrefix) + aText); }

// The session's end is both set and tested with this clock; the device's UTC time stands in while
// no server clock hook is filled.
DateTime ServerNow() {
  auto& clock = PersistentGameData::hooks().serverTime;
  return clock ? clock() : UtcNow();
}
}  // namespace

AdsController::Hooks& AdsController::hooks() {
  static Hooks h;
  return h;
}

int AdsController::CurrentAdRewardAmount() const {
  auto* data = PersistentGameData::Instance();
  if (!data) return 0;
  // A count from a damaged or hand-made save may be negative: it counts as the session's first advert.
  const int watched = data->dailyAdsWatched < 0 ? 0 : data->dailyAdsWatched;
  // With the default five amounts, a count of 4 pays 300 and a count of 5 pays 0.
  if (watched >= static_cast<int>(adRewardAmounts.size())) return 0;
  const int amount = adRewardAmounts[static_cast<size_t>(watched)];
  return amount > 0 ? amount : 0;
}

void AdsController::WatchAd() {
  if (auto* iron = ironSource.get()) iron->WatchFreeCoinsAd();
  else OnRewardMissed.Invoke(RewardMiss::NotAvailable);
}

void AdsController::WatchInterstitial() {
  if (auto* iron = ironSource.get()) iron->WatchMovieInterstitial();
}

void AdsController::ResetSessionIfDue() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  // The end itself counts as due: a session first paid at 10:00 with 6 hours' duration resets at a
  // hub visit from 16:00 on.
  if (ServerNow() >= data->adsSessionResetTimestamp) data->AdsReset();
}

bool AdsController::InterstitialDue() {
  auto* data = PersistentGameData::Instance();
  // At least one movie between two interstitials: a designer's 0 would otherwise show one at every
  // visit to the hub.
  return data && data->moviesWatched >= std::max(1, data->moviesWatchesBeforeAd) && data->hubVisits > 4;
}

void AdsController::Awake() {
  Singleton<AdsController>::Awake();
  if (Instance() != this) return;
  if (!ironSource) ironSource.Reset(IronSourceController::Instance());
}

void AdsController::OnEnable() {
  if (Instance() != this) return;
  Listen();
}

void AdsController::Start() {
  // The network's service may have woken after this one.
  if (Instance() == this) Listen();
}

void AdsController::Listen() {
  // Held ids mean the listeners are in place; a second registration would run each handler twice
  // per event.
  if (!listenerIds.empty()) return;
  if (!ironSource) ironSource.Reset(IronSourceController::Instance());
  auto* iron = ironSource.get();
  if (!iron) {
    engine::Log::Warning(std::string(kLogPrefix) + "No IronSourceController; adverts pay nothing.");
    return;
  }
  auto owner = engine::OwnerToken(this);
  listenerIds = {
      iron->OnRewardedAdStart.AddListener(owner, [this] {
        rewardOwed = true;
        PauseAudio();
      }),
      iron->OnInterstitialStart.AddListener(owner, [this] { PauseAudio(); }),
      iron->OnRewardedAdClosed.AddListener(owner, [this] { RewardedClosed(); }),
      iron->OnInterstitialClosed.AddListener(owner, [this] { ResumeAudio(); }),
      iron->OnRewardedAdCompleted.AddListener(owner, [this] { PayReward(); }),
      iron->OnInterstitialCompleted.AddListener(owner, [this] { InterstitialCompleted(); }),
      iron->OnRewardedAdShowFailed.AddListener(owner, [this] { OnRewardMissed.Invoke(RewardMiss::NotAvailable); }),
  };
}

void AdsController::OnDisable() {
  auto* iron = ironSource.get();
  // The ids are matched to events by position, so this array must keep the order and count used in
  // Listen.
  if (iron && listenerIds.size() == 7) {
    engine::Event<>* events[] = {&iron->OnRewardedAdStart,     &iron->OnInterstitialStart,     &iron->OnRewardedAdClosed,
                                 &iron->OnInterstitialClosed,  &iron->OnRewardedAdCompleted,   &iron->OnInterstitialCompleted,
                                 &iron->OnRewardedAdShowFailed};
    for (size_t i = 0; i < 7; ++i) events[i]->RemoveListener(listenerIds[i]);
  }
  listenerIds.clear();
  // Once the listeners are gone no close event can arrive here, so channels paused for a running
  // advert are resumed now.
  ResumeAudio();
}

void AdsController::PauseAudio() {
  // A repeated start must stop here, or the saved channel names would be overwritten by a second
  // pause that finds nothing playing.
  if (audioPaused) return;
  audioPaused = true;
  pausedChannels = hooks().pauseAudio ? hooks().pauseAudio() : std::vector<std::string>{};
}

void AdsController::ResumeAudio() {
  if (!audioPaused) return;
  audioPaused = false;
  if (hooks().resumeAudio) hooks().resumeAudio(pausedChannels);
  pausedChannels.clear();
}

void AdsController::RewardedClosed() {
  ResumeAudio();
  if (rewardOwed) {
    // Closed before the network's reward: nothing is paid.
    rewardOwed = false;
    Log("Ad closed before its end; no reward.");
    OnRewardMissed.Invoke(RewardMiss::ClosedEarly);
  }
}

void AdsController::PayReward() {
  Log("Ad completed! This is where we dispense reward.");
  if (!rewardOwed) {
    engine::Log::Warning(std::string(kLogPrefix) + "A reward came for an advert that did not start or was paid already; ignored.");
    return;
  }
  // Cleared before the save data is looked up, so a repeated completion cannot pay, and the close
  // that follows a payment raises no ClosedEarly.
  rewardOwed = false;
  auto* data = PersistentGameData::Instance();
  if (!data) {
    engine::Log::Warning(std::string(kLogPrefix) + "No save data; the reward cannot be paid.");
    return;
  }
  // Only the session's first payment sets its end; later adverts do not push it back.
  if (data->dailyAdsWatched <= 0) {
    const DateTime now = ServerNow();
    Log("Server Time: " + FormatDateTime(now));
    const DateTime copied = now;
    Log("Copied Time: " + FormatDateTime(copied));
    data->adsSessionResetTimestamp = copied + std::chrono::hours(sessionRestDurationInHours);
    Log("Rewarded ad session will reset at " + FormatDateTime(data->adsSessionResetTimestamp));
    Log("Saved Time " + FormatDateTime(data->adsSessionResetTimestamp));
  }
  // The amount must be read before the count goes up: at a count of 2 this pays 200 and then
  // stores 3. Past the schedule it adds 0 coins, yet still counts, saves and raises OnRewardPaid
  // with 0.
  const int amount = CurrentAdRewardAmount();
  data->coins.AddValue(amount);
  data->dailyAdsWatched = (data->dailyAdsWatched < 0 ? 0 : data->dailyAdsWatched) + 1;
  data->Save();
  Tessaro::Analytics::AnalyticsManager::LogEvent("rewarded_ad_watched");
  OnRewardPaid.Invoke(amount);
}

void AdsController::InterstitialCompleted() {
  Log("Interstitial completed!");
  if (auto* data = PersistentGameData::Instance()) data->moviesWatched = 0;
  Tessaro::Analytics::AnalyticsManager::LogEvent("interstitial_watched");
}

void RegisterAdvertServices() {
  RegisterServiceFactory("IronSourceController", [] {
    if (IronSourceController::Instance()) return;
    engine::GameObject::Create("IronSourceController")->AddComponent<IronSourceController>();
  });
  RegisterServiceFactory("AdsController", [] {
    if (AdsController::Instance()) return;
    engine::GameObject::Create("AdsController")->AddComponent<AdsController>();
  });
}
