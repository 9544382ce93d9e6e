// SceneController: the base of every scene's controller. When created it empties the back-key stack
// and pushes its own InvokeBackButtonEvents, so the back key does what this scene wants when no menu
// is open. Controllers that override Awake call SceneController::Awake first.
#pragma once

#include "engine/events.h"
#include "engine/object.h"

class SceneController : public engine::Component {
 public:
  // What the back key does in this scene when no menu is open.
  engine::Event<> onAndroidBackButton;

  void Awake() override;
  void InvokeBackButtonEvents();
};

// Leaves the splash for the content download screen.
class SplashController : public engine::Component {
 public:
  // Seconds the splash shows before it moves on.
  float showTime = 0.3f;
  void Start() override;
  void GoToAssetBundleDownloader();

 private:
  engine::Task ShowThenLeave();
  bool left = false;
};

// The update-required panel's button: opens the app's store page.
class VersionNotSupportedController : public engine::Component {
 public:
  void StorePage();
};
