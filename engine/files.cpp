#include "engine/files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string_view>

#include "engine/log.h"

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
}  // namespace

void SetWriteFailureAfterBytes(int64_t aBytes) { failAfter = aBytes; }

bool Exists(const std::string& aPath) {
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
  std::error_code ec;
  fs::rename(aFrom, aTo, ec);
  return !ec;
}

std::optional<std::vector<uint8_t>> ReadBytes(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

std::optional<std::string> ReadText(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

namespace {

// The atomic write behind both forms: aFill writes the content into the temporary file's descriptor.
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

bool WriteAtomic(const std::string& aPath, const void* aData, size_t aSize) {
  return WriteAtomicWith(aPath, [&](int aFd) { return WriteAll(aFd, aData, aSize); });
}

bool WriteAtomic(const std::string& aPath, const std::function<bool(std::vector<uint8_t>& aPart)>& aNextPart) {
  return WriteAtomicWith(aPath, [&](int aFd) {
    std::vector<uint8_t> part;
    for (;;) {
      part.clear();
      if (!aNextPart(part)) return true;
      if (!part.empty() && !WriteAll(aFd, part.data(), part.size())) return false;
    }
  });
}

bool WriteAtomic(const std::string& aPath, const std::string& aText) {
  return WriteAtomic(aPath, aText.data(), aText.size());
}

bool WriteBytes(const std::string& aPath, const void* aData, size_t aSize) {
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
