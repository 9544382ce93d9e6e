// Audio clips as named assets: the "AudioSource" template reader and clip files in asset folders.
#pragma once

#include <string>

namespace engine {

class AssetTable;

// Decodes every ".wav" and ".ogg" file under aFolder into an AudioClip asset of aTable, named by its
// path below the folder without the extension ("Sfx/click"), as the other resources are. Files that
// do not decode are skipped with an error line. The number of clips added.
int LoadAudioClips(AssetTable& aTable, const std::string& aFolder);

}  // namespace engine
