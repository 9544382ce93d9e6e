/*
 * Supplies the app's audio content and ties it to the engine. RegisterAudio hooks up the component
 * types, the button listener and a factory for the "AudioManager" service. When that factory runs,
 * CreateAudioManagerObject makes the service object and fills it with the channel table and the
 * clip database. From then on a button press reaches PlayUi, which looks its key up in the
 * service's database and starts the clip on the "ui" channel. Without a running service, PlayUi
 * does nothing and returns false.
 */
#include "audio/app_audio.h"
#include "audio/audio_module.h"

#include <vector>

#include "audio/audio_manager_animation_event.h"
#include "audio/audio_manager_ui.h"
#include "audio/background_music.h"
#include "core/app_scenes.h"
#include "engine/audio/audio_clip.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/ui/button.h"

namespace {

// One key's clips by resource name, each with its volume.
struct SoundDesign {
  const char* key;
  std::vector<const char*> clips;
  // Same order as `clips`; SetEntry pads a shorter list with 1.0.
  std::vector<float> volumes;
};

void RegisterComponents() {
  using engine::ComponentFields;
  using engine::ComponentRegistry;
  using engine::MethodArgument;
  // Each reader passes the component's present value as the fallback, so the defaults stay
  // declared in the component class alone.
  ComponentRegistry::Register<AudioManagerUI>("AudioManagerUI", [](AudioManagerUI& aUi, const ComponentFields& aFields) {
    aUi.channel = aFields.String("channel", aUi.channel);
    aUi.targetPriorityOffset = aFields.Int("targetPriorityOffset", aUi.targetPriorityOffset);
    aUi.allowOverwrite = aFields.Bool("allowOverwrite", aUi.allowOverwrite);
    int type = aFields.Int("clipType", 0);
    // The range has to be checked before the cast below, which would accept any integer: 4 gives a
    // warning and becomes 0.
    if (type < 0 || type > 3) {
      aFields.Warn("clipType " + std::to_string(type) + " is not a clip type; First is used.");
      type = 0;
    }
    aUi.clipType = static_cast<AudioManagerUI::AudioDatabaseClipType>(type);
  });
  ComponentRegistry::Register<AudioManagerAnimationEvent>("AudioManagerAnimationEvent", nullptr);
  ComponentRegistry::Register<BackgroundMusic>("BackgroundMusic", [](BackgroundMusic& aMusic, const ComponentFields& aFields) {
    aMusic.musicKey = aFields.String("musicKey", aMusic.musicKey);
    aMusic.channelKey = aFields.String("channelKey", aMusic.channelKey);
  });

  ComponentRegistry::RegisterMethod<AudioManagerUI>("Play", [](AudioManagerUI& aUi, const MethodArgument& aArgument) {
    aUi.Play(aArgument.stringParameter);
  });
  ComponentRegistry::RegisterMethod<AudioManagerUI>(
      "SetPriorityOffset", [](AudioManagerUI& aUi, const MethodArgument& aArgument) { aUi.SetPriorityOffset(aArgument.intParameter); });
  ComponentRegistry::RegisterMethod<AudioManagerUI>(
      "AllowOverwrite", [](AudioManagerUI& aUi, const MethodArgument& aArgument) { aUi.AllowOverwrite(aArgument.intParameter != 0); });
  // An out-of-range number leaves the current clip type alone, whereas the template field above
  // falls back to 0.
  ComponentRegistry::RegisterMethod<AudioManagerUI>("SetClipType", [](AudioManagerUI& aUi, const MethodArgument& aArgument) {
    if (aArgument.intParameter >= 0 && aArgument.intParameter <= 3)
      aUi.SetClipType(static_cast<AudioManagerUI::AudioDatabaseClipType>(aArgument.intParameter));
  });
  ComponentRegistry::RegisterMethod<AudioManagerAnimationEvent>(
      "PlayAudioAnimationEvent",
      [](AudioManagerAnimationEvent& aReceiver, const MethodArgument& aArgument) { aReceiver.PlayAudioAnimationEvent(aArgument); });
  ComponentRegistry::RegisterMethod<BackgroundMusic>("Play", [](BackgroundMusic& aMusic, const MethodArgument&) { aMusic.Play(); });
}

}  // namespace

