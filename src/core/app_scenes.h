// The app's scenes. Each is built in code beside its controller; this registers them all under the
// names of scene_names.h, splash first. Every scene starts by creating the service objects
// (CreateServiceObjects), so any scene can also be started on its own with --scene.
#pragma once

#include <functional>
#include <string>

// Registers every scene of the app with the engine.
void RegisterAppScenes();
// Creates one object per app service; copies beyond the first destroy themselves.
void CreateServiceObjects();
// Adds a service to the list that every scene creates.
void RegisterServiceFactory(const std::string& aName, std::function<void()> aCreate);

// Installs the analytics loggers once per run (the download screen, or any scene started on its own).
void StartAnalyticsServices();

// Scene builders, defined beside each scene's controller.
void BuildSplashScene();
void BuildNothingScene();
void BuildAssetBundleDownloaderScene();
void BuildTitleScreenScene();
void BuildRecordingScene();
void BuildPlaybackScene();
void BuildSavedMovieViewerScene();
void BuildOpenBlindBoxScene();
void BuildStoreScene();
void BuildGalleryScene();
void BuildBoutiqueScene();
void BuildDanceAndJamScene();
