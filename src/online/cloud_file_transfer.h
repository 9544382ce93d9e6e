// The transfer thread of the cloud copy: one background thread that moves the player's own files
// (saved movies, designed dolls) to and from the back-end, one job at a time, so that no frame ever
// waits on the network. Jobs are queued from the main thread; each job's outcome comes back to the
// main thread through the frame loop's queue (engine::MainThread), never inside the call.
//
// Uploads and downloads resume: an upload asks the server where it stands and sends the rest; a
// download appends to a ".part" file beside its target and is renamed into place only once its
// SHA-256 matches, so a cut connection never leaves a half file where the app looks. A job that
// could not reach the server waits (retryDelaySeconds, doubling to a minute) and runs again; the
// jobs behind it wait their turn.
//
// Work a job needs on the file side (packing a movie before it goes, unpacking one after it came)
// runs on this thread too, through the job's prepare / finish functions.
// Main thread for every call; the thread itself only runs jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/backend/backend_types.h"

class CloudFileTransfer {
 public:
  struct CloudFile {
    std::string name;  // "movies/<folder>.zip", "dolls/<id>.json"
    std::int64_t size = 0;
    std::string sha256;
    std::string label;
  };
  struct Result {
    bool ok = false;
    // The server was not reached (only a cancelled job answers so: the others are retried).
    bool unreachable = false;
    services::backend::Error error;
    std::vector<CloudFile> files;  // List
    std::int64_t usedBytes = 0;
    std::int64_t quotaBytes = 0;
    std::string path;  // Download: the file now in place
  };
  using Done = std::function<void(const Result& aResult)>;
  // File work on the transfer thread: false (with the reason) fails the job.
  using FileWork = std::function<bool(std::string& aError)>;

  struct Connection {
    std::string serverUrl;  // empty: the embedded back-end
    std::string embeddedDatabasePath;
    std::string ticket;
    std::string playerId;
  };

  // Whether the cloud copy may move files now: a grown-up's consent, a back-end session, and an
  // account of the child's own (signed in with Google). A device-only session is "signed out".
  static bool MayRun();
  // Starts (or keeps) the thread for the current session when MayRun(); otherwise stops it.
  // Answers MayRun().
  static bool ConnectCurrentSession();
  // The player the cloud copy last ran for on this device (kept across runs), so that what the
  // child deletes while signed out can still leave that account at the next sign-in.
  static std::string LastPlayerId();

  // Starts the thread for a session; a different session first ends the one before (its queued
  // jobs answer with an error).
  static void Start(const Connection& aConnection);
  // Ends the thread (jobs queued answer with an error). The app calls it when the session ends.
  static void Stop();
  static bool IsRunning();
  // The player whose files the thread moves (empty when stopped).
  static std::string PlayerId();

  // aPrepare runs first on the thread (it may write aLocalPath); then aLocalPath goes up as aName.
  static void Upload(const std::string& aName, const std::string& aLocalPath, const std::string& aLabel,
                     FileWork aPrepare, Done aOnDone);
  // Fetches aName to aTargetPath, checked against aSha256; then aFinish runs on the thread.
  static void Download(const std::string& aName, const std::string& aSha256, const std::string& aTargetPath,
                       FileWork aFinish, Done aOnDone);
  static void Delete(const std::string& aName, Done aOnDone);
  static void List(Done aOnDone);

  // Jobs waiting or running (main thread view: a job counts until its answer has been delivered).
  static int PendingJobs();
  // Bytes moved so far by the job running now, and its size (0 / 0 when idle).
  static std::int64_t CurrentJobBytes();
  static std::int64_t CurrentJobSize();
  // First wait before a job that could not reach the server runs again.
  static double retryDelaySeconds;
  // The SHA-256 of a file as lower-case hex; empty when it cannot be read. Any thread.
  static std::string FileSha256(const std::string& aPath);
};