// MakeChannel takes volume, priority and source count, so "music" starts at scale 1, priority 64,
// with one source. The sources themselves are made later, in AudioManager::DoInitialize.
StringChannelDictionary AppChannelTable() {
  StringChannelDictionary table;
  // One music source, so a new track replaces the old one rather than playing over it.
  table.Set(AudioManager::kMusicChannel, AudioManager::MakeChannel(1, 64, 1));
  // A few interface sounds may overlap (a press during a purchase jingle).
  table.Set(AudioManager::kUiChannel, AudioManager::MakeChannel(1, 128, 4));
  table.Set(AudioManager::kRecordingMusicChannel, AudioManager::MakeChannel(1, 64, 1));
  return table;
}

// Loads every clip of a sound before adding its entry, so an entry is either complete or absent.
// "Countdown" needs four loads, three of them the same beep; if the "go" clip fails, the whole key
// is dropped rather than left as a sequence of three.
AudioDatabasePtr BuildAppAudioDatabase() {
  using namespace AppSounds;
  const std::vector<SoundDesign> design = {
      {kButton, {kButtonClip}, {0.8f}},
      {kTrash, {kTrashClip}, {1.0f}},
      {kPurchase, {kPurchaseClip}, {0.8f}},
      {kReward, {kRewardClip}, {0.8f}},
      {kCountdown, {kCountdownBeepClip, kCountdownBeepClip, kCountdownBeepClip, kCountdownGoClip}, {0.7f, 0.7f, 0.7f, 0.8f}},
      {kCountdownBeep, {kCountdownBeepClip}, {0.7f}},
      {kCountdownGo, {kCountdownGoClip}, {0.8f}},
      {kTitleMusic, {kHubMusicClip}, {1.0f}},
      {kOpen, {kOpenClip}, {0.7f}},
      {kPlace, {kPlaceClip}, {0.8f}},
      {kLid, {kLidClip}, {0.6f}},
      {kRecordStop, {kRecordStopClip}, {0.7f}},
  };
  auto database = std::make_shared<AudioDatabase>();
  for (const SoundDesign& sound : design) {
    std::vector<engine::AudioClipPtr> clips;
    for (const char* name : sound.clips) {
      auto clip = engine::Resources::Load<engine::AudioClip>(name);
      if (!clip) {
        engine::Log::Warning(std::string("[Audio Manager] - The clip ") + name + " of the sound \"" + sound.key +
                             "\" is missing; the sound is left out.");
        // Emptying the list discards clips already loaded for this sound and makes the check after
        // the loop skip it.
        clips.clear();
        break;
      }
      clips.push_back(std::move(clip));
    }
    if (!clips.empty()) database->SetEntry(sound.key, std::move(clips), sound.volumes);
  }
  return database;
}

void CreateAudioManagerObject() {
  // A later copy would only destroy itself on waking.
  if (AudioManager::Instance()) return;
  // DoInitialize builds the sources from the channel table, so the table must be set before the
  // service wakes. Keep both assignments inside this scope.
  engine::ConstructionScope scope;
  auto* manager = engine::GameObject::Create("AudioManager")->AddComponent<AudioManager>();
  manager->channels = AppChannelTable();
  manager->cachedDatabase = BuildAppAudioDatabase();
}

// Takes only clip 0 of the entry, so a key with several clips, such as "Countdown", plays just its
// first one here. The volume comes from the database and is scaled again by the channel.
bool AppSounds::PlayUi(const std::string& aKey) {
  auto* audio = AudioManager::Instance();
  if (!audio || !audio->cachedDatabase) return false;
  float volume = 0;
  engine::AudioClipPtr clip = audio->cachedDatabase->GetFirstClip(aKey, volume);
  if (!clip) return false;
  return audio->PlaySound(clip, AudioManager::kUiChannel, false, "", volume);
}

void RegisterAudio() {
  // Guards against repeated calls: a second listener would play every press sound twice.
  static bool componentsRegistered = false;
  if (!componentsRegistered) {
    componentsRegistered = true;
    RegisterComponents();
    engine::ui::Button::AnyPressed().AddListener([](engine::ui::Button* aButton) {
      // The silent key must be caught before the lookup, since only an empty key falls back to
      // "Button".
      if (!aButton || aButton->pressSound == AppSounds::kSilentPress) return;
      AppSounds::PlayUi(aButton->pressSound.empty() ? std::string(AppSounds::kButton) : aButton->pressSound);
    });
  }
  RegisterServiceFactory("AudioManager", CreateAudioManagerObject);
}
