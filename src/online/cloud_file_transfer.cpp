/*
 * Copies files between the device and the player's cloud storage on a background thread. The main
 * thread queues jobs; the session's worker runs them one at a time in order and posts each answer
 * back to the main thread. A job that cannot reach the back-end stays first in line and is tried
 * again, while any other outcome is final. ConnectCurrentSession must have started a worker first,
 * otherwise jobs are answered at once with an error. A stop or a new session answers what is still
 * queued.
 */
#include "online/cloud_file_transfer.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/service_locator.h"
#include "online/analytics_services.h"
#include "online/playfab_manager.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_crypto.h"
#include "services/backend/player_file_link.h"

namespace {

using services::backend::ErrorCode;
using services::backend::PlayerFileLink;
namespace fs = std::filesystem;

constexpr const char* kLog = "[Cloud Copy] - ";
// The pause doubles up to this limit: from 2 seconds it goes 4, 8, 16, 32, then 60.
constexpr double kMaxRetryDelaySeconds = 60;

// What the fields mean depends on kind. For an upload, work prepares the local file before it is
// read; for a download it runs on the finished file. It runs on the worker's thread, onDone on the
// main thread. sha256 is filled for downloads, label for uploads.
struct Job {
  enum class Kind { Upload, Download, Delete, List } kind = Kind::List;
  std::string name;
  std::string localPath;
  std::string sha256;
  std::string label;
  CloudFileTransfer::FileWork work;
  CloudFileTransfer::Done onDone;
};

// For failures found on this side. It does not mark the result unreachable, so Run delivers it
// instead of trying again.
CloudFileTransfer::Result Failure(ErrorCode aCode, const std::string& aMessage) {
  CloudFileTransfer::Result result;
  result.error.error = aCode;
  result.error.errorName = services::backend::ErrorCodeName(aCode);
  result.error.errorMessage = aMessage;
  return result;
}

// Carries over unreachable, the flag that makes Run keep the job and retry it.
CloudFileTransfer::Result FromAnswer(const PlayerFileLink::Answer& aAnswer) {
  CloudFileTransfer::Result result;
  result.ok = aAnswer.ok;
  result.unreachable = aAnswer.Unreachable();
  result.error = aAnswer.error;
  return result;
}

// One thread per session; replaced when the session changes. The thread holds its worker alive, so
// a stop never waits on a request in flight: the stopper answers every job and the thread ends
// after its current request without answering it again.
class Worker : public std::enable_shared_from_this<Worker> {
 public:
  explicit Worker(CloudFileTransfer::Connection aConnection) : connection(std::move(aConnection)) {}
  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the worker.
  void Begin() {
    // Counted before the thread exists, so nobody waiting for zero can miss a thread that is just
    // starting.
    ++LiveThreads();
    thread = std::thread([self = shared_from_this()] {
      self->Run();
      --LiveThreads();
    });
  }
  // Threads that have not ended yet, those left to finish alone included.
  static std::atomic<int>& LiveThreads() {
    static std::atomic<int> live{0};
    return live;
  }
  // Ends the thread: aWait joins it (tests), otherwise it is left to finish its request alone.
  void Shutdown(bool aWait) {
    std::deque<Job> unanswered;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      // The job being run is still in the queue, so it is taken and answered here too.
      unanswered.swap(queue);
    }
    wake.notify_all();
    if (thread.joinable()) {
      if (aWait) {
        thread.join();
      } else {
        thread.detach();
      }
    }
    // Whatever did not finish answers, so that every caller hears back exactly once.
    for (auto& job : unanswered) Deliver(job, Failure(ErrorCode::ConnectionError, "The transfer was stopped."), true);
  }

