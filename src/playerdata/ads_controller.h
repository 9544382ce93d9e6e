// AdsController: the economy of rewarded adverts, a long-lived service over IronSourceController.
//
// A rewarded advert watched to the end pays adRewardAmounts[n] coins for the n-th advert of a session
// (0 once the schedule is used up). A session starts with the first paid advert and ends at the first
// hub visit at least sessionRestDurationInHours later (ResetSessionIfDue). Each payment saves at once.
// An interstitial shown resets the movie count that asks for it.
//
// While an advert plays, the audio is paused: only the channels that were playing when it started,
// and only those are resumed when it closes, so a channel a scene had paused stays paused. The
// network reports a start twice per rewarded video (opened, started); the second changes nothing.
// Each started advert pays at most once.
//
// The audio lives above this layer, so the pause and resume are hooks the audio module fills.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/events.h"
#include "engine/object.h"

class IronSourceController;

class AdsController : public Singleton<AdsController> {
 public:
  static constexpr const char* kLogPrefix = "[Ad Controller] - ";

  struct Hooks {
    // Pauses every playing channel; returns the names of those it paused.
    std::function<std::vector<std::string>()> pauseAudio;
    // Resumes the named channels.
    std::function<void(const std::vector<std::string>&)> resumeAudio;
  };
  static Hooks& hooks();

  engine::Ref<IronSourceController> ironSource;
  int sessionRestDurationInHours = 6;
  std::vector<int> adRewardAmounts{100, 150, 200, 250, 300};

  // What the next rewarded advert pays: 0 once the session's schedule is used up.
  int CurrentAdRewardAmount() const;

  void WatchAd();
  void WatchInterstitial();
  // At the hub: starts a new session when the server time has reached the session's end.
  void ResetSessionIfDue();
  // Whether the hub should ask for an interstitial (enough movies watched, at least one, since the
  // last; enough hub visits).
  static bool InterstitialDue();

  // A rewarded advert paid this many coins.
  engine::Event<int> OnRewardPaid;
  // Why a rewarded advert paid nothing.
  enum class RewardMiss { NotAvailable, ClosedEarly };
  // A rewarded advert ended without paying: it could not be shown, or was closed before its end.
  engine::Event<RewardMiss> OnRewardMissed;

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;

 private:
  void Listen();
  void PauseAudio();
  void ResumeAudio();
  void PayReward();
  void InterstitialCompleted();
  void RewardedClosed();

  std::vector<std::string> pausedChannels;
  bool audioPaused = false;
  bool rewardOwed = false;
  std::vector<int> listenerIds;
};

// Creates the advert service objects (IronSourceController, AdsController) unless they run already,
// and registers them with the service objects every scene creates.
void RegisterAdvertServices();
