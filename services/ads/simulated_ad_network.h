// SimulatedAdNetwork: a stand-in for the advert network that behaves like one, with no network at all.
//
// After Init it loads a rewarded video by itself (availability flips after loadDelaySeconds when the
// load fills); interstitials load when asked. A load fills with probability fillRate, drawn from the
// network's own generator seeded with seed, so runs repeat; a fill rate of 0 or 1 is deterministic.
// "Showing" an advert hands it to the AdView, a full-screen panel of the app's own, which counts down
// advertSeconds and offers a close control once the advert has ended; without a view the advert
// closes by itself when it ends (headless runs and tests). failure forces one outcome for every show:
// no fill, a failed show, or a rewarded video closed before its end (no reward).
//
// Callbacks are queued and delivered from Pump in the network's real order (ad_network.h). Nothing
// here opens a link or touches the network; a tap on the advert is only reported as clicked.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "services/ads/ad_network.h"

namespace services::ads {

enum class AdKind { Rewarded, Interstitial };

// The panel that shows a simulated advert. The network drives it; the panel calls back through the
// functions it is given in Open.
class AdView {
 public:
  struct Controls {
    // The close control was pressed (before the end this closes without reward).
    std::function<void()> close;
    // The advert itself was tapped.
    std::function<void()> click;
  };
  virtual ~AdView() = default;
  // The advert starts: show the panel over everything.
  virtual void Open(AdKind aKind, const std::string& aPlacementName, double aSeconds, Controls aControls) = 0;
  // Seconds left in the advert, each frame while it plays.
  virtual void SetRemaining(double aSeconds) = 0;
  // The advert has ended: offer the close control.
  virtual void Ended() = 0;
  // The advert is over: take the panel away.
  virtual void Close() = 0;
};

enum class SimulatedAdFailure { None, NoFill, ShowFailed, ClosedWithoutReward };

struct SimulatedAdSettings {
  double fillRate = 1.0;
  double loadDelaySeconds = 1.0;
  // After a load that did not fill, the next rewarded load starts this much later.
  double retrySeconds = 15.0;
  double advertSeconds = 5.0;
  SimulatedAdFailure failure = SimulatedAdFailure::None;
  uint32_t seed = 1;
  // What the network reports for a rewarded placement (only logged by the app).
  std::string rewardName = "Coins";
  int rewardAmount = 1;
};

class SimulatedAdNetwork : public AdNetwork {
 public:
  using Failure = SimulatedAdFailure;
  using Settings = SimulatedAdSettings;

  explicit SimulatedAdNetwork(Settings aSettings = {}, std::shared_ptr<AdView> aView = nullptr);
  // Takes down an advert still on show: its controls call into this network.
  ~SimulatedAdNetwork() override;

  void Init(const std::string& aAppKey) override;
  void ShouldTrackNetworkState(bool aTrack) override { trackNetworkState = aTrack; }
  void SetListener(AdNetworkListener aListener) override { listener = std::move(aListener); }
  bool IsRewardedVideoAvailable() const override { return rewardedAvailable; }
  void ShowRewardedVideo(const std::string& aPlacementName) override;
  void LoadInterstitial() override;
  bool IsInterstitialReady() const override { return interstitialReady; }
  void ShowInterstitial(const std::string& aPlacementName) override;
  void ValidateIntegration() override;
  void OnApplicationPause(bool aPaused) override { paused = aPaused; }
  void Pump(double aSeconds) override;
  bool IsShowing() const override { return showing.has_value(); }

  // The settings take effect from the next load or show.
  Settings& settings() { return config; }
  void SetView(std::shared_ptr<AdView> aView) { view = std::move(aView); }
  // As a tap on the panel's close control.
  void CloseAdvert();
  // As a tap on the advert.
  void ClickAdvert();
  bool IsInitialized() const { return initialized; }
  const std::string& appKey() const { return key; }
  bool IsPaused() const { return paused; }
  // The placement of the last advert shown (empty before the first).
  const std::string& LastPlacement() const { return lastPlacement; }

 private:
  struct Showing {
    AdKind kind;
    std::string placement;
    double remaining = 0;
    bool ended = false;
  };
  struct Load {
    AdKind kind;
    double remaining = 0;
  };

  bool Fills();
  // Why a show cannot start (code 0: it can).
  AdError ShowRefusal(bool aReady) const;
  void StartLoad(AdKind aKind, double aDelay);
  void FinishLoad(AdKind aKind);
  void EndAdvert();
  void CloseShowing(bool aWatchedToEnd);
  void Queue(std::function<void()> aCallback);
  AdPlacement PlacementOf(const std::string& aName) const;

  Settings config;
  std::shared_ptr<AdView> view;
  AdNetworkListener listener;
  std::deque<std::function<void()>> pending;
  std::deque<Load> loads;
  std::optional<Showing> showing;
  std::mt19937 generator;
  std::string key;
  std::string lastPlacement;
  bool initialized = false;
  bool trackNetworkState = false;
  bool paused = false;
  bool rewardedAvailable = false;
  bool rewardedLoading = false;
  bool interstitialReady = false;
  bool interstitialLoading = false;
};

}  // namespace services::ads