  // A job added during a retry pause does not shorten the pause; it waits behind the job being
  // retried.
  void Add(Job aJob) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(aJob));
    }
    wake.notify_all();
  }

  const CloudFileTransfer::Connection connection;
  // Written by the thread and read by the main thread for progress, hence atomic. Both return to 0
  // after each attempt.
  std::atomic<std::int64_t> jobBytes{0};
  std::atomic<std::int64_t> jobSize{0};

 private:
  void Run() {
    PlayerFileLink::Settings settings;
    settings.serverUrl = connection.serverUrl;
    settings.embeddedDatabasePath = connection.embeddedDatabasePath;
    PlayerFileLink link(settings, connection.ticket);
    double delay = CloudFileTransfer::retryDelaySeconds;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        // A copy: the original stays in the queue until the job is done, so that Shutdown can
        // still find and answer it.
        job = queue.front();
      }
      auto result = RunJob(link, job);
      jobBytes = 0;
      jobSize = 0;
      if (result.unreachable) {
        // Not reached: the job stays first in line and runs again after a pause.
        engine::Log::Warning(std::string(kLog) + "The back-end is not reachable (" + result.error.errorMessage +
                             "); \"" + job.name + "\" will be tried again.");
        std::unique_lock lock(mutex);
        // Waits without blocking a stop: Shutdown's notify ends the pause at once, and the wait at
        // the top of the loop then returns.
        wake.wait_for(lock, std::chrono::duration<double>(delay), [&] { return stopping; });
        delay = std::min(kMaxRetryDelaySeconds, delay * 2);
        continue;
      }
      // Any answer from the back-end, a refusal included, brings the pause back to its starting
      // length.
      delay = CloudFileTransfer::retryDelaySeconds;
      {
        std::lock_guard lock(mutex);
        // This check and the pop share one lock with Shutdown's swap, so exactly one side answers
        // the job. After the swap the queue is empty and must not be popped.
        if (stopping) return;  // Shutdown answered the job
        queue.pop_front();
      }
      Deliver(job, result, false);
    }
  }

  static void Deliver(Job& aJob, CloudFileTransfer::Result aResult, bool aCancelled) {
    // Lets the caller tell a stopped transfer from one that was refused.
    if (aCancelled) aResult.unreachable = true;
    engine::MainThread::Post([onDone = std::move(aJob.onDone), result = std::move(aResult)] {
      if (onDone) onDone(result);
    });
  }

  CloudFileTransfer::Result RunJob(PlayerFileLink& aLink, const Job& aJob) {
    switch (aJob.kind) {
      case Job::Kind::List: {
        PlayerFileLink::Listing listing;
        auto answer = aLink.List(listing);
        auto result = FromAnswer(answer);
        for (auto& file : listing.files) result.files.push_back({file.name, file.size, file.sha256, file.label});
        result.usedBytes = listing.usedBytes;
        result.quotaBytes = listing.quotaBytes;
        return result;
      }
      case Job::Kind::Delete:
        return FromAnswer(aLink.Delete(aJob.name));
      case Job::Kind::Upload:
        return RunUpload(aLink, aJob);
      case Job::Kind::Download:
        return RunDownload(aLink, aJob);
    }
    return Failure(ErrorCode::Unknown, "Unknown job.");
  }

  // Sends the file in parts, from the offset the back-end reports. An unreachable back-end ends
  // the attempt, and Run later calls this again from the top, so work may run several times for
  // one job and must allow that.
  CloudFileTransfer::Result RunUpload(PlayerFileLink& aLink, const Job& aJob) {
    std::string error;
    if (aJob.work && !aJob.work(error)) return Failure(ErrorCode::Unknown, "Could not prepare the file: " + error);
    std::error_code ec;
    auto size = fs::file_size(aJob.localPath, ec);
    if (ec) return Failure(ErrorCode::Unknown, "Could not read " + aJob.localPath + ".");
    PlayerFileLink::File file{aJob.name, static_cast<std::int64_t>(size), CloudFileTransfer::FileSha256(aJob.localPath),
                              aJob.label};
    if (file.sha256.empty()) return Failure(ErrorCode::Unknown, "Could not read " + aJob.localPath + ".");
    jobSize = file.size;
    std::ifstream in(aJob.localPath, std::ios::binary);
    // Each round asks BeginUpload where to go on. Three rounds at most, so a back-end that keeps
    // losing its place cannot hold up the queue.
    for (int restarts = 0; restarts < 3; ++restarts) {
      std::string uploadId;
      std::int64_t received = 0, maxPart = 1;
      auto begin = aLink.BeginUpload(file, uploadId, received, maxPart);
      if (!begin.ok) return FromAnswer(begin);
      bool resync = false;
      std::string part;
      // An empty file, or one already received in full, skips this loop and goes straight to the
      // finish.
      while (received < file.size && !resync) {
        jobBytes = received;
        if (Stopping()) return Failure(ErrorCode::ConnectionError, "The transfer was stopped.");
        // The last part is what remains: 2,500,000 bytes with a maxPart of 1,000,000 go as
        // 1,000,000, 1,000,000 and 500,000.
        part.resize(static_cast<std::size_t>(std::min(maxPart, file.size - received)));
        in.clear();
        // The position comes from received each time, since a new round may start at another
        // offset.
        in.seekg(received);
        if (!in.read(part.data(), static_cast<std::streamsize>(part.size())))
          return Failure(ErrorCode::Unknown, "Could not read " + aJob.localPath + ".");
        auto sent = aLink.UploadPart(uploadId, received, part);
        if (sent.ok) {
          received += static_cast<std::int64_t>(part.size());
        } else if (sent.error.error == ErrorCode::UploadOffsetMismatch || sent.error.error == ErrorCode::PlayerFileNotFound) {
          resync = true;  // a part landed whose answer was lost, or the upload was dropped: ask again
        } else {
          return FromAnswer(sent);
        }
      }
      if (resync) continue;
      jobBytes = received;
      auto finished = aLink.FinishUpload(uploadId);
      if (finished.ok || finished.error.error != ErrorCode::PlayerFileNotFound) return FromAnswer(finished);
      // Not found at the finish: an earlier finish landed but its answer was lost. The listing says.
      PlayerFileLink::Listing listing;
      auto listed = aLink.List(listing);
      if (!listed.ok) return FromAnswer(listed);
      // Name and hash must both match: an older file under the same name does not count as this
      // upload. Without a match the next round begins again.
      for (auto& there : listing.files)
        if (there.name == file.name && there.sha256 == file.sha256) return FromAnswer(listed);
    }
    return Failure(ErrorCode::Unknown, "The upload of " + aJob.name + " could not be completed.");
  }

  // Collects the bytes in a ".part" file and moves it to the target once its hash is right, so the
  // target path does not show a half-written download. A part file left by an earlier attempt is
  // continued.
  CloudFileTransfer::Result RunDownload(PlayerFileLink& aLink, const Job& aJob) {
    const std::string partial = aJob.localPath + ".part";
    std::error_code ec;
    fs::create_directories(fs::path(aJob.localPath).parent_path(), ec);
    // The length of the part file is the offset to resume from.
    std::int64_t have = fs::exists(partial, ec) ? static_cast<std::int64_t>(fs::file_size(partial, ec)) : 0;
    if (ec) have = 0;
    constexpr std::int64_t kAsk = 1 << 20;
    for (int restarts = 0; restarts < 2; ++restarts) {
      bool restart = false;
      for (;;) {
        if (Stopping()) return Failure(ErrorCode::ConnectionError, "The transfer was stopped.");
        std::string bytes;
        PlayerFileLink::File there;
        auto answer = aLink.DownloadPart(aJob.name, have, kAsk, bytes, there);
        if (!answer.ok) return FromAnswer(answer);
        jobSize = there.size;
        // Tested with every answer, so a file replaced in the cloud halfway through is noticed
        // before its bytes are mixed with the old ones.
        if (there.sha256 != aJob.sha256 || have > there.size) {
          // The account holds other bytes under this name than the ones asked for.
          fs::remove(partial, ec);
          return Failure(ErrorCode::PlayerFileHashMismatch, "The cloud copy of " + aJob.name + " has changed.");
        }
        if (!bytes.empty()) {
          std::ofstream out(partial, std::ios::binary | std::ios::app);
          out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
          // Flushed before the check so that a full disk shows up here, before have counts the
          // bytes.
          out.flush();
          if (!out) return Failure(ErrorCode::Unknown, "Could not write " + partial + ".");
          have += static_cast<std::int64_t>(bytes.size());
        }
        jobBytes = have;
        if (have >= there.size) break;
        // No bytes although the end is not reached: asking again at the same offset could go on
        // for ever.
        if (bytes.empty()) {
          restart = true;
          break;
        }
      }
      // The hash covers the whole part file, including bytes kept from earlier attempts.
      if (!restart && CloudFileTransfer::FileSha256(partial) == aJob.sha256) {
        fs::rename(partial, aJob.localPath, ec);
        if (ec) return Failure(ErrorCode::Unknown, "Could not put " + aJob.localPath + " in place.");
        std::string error;
        // Runs after the move, so it finds the file at its final path. If it fails the file is
        // removed, and the caller has to ask for the download again.
        if (aJob.work && !aJob.work(error)) {
          fs::remove(aJob.localPath, ec);
          return Failure(ErrorCode::Unknown, "Could not open the downloaded " + aJob.name + ": " + error);
        }
        CloudFileTransfer::Result result;
        result.ok = true;
        result.path = aJob.localPath;
        return result;
      }
      // Damaged on the way (or a stale part file): start over from nothing, once.
      fs::remove(partial, ec);
      have = 0;
    }
    return Failure(ErrorCode::PlayerFileHashMismatch, "The download of " + aJob.name + " does not match its SHA-256.");
  }

  // Asked between parts, so a stop takes effect after the request in flight. The failure returned
  // then is not delivered, as Shutdown has answered the job.
  bool Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  bool stopping = false;
  std::thread thread;
};

