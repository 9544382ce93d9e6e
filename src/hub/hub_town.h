// The town of the title hub: where each building stands and what it leads to, and the builder that
// draws the town in the app's colours.
#pragma once

#include "hub/camera_hub_controller.h"

class TitleController;

struct HubBuilding {
  // The building's object name (what a test or the first-use overlay taps).
  const char* name;
  const char* scene;
  HubMenuSlot slot;
  // Town x of the building's middle, in town units.
  float x;
};

// Every building, left to right.
const HubBuilding* HubBuildings(size_t* aCount);
const HubBuilding* FindHubBuilding(const std::string& aScene);
// The scroll limits of the town.
inline constexpr float kHubTownMinX = 0.27f;
inline constexpr float kHubTownMaxX = 47.7f;

// Draws the town over aRoot (stretched), with a building per feature wired to aController.
CameraHubController* BuildTown(engine::GameObject* aRoot, TitleController* aController);

// The sub-menus of the zoomed view, over aRoot and hidden until their building is pressed: the movie
// maker's ("Record", "Saved Movies", and "Movie Maker Back") and the arcade's ("Play Dance" and
// "Close Arcade"). They are wired to aController and set its movieObjs and arcadeMenu.
void BuildBuildingMenus(engine::GameObject* aRoot, TitleController* aController);
