// Shared by the fuzz targets: logging kept off stderr (every damaged input logs), a scratch
// folder of the process's own, and the input as text or as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"

namespace fuzz {

// Removed when the process ends.
inline const std::string& Scratch() {
  struct Folder {
    std::string path;
    Folder() : path((engine::Log::SetStderrEnabled(false), engine::MakeTempDirectory("pomzee-fuzz"))) {}
    ~Folder() { engine::Files::DeleteDirectory(path); }
  };
  static const Folder folder;
  return folder.path;
}

inline std::string Text(const uint8_t* aData, size_t aSize) { return std::string(reinterpret_cast<const char*>(aData), aSize); }

// Writes the input to a file in the scratch folder and returns its path.
inline std::string AsFile(const std::string& aName, const uint8_t* aData, size_t aSize) {
  std::string path = engine::Files::Join(Scratch(), aName);
  engine::Files::WriteBytes(path, aData, aSize);
  return path;
}

// Splits an input into parts at each line "--8<--" (how the seeds of several-file targets are made).
inline std::vector<std::string> Parts(const uint8_t* aData, size_t aSize) {
  std::vector<std::string> parts;
  std::string text = Text(aData, aSize);
  const std::string cut = "\n--8<--\n";
  size_t at = 0;
  for (;;) {
    size_t next = text.find(cut, at);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + cut.size();
  }
  return parts;
}

// A property every reader must keep; a broken one is a crash the fuzzer reports.
inline void Check(bool aHolds) {
  if (!aHolds) __builtin_trap();
}

}  // namespace fuzz