std::string LastPlayerPath() {
  return engine::Files::Join(engine::Files::Join(engine::Application::PersistentDataPath(), "CloudCopy"), "last_player");
}

// Null means no session; the functions below use that as their test.
std::shared_ptr<Worker>& TheWorker() {
  static std::shared_ptr<Worker> worker;
  return worker;
}

void EndWorker(bool aWait) {
  // Moving the pointer out empties the shared one first, so IsRunning is already false while the
  // worker shuts down.
  if (auto worker = std::move(TheWorker())) worker->Shutdown(aWait);
  TheWorker().reset();
}
// A plain int: the answers lower it on the main thread, so jobs must be queued from there too.
int& Pending() {
  static int pending = 0;
  return pending;
}

void Queue(Job aJob) {
  auto& worker = TheWorker();
  if (!worker) {
    auto result = Failure(ErrorCode::NotAuthenticated, "The cloud copy needs a session.");
    // Posted like the other answers, but not counted as pending.
    engine::MainThread::Post([onDone = std::move(aJob.onDone), result] {
      if (onDone) onDone(result);
    });
    return;
  }
  ++Pending();
  auto done = std::move(aJob.onDone);
  aJob.onDone = [done = std::move(done)](const CloudFileTransfer::Result& aResult) {
    // Lowered before the caller's callback, so a callback that reads PendingJobs no longer counts
    // its own job.
    --Pending();
    if (done) done(aResult);
  };
  worker->Add(std::move(aJob));
}

