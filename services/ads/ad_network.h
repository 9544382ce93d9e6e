// The advert network's client, as the app sees it: initialise once with an application key, ask
// whether a rewarded video or an interstitial is ready, load and show them with a placement name, and
// receive the network's callbacks. AdNetwork is the contract; AdNetwork::Null never has an advert
// (builds and tests without the service); SimulatedAdNetwork (simulated_ad_network.h) stands in for
// the real network and behaves like one.
//
// The rule people trip over: callbacks never arrive inside the call that caused them. The client
// queues them and delivers them from Pump, which the app calls once per frame on the main thread, in
// the order the real network uses:
//   rewarded video:  opened -> started -> ended -> rewarded -> closed
//   interstitial:    opened -> show succeeded -> closed
// A rewarded video closed before its end, or one whose show failed, never calls rewarded.
// Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <string>

namespace services::ads {

struct AdError {
  int code = 0;
  std::string description;
};

// A placement as the network reports it in the rewarded and clicked callbacks.
struct AdPlacement {
  std::string placementName;
  std::string rewardName;
  int rewardAmount = 0;
};

// The network's callbacks; any may be left empty.
struct AdNetworkListener {
  std::function<void(bool aAvailable)> rewardedVideoAvailabilityChanged;
  std::function<void()> rewardedVideoOpened;
  std::function<void()> rewardedVideoStarted;
  std::function<void(const AdPlacement&)> rewardedVideoRewarded;
  std::function<void()> rewardedVideoEnded;
  std::function<void()> rewardedVideoClosed;
  std::function<void(const AdError&)> rewardedVideoShowFailed;
  std::function<void(const AdPlacement&)> rewardedVideoClicked;
  std::function<void()> interstitialReady;
  std::function<void(const AdError&)> interstitialLoadFailed;
  std::function<void()> interstitialOpened;
  std::function<void()> interstitialShowSucceeded;
  std::function<void(const AdError&)> interstitialShowFailed;
  std::function<void()> interstitialClicked;
  std::function<void()> interstitialClosed;
};

class AdNetwork {
 public:
  class Null;
  virtual ~AdNetwork() = default;

  // Starts the client with the application key; a second call is ignored by the client.
  virtual void Init(const std::string& aAppKey) = 0;
  virtual void ShouldTrackNetworkState(bool aTrack) = 0;
  // Replaces the listener (one per client).
  virtual void SetListener(AdNetworkListener aListener) = 0;
  virtual bool IsRewardedVideoAvailable() const = 0;
  virtual void ShowRewardedVideo(const std::string& aPlacementName) = 0;
  virtual void LoadInterstitial() = 0;
  virtual bool IsInterstitialReady() const = 0;
  virtual void ShowInterstitial(const std::string& aPlacementName) = 0;
  virtual void ValidateIntegration() = 0;
  // The app was paused (true) or resumed.
  virtual void OnApplicationPause(bool aPaused) = 0;
  // Advances the client by aSeconds of real time and delivers the callbacks that are due.
  virtual void Pump(double aSeconds) = 0;
  // Whether an advert is on screen now.
  virtual bool IsShowing() const = 0;
};

// No network: nothing is ever ready, a show reports a failure, nothing else happens.
class AdNetwork::Null : public AdNetwork {
 public:
  void Init(const std::string&) override {}
  void ShouldTrackNetworkState(bool) override {}
  void SetListener(AdNetworkListener aListener) override { listener = std::move(aListener); }
  bool IsRewardedVideoAvailable() const override { return false; }
  void ShowRewardedVideo(const std::string&) override;
  void LoadInterstitial() override;
  bool IsInterstitialReady() const override { return false; }
  void ShowInterstitial(const std::string&) override;
  void ValidateIntegration() override {}
  void OnApplicationPause(bool) override {}
  void Pump(double) override;
  bool IsShowing() const override { return false; }

 private:
  AdNetworkListener listener;
  std::deque<std::function<void()>> pending;
};

}  // namespace services::ads
