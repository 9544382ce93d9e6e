// The app's sound set and audio service object: the channel table, the default clip database with
// its sound keys, and their registration with the service objects every scene creates.
//
// Clips are the built-in resources under "Audio/" (the shipped Resources/Audio folder, made by the
// sounds tool at build time).
#pragma once

#include <string>

#include "audio/audio_database.h"
#include "audio/audio_manager.h"

namespace AppSounds {
// Sound keys of the default database.
inline constexpr const char* kButton = "Button";
inline constexpr const char* kTrash = "Trash";
inline constexpr const char* kPurchase = "Purchase";
inline constexpr const char* kReward = "Reward";
// Three beeps and a higher "go", for ClipInSequence.
inline constexpr const char* kCountdown = "Countdown";
inline constexpr const char* kCountdownBeep = "CountdownBeep";
inline constexpr const char* kCountdownGo = "CountdownGo";
// The hub's looping background music.
inline constexpr const char* kTitleMusic = "TitleMusic";
// The movie maker's touches: a content row opening, a piece landing on the stage, the bin's lid
// opening under a piece, the camera stopping.
inline constexpr const char* kOpen = "Open";
inline constexpr const char* kPlace = "Place";
inline constexpr const char* kLid = "Lid";
inline constexpr const char* kRecordStop = "RecordStop";
// A button's press sound that means "no sound of its own" (its action makes one).
inline constexpr const char* kSilentPress = "none";

// Resource names of the clips ("Audio/" + file name without extension).
inline constexpr const char* kButtonClip = "Audio/button";
inline constexpr const char* kTrashClip = "Audio/trash";
inline constexpr const char* kPurchaseClip = "Audio/purchase";
inline constexpr const char* kRewardClip = "Audio/reward";
inline constexpr const char* kCountdownBeepClip = "Audio/countdown_beep";
inline constexpr const char* kCountdownGoClip = "Audio/countdown_go";
inline constexpr const char* kHubMusicClip = "Audio/hub_music";
inline constexpr const char* kOpenClip = "Audio/open";
inline constexpr const char* kPlaceClip = "Audio/place";
inline constexpr const char* kLidClip = "Audio/lid";
inline constexpr const char* kRecordStopClip = "Audio/record_stop";

// The level the content tunes play at (on the stage and in a movie): they are rendered louder than
// the menu tune, and this brings them to the same loudness.
inline constexpr float kTuneVolume = 0.6f;

// Plays a sound of the default database once on the "ui" channel; false when there is no audio
// service or no such sound.
bool PlayUi(const std::string& aKey);
}  // namespace AppSounds

// The authored channel table: "music", "ui" and "recording_music".
StringChannelDictionary AppChannelTable();
// The default database over the built-in clips; keys whose clips are missing are left out (warning).
AudioDatabasePtr BuildAppAudioDatabase();
// Creates the audio service object (unless the service already runs).
void CreateAudioManagerObject();
// RegisterAudio (audio_module.h) registers the audio service with the service objects every scene
// creates, and the audio components with the component registry: template types "AudioManagerUI" (fields "channel",
// "targetPriorityOffset", "allowOverwrite", "clipType" 0..3), "AudioManagerAnimationEvent" and
// "BackgroundMusic" ("musicKey", "channelKey"); named methods (animation and bound events)
// "Play" (AudioManagerUI: the string is the sound key; BackgroundMusic), "SetPriorityOffset",
// "AllowOverwrite", "SetClipType" (int) and "PlayAudioAnimationEvent". Every button press plays its
// press sound (the button's own key, "Button" when it names none, nothing for "none").
