// A blocking line to the back-end's player-file operations (the cloud copy of what a player made),
// for a transfer thread: each call waits for its answer, so it must never run on the main thread.
// It reaches the same handlers as BackendClient, over HTTP with a server address or in-process
// (the embedded back-end) without one, and acts with the session ticket it was given: the server
// checks that ticket on every call, and answers only for the ticket's own player.
// One link per thread; a link is not shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/backend/backend_types.h"

namespace services::backend {

class PlayerFileLink {
 public:
  struct Settings {
    std::string serverUrl;             // "http://host:port"; empty: the embedded back-end
    std::string embeddedDatabasePath;  // its database when serverUrl is empty
    double timeoutSeconds = 30;
  };
  PlayerFileLink(Settings aSettings, std::string aTicket);
  ~PlayerFileLink();
  PlayerFileLink(const PlayerFileLink&) = delete;
  PlayerFileLink& operator=(const PlayerFileLink&) = delete;

  struct File {
    std::string name;
    std::int64_t size = 0;
    std::string sha256;
    std::string label;
  };
  // Every call answers ok, or the error (ConnectionError / RequestTimedOut when the server was not
  // reached or did not answer, so the caller knows to try again later).
  struct Answer {
    bool ok = false;
    Error error;
    bool Unreachable() const { return !ok && (error.error == ErrorCode::ConnectionError || error.error == ErrorCode::RequestTimedOut); }
  };
  struct Listing {
    std::vector<File> files;
    std::int64_t usedBytes = 0;
    std::int64_t quotaBytes = 0;
  };
  Answer List(Listing& aOut);
  // Starts or resumes an upload: aUploadId and aReceived say where it stands; aMaxPart how much one part may carry.
  Answer BeginUpload(const File& aFile, std::string& aUploadId, std::int64_t& aReceived, std::int64_t& aMaxPart);
  Answer UploadPart(const std::string& aUploadId, std::int64_t aOffset, const std::string& aBytes);
  Answer FinishUpload(const std::string& aUploadId);
  // Up to aLength bytes from aOffset; aFile is the file as the server holds it now.
  Answer DownloadPart(const std::string& aName, std::int64_t aOffset, std::int64_t aLength, std::string& aBytes,
                      File& aFile);
  Answer Delete(const std::string& aName);

  // The generic form: an operation's JSON body in, the answer's "data" object (as JSON text) out.
  Answer Call(const std::string& aOperation, const std::string& aRequestJson, std::string& aDataJson);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace services::backend
