// One back-end over one database: the store, the sign-in stand-in and the operation handlers
// together. pomzee-backend runs one behind its HTTP server; the client's embedded transport runs one
// in the app's process. Shared() hands every caller in the process the same instance per database,
// so two clients (or a test and a client) see the same data through the same store.
// The database is a SQLite file or a PostgreSQL address (see BackendStore::Open).
#pragma once

#include <memory>
#include <string>

#include "services/backend/backend_service.h"
#include "services/backend/backend_store.h"
#include "services/signin/signin_service.h"

namespace services::backend {

class EmbeddedBackend {
 public:
  // Opens the database; none (with a log line) when it cannot be opened.
  static std::shared_ptr<EmbeddedBackend> Open(const std::string& aDatabase,
                                               const BackendStore::OpenOptions& aOptions = {});
  // The instance of this database already open in the process, or a newly opened one.
  static std::shared_ptr<EmbeddedBackend> Shared(const std::string& aDatabase);

  explicit EmbeddedBackend(std::unique_ptr<BackendStore> aStore)
      : storage(std::move(aStore)), signInService(*storage), handlers(*storage, signInService) {}

  BackendStore& store() { return *storage; }
  signin::SignInService& signIn() { return signInService; }
  BackendService& service() { return handlers; }

 private:
  std::unique_ptr<BackendStore> storage;
  signin::SignInService signInService;
  BackendService handlers;
};

}  // namespace services::backend
