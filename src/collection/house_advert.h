// The house advert: what the simulated advert network shows instead of a real advert. A full-screen
// panel over everything (also over a scene change) that presents one of the app's own series: the
// dolls of its characters bundle with their names, a countdown while it plays, and a close button once
// it has ended. It never opens a link; a tap on it is only reported to the network as a click. The back
// key does nothing while it plays and closes it once it has ended.
//
// ProvideSimulatedAdNetwork makes the app's advert network service the simulated one with this panel as
// its view.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "services/ads/simulated_ad_network.h"

class HouseAdvertView : public services::ads::AdView, public std::enable_shared_from_this<HouseAdvertView> {
 public:
  // The characters bundles whose dolls the advert may present; the first that opens is shown.
  std::vector<std::string> seriesBundles{"characters_ocean", "characters_space", "characters_meadow"};

  void Open(services::ads::AdKind aKind, const std::string& aPlacementName, double aSeconds, Controls aControls) override;
  void SetRemaining(double aSeconds) override;
  void Ended() override;
  void Close() override;

  // The panel's root while an advert shows; none otherwise.
  engine::GameObject* panel() const { return root.get(); }

 private:
  void ShowSeries(std::vector<std::string> aCandidates);
  void FillSeries(const std::string& aBundle, bool aWasOpen, int aExpected, bool aLoaded,
                  const std::vector<std::string>& aCandidates);
  engine::Ref<engine::GameObject> root;
  std::string openedBundle;
  int shownSeconds = -1;
  int generation = 0;
};

// Provides the simulated network, showing the house advert, as the app's advert network.
void ProvideSimulatedAdNetwork(services::ads::SimulatedAdSettings aSettings = {});
// Lets the advert service pause the audio channels that play while an advert shows, and resume them.
void ConnectAdvertsToAudio();
