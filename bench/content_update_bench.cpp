// Fetching a 50 MB set of bundles over loopback from the back-end's content server the way the
// update does (each file streamed to a temporary file with its SHA-256 taken on the way, capped at
// its listed size), against a plain `curl` of the same files in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/test_world.h"
#include "engine/web/web_request.h"
#include "services/backend/backend_server.h"
#include "services/backend/content_publishing.h"
#include "services/backend/embedded_backend.h"

namespace {

constexpr int kFiles = 10;
constexpr std::int64_t kFileBytes = 5 * 1024 * 1024;

struct Setup {
  std::string root;
  std::shared_ptr<services::backend::EmbeddedBackend> backend;
  std::unique_ptr<services::backend::BackendServer> server;
  std::vector<std::string> urls;
};

Setup& TheSetup() {
  static Setup* setup = [] {
    auto* s = new Setup;
    s->root = engine::MakeTempDirectory("content_update_bench");
    std::string content = s->root + "/content";
    std::filesystem::create_directories(content + "/Release/Android/pomzee/set_bench");
    std::mt19937_64 random(7);
    std::vector<char> bytes(kFileBytes);
    for (int i = 0; i < kFiles; ++i) {
      for (auto& b : bytes) b = static_cast<char>(random());
      std::string name = "bundle_" + std::to_string(i);
      engine::Files::WriteAtomic(content + "/Release/Android/pomzee/set_bench/" + name, bytes.data(), bytes.size());
    }
    s->backend = services::backend::EmbeddedBackend::Open(s->root + "/backend.sqlite");
    services::backend::PublishContentFolder(s->backend->store(), content);
    s->server = std::make_unique<services::backend::BackendServer>(s->backend->store(), s->backend->service());
    s->server->Start(0);
    for (int i = 0; i < kFiles; ++i)
      s->urls.push_back(s->server->url() + "/files/Release/Android/pomzee/set_bench/bundle_" + std::to_string(i));
    return s;
  }();
  return *setup;
}

void BM_UpdateDownloadsOfA50MbSet(benchmark::State& aState) {
  auto& setup = TheSetup();
  engine::TestWorld world;
  std::string out = setup.root + "/app";
  std::filesystem::create_directories(out);
  for (auto _ : aState) {
    for (int i = 0; i < kFiles; ++i) {
      auto request = engine::WebRequest::Get(setup.urls[i], 30);
      request->SetMaxBodyBytes(kFileBytes);
      request->SaveBodyToFile(out + "/bundle_" + std::to_string(i) + ".bundle.part");
      request->Send();
      // The update polls once per frame; the frame here is as short as the loop allows.
      while (!request->isDone()) world.Frames(1);
      if (request->result() != engine::WebRequest::Result::Success || request->BodySize() != kFileBytes)
        return aState.SkipWithError("a download failed");
      benchmark::DoNotOptimize(request->BodySha256());
    }
  }
  aState.SetBytesProcessed(aState.iterations() * kFiles * kFileBytes);
}
BENCHMARK(BM_UpdateDownloadsOfA50MbSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: one `curl` process fetching the same files to files.
void BM_PlainCurlOfA50MbSet(benchmark::State& aState) {
  auto& setup = TheSetup();
  std::string command = "curl -s -f";
  for (int i = 0; i < kFiles; ++i)
    command += " -o '" + setup.root + "/curl_" + std::to_string(i) + "' '" + setup.urls[i] + "'";
  for (auto _ : aState) {
    if (std::system(command.c_str()) != 0) return aState.SkipWithError("curl failed");
  }
  aState.SetBytesProcessed(aState.iterations() * kFiles * kFileBytes);
}
BENCHMARK(BM_PlainCurlOfA50MbSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