const bool registered = [] {
  engine::AddServiceResetHook("CloudFileTransfer", [] {
    EndWorker(true);
    // A thread left to finish alone (a stop, a new session) must be gone too before the next test
    // or the process's end: it may still be opening its connection.
    for (int i = 0; i < 10000 && Worker::LiveThreads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Comes after the wait for the threads, because they read retryDelaySeconds.
    Pending() = 0;
    CloudFileTransfer::retryDelaySeconds = 2;
  });
  return true;
}();

}  // namespace

double CloudFileTransfer::retryDelaySeconds = 2;

void CloudFileTransfer::Start(const Connection& aConnection) {
  auto& worker = TheWorker();
  // The same ticket and server keep the worker with its queue, so repeated calls do not interrupt
  // a transfer. Otherwise the old queue is answered as stopped and not carried over.
  if (worker && worker->connection.ticket == aConnection.ticket && worker->connection.serverUrl == aConnection.serverUrl)
    return;
  EndWorker(false);
  TheWorker() = std::make_shared<Worker>(aConnection);
  TheWorker()->Begin();
}

bool CloudFileTransfer::MayRun() {
  using Tessaro::PlayFab::PlayFabManager;
  return UserHasConsented() && PlayFabManager::IsLoggedIn() && PlayFabManager::linkedAccounts.google;
}

