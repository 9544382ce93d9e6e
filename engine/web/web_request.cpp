/*
 * Runs each request on its own thread and hands the result back to the main thread. Send copies
 * the request's settings into a Job and starts a thread that calls Perform, where libcurl drives
 * WriteBody, ReadHeader and Progress to fill an Outcome. The thread posts that Outcome to the
 * main-thread queue, and the posted step copies it into the request before calling the completion.
 * The thread and the request share only the atomics in Shared. ReapTransfers joins the threads
 * that have ended, once per frame, and all of them at shutdown.
 */
#include "engine/web/web_request.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/web/web_module.h"

namespace engine {

// Held jointly by the request, its Transfer entry and the thread, so either side may let go first.
// Both fields are atomic because the transfer thread and the main thread use them without a lock.
struct WebRequest::Shared {
  std::atomic<float> progress{0};
  std::atomic<bool> abort{false};
};

namespace {

// One running thread. finished is the thread's last write, so a join after seeing it hardly waits.
struct Transfer {
  std::thread thread;
  std::atomic<bool> finished{false};
  std::shared_ptr<WebRequest::Shared> shared;
};

// mutex guards the transfers list. active is counted separately, so ActiveWebTransfers needs no
// lock.
struct WebState {
  std::mutex mutex;
  std::list<Transfer> transfers;
  std::atomic<int> active{0};
  int pumpId = -1;
};

WebState& W() {
  // Never destroyed: transfer threads may still be finishing while static objects go away.
  static WebState* state = new WebState;
  return *state;
}

// Called from Send as well as InitWebModule, so a request works whichever comes first; the once
// flag keeps curl's global set-up to a single run.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Joins transfers that have ended; with aAbortAll, stops the others first and waits for them.
void ReapTransfers(bool aAbortAll) {
  // Entries are moved here under the lock and joined after it is released, so Send is not held up
  // while a thread winds down.
  std::list<Transfer> ended;
  {
    std::lock_guard lock(W().mutex);
    if (aAbortAll)
      for (auto& t : W().transfers) t.shared->abort = true;
    for (auto it = W().transfers.begin(); it != W().transfers.end();) {
      if (aAbortAll || it->finished) {
        // The next position is taken before the splice, because afterwards the iterator belongs to
        // the ended list and advancing it would walk the wrong one.
        auto next = std::next(it);
        ended.splice(ended.end(), W().transfers, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (auto& t : ended)
    if (t.thread.joinable()) t.thread.join();
}

// Filled on the transfer thread alone, then moved to the main thread. It starts as
// ConnectionError, so the early returns in Perform report a failure without setting a result.
struct Outcome {
  WebRequest::Result result = WebRequest::Result::ConnectionError;
  long status = 0;
  std::string error;
  std::vector<std::uint8_t> body;
  std::string statusLine;
  bool timedOut = false;
  // Where the body goes and what is known of it so far.
  std::int64_t maxBytes = 0;
  std::int64_t received = 0;
  bool tooBig = false;
  bool writeFailed = false;
  std::FILE* file = nullptr;
  EVP_MD_CTX* sha = nullptr;
  std::vector<std::uint8_t> digest;
};

size_t WriteBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* out = static_cast<Outcome*>(aUser);
  size_t n = aSize * aCount;
  // Checked before anything is stored, so the cap holds exactly: with maxBytes 100 and 90
  // received, a piece of 20 is refused and received stays 90, while a piece of 10 is accepted.
  if (out->received + static_cast<std::int64_t>(n) > out->maxBytes) {
    out->tooBig = true;
    return 0;  // makes curl stop with a write error
  }
  out->received += static_cast<std::int64_t>(n);
  if (out->sha) EVP_DigestUpdate(out->sha, aData, n);
  if (out->file) {
    if (std::fwrite(aData, 1, n, out->file) != n) {
      out->writeFailed = true;
      return 0;
    }
  } else {
    out->body.insert(out->body.end(), aData, aData + n);
  }
  return n;
}

size_t ReadHeader(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* out = static_cast<Outcome*>(aUser);
  std::string line(aData, aSize * aCount);
  // After a redirect a new status line starts the next answer's headers.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    out->statusLine = line;
  }
  return aSize * aCount;
}

// Curl calls this during the transfer. The total is 0 while the size is unknown, which leaves
// progress as it was and avoids dividing by zero. A non-zero return makes curl stop with
// CURLE_ABORTED_BY_CALLBACK, which is how Abort and shutdown take effect.
int Progress(void* aUser, curl_off_t aTotal, curl_off_t aNow, curl_off_t, curl_off_t) {
  auto* shared = static_cast<WebRequest::Shared*>(aUser);
  if (aTotal > 0) shared->progress = static_cast<float>(static_cast<double>(aNow) / static_cast<double>(aTotal));
  return shared->abort ? 1 : 0;
}

// A copy of the request's settings, so the transfer thread never reads the WebRequest's own
// fields.
struct Job {
  std::string method;
  std::string url;
  std::string body;
  double timeoutSeconds;
  std::map<std::string, std::string> headers;
  std::int64_t maxBodyBytes;
  std::string bodyFile;
};

Outcome Perform(const Job& aJob, WebRequest::Shared& aShared) {
  Outcome out;
  out.maxBytes = aJob.maxBodyBytes;
  CURL* curl = curl_easy_init();
  if (!curl) {
    out.error = "Could not start a transfer";
    return out;
  }
  if (!aJob.bodyFile.empty()) {
    out.file = std::fopen(aJob.bodyFile.c_str(), "wb");
    if (!out.file) {
      curl_easy_cleanup(curl);
      out.error = "Cannot write " + aJob.bodyFile;
      out.writeFailed = true;
      return out;
    }
  }
  if (out.file) {
    // Large pieces: a bundle arrives in a few hundred writes rather than thousands.
    std::setvbuf(out.file, nullptr, _IOFBF, 1 << 20);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  }
  out.sha = EVP_MD_CTX_new();
  if (out.sha) EVP_DigestInit_ex(out.sha, EVP_sha256(), nullptr);
  // Curl writes its message here during the transfer, so the buffer has to live until the handle
  // is cleaned up.
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_slist* headerList = nullptr;
  for (auto& [name, value] : aJob.headers) headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
  // 2.5 seconds becomes 2500 ms; zero or a negative value falls back to 30000 ms. The same limit
  // covers connecting and the transfer as a whole.
  auto timeoutMs = static_cast<long>(aJob.timeoutSeconds > 0 ? aJob.timeoutSeconds * 1000 : 30000);
  curl_easy_setopt(curl, CURLOPT_URL, aJob.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // signals cannot carry time-outs across threads
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // file: only for addresses the app was given directly (the embedded back-end's content); a
  // redirect from a server may never lead to a local file.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &aShared);
  if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  if (aJob.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Curl keeps this pointer rather than copying the data, so aJob must outlive the transfer.
    // Giving the size explicitly lets the body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, aJob.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aJob.body.size()));
  }
  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  // Closing flushes the last buffered piece, up to 1 MB, so a full disk may only show up here. It
  // also has to come before the file is removed below.
  if (out.file && std::fclose(out.file) != 0) out.writeFailed = true;
  out.file = nullptr;
  // The order of these cases matters. When WriteBody refuses a piece, curl reports just a general
  // write error, so the two flags are looked at first to give the real cause.
  if (out.tooBig) {
    out.result = WebRequest::Result::ConnectionError;
    out.error = "The answer is bigger than expected (over " + std::to_string(out.maxBytes) + " bytes)";
  } else if (out.writeFailed) {
    out.result = WebRequest::Result::ConnectionError;
    out.error = "Cannot write " + aJob.bodyFile;
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    out.result = WebRequest::Result::ConnectionError;
    out.error = "Aborted";
  } else if (code != CURLE_OK) {
    out.result = WebRequest::Result::ConnectionError;
    out.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    out.timedOut = code == CURLE_OPERATION_TIMEDOUT;
  } else if (out.status >= 400) {
    out.result = WebRequest::Result::ProtocolError;
    out.error = !out.statusLine.empty() ? out.statusLine : "HTTP " + std::to_string(out.status);
  } else {
    // A file: address has no HTTP status, so status stays 0 and ends up here.
    out.result = WebRequest::Result::Success;
  }
  if (out.sha) {
    if (out.result == WebRequest::Result::Success) {
      // SHA-256 gives 32 bytes. The digest is finished for a success only, so after an HTTP error
      // it stays empty even though the body was received.
      out.digest.resize(32);
      unsigned int length = 0;
      EVP_DigestFinal_ex(out.sha, out.digest.data(), &length);
      out.digest.resize(length);
    }
    EVP_MD_CTX_free(out.sha);
    out.sha = nullptr;
  }
  // A failed transfer leaves no half-written file behind.
  if (!aJob.bodyFile.empty() && out.result != WebRequest::Result::Success) std::remove(aJob.bodyFile.c_str());
  curl_slist_free_all(headerList);
  curl_easy_cleanup(curl);
  return out;
}

}  // namespace

WebRequest::WebRequest(std::string aMethod, std::string aUrl, std::string aBody, double aTimeoutSeconds)
    : method(std::move(aMethod)),
      address(std::move(aUrl)),
      requestBody(std::move(aBody)),
      timeoutSeconds(aTimeoutSeconds),
      shared(std::make_shared<Shared>()) {}

WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& aUrl, double aTimeoutSeconds) {
  return std::make_shared<WebRequest>("GET", aUrl, std::string(), aTimeoutSeconds);
}

std::shared_ptr<WebRequest> WebRequest::Post(const std::string& aUrl, std::string aBody,
                                             const std::string& aContentType, double aTimeoutSeconds) {
  auto request = std::make_shared<WebRequest>("POST", aUrl, std::move(aBody), aTimeoutSeconds);
  request->SetRequestHeader("Content-Type", aContentType);
  return request;
}

void WebRequest::SetRequestHeader(const std::string& aName, const std::string& aValue) {
  if (sent) {
    Log::Warning("WebRequest.SetRequestHeader: The request has already been sent.");
    return;
  }
  // Setting the same name again replaces the earlier value.
  headers[aName] = aValue;
}

void WebRequest::SetMaxBodyBytes(std::int64_t aBytes) {
  if (sent) {
    Log::Warning("WebRequest.SetMaxBodyBytes: The request has already been sent.");
    return;
  }
  // A negative cap counts as 0, which refuses any body that is not empty.
  maxBodyBytes = aBytes < 0 ? 0 : aBytes;
}

void WebRequest::SaveBodyToFile(const std::string& aPath) {
  if (sent) {
    Log::Warning("WebRequest.SaveBodyToFile: The request has already been sent.");
    return;
  }
  bodyFile = aPath;
}

void WebRequest::Send(Completion aOnDone) {
  if (sent) {
    Log::Warning("WebRequest.Send: The request to " + address + " has already been sent.");
    return;
  }
  sent = true;
  GlobalInit();
  Job job{method, address, requestBody, timeoutSeconds, headers, maxBodyBytes, bodyFile};
  // Needs the request to be owned by a shared_ptr, as Get and Post arrange. This reference keeps
  // it alive until the completion has run, even if the caller drops its own.
  auto self = shared_from_this();
  auto state = shared;
  W().active++;
  // Held until the thread is stored in its entry, so ReapTransfers cannot meet an entry that has
  // no thread or shared state yet.
  std::lock_guard lock(W().mutex);
  auto& transfer = W().transfers.emplace_back();
  transfer.shared = state;
  // Points into a list node, whose address stays the same when other entries are added or removed
  // and when this one is spliced out.
  auto* finished = &transfer.finished;
  transfer.thread = std::thread([job = std::move(job), self, state, finished, aOnDone = std::move(aOnDone)]() mutable {
    Outcome out = Perform(job, *state);
    state->progress = 1;
    // Posted before finished is set, so by the time the thread is joined its result is already in
    // the queue.
    MainThread::Post([self, aOnDone = std::move(aOnDone), out = std::move(out)]() mutable {
      self->outcome = out.result;
      self->status = out.status;
      self->errorText = std::move(out.error);
      self->timeout = out.timedOut;
      self->body = std::move(out.body);
      self->receivedBytes = out.received;
      self->digest = std::move(out.digest);
      self->tooLarge = out.tooBig;
      self->writeFailure = out.writeFailed;
      if (aOnDone) aOnDone(*self);
    });
    // Drops once the result is queued, so ActiveWebTransfers can be 0 while a completion has still
    // to run.
    W().active--;
    *finished = true;
  });
}

// Only sets a flag; the transfer ends when curl next calls Progress. Send does not clear it, so it
// also counts when set before sending.
void WebRequest::Abort() { shared->abort = true; }

float WebRequest::DownloadProgress() const { return isDone() ? 1.0f : shared->progress.load(); }

int ActiveWebTransfers() { return W().active.load(); }

void InitWebModule() {
  GlobalInit();
  // Finished transfer threads are joined once per frame; shutting down stops the rest.
  W().pumpId = Engine::AddSystem(FramePhase::BeginFrame, [] { ReapTransfers(false); }, -100);
  Engine::AddShutdownHook([] { ReapTransfers(true); });
}

}  // namespace engine
