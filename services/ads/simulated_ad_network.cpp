/*
 * Plays the part of an advert network, with loads and adverts timed by a countdown instead of a
 * service. Each action changes the state at once but only queues its callbacks in pending; Pump
 * advances the loads, then the advert on screen, and delivers the queue last. A rewarded video
 * reloads by itself after a failed fill or a close, while an interstitial loads only when asked.
 * The optional view shows the advert and reports closing and clicks back. AdNetwork::Null shares
 * the same queue and delivery, with failures only.
 */
#include "services/ads/simulated_ad_network.h"

#include "engine/log.h"

namespace services::ads {
namespace {
// The codes the real network uses for these cases, so log lines read alike.
constexpr int kNoFillCode = 509;
constexpr int kShowFailedCode = 520;
constexpr int kAlreadyShowingCode = 524;

void Deliver(std::deque<std::function<void()>>& aPending) {
  // Only what was queued before this pump: a callback that causes another sees it on the next pump.
  auto due = std::move(aPending);
  // A moved-from deque has no promised content, so it is emptied explicitly before callbacks start
  // adding to it.
  aPending.clear();
  for (auto& callback : due) callback();
}
}  // namespace

// --- Null --------------------------------------------------------------------------------------

void AdNetwork::Null::ShowRewardedVideo(const std::string&) {
  // The listener is looked up when the callback is delivered, so one set between the show and the
  // next Pump still receives it.
  pending.push_back([this] {
    if (listener.rewardedVideoShowFailed) listener.rewardedVideoShowFailed({kNoFillCode, "No advert network"});
  });
}

void AdNetwork::Null::LoadInterstitial() {
  pending.push_back([this] {
    if (listener.interstitialLoadFailed) listener.interstitialLoadFailed({kNoFillCode, "No advert network"});
  });
}

void AdNetwork::Null::ShowInterstitial(const std::string&) {
  pending.push_back([this] {
    if (listener.interstitialShowFailed) listener.interstitialShowFailed({kNoFillCode, "No advert network"});
  });
}

void AdNetwork::Null::Pump(double) { Deliver(pending); }

// --- SimulatedAdNetwork ------------------------------------------------------------------------

SimulatedAdNetwork::SimulatedAdNetwork(Settings aSettings, std::shared_ptr<AdView> aView)
    : config(std::move(aSettings)), view(std::move(aView)), generator(config.seed) {}

// An advert still on screen is closed here, since the handlers given to the view point back at
// this object.
SimulatedAdNetwork::~SimulatedAdNetwork() {
  if (showing && view) view->Close();
}

void SimulatedAdNetwork::Init(const std::string& aAppKey) {
  if (initialized) {
    engine::Log::Warning("SimulatedAdNetwork.Init: already initialised; ignored.");
    return;
  }
  initialized = true;
  key = aAppKey;
  // Only the rewarded video is loaded from the start; an interstitial waits for LoadInterstitial.
  StartLoad(AdKind::Rewarded, config.loadDelaySeconds);
}

void SimulatedAdNetwork::ValidateIntegration() {
  engine::Log::Info(std::string("SimulatedAdNetwork: integration ") + (initialized ? "valid" : "not initialised") +
                    ", app key \"" + key + "\".");
}

// Decides whether a load finds an advert. Rates of 1 and above or 0 and below are settled without
// drawing a number; a rate of 0.3 fills when the draw from 0 up to 1 is below 0.3. The generator
// is seeded from the settings, so the same seed and calls give the same fills.
bool SimulatedAdNetwork::Fills() {
  if (config.failure == Failure::NoFill) return false;
  if (config.fillRate >= 1) return true;
  if (config.fillRate <= 0) return false;
  return std::uniform_real_distribution<double>(0, 1)(generator) < config.fillRate;
}

void SimulatedAdNetwork::StartLoad(AdKind aKind, double aDelay) {
  bool& loading = aKind == AdKind::Rewarded ? rewardedLoading : interstitialLoading;
  const bool ready = aKind == AdKind::Rewarded ? rewardedAvailable : interstitialReady;
  // At most one load per kind is under way, and none while an advert of that kind is waiting to be
  // shown, so repeated requests do nothing.
  if (loading || ready) return;
  loading = true;
  loads.push_back({aKind, aDelay});
}

void SimulatedAdNetwork::FinishLoad(AdKind aKind) {
  const bool filled = Fills();
  if (aKind == AdKind::Rewarded) {
    // Cleared before the retry, because StartLoad ignores a kind that is still marked as loading.
    rewardedLoading = false;
    if (!filled) {
      // A rewarded load that finds nothing tells the listener nothing; it just tries again after
      // retrySeconds.
      StartLoad(AdKind::Rewarded, config.retrySeconds);
      return;
    }
    rewardedAvailable = true;
    Queue([this] {
      if (listener.rewardedVideoAvailabilityChanged) listener.rewardedVideoAvailabilityChanged(true);
    });
    return;
  }
  interstitialLoading = false;
  if (!filled) {
    Queue([this] {
      if (listener.interstitialLoadFailed) listener.interstitialLoadFailed({kNoFillCode, "No ads to show"});
    });
    return;
  }
  interstitialReady = true;
  Queue([this] {
    if (listener.interstitialReady) listener.interstitialReady();
  });
}

void SimulatedAdNetwork::LoadInterstitial() {
  if (!initialized) {
    Queue([this] {
      if (listener.interstitialLoadFailed) listener.interstitialLoadFailed({kNoFillCode, "Not initialised"});
    });
    return;
  }
  StartLoad(AdKind::Interstitial, config.loadDelaySeconds);
}

// Gives the reason a show cannot go ahead, or code 0 when it can. An advert already on screen is
// reported ahead of a missing one.
AdError SimulatedAdNetwork::ShowRefusal(bool aReady) const {
  if (showing) return {kAlreadyShowingCode, "An advert is already showing"};
  if (!aReady) return {kNoFillCode, "No ads to show"};
  if (config.failure == Failure::ShowFailed) return {kShowFailedCode, "Show failed"};
  return {};
}

void SimulatedAdNetwork::ShowRewardedVideo(const std::string& aPlacementName) {
  const AdError error = ShowRefusal(rewardedAvailable);
  if (error.code != 0) {
    Queue([this, error] {
      if (listener.rewardedVideoShowFailed) listener.rewardedVideoShowFailed(error);
    });
    return;
  }
  // Showing uses the advert up; the next load starts in CloseShowing.
  rewardedAvailable = false;
  lastPlacement = aPlacementName;
  showing = Showing{AdKind::Rewarded, aPlacementName, config.advertSeconds, false};
  // Queued before the view opens, so a close or click reported from inside Open is still delivered
  // after opened and started.
  Queue([this] {
    if (listener.rewardedVideoAvailabilityChanged) listener.rewardedVideoAvailabilityChanged(false);
    if (listener.rewardedVideoOpened) listener.rewardedVideoOpened();
    if (listener.rewardedVideoStarted) listener.rewardedVideoStarted();
  });
  if (view) view->Open(AdKind::Rewarded, aPlacementName, config.advertSeconds, {[this] { CloseAdvert(); }, [this] { ClickAdvert(); }});
}

void SimulatedAdNetwork::ShowInterstitial(const std::string& aPlacementName) {
  const AdError error = ShowRefusal(interstitialReady);
  if (error.code != 0) {
    Queue([this, error] {
      if (listener.interstitialShowFailed) listener.interstitialShowFailed(error);
    });
    return;
  }
  interstitialReady = false;
  lastPlacement = aPlacementName;
  showing = Showing{AdKind::Interstitial, aPlacementName, config.advertSeconds, false};
  Queue([this] {
    if (listener.interstitialOpened) listener.interstitialOpened();
    if (listener.interstitialShowSucceeded) listener.interstitialShowSucceeded();
  });
  if (view) view->Open(AdKind::Interstitial, aPlacementName, config.advertSeconds, {[this] { CloseAdvert(); }, [this] { ClickAdvert(); }});
}

void SimulatedAdNetwork::Pump(double aSeconds) {
  // A pause stops the loads and the advert's countdown, but callbacks already queued are still
  // delivered below.
  if (!paused && aSeconds > 0) {
    for (size_t i = 0; i < loads.size();) {
      loads[i].remaining -= aSeconds;
      if (loads[i].remaining > 0) {
        ++i;
        continue;
      }
      // The kind is copied out before its entry is erased. The loop works by index because
      // FinishLoad may append a retry to loads, and it does not advance after an erase since the
      // next entry has moved into this place.
      const AdKind kind = loads[i].kind;
      loads.erase(loads.begin() + static_cast<long>(i));
      FinishLoad(kind);
    }
    // An advert that has ended stays in showing until the view closes it, with its countdown
    // stopped.
    if (showing && !showing->ended) {
      showing->remaining -= aSeconds;
      if (view) view->SetRemaining(showing->remaining > 0 ? showing->remaining : 0);
      // With advertSeconds 30, the video closes once 15 or fewer remain. EndAdvert never runs for
      // it, so closed arrives without ended or rewarded.
      if (config.failure == Failure::ClosedWithoutReward && showing->kind == AdKind::Rewarded &&
          showing->remaining <= config.advertSeconds / 2)
        CloseShowing(false);
      else if (showing->remaining <= 0)
        EndAdvert();
    }
  }
  Deliver(pending);
}

void SimulatedAdNetwork::EndAdvert() {
  showing->ended = true;
  if (showing->kind == AdKind::Rewarded) {
    // Taken by value now, because showing may already be reset when the callback is delivered.
    AdPlacement placement = PlacementOf(showing->placement);
    Queue([this, placement] {
      if (listener.rewardedVideoEnded) listener.rewardedVideoEnded();
      if (listener.rewardedVideoRewarded) listener.rewardedVideoRewarded(placement);
    });
  }
  // With a view, the advert waits for its close handler. Without one it closes at once, so ended,
  // rewarded and closed all arrive in the same Pump.
  if (view) view->Ended();
  else CloseShowing(true);
}

void SimulatedAdNetwork::CloseShowing(bool) {
  if (!showing) return;
  const AdKind kind = showing->kind;
  // Reset before the view is closed, so a close reported back from view->Close finds nothing
  // showing and closed is queued once.
  showing.reset();
  if (view) view->Close();
  if (kind == AdKind::Rewarded) {
    Queue([this] {
      if (listener.rewardedVideoClosed) listener.rewardedVideoClosed();
    });
    StartLoad(AdKind::Rewarded, config.loadDelaySeconds);
  } else {
    Queue([this] {
      if (listener.interstitialClosed) listener.interstitialClosed();
    });
  }
}

// Handed to the view as its close handler. A rewarded video closed here before EndAdvert has run
// brings no reward.
void SimulatedAdNetwork::CloseAdvert() {
  if (showing) CloseShowing(showing->ended);
}

void SimulatedAdNetwork::ClickAdvert() {
  // A click that arrives after the advert has closed is dropped.
  if (!showing) return;
  if (showing->kind == AdKind::Rewarded) {
    AdPlacement placement = PlacementOf(showing->placement);
    Queue([this, placement] {
      if (listener.rewardedVideoClicked) listener.rewardedVideoClicked(placement);
    });
  } else {
    Queue([this] {
      if (listener.interstitialClicked) listener.interstitialClicked();
    });
  }
}

void SimulatedAdNetwork::Queue(std::function<void()> aCallback) { pending.push_back(std::move(aCallback)); }

AdPlacement SimulatedAdNetwork::PlacementOf(const std::string& aName) const {
  return {aName, config.rewardName, config.rewardAmount};
}

}  // namespace services::ads
