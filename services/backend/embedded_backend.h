// One back-end in one database file: the store, the sign-in stand-in and the operation handlers
// together. pomzee-backend runs one behind its HTTP server; the client's embedded transport runs one
// in the app's process. Shared() hands every caller in the process the same instance per file, so
// two clients (or a test and a client) see the same data through the same connection.
#pragma once

#include <memory>
#include <string>

#include "services/backend/backend_service.h"
#include "services/backend/backend_store.h"
#include "services/signin/signin_service.h"

namespace services::backend {

class EmbeddedBackend {
 public:
  // Opens the database file; none (with a log line) when it cannot be opened.
  static std::shared_ptr<EmbeddedBackend> Open(const std::string& aDatabasePath);
  // The instance of this file already open in the process, or a newly opened one.
  static std::shared_ptr<EmbeddedBackend> Shared(const std::string& aDatabasePath);

  BackendStore& store() { return storage; }
  signin::SignInService& signIn() { return signInService; }
  BackendService& service() { return handlers; }

  EmbeddedBackend() : handlers(storage, signInService) {}

 private:
  BackendStore storage;
  signin::SignInService signInService;
  BackendService handlers;
};

}  // namespace services::backend
