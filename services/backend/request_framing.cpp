/*
 * Scans the front of a connection's buffer and decides whether a whole request is there, must be
 * waited for, or is refused. No state is kept between calls, so each one reads the headers afresh.
 * The buffer is edited in two places: leading blank lines go at once, the Expect line only when
 * the request is complete.
 */
#include "services/backend/request_framing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace services::backend {
namespace {

// Only the buffer's side is folded to lower case, so aName must be given in lower case. Comparing
// lengths first keeps the loop inside the range.
bool NameIs(const std::string& aText, std::size_t aBegin, std::size_t aEnd, const char* aName) {
  std::size_t length = std::strlen(aName);
  if (aEnd - aBegin != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(aText[aBegin + i])) != aName[i]) return false;
  return true;
}

}  // namespace

Frame FrameRequest(std::string& aBuffer, std::size_t aMaxBody) {
  Frame frame;
  // Blank lines before a request line are allowed between requests on one connection.
  std::size_t start = 0;
  while (start + 1 < aBuffer.size() && aBuffer[start] == '\r' && aBuffer[start + 1] == '\n') start += 2;
  if (start > 0) aBuffer.erase(0, start);
  auto end = aBuffer.find("\r\n\r\n");
  if (end == std::string::npos || end > kMaxHeaderBytes) {
    if (aBuffer.size() > kMaxHeaderBytes) {
      frame.state = Frame::State::Refused;
      frame.status = 431;
      frame.reason = "Request Header Fields Too Large";
    }
    return frame;
  }
  std::size_t headerEnd = end + 4;
  std::size_t contentLength = 0;
  bool hasLength = false;
  std::size_t expectBegin = std::string::npos, expectEnd = 0;
  std::size_t line = aBuffer.find("\r\n") + 2;  // past the request line
  // The bound end + 2 takes in the last header's own line break. With no headers, as in "GET /
  // HTTP/1.1\r\n\r\n", end is 14 and line is 16, so the loop is skipped.
  while (line < end + 2) {
    std::size_t lineEnd = aBuffer.find("\r\n", line);
    std::size_t colon = aBuffer.find(':', line);
    if (colon != std::string::npos && colon < lineEnd) {
      std::size_t value = colon + 1;
      while (value < lineEnd && (aBuffer[value] == ' ' || aBuffer[value] == '\t')) ++value;
      std::string text = aBuffer.substr(value, lineEnd - value);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      if (NameIs(aBuffer, line, colon, "content-length")) {
        // Twelve digits at most keep std::stoull from overflowing. Empty text, a sign or a list
        // such as "5, 5" is refused with the default 400.
        bool digits = !text.empty() && text.size() <= 12 &&
                      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
        std::size_t length = digits ? std::stoull(text) : 0;
        if (!digits || (hasLength && length != contentLength)) {
          frame.state = Frame::State::Refused;
          return frame;
        }
        hasLength = true;
        contentLength = length;
      } else if (NameIs(aBuffer, line, colon, "transfer-encoding")) {
        frame.state = Frame::State::Refused;
        frame.status = 411;
        frame.reason = "Length Required";
        return frame;
      } else if (NameIs(aBuffer, line, colon, "expect")) {
        expectBegin = line;
        expectEnd = lineEnd + 2;
        frame.expectsContinue = true;
      }
    }
    line = lineEnd + 2;
  }
  if (contentLength > aMaxBody) {
    frame.state = Frame::State::Refused;
    frame.status = 413;
    frame.reason = "Payload Too Large";
    return frame;
  }
  frame.headersDone = true;
  if (aBuffer.size() < headerEnd + contentLength) return frame;
  // The "100 Continue" has been answered here already (or the body came anyway): the request
  // handler must not answer it again in the middle of the exchange.
  if (expectBegin != std::string::npos) {
    // Removing the 22 bytes of "Expect: 100-continue\r\n" moves a headerEnd of 200 to 178, so a
    // 50-byte body gives a size of 228.
    aBuffer.erase(expectBegin, expectEnd - expectBegin);
    headerEnd -= expectEnd - expectBegin;
  }
  frame.state = Frame::State::Complete;
  frame.size = headerEnd + contentLength;
  return frame;
}

}  // namespace services::backend
