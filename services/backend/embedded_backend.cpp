/*
 * Opens back-ends over a database and shares one live instance per address string within the
 * process.
 */
#include "services/backend/embedded_backend.h"

#include <map>
#include <mutex>

namespace services::backend {

std::shared_ptr<EmbeddedBackend> EmbeddedBackend::Open(const std::string& aDatabase,
                                                       const BackendStore::OpenOptions& aOptions) {
  auto store = BackendStore::Open(aDatabase, aOptions);
  if (!store) return nullptr;
  return std::make_shared<EmbeddedBackend>(std::move(store));
}

std::shared_ptr<EmbeddedBackend> EmbeddedBackend::Shared(const std::string& aDatabase) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<EmbeddedBackend>> open;
  // Held across Open, so two first callers cannot both open the database. The map's weak pointers
  // let the last user's release close it.
  std::lock_guard lock(mutex);
  if (auto existing = open[aDatabase].lock()) return existing;
  auto backend = Open(aDatabase);
  open[aDatabase] = backend;
  return backend;
}

}  // namespace services::backend
