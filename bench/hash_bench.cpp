// The decimal hash strings of the whole downloadable set (every file of the published folder, as the
// local integrity checks compute them with the bundle store's one hasher), against `sha256sum` of the
// same files in the same run. The set is the one the content build wrote next to this executable.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sha256_hasher.h"
#include "engine/files.h"

namespace {

std::vector<std::string> SetFiles() {
  std::error_code ec;
  std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  std::string server = (build / "data" / "content_server" / "AssetBundles" / "Release" / "Android" / "pomzee").string();
  auto terminator = engine::Files::ReadText(server + "/Terminator.txt");
  std::vector<std::string> files;
  if (!terminator) return files;
  std::string folder = *terminator;
  while (!folder.empty() && std::isspace(static_cast<unsigned char>(folder.back()))) folder.pop_back();
  for (auto& name : engine::Files::List(server + "/" + folder)) files.push_back(server + "/" + folder + "/" + name);
  return files;
}

int64_t TotalBytes(const std::vector<std::string>& aFiles) {
  int64_t total = 0;
  for (auto& f : aFiles) total += engine::Files::FileSize(f);
  return total;
}

void BM_DecimalHashStringsOfTheSet(benchmark::State& aState) {
  auto files = SetFiles();
  if (files.empty()) return aState.SkipWithError("no downloadable set: build the content first");
  Sha256Hasher hasher;
  for (auto _ : aState) {
    for (auto& f : files) {
      auto digest = hasher.HashFile(f);
      std::string text = digest ? Sha256Hasher::ToDecimalString(*digest) : std::string();
      benchmark::DoNotOptimize(text);
    }
  }
  aState.SetBytesProcessed(aState.iterations() * TotalBytes(files));
  aState.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_DecimalHashStringsOfTheSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: coreutils' sha256sum over the same files, one process for the whole set.
void BM_Sha256sumOfTheSet(benchmark::State& aState) {
  auto files = SetFiles();
  if (files.empty()) return aState.SkipWithError("no downloadable set: build the content first");
  std::string command = "sha256sum";
  for (auto& f : files) command += " '" + f + "'";
  for (auto _ : aState) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return aState.SkipWithError("cannot run sha256sum");
    char buffer[4096];
    size_t lines = 0;
    while (std::fgets(buffer, sizeof buffer, pipe)) ++lines;
    if (pclose(pipe) != 0 || lines != files.size()) return aState.SkipWithError("sha256sum failed");
  }
  aState.SetBytesProcessed(aState.iterations() * TotalBytes(files));
}
BENCHMARK(BM_Sha256sumOfTheSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
