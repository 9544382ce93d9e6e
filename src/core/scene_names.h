// The one list of scene names. The build's first scene is the splash.
#pragma once

namespace SceneNames {
inline constexpr const char* kSplash = "Splash";
inline constexpr const char* kNothing = "Nothing";
inline constexpr const char* kAssetBundleDownloader = "AssetBundleDownloader";
inline constexpr const char* kTitleScreen = "TitleScreen";
inline constexpr const char* kRecording = "Recording";
inline constexpr const char* kPlayback = "Playback";
inline constexpr const char* kSavedMovieViewer = "SavedMovieViewer";
inline constexpr const char* kOpenBlindBox = "OpenBlindBox";
inline constexpr const char* kStore = "Store";
inline constexpr const char* kGallery = "Gallery";
inline constexpr const char* kBoutique = "Boutique";
inline constexpr const char* kDanceAndJam = "DanceAndJam";
}  // namespace SceneNames
