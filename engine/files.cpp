#include "engine/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "engine/log.h"
#include "engine/main_thread.h"

namespace fs = std::filesystem;

namespace engine::Files {
namespace {
std::atomic<int64_t> failAfter{-1};

bool WriteAll(int aFd, const void* aData, size_t aSize) {
  const char* p = static_cast<const char*>(aData);
  size_t left = aSize;
  int64_t limit = failAfter.load();
  if (limit >= 0 && static_cast<int64_t>(aSize) > limit) {
    // Write what "fits", then fail as a full disk would.
    size_t part = static_cast<size_t>(limit);
    while (part > 0) {
      ssize_t n = ::write(aFd, p, part);
      if (n <= 0) break;
      p += n;
      part -= static_cast<size_t>(n);
    }
    errno = ENOSPC;
    return false;
  }
  while (left > 0) {
    ssize_t n = ::write(aFd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAtomicNow(const std::string& aPath, const void* aData, size_t aSize);
// The atomic write behind every form: aFill writes the content into the temporary file's descriptor.
bool WriteAtomicWith(const std::string& aPath, const std::function<bool(int aFd)>& aFill);

// The file-writer thread behind WriteAtomicInBackground. Started on the first background write and
// joined when the process ends (every queued write is finished first).
class BackgroundWriter {
 public:
  using Make = std::function<std::string()>;
  using Done = std::function<void(bool, const std::string&)>;
  ~BackgroundWriter() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
  void Queue(const std::string& aPath, Make aMake, Done aDone) {
    {
      std::lock_guard lock(mutex);
      auto queued = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.path == aPath; });
      if (queued != jobs.end()) {
        queued->make = std::move(aMake);
        queued->done = std::move(aDone);
      } else {
        jobs.push_back({aPath, std::move(aMake), std::move(aDone)});
        pending++;
      }
      if (!thread.joinable()) thread = std::thread([this] { Run(); });
    }
    // Outside the lock, so the woken writer does not block on it straight away.
    wake.notify_one();
  }
  // Waits for the queued or running write of aPath, or of every path when aPath is null.
  void Wait(const std::string* aPath) {
    if (pending.load() == 0) return;
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] {
      if (!aPath) return jobs.empty() && writing.empty();
      return writing != *aPath && std::none_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.path == *aPath; });
    });
  }

 private:
  struct Job {
    std::string path;
    Make make;
    Done done;
  };
  static void RunInTheBackground() {
    // The writer must not take the core from the frame: woken while the main thread runs on the only
    // free core, a normal thread preempts it at once, so the frame would wait for the whole write. A
    // batch thread at a lower priority waits for the frame's time slice to end or for the main thread
    // to sleep; while the main thread waits for it (a flush) it has the core to itself.
    sched_param param{};
    if (::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param) != 0 ||
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWriterNice) != 0)
      Log::Warning("Files: the file-writer thread keeps the normal priority.");
  }
  void Run() {
    RunInTheBackground();
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      writing = job.path;
      lock.unlock();
      std::string data;
      bool ok = false;
      try {
        data = job.make();
        ok = WriteAtomicNow(job.path, data.data(), data.size());
      } catch (const std::exception& e) {
        // Out of memory making the bytes: the previous file stays, as after any failed write.
        Log::Error("Files.WriteAtomic: cannot make the content of " + job.path + ": " + e.what());
      }
      if (job.done)
        MainThread::Post([done = std::move(job.done), ok, data = std::move(data)] { done(ok, data); });
      lock.lock();
      writing.clear();
      pending--;
      idle.notify_all();
    }
  }
  static constexpr int kWriterNice = 10;
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<Job> jobs;
  std::string writing;
  std::atomic<int> pending{0};
  bool stopping = false;
  std::thread thread;
};

BackgroundWriter& Writer() {
  static BackgroundWriter writer;
  return writer;
}

