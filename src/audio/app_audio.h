// The app's sound set and audio service object: the channel table, the default clip database with
// its sound keys, and their registration with the service objects every scene creates.
//
// Clips are the built-in resources under "Audio/" (the shipped Resources/Audio folder, made by the
// sounds tool at build time).
#pragma once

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

// Resource names of the clips ("Audio/" + file name without extension).
inline constexpr const char* kButtonClip = "Audio/button";
inline constexpr const char* kTrashClip = "Audio/trash";
inline constexpr const char* kPurchaseClip = "Audio/purchase";
inline constexpr const char* kRewardClip = "Audio/reward";
inline constexpr const char* kCountdownBeepClip = "Audio/countdown_beep";
inline constexpr const char* kCountdownGoClip = "Audio/countdown_go";
inline constexpr const char* kHubMusicClip = "Audio/hub_music";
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
// "AllowOverwrite", "SetClipType" (int) and "PlayAudioAnimationEvent".
