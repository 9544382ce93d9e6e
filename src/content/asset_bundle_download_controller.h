// The download screen ("AssetBundleDownloader"): between the splash and the hub on every start, and
// again whenever a bundle is found missing or damaged. It asks for consent on a first run before
// anything else happens, then starts the outside services, logs in, checks the content against the
// server and walks the player through an update: the download size, the progress of each file (bytes
// and files), and finally on to the hub, or to the scene that found the missing bundle. Each failure
// has its own panel with a way on.
//
// Nothing that talks to the outside (the back-end, analytics with its local file, adverts) starts
// before the user has agreed; each start runs once per run, however often the screen is visited.
// ConsentMenuController is the consent panel. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "content/asset_bundle_manager.h"
#include "core/scene_controller.h"
#include "engine/object.h"

namespace engine::ui {
class Button;
class Label;
class ProgressBar;
}  // namespace engine::ui

class AssetBundleDownloadController;

class ConsentMenuController : public engine::Component {
 public:
  engine::Ref<AssetBundleDownloadController> controller;
  engine::Ref<engine::GameObject> consentCanvas;

  // Shows the panel (the screen calls it on a first run).
  void Show();
  // Only once: records the agreement, marks the save data dirty, and starts the screen's work and
  // the services that needed it.
  void Agree();
  // The terms and the privacy policy, each behind the age gate.
  void OpenTermsOfUse();
  void OpenPrivacyPolicy();
  bool IsOpen() const;
};

class AssetBundleDownloadController : public SceneController {
 public:
  // How the screen logs in: calls aDone(true) once a session exists, aDone(false) when the login
  // failed; returns false (and never calls aDone) when a session already exists. Absent: the plain
  // content server is used without a login.
  using LoginStep = std::function<bool(std::function<void(bool aSucceeded)> aDone)>;
  LoginStep playfabLogin;

  engine::Ref<engine::GameObject> updateRequiredCanvas, updateProgressCanvas, httpErrorCanvas, networkErrorCanvas,
      playFabErrorCanvas, outOfMemoryCanvas, incorrectDownloadCanvas, fetchingDownloadSizeCanvas, startDownloadCanvas;
  engine::Ref<engine::ui::Label> progressText, downloadSizeText, filesText;
  engine::Ref<engine::ui::ProgressBar> downloadProgressBar;
  engine::Ref<engine::ui::Button> downloadContinueButton;
  engine::Ref<ConsentMenuController> consentCanvas;
  engine::Ref<MenuTranslator> downloadSizeTranslator;
  bool isLoadingNextScene = false;

  void Awake() override;
  void Start() override;

  // After agreement (or at once when given before): services, then the content check.
  void Initialize();
  void AttemptAssetBundleManagerInitialization();
  // Accepts the required update: fetches the hash file and shows the size.
  void GetHashFile();
  void BeginAssetBundleUpdate();
  // Leaves for the hub, or the scene that found a missing bundle; once per visit.
  void LoadNextScene();
  // From the no-connection panel: on to the hub with the content already on the device.
  void ContinueOffline();

  void AssetBundleManagerFinishedInitializingDefault(AssetBundleManager::InitializeResults aResults);
  void AssetBundleManagerFinishedInitializing(AssetBundleManager::InitializeResults aResults);
  void HashDownloadPercentage(AssetBundleManager::UpdateResults aResults, const std::string& aFileName,
                              const std::string& aMessage, float aPercentage);
  void AssetBundleDownloadingProgress(AssetBundleManager::UpdateResults aResults, const std::string& aFileName,
                                      const std::string& aMessage, float aPercentage);

  // The size line's number and unit: "Mb" above 1,048,576 bytes, "Kb" above 1,024, else "Bytes";
  // two decimals with group separators.
  static std::string FormatDownloadSize(std::int64_t aBytes);
  // The panel shown now (its object name), or empty.
  std::string VisiblePanel() const;

 private:
  engine::Task StartWhenReady();
  void DisableAllPanels();
  void ShowOnly(engine::GameObject* aPanel);
  std::string Text(const std::string& aId) const;
  void FinishLoadOverlay();
  engine::Task LeaveWithShippedContent();
  std::int64_t totalBytes = 0, doneBytes = 0;
  int totalFiles = 0, doneFiles = 0;
  std::string currentFile;
};

// Starts once per run each outside service that needs the user's agreement: analytics, then every
// start added with AddConsentedServiceStart (sign-in, adverts). False when there is no agreement yet.
bool StartConsentedServices();
// Adds a start for StartConsentedServices; it runs once, in order (at once when already started).
void AddConsentedServiceStart(const std::string& aName, std::function<void()> aStart);
// Forgets every start and that they ran (the service reset between tests).
void ResetConsentedServices();

// Whether the bundle table holds what a scene needs before it may be entered (the boutique, the
// capsule opening and the gallery need downloaded catalogues that a shipped-only table lacks).
bool SceneContentReady(const std::string& aSceneName);

void BuildAssetBundleDownloaderScene();
