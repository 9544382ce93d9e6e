/*
 * Sends player-file operations to the back-end and turns the answers into an Answer plus typed
 * results. The constructor picks one of two routes, an in-process service or an HTTP client, and
 * Call is the one place that uses it: it sends the JSON body with the ticket, checks the envelope
 * and hands back the data object as text. The other operations build a request, go through Call
 * and read their fields from that text. An upload runs BeginUpload, then UploadPart from the
 * received offset onwards, then FinishUpload. Out parameters are meant to be read after an ok
 * answer.
 */
#include "services/backend/player_file_link.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "services/backend/backend_crypto.h"
#include "services/backend/embedded_backend.h"

namespace services::backend {

using json = nlohmann::json;

// At most one of embedded and http is set, and Call picks its route by testing them. Both are null
// when the embedded back-end did not open.
struct PlayerFileLink::Impl {
  Settings settings;
  std::string ticket;
  std::shared_ptr<EmbeddedBackend> embedded;
  std::unique_ptr<httplib::Client> http;
};

namespace {

// Builds a failure in the same shape whether it arose here or on the server. aHttp stays 0 when no
// HTTP status was received.
PlayerFileLink::Answer Failed(ErrorCode aCode, std::string aMessage, const std::string& aOperation, int aHttp = 0) {
  PlayerFileLink::Answer answer;
  answer.error.error = aCode;
  answer.error.errorName = ErrorCodeName(aCode);
  answer.error.errorMessage = std::move(aMessage);
  answer.error.httpCode = aHttp;
  answer.error.apiEndpoint = "/Client/" + aOperation;
  return answer;
}

// A missing field and one of another type both read as empty, so an unexpected answer does not
// throw.
std::string Text(const json& aObject, const char* aKey) {
  auto it = aObject.find(aKey);
  return it != aObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts JSON integers; a missing field, a string or a fraction such as 12.0 reads as 0.
std::int64_t Number(const json& aObject, const char* aKey) {
  auto it = aObject.find(aKey);
  return it != aObject.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

PlayerFileLink::File FileFrom(const json& aObject) {
  return {Text(aObject, "Name"), Number(aObject, "Size"), Text(aObject, "Sha256"), Text(aObject, "Label")};
}

}  // namespace

PlayerFileLink::PlayerFileLink(Settings aSettings, std::string aTicket) : impl(std::make_unique<Impl>()) {
  impl->settings = std::move(aSettings);
  impl->ticket = std::move(aTicket);
  // An empty address selects the in-process route. A null pointer from Shared is kept as it is,
  // and Call then answers ConnectionError.
  if (impl->settings.serverUrl.empty()) {
    impl->embedded = EmbeddedBackend::Shared(impl->settings.embeddedDatabasePath);
  } else {
    // The paths sent later begin with a slash, so those at the end of the address are cut first.
    std::string url = impl->settings.serverUrl;
    while (!url.empty() && url.back() == '/') url.pop_back();
    impl->http = std::make_unique<httplib::Client>(url);
    // Whole seconds: 2.5 becomes 2. Connecting gets at most 10 of them, so a timeout of 30 allows
    // 10 to connect and 30 to read or write.
    auto seconds = static_cast<time_t>(impl->settings.timeoutSeconds);
    impl->http->set_connection_timeout(std::min<time_t>(seconds, 10), 0);
    impl->http->set_read_timeout(seconds, 0);
    impl->http->set_write_timeout(seconds, 0);
    impl->http->set_keep_alive(true);
    // Headers and body go in separate writes: without this each request waits out a delayed ACK.
    impl->http->set_tcp_nodelay(true);
  }
}

// Defined here because the unique_ptr needs the complete Impl to delete it, and the header just
// declares that type.
PlayerFileLink::~PlayerFileLink() = default;

// aDataJson is written on success and left alone on failure.
PlayerFileLink::Answer PlayerFileLink::Call(const std::string& aOperation, const std::string& aRequestJson,
                                            std::string& aDataJson) {
  int status = 0;
  std::string body;
  if (impl->embedded) {
    auto reply = impl->embedded->service().Handle(aOperation, impl->ticket, aRequestJson);
    status = reply.httpStatus;
    body = std::move(reply.body);
  } else if (impl->http) {
    httplib::Headers headers{{"X-Authorization", impl->ticket}};
    auto result = impl->http->Post("/Client/" + aOperation, headers, aRequestJson, "application/json");
    if (!result) {
      // A failed read or write means the connection was up, so the request may have reached the
      // server even though no answer came back.
      bool timedOut = result.error() == httplib::Error::Read || result.error() == httplib::Error::Write;
      return Failed(timedOut ? ErrorCode::RequestTimedOut : ErrorCode::ConnectionError,
                    "The back-end could not be reached (" + httplib::to_string(result.error()) + ").", aOperation);
    }
    status = result->status;
    body = std::move(result->body);
  } else {
    return Failed(ErrorCode::ConnectionError, "The embedded back-end could not open its database.", aOperation);
  }
  // With false as its last argument the parser returns a discarded value on bad input instead of
  // throwing.
  json envelope = json::parse(body, nullptr, false);
  // A 502 with an HTML page becomes ConnectionError, so Unreachable() is true and the caller can
  // try later. A 404 with such a page becomes JsonParseError.
  if (envelope.is_discarded() || !envelope.is_object())
    return Failed(status >= 500 || status == 0 ? ErrorCode::ConnectionError : ErrorCode::JsonParseError,
                  "The answer is not JSON (HTTP " + std::to_string(status) + ").", aOperation, status);
  // An errorCode in the envelope makes the call a failure even with status 200.
  if (status != 200 || envelope.contains("errorCode")) {
    auto code = ErrorCodeFromNumber(static_cast<int>(Number(envelope, "errorCode")));
    return Failed(code, Text(envelope, "errorMessage"), aOperation, status);
  }
  auto data = envelope.find("data");
  aDataJson = data != envelope.end() ? data->dump() : "{}";
  Answer answer;
  answer.ok = true;
  return answer;
}

PlayerFileLink::Answer PlayerFileLink::List(Listing& aOut) {
  std::string data;
  auto answer = Call("ListPlayerFiles", "{}", data);
  if (!answer.ok) return answer;
  json parsed = json::parse(data, nullptr, false);
  // The old listing is cleared once the call has succeeded. Data that is not an object then gives
  // an empty listing, not an error.
  aOut = {};
  if (parsed.is_object()) {
    auto files = parsed.find("Files");
    if (files != parsed.end() && files->is_array())
      for (auto& file : *files)
        if (file.is_object()) aOut.files.push_back(FileFrom(file));
    aOut.usedBytes = Number(parsed, "UsedBytes");
    aOut.quotaBytes = Number(parsed, "QuotaBytes");
  }
  return answer;
}

PlayerFileLink::Answer PlayerFileLink::BeginUpload(const File& aFile, std::string& aUploadId, std::int64_t& aReceived,
                                                   std::int64_t& aMaxPart) {
  std::string data;
  json request{{"Name", aFile.name}, {"Size", aFile.size}, {"Sha256", aFile.sha256}, {"Label", aFile.label}};
  auto answer = Call("BeginPlayerFileUpload", request.dump(), data);
  if (!answer.ok) return answer;
  json parsed = json::parse(data, nullptr, false);
  if (!parsed.is_object()) return Failed(ErrorCode::JsonParseError, "The answer has no data.", "BeginPlayerFileUpload");
  aUploadId = Text(parsed, "UploadId");
  aReceived = Number(parsed, "Received");
  // A missing or zero limit is raised to 1, so a caller that cuts the file into parts of this size
  // still moves forward.
  aMaxPart = std::max<std::int64_t>(1, Number(parsed, "MaxPartBytes"));
  return answer;
}

PlayerFileLink::Answer PlayerFileLink::UploadPart(const std::string& aUploadId, std::int64_t aOffset,
                                                  const std::string& aBytes) {
  std::string data;
  // JSON text has to be valid UTF-8, which raw file bytes need not be, so they travel as Base64.
  json request{{"UploadId", aUploadId}, {"Offset", aOffset}, {"Data", crypto::Base64Encode(aBytes)}};
  return Call("UploadPlayerFilePart", request.dump(), data);
}

PlayerFileLink::Answer PlayerFileLink::FinishUpload(const std::string& aUploadId) {
  std::string data;
  return Call("FinishPlayerFileUpload", json{{"UploadId", aUploadId}}.dump(), data);
}

PlayerFileLink::Answer PlayerFileLink::DownloadPart(const std::string& aName, std::int64_t aOffset, std::int64_t aLength,
                                                    std::string& aBytes, File& aFile) {
  std::string data;
  json request{{"Name", aName}, {"Offset", aOffset}, {"Length", aLength}};
  auto answer = Call("GetPlayerFilePart", request.dump(), data);
  if (!answer.ok) return answer;
  json parsed = json::parse(data, nullptr, false);
  if (!parsed.is_object() || !crypto::Base64Decode(Text(parsed, "Data"), aBytes))
    return Failed(ErrorCode::JsonParseError, "The answer carries no readable part.", "GetPlayerFilePart");
  // The file's details come with each part, so a caller can compare the hash between parts and
  // notice that the file was replaced.
  aFile = FileFrom(parsed);
  return answer;
}

PlayerFileLink::Answer PlayerFileLink::Delete(const std::string& aName) {
  std::string data;
  return Call("DeletePlayerFile", json{{"Name", aName}}.dump(), data);
}

}  // namespace services::backend