// Whatever touches a path first lets its background write land.
void Settle(const std::string& aPath) { Writer().Wait(&aPath); }
}  // namespace

void SetWriteFailureAfterBytes(int64_t aBytes) { failAfter = aBytes; }

void WriteAtomicInBackground(const std::string& aPath, std::string aData, std::function<void(bool)> aDone) {
  BackgroundWriter::Done done;
  if (aDone) done = [done = std::move(aDone)](bool aWritten, const std::string&) { done(aWritten); };
  Writer().Queue(aPath, [data = std::move(aData)]() mutable { return std::move(data); }, std::move(done));
}

void WriteAtomicInBackground(const std::string& aPath, std::function<std::string()> aMake,
                             std::function<void(bool, const std::string&)> aDone) {
  Writer().Queue(aPath, std::move(aMake), std::move(aDone));
}

void FlushBackgroundWrites() { Writer().Wait(nullptr); }

bool Exists(const std::string& aPath) {
  Settle(aPath);
  std::error_code ec;
  return fs::exists(aPath, ec);
}

bool IsDirectory(const std::string& aPath) {
  std::error_code ec;
  return fs::is_directory(aPath, ec);
}

bool CreateDirectories(const std::string& aPath) {
  std::error_code ec;
  fs::create_directories(aPath, ec);
  return fs::is_directory(aPath, ec);
}

bool DeleteFile(const std::string& aPath) {
  Settle(aPath);
  std::error_code ec;
  if (fs::is_directory(aPath, ec)) return false;
  fs::remove(aPath, ec);
  return !fs::exists(aPath, ec);
}

bool DeleteDirectory(const std::string& aPath) {
  std::error_code ec;
  fs::remove_all(aPath, ec);
  return !fs::exists(aPath, ec);
}

bool Rename(const std::string& aFrom, const std::string& aTo) {
  Settle(aFrom);
  Settle(aTo);
  std::error_code ec;
  fs::rename(aFrom, aTo, ec);
  return !ec;
}

