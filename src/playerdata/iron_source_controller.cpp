/*
 * Passes the game's advert requests to the shared AdNetwork service and turns that service's
 * callbacks into the controller's own events. Initialize only notes that it is waiting while
 * consent is missing; Update looks for the consent, starts the network then and pumps it. The
 * controller remembers which network it set up, so a replaced service goes through start-up and
 * listener registration again.
 */
#include "playerdata/iron_source_controller.h"

#include "engine/log.h"
#include "engine/service_locator.h"
#include "engine/time.h"
#include "online/analytics_services.h"
#include "services/ads/ad_network.h"

namespace {
std::string TrueFalse(bool aValue) { return aValue ? "True" : "False"; }

void Log(const std::string& aText) { engine::Log::Info(std::string(IronSourceController::kLogPrefix) + aText); }
}  // namespace

// Callers fetch the service anew instead of keeping the reference, so they reach whichever network
// is registered at that time.
services::ads::AdNetwork& AdNetworkService() { return engine::Service<services::ads::AdNetwork>(); }

bool IronSourceController::freeCoinsRewardedAdAvalible() const { return AdNetworkService().IsRewardedVideoAvailable(); }
bool IronSourceController::movieInterstitualAdAvalible() const { return AdNetworkService().IsInterstitialReady(); }

void IronSourceController::Start() {
  // Stands in for the download screen's call at start-up; later calls change nothing.
  if (!initialized) Initialize();
}

void IronSourceController::Initialize() {
  // Advert networks collect data: nothing starts before a grown-up has agreed on the consent screen.
  if (!UserHasConsented()) {
    // Initialize can be called again while consent is still missing; the flag limits the message
    // to the first time and tells Update to keep looking.
    if (!waitingForConsent) Log("Waiting for consent; no adverts until then.");
    waitingForConsent = true;
    return;
  }
  waitingForConsent = false;
  auto& network = AdNetworkService();
  // Both flags describe one particular network. For another object they are cleared, so that Init
  // and SetListener run on it too.
  if (&network != registeredNetwork) {
    initialized = false;
    handlersRegistered = false;
    registeredNetwork = &network;
  }
  appKey = androidAppKey;
  freeCoinsPlacementName = androidFreeCoinsPlacementName;
  // The show call needs the interstitial placement too; without it the network would pick its default.
  interstitualPlacementName = androidInterstitualPlacementName;
  // A repeated call on the same network skips this block but still asks for an interstitial below.
  if (!initialized) {
    network.Init(appKey);
    network.ShouldTrackNetworkState(true);
  }
  RegisterHandlers();
  network.LoadInterstitial();
  if (debug) network.ValidateIntegration();
  initialized = true;
}

