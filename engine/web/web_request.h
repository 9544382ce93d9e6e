// Web requests: GET and POST over HTTP(S) on libcurl, each run on its own transfer thread.
//
// A request is made on the main thread, sent once, and then either polled each frame (isDone,
// downloadProgress, result) or answered through a completion callback. The outcome and the body
// only change on the main thread, from the engine's main-thread queue, so a caller never sees a
// half-finished request. downloadProgress may be read at any time.
// Every request has a time-out; an HTTP status of 400 or above is an HTTP error (the body is kept),
// while a failure to connect, a time-out or a broken transfer is a network error.
// When the engine shuts down, transfers still running are aborted and their results dropped.
// Bodies are capped: in memory at maxBodyBytes (64 MB unless set), and a body saved to a file
// (SaveBodyToFile) is written there piece by piece on the transfer thread, never held whole, with its
// SHA-256 taken on the way. A body over its cap ends the transfer as a network error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError };
  using Completion = std::function<void(WebRequest& aRequest)>;

  static std::shared_ptr<WebRequest> Get(const std::string& aUrl, double aTimeoutSeconds = 30);
  static std::shared_ptr<WebRequest> Post(const std::string& aUrl, std::string aBody,
                                          const std::string& aContentType = "application/json",
                                          double aTimeoutSeconds = 30);

  // Before Send: an extra request header.
  void SetRequestHeader(const std::string& aName, const std::string& aValue);
  // Before Send: the most bytes the body may have (a bigger one ends as a network error
  // "The answer is bigger than expected").
  void SetMaxBodyBytes(std::int64_t aBytes);
  // Before Send: write the body to aPath (replaced) instead of keeping it. The file is removed when
  // the transfer does not succeed. bytes() stays empty; BodySha256() and BodySize() describe it.
  void SaveBodyToFile(const std::string& aPath);
  // Starts the transfer; aOnDone (optional) runs on the main thread when it has finished.
  // A request is sent once; a second Send is refused with a warning.
  void Send(Completion aOnDone = nullptr);
  // Asks a running transfer to stop; it finishes as a network error "Aborted".
  void Abort();

  bool isDone() const { return outcome != Result::InProgress; }
  Result result() const { return outcome; }
  // 0..1 while downloading (0 while the size is unknown), 1 once done.
  float DownloadProgress() const;
  // HTTP status (0 when no answer came).
  long ResponseCode() const { return status; }
  // Text of a network error ("Timeout was reached", ...) or of an HTTP error ("HTTP/1.1 404 Not Found").
  const std::string& error() const { return errorText; }
  // The network error was the time-out running out.
  bool timedOut() const { return timeout; }
  const std::vector<std::uint8_t>& bytes() const { return body; }
  std::string text() const { return std::string(body.begin(), body.end()); }
  // Bytes received, and their SHA-256 (32 bytes; empty unless the transfer succeeded).
  std::int64_t BodySize() const { return receivedBytes; }
  const std::vector<std::uint8_t>& BodySha256() const { return digest; }
  // The network error was the body outgrowing its cap, or the body file failing to be written.
  bool BodyTooLarge() const { return tooLarge; }
  bool BodyWriteFailed() const { return writeFailure; }
  const std::string& url() const { return address; }

  // Engine use.
  struct Shared;
  WebRequest(std::string aMethod, std::string aUrl, std::string aBody, double aTimeoutSeconds);
  ~WebRequest();

 private:
  std::string method;
  std::string address;
  std::string requestBody;
  double timeoutSeconds;
  std::map<std::string, std::string> headers;
  bool sent = false;
  Result outcome = Result::InProgress;
  long status = 0;
  std::string errorText;
  bool timeout = false;
  std::vector<std::uint8_t> body;
  std::int64_t maxBodyBytes = 64LL * 1024 * 1024;
  std::string bodyFile;
  std::int64_t receivedBytes = 0;
  std::vector<std::uint8_t> digest;
  bool tooLarge = false;
  bool writeFailure = false;
  std::shared_ptr<Shared> shared;
};

// Number of transfers currently running (for tests and diagnostics).
int ActiveWebTransfers();

}  // namespace engine
