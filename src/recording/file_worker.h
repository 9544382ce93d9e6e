// The recorder's file thread: one background thread that runs file jobs (compress and write a pool,
// read and decode a pool) strictly in the order they were queued.
//
// Owned by RecordKeeper. Jobs are queued from the main thread. Each job takes the recorder's mutex
// for its file work, as every file operation of the recorder does. The worker is joined when it is
// destroyed, after the jobs already queued have run, so a pool is never freed under a running job.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class FileWorker {
 public:
  FileWorker();
  ~FileWorker();
  FileWorker(const FileWorker&) = delete;
  FileWorker& operator=(const FileWorker&) = delete;

  // Queues a job; returns its ticket (tickets grow by one per job).
  uint64_t Queue(std::function<void()> aJob);
  // True when the job with this ticket, and so every job before it, has run.
  bool IsDone(uint64_t aTicket) const;
  // Waits until the job with this ticket has run (0 waits for nothing).
  void WaitFor(uint64_t aTicket);
  // Waits until every queued job has run.
  void WaitForAll();

 private:
  void Run();

  mutable std::mutex queueMutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::deque<std::function<void()>> jobs;
  uint64_t queued = 0;
  uint64_t finished = 0;
  bool stopping = false;
  std::thread thread;
};
