// Where one HTTP/1.1 request ends in the bytes a connection has sent so far, without parsing more
// of it than that takes: the end of the headers, then the Content-Length. The server reads whole
// requests this way before a worker sees them, so a client that sends slowly holds no worker.
// Requests without a length (chunked), with more header than kMaxHeaderBytes or a body over the
// limit are refused. Pure function; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace services::backend {

inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

struct Frame {
  enum class State { Incomplete, Complete, Refused } state = State::Incomplete;
  std::size_t size = 0;          // Complete: the request's bytes
  bool headersDone = false;      // Incomplete: the headers are in and only body bytes are missing
  bool expectsContinue = false;  // the client waits for "100 Continue" before its body
  int status = 400;              // Refused: the answer
  const char* reason = "Bad Request";
};

// Frames the first request in aBuffer. Blank lines before it are dropped from aBuffer, and once it
// is whole its "Expect" header is taken out (the reader answers "100 Continue" itself).
Frame FrameRequest(std::string& aBuffer, std::size_t aMaxBody);

}  // namespace services::backend
