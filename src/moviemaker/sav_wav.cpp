#include "moviemaker/sav_wav.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/application.h"
#include "engine/audio/wav.h"
#include "engine/files.h"
#include "engine/log.h"

namespace SavWav {

bool Save(const std::string& aFilename, const engine::AudioClip& aClip) {
  std::string name = aFilename;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!lower.ends_with(".wav")) name += ".wav";
  std::string path = !name.empty() && name.front() == '/' ? name : engine::Files::Join(engine::Application::PersistentDataPath(), name);
  engine::Files::CreateDirectories(std::filesystem::path(path).parent_path().string());
  // The engine's writer produces exactly the header and samples described above and replaces the
  // file whole, so a failed write never leaves half a soundtrack behind.
  if (!engine::Wav::Write(path, aClip)) {
    engine::Log::Error("SavWav.Save: Cannot write " + path);
    return false;
  }
  return true;
}

}  // namespace SavWav
