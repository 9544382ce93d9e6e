/*
 * Brings audio into the asset system: a reader that fills an AudioSource from template fields, and
 * a folder walk that adds the clips it can decode to an AssetTable. RegisterAudioAssets puts both
 * to use, and needs Application::Configure to have run before it can find the shipped clips.
 */
#include "engine/audio/audio_assets.h"

#include <filesystem>

#include "engine/application.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_internal.h"
#include "engine/audio/audio_source.h"
#include "engine/templates/object_template.h"

namespace engine {
namespace {

void ReadAudioSource(AudioSource& aSource, const ComponentFields& aFields) {
  // Missing fields leave the source as it was: the clip is guarded by Has, the others pass their
  // current value as the fallback.
  if (aFields.Has("clip")) aSource.SetClip(aFields.Asset<AudioClip>("clip"));
  aSource.playOnAwake = aFields.Bool("playOnAwake", aSource.playOnAwake);
  aSource.loop = aFields.Bool("loop", aSource.loop);
  aSource.mute = aFields.Bool("mute", aSource.mute);
  aSource.volume = aFields.Float("volume", aSource.volume);
  aSource.pitch = aFields.Float("pitch", aSource.pitch);
  aSource.priority = aFields.Int("priority", aSource.priority);
}

}  // namespace

int LoadAudioClips(AssetTable& aTable, const std::string& aFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(aFolder, ec)) return 0;
  int count = 0;
  // With the error_code overloads a folder that cannot be read ends the walk instead of throwing,
  // and the clips added so far still count.
  for (auto it = fs::recursive_directory_iterator(aFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string extension = it->path().extension().string();
    if (extension != ".wav" && extension != ".ogg") continue;
    std::string relative = fs::relative(it->path(), aFolder, ec).generic_string();
    std::string file = it->path().filename().string();
    // Cuts at the first dot of the file name, not the last: "Sfx/click.ui.wav" has 16 characters,
    // 12 - 5 = 7 of them go, and "Sfx/click" remains.
    std::string name = relative.substr(0, relative.size() - (file.size() - file.find('.')));
    if (auto clip = AudioClip::Load(it->path().string())) {
      clip->SetName(fs::path(name).filename().string());
      aTable.Add<AudioClip>(name, clip);
      count++;
    }
  }
  return count;
}

namespace audio_internal {

void RegisterAudioAssets() {
  ComponentRegistry::Register<AudioSource>("AudioSource", ReadAudioSource);
  ComponentRegistry::RegisterFloatProperty<AudioSource>(
      "AudioSource", "volume", [](AudioSource& s) { return s.volume; }, [](AudioSource& s, float v) { s.volume = v; });
  ComponentRegistry::RegisterFloatProperty<AudioSource>(
      "AudioSource", "pitch", [](AudioSource& s) { return s.pitch; }, [](AudioSource& s, float v) { s.pitch = v; });
  // The built-in clips, once per run like the rest of the built-in resources.
  static bool resourcesLoaded = false;
  // An empty path leaves the flag unset, so a later call can still load; once it is set, the
  // folder is not tried again.
  if (!resourcesLoaded && !Application::ShippedDataPath().empty()) {
    resourcesLoaded = true;
    LoadAudioClips(*Resources::table(), Application::ShippedDataPath() + "/Resources");
  }
}

}  // namespace audio_internal

}  // namespace engine