bool CloudFileTransfer::ConnectCurrentSession() {
  // Withdrawn consent, a sign-out or an unlinked Google account ends running transfers at the next
  // call.
  if (!MayRun()) {
    Stop();
    return false;
  }
  auto& client = Tessaro::PlayFab::PlayFabManager::Client();
  Connection connection;
  connection.serverUrl = client.settings().serverUrl;
  connection.embeddedDatabasePath = client.settings().embeddedDatabasePath;
  connection.ticket = client.sessionTicket();
  connection.playerId = client.playFabId();
  Start(connection);
  // Remembered on disk so that LastPlayerId can answer without a session; written only when it
  // changes.
  if (!connection.playerId.empty() && LastPlayerId() != connection.playerId)
    engine::Files::WriteAtomic(LastPlayerPath(), connection.playerId);
  return true;
}

std::string CloudFileTransfer::LastPlayerId() {
  auto text = engine::Files::ReadText(LastPlayerPath());
  // The file's text is accepted only as letters and digits, 64 at most; even a trailing line break
  // gives an empty id.
  if (!text || text->size() > 64) return {};
  for (unsigned char c : *text)
    if (!std::isalnum(c)) return {};
  return *text;
}

// The thread is told to end and every job still queued answers, so no caller waits for ever.
void CloudFileTransfer::Stop() { EndWorker(false); }
bool CloudFileTransfer::IsRunning() { return TheWorker() != nullptr; }
std::string CloudFileTransfer::PlayerId() { return TheWorker() ? TheWorker()->connection.playerId : std::string(); }

// The hash is left out here because the worker computes it after aPrepare has run.
void CloudFileTransfer::Upload(const std::string& aName, const std::string& aLocalPath, const std::string& aLabel,
                               FileWork aPrepare, Done aOnDone) {
  Job job;
  job.kind = Job::Kind::Upload;
  job.name = aName;
  job.localPath = aLocalPath;
  job.label = aLabel;
  job.work = std::move(aPrepare);
  job.onDone = std::move(aOnDone);
  Queue(std::move(job));
}

// aSha256 names the exact content wanted; if the cloud holds something else under aName, the job
// fails.
void CloudFileTransfer::Download(const std::string& aName, const std::string& aSha256, const std::string& aTargetPath,
                                 FileWork aFinish, Done aOnDone) {
  Job job;
  job.kind = Job::Kind::Download;
  job.name = aName;
  job.sha256 = aSha256;
  job.localPath = aTargetPath;
  job.work = std::move(aFinish);
  job.onDone = std::move(aOnDone);
  Queue(std::move(job));
}

void CloudFileTransfer::Delete(const std::string& aName, Done aOnDone) {
  Job job;
  job.kind = Job::Kind::Delete;
  job.name = aName;
  job.onDone = std::move(aOnDone);
  Queue(std::move(job));
}

void CloudFileTransfer::List(Done aOnDone) {
  Job job;
  job.kind = Job::Kind::List;
  job.onDone = std::move(aOnDone);
  Queue(std::move(job));
}

int CloudFileTransfer::PendingJobs() { return Pending(); }
// Zero without a worker and between jobs.
std::int64_t CloudFileTransfer::CurrentJobBytes() { return TheWorker() ? TheWorker()->jobBytes.load() : 0; }
std::int64_t CloudFileTransfer::CurrentJobSize() { return TheWorker() ? TheWorker()->jobSize.load() : 0; }

// An empty result means the file could not be read; an empty file still has a digest, so the two
// cannot be confused.
std::string CloudFileTransfer::FileSha256(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return {};
  services::backend::crypto::Sha256Stream digest;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last read is usually short and sets the stream's fail state, yet its bytes count:
    // 100,000 bytes come as 65,536 and then 34,464.
    if (in.gcount() > 0) digest.Add(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end also stops the loop, so a real read error has to be told apart here.
  if (in.bad()) return {};
  return digest.FinishHex();
}
