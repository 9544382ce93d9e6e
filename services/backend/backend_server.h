// The back-end's HTTP server (cpp-httplib): POST /Client/<Operation> with a JSON body and the
// session ticket in the "X-Authorization" header, answered by BackendService; GET /content/<key>
// serves the content folder to addresses signed by GetContentDownloadUrl until they expire; GET
// /files/<path> serves the same folder as a plain static web server (no signature), for apps that
// fetch published content directly, unless plainContent is switched off.
// Listens on loopback unless told otherwise. Start runs it on a thread of its own; Stop ends it.
// One thread reads every connection until its request is whole, so a client that sends slowly
// holds no worker; a request not whole within requestTimeoutSeconds of its first byte (or of the
// connection) is answered 408 and dropped.
#pragma once

#include <memory>
#include <string>

namespace services::backend {

class BackendStore;
class BackendService;

class BackendServer {
 public:
  BackendServer(BackendStore& aStore, BackendService& aService);
  ~BackendServer();
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  // Binds (port 0: any free port) and starts serving on a background thread; false when it cannot bind.
  bool Start(int aPort = 0, const std::string& aHost = "127.0.0.1", int aThreads = 64);
  void Stop();
  // Set before Start: the time a client has to send a whole request, headers and body.
  double requestTimeoutSeconds = 10;
  int port() const { return boundPort; }
  // Whether /files/ serves the content folder without signatures (on unless switched off before Start).
  bool plainContent = true;
  // "http://127.0.0.1:<port>"
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
  int boundPort = 0;
  std::string host;
};

}  // namespace services::backend