void IronSourceController::RegisterHandlers() {
  if (handlersRegistered) return;
  handlersRegistered = true;
  engine::Ref<IronSourceController> self(this);
  // Invokes the event chosen by a member pointer. The network keeps the callbacks, possibly beyond
  // the controller's life, so a dead Ref raises nothing.
  auto raise = [self](engine::Event<> IronSourceController::*aEvent) {
    if (auto* s = self.get()) (s->*aEvent).Invoke();
  };
  services::ads::AdNetworkListener l;
  l.rewardedVideoAvailabilityChanged = [raise](bool aAvailable) {
    Log("RewardedVideoAvailabilityChangedEvent, value = " + TrueFalse(aAvailable));
    raise(aAvailable ? &IronSourceController::OnRewardedAdLoaded : &IronSourceController::OnRewardedAdUnavailable);
  };
  l.rewardedVideoOpened = [raise] {
    Log("RewardedVideoAdOpenedEvent");
    raise(&IronSourceController::OnRewardedAdStart);
  };
  l.rewardedVideoStarted = [raise] {
    Log("RewardedVideoAdStartedEvent");
    // Opened and started both raise OnRewardedAdStart, so a video that reports both raises it
    // twice; listeners must bear the repeat.
    raise(&IronSourceController::OnRewardedAdStart);
  };
  l.rewardedVideoRewarded = [raise](const services::ads::AdPlacement& aPlacement) {
    Log("RewardedVideoAdRewardedEvent, amount = " + std::to_string(aPlacement.rewardAmount) + " name = " + aPlacement.rewardName);
    // The event carries no amount; the placement's reward is only logged, and listeners decide
    // what to pay.
    raise(&IronSourceController::OnRewardedAdCompleted);
  };
  l.rewardedVideoEnded = [] { Log("RewardedVideoAdEndedEvent"); };
  l.rewardedVideoClosed = [raise] {
    Log("RewardedVideoAdClosedEvent");
    raise(&IronSourceController::OnRewardedAdClosed);
  };
  l.rewardedVideoShowFailed = [raise](const services::ads::AdError& aError) {
    Log("RewardedVideoAdShowFailedEvent, code :  " + std::to_string(aError.code) + ", description : " + aError.description);
    raise(&IronSourceController::OnRewardedAdShowFailed);
  };
  l.rewardedVideoClicked = [](const services::ads::AdPlacement& aPlacement) {
    Log("RewardedVideoAdClickedEvent, name = " + aPlacement.rewardName);
  };
  l.interstitialReady = [raise] {
    Log("InterstitialAdReadyEvent");
    raise(&IronSourceController::OnInterstitialLoaded);
  };
  l.interstitialLoadFailed = [raise](const services::ads::AdError& aError) {
    Log("InterstitialAdLoadFailedEvent, code: " + std::to_string(aError.code) + ", description : " + aError.description);
    // No new load is asked for here; a later WatchMovieInterstitial finds nothing ready and
    // requests one.
    raise(&IronSourceController::OnInterstitialFailedToLoad);
  };
  l.interstitialOpened = [raise] {
    Log("InterstitialAdOpenedEvent");
    raise(&IronSourceController::OnInterstitialStart);
  };
  l.interstitialShowSucceeded = [raise] {
    Log("InterstitialAdShowSucceededEvent");
    // Asks for the next interstitial while this one is on show, so the wait for it starts early;
    // the close handler asks again.
    AdNetworkService().LoadInterstitial();
    raise(&IronSourceController::OnInterstitialCompleted);
  };
  l.interstitialShowFailed = [](const services::ads::AdError& aError) {
    Log("InterstitialAdShowFailedEvent, code :  " + std::to_string(aError.code) + ", description : " + aError.description);
  };
  l.interstitialClicked = [] { Log("InterstitialAdClickedEvent"); };
  l.interstitialClosed = [raise] {
    Log("InterstitialAdClosedEvent");
    raise(&IronSourceController::OnInterstitialClosed);
    AdNetworkService().LoadInterstitial();
  };
  AdNetworkService().SetListener(std::move(l));
}

void IronSourceController::WatchFreeCoinsAd() {
  auto& network = AdNetworkService();
  if (!network.IsRewardedVideoAvailable()) {
    Log("Rewarded ad has not been loaded.");
    // A missing video is reported by the same event as a failed show, so the caller has one
    // failure path to handle.
    OnRewardedAdShowFailed.Invoke();
    return;
  }
  network.ShowRewardedVideo(freeCoinsPlacementName);
}

// Unlike the rewarded video, a missing interstitial raises no event here: the call shows nothing
// and requests one for next time.
void IronSourceController::WatchMovieInterstitial() {
  auto& network = AdNetworkService();
  if (network.IsInterstitialReady()) {
    network.ShowInterstitial(interstitualPlacementName);
    return;
  }
  Log("Interstitial has not been loaded.");
  network.LoadInterstitial();
}

#ifdef POMZEE_DEBUG_CHEATS
void IronSourceController::SimulateAdWatch() {
  OnRewardedAdStart.Invoke();
  OnRewardedAdCompleted.Invoke();
  // An advert always ends with its close, which resumes the audio its start paused.
  OnRewardedAdClosed.Invoke();
}
#endif

void IronSourceController::DebugCreateAndLoadInterstitial() { AdNetworkService().LoadInterstitial(); }

void IronSourceController::Update() {
  // Consent may be given at any moment after start-up, so it is polled here; Initialize clears
  // waitingForConsent, which ends the polling.
  if (waitingForConsent && UserHasConsented()) Initialize();
  auto& network = AdNetworkService();
  // A network provided after start-up (a test, a tool) is started like the first one.
  if (initialized && &network != registeredNetwork) Initialize();
  // Comes after both start-up checks, so a network started in this frame is pumped in the same
  // frame.
  network.Pump(engine::Time::UnscaledDeltaTime());
}

void IronSourceController::OnApplicationPause(bool aPaused) {
  Log("OnApplicationPause = " + TrueFalse(aPaused));
  AdNetworkService().OnApplicationPause(aPaused);
}
