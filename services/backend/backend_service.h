// The back-end's operations, one handler per operation name, shared by the HTTP server and the
// app's embedded back-end so both answer the same way. A request is the operation's JSON body plus
// the caller's session ticket; the answer is an HTTP status and a JSON envelope:
//   {"code":200,"status":"OK","data":{...}}
//   {"code":400,"status":"BadRequest","error":"AccountAlreadyLinked","errorCode":1011,"errorMessage":"..."}
// Every operation except the logins, registration and the sign-in stand-in needs a live ticket,
// and acts only on the ticket's own player. Keeps no state of its own between requests: any
// instance over the same database answers any request alike. Thread-safe (the stores lock themselves).
#pragma once

#include <atomic>
#include <cstdint>

#include <string>
#include <vector>

#include "services/backend/login_throttle.h"

namespace services::signin {
class SignInService;
}

namespace services::backend {

class BackendStore;

class BackendService {
 public:
  BackendService(BackendStore& aStore, signin::SignInService& aSignIn) : store(aStore), signIn(aSignIn) {}

  struct Response {
    int httpStatus = 200;
    std::string body;
  };
  // aContentBaseUrl: where this server serves content ("http://host:port"); empty: file addresses
  // into the content folder (the embedded back-end). aClientAddress: the caller's network address,
  // for limits per address (empty in-process).
  Response Handle(const std::string& aOperation, const std::string& aTicket, const std::string& aRequestJson,
                  const std::string& aContentBaseUrl = {}, const std::string& aClientAddress = {});

  // The sign-in stand-in mints codes for any Google identity it is asked for: fine on one machine,
  // an open door on a shared server. Off, IssueGoogleServerAuthCode is refused.
  bool signInStandInEnabled = true;
  // Where content addresses point ("https://cdn.example"): a front server or another instance that
  // checks the same signatures. Empty: the address the request came to.
  std::string contentBaseUrl;

  // Password logins allowed per user name and per address (failed or in progress) in a window.
  LoginThrottle loginThrottle;
  // How many requests reached Handle, over every transport (for tests and the server's log).
  int64_t HandledRequests() const { return handled.load(); }

  // The operations handled (names as in the address "/Client/" + name).
  static const std::vector<std::string>& Operations();
  // A content key that stays inside the content folder (no "..", no absolute path, no backslash).
  static bool IsSafeContentKey(const std::string& aKey);

 private:
  BackendStore& store;
  signin::SignInService& signIn;
  std::atomic<int64_t> handled{0};
};

}  // namespace services::backend
