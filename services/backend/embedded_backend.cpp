#include "services/backend/embedded_backend.h"

#include <map>
#include <mutex>

namespace services::backend {

std::shared_ptr<EmbeddedBackend> EmbeddedBackend::Open(const std::string& aDatabasePath) {
  auto backend = std::make_shared<EmbeddedBackend>();
  if (!backend->storage.Open(aDatabasePath) || !backend->signInService.Open(aDatabasePath)) return nullptr;
  return backend;
}

std::shared_ptr<EmbeddedBackend> EmbeddedBackend::Shared(const std::string& aDatabasePath) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<EmbeddedBackend>> open;
  std::lock_guard lock(mutex);
  if (auto existing = open[aDatabasePath].lock()) return existing;
  auto backend = Open(aDatabasePath);
  open[aDatabasePath] = backend;
  return backend;
}

}  // namespace services::backend
