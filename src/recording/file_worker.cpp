/*
 * Runs jobs one at a time on its own thread and reports progress by counting. Queue returns the
 * raised queued count as the ticket, and Run raises finished after each job; as jobs run in order,
 * finished >= ticket means that job has run. queueMutex guards both counts, the deque and
 * stopping.
 */
#include "recording/file_worker.h"

// The thread member is declared last, so everything Run uses is constructed before it starts.
FileWorker::FileWorker() : thread([this] { Run(); }) {}

FileWorker::~FileWorker() {
  {
    std::lock_guard lock(queueMutex);
    stopping = true;
  }
  wake.notify_all();
  thread.join();
}

uint64_t FileWorker::Queue(std::function<void()> aJob) {
  uint64_t ticket;
  {
    std::lock_guard lock(queueMutex);
    jobs.push_back(std::move(aJob));
    ticket = ++queued;
  }
  wake.notify_one();
  return ticket;
}

bool FileWorker::IsDone(uint64_t aTicket) const {
  std::lock_guard lock(queueMutex);
  return finished >= aTicket;
}

void FileWorker::WaitFor(uint64_t aTicket) {
  std::unique_lock lock(queueMutex);
  done.wait(lock, [&] { return finished >= aTicket; });
}

void FileWorker::WaitForAll() {
  std::unique_lock lock(queueMutex);
  done.wait(lock, [&] { return finished >= queued; });
}

void FileWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(queueMutex);
      // Jobs queued before the worker was told to stop still run: they hold a segment's last files.
      wake.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    // Runs outside queueMutex, so Queue and IsDone do not block for the length of a job.
    job();
    {
      std::lock_guard lock(queueMutex);
      ++finished;
    }
    done.notify_all();
  }
}