namespace {
// Reads a whole file in as few system calls as its size allows: regular files are read into a buffer
// of their size at once, anything else (pipes, files that grow while read) in growing chunks.
template <typename Buffer>
bool ReadWhole(const std::string& aPath, Buffer& aOut) {
  int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool known = ::fstat(fd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // One byte more than the size, so the end of the file is seen without a second buffer.
  aOut.resize((known && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0) + 1);
  size_t used = 0;
  bool ok = true;
  for (;;) {
    if (used == aOut.size()) aOut.resize(aOut.size() * 2 + 4096);
    ssize_t n = ::read(fd, aOut.data() + used, aOut.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  aOut.resize(ok ? used : 0);
  return ok;
}
}  // namespace

std::optional<std::vector<uint8_t>> ReadBytes(const std::string& aPath) {
  Settle(aPath);
  std::vector<uint8_t> data;
  if (!ReadWhole(aPath, data)) return std::nullopt;
  return data;
}

bool ReadBytesInto(const std::string& aPath, std::vector<uint8_t>& aOut) {
  Settle(aPath);
  return ReadWhole(aPath, aOut);
}

std::optional<std::string> ReadText(const std::string& aPath) {
  Settle(aPath);
  std::string data;
  if (!ReadWhole(aPath, data)) return std::nullopt;
  return data;
}

bool WriteAtomic(const std::string& aPath, const void* aData, size_t aSize) {
  Settle(aPath);
  return WriteAtomicNow(aPath, aData, aSize);
}

bool WriteAtomic(const std::string& aPath, const std::function<bool(std::vector<uint8_t>& aPart)>& aNextPart) {
  Settle(aPath);
  return WriteAtomicWith(aPath, [&](int aFd) {
    std::vector<uint8_t> part;
    for (;;) {
      part.clear();
      if (!aNextPart(part)) return true;
      if (!part.empty() && !WriteAll(aFd, part.data(), part.size())) return false;
    }
  });
}

namespace {
bool WriteAtomicNow(const std::string& aPath, const void* aData, size_t aSize) {
  return WriteAtomicWith(aPath, [&](int aFd) { return WriteAll(aFd, aData, aSize); });
}

bool WriteAtomicWith(const std::string& aPath, const std::function<bool(int aFd)>& aFill) {
  fs::path target(aPath);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  static std::atomic<uint64_t> counter{0};
  std::string temp = aPath + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    Log::Error("Files.WriteAtomic: cannot create " + temp + ": " + std::strerror(errno));
    return false;
  }
  bool ok = aFill(fd);
  int err = errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    Log::Error("Files.WriteAtomic: cannot write " + aPath + ": " + std::strerror(err));
    return false;
  }
  if (::rename(temp.c_str(), aPath.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    Log::Error("Files.WriteAtomic: cannot replace " + aPath + ": " + std::strerror(err));
    return false;
  }
  // The rename lives in the folder: without flushing it a power cut can bring back the old file.
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

bool WriteAtomic(const std::string& aPath, const std::string& aText) {
  return WriteAtomic(aPath, aText.data(), aText.size());
}

bool WriteBytes(const std::string& aPath, const void* aData, size_t aSize) {
  Settle(aPath);
  int fd = ::open(aPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, aData, aSize);
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::vector<std::string> List(const std::string& aDirectory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(aDirectory, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int64_t FileSize(const std::string& aPath) {
  Settle(aPath);
  std::error_code ec;
  auto size = fs::file_size(aPath, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

std::string Join(const std::string& aA, const std::string& aB) {
  if (aA.empty()) return aB;
  if (aA.back() == '/') return aA + aB;
  return aA + "/" + aB;
}

bool IsInside(const std::string& aPath, const std::string& aRoot) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::absolute(aRoot, ec), ec);
  fs::path path = fs::weakly_canonical(fs::absolute(aPath, ec), ec);
  if (ec) return false;
  auto r = root.lexically_normal(), p = path.lexically_normal();
  auto rs = r.string(), ps = p.string();
  while (rs.size() > 1 && rs.back() == '/') rs.pop_back();
  return ps.size() > rs.size() + 1 && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/';
}

namespace {
// The writer's process id in a temporary name, or -1 when the name is not one.
long AtomicWriteTempOwner(const std::string& aName) {
  auto at = aName.rfind(".tmp");
  if (at == std::string::npos || at == 0) return -1;
  std::string_view rest = std::string_view(aName).substr(at + 4);
  auto underscore = rest.find('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == rest.size() || underscore > 10)
    return -1;
  auto digits = [](std::string_view aText) {
    return std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(rest.substr(0, underscore)) || !digits(rest.substr(underscore + 1)) || rest.size() - underscore > 21)
    return -1;
  return std::stol(std::string(rest.substr(0, underscore)));
}
}  // namespace

bool IsAtomicWriteTemp(const std::string& aName) { return AtomicWriteTempOwner(aName) >= 0; }

int SweepAtomicWriteTemps(const std::string& aFolder) {
  std::error_code ec;
  if (aFolder.empty() || !fs::is_directory(fs::symlink_status(aFolder, ec))) return 0;
  int removed = 0;
  const long self = static_cast<long>(::getpid());
  fs::recursive_directory_iterator it(aFolder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    long owner = AtomicWriteTempOwner(it->path().filename().string());
    if (owner < 0) continue;
    // Another copy of the app still running may be about to rename its file.
    if (owner != self && owner > 0 && (::kill(static_cast<pid_t>(owner), 0) == 0 || errno == EPERM)) continue;
    if (owner == self) continue;
    if (fs::remove(it->path(), ec)) ++removed;
  }
  if (removed > 0) Log::Info("Files: removed " + std::to_string(removed) + " temporary file(s) left by an interrupted write.");
  return removed;
}

}  // namespace engine::Files
