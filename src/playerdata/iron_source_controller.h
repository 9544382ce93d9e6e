// IronSourceController: the long-lived service over the advert network's client. It initialises the
// client once, turns the network's callbacks into log lines and into the app's own events below, shows
// rewarded videos and interstitials, and pumps the client once per frame so that every callback
// arrives on the main thread, never inside the call that caused it.
//
// The client is the advert network service (AdNetworkService()); without one provided, a Null network
// that never has an advert. Initialise registers the callbacks once per run: a second call (the consent
// screen calls it again after the download screen) changes nothing, so no advert pays twice.
// The service initialises itself on its first frame when nobody has done so yet. Nothing starts before
// the user has consented (UserHasConsented): until then no advert loads and the free-coins button stays
// hidden; the network starts on the first frame after consent.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/singleton.h"
#include "engine/events.h"

namespace services::ads {
class AdNetwork;
}

// The advert network the app talks to: the service provided (engine/service_locator.h), else a Null
// network. Valid for the call; the network may be replaced between frames.
services::ads::AdNetwork& AdNetworkService();

class IronSourceController : public Singleton<IronSourceController> {
 public:
  static constexpr const char* kLogPrefix = "[IronSource Controller] - ";

  // Settings of the deployment, set on the service object.
  std::string androidAppKey = "pomzee_android";
  std::string iosAppKey = "pomzee_ios";
  std::string appKey = "unexpected_platform";
  std::string androidFreeCoinsPlacementName = "FreeCoins";
  std::string iosFreeCoinsPlacementName = "FreeCoins";
  std::string freeCoinsPlacementName;
  std::string androidInterstitualPlacementName = "MovieInterstitial";
  std::string iosInterstitualPlacementName = "MovieInterstitial";
  std::string interstitualPlacementName;
  bool debug = false;

  engine::Event<> OnRewardedAdRequested;
  // Raised when a rewarded video becomes ready, so a hidden watch button can show itself.
  engine::Event<> OnRewardedAdLoaded;
  engine::Event<> OnRewardedAdFailedToLoad;
  engine::Event<> OnRewardedAdStart;
  engine::Event<> OnRewardedAdClosed;
  engine::Event<> OnRewardedAdCompleted;
  // A rewarded video could not be shown (none ready, or the show failed): nothing is paid.
  engine::Event<> OnRewardedAdShowFailed;
  // A rewarded video is no longer ready (it is playing, or the network withdrew it).
  engine::Event<> OnRewardedAdUnavailable;
  engine::Event<> OnInterstitialRequested;
  engine::Event<> OnInterstitialLoaded;
  engine::Event<> OnInterstitialFailedToLoad;
  engine::Event<> OnInterstitialStart;
  engine::Event<> OnInterstitialClosed;
  engine::Event<> OnInterstitialCompleted;

  bool freeCoinsRewardedAdAvalible() const;
  bool movieInterstitualAdAvalible() const;
  bool IsInitialized() const { return initialized; }

  void Initialize();
  void WatchFreeCoinsAd();
  void WatchMovieInterstitial();
#ifdef POMZEE_DEBUG_CHEATS
  // Debug: as an advert watched to the end and closed, without an advert (start, completed, closed).
  // It pays the reward for nothing, so only developer builds have it.
  void SimulateAdWatch();
#endif
  // Debug: asks the client to load an interstitial.
  void DebugCreateAndLoadInterstitial();

  void Start() override;
  void Update() override;
  void OnApplicationPause(bool aPaused) override;

 private:
  void RegisterHandlers();
  bool initialized = false;
  bool handlersRegistered = false;
  // Initialise was asked for before consent; it runs once consent is given.
  bool waitingForConsent = false;
  // The network the handlers went to; another one provided since is initialised afresh.
  const services::ads::AdNetwork* registeredNetwork = nullptr;
};
