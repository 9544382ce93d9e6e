// The two stores behind BackendStore, made only by BackendStore::Open. Include from
// services/backend/*.cpp only.
#pragma once

#include <memory>
#include <string>

#include "services/backend/backend_store.h"

namespace services::backend {

std::unique_ptr<BackendStore> MakeSqliteStore(const std::string& aPath);
std::unique_ptr<BackendStore> MakePostgresStore(const std::string& aAddress, const BackendStore::OpenOptions& aOptions);

}  // namespace services::backend
