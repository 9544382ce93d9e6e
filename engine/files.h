// File helpers over std::filesystem that never throw: failures are a false or empty result plus a
// log line where the caller cannot tell what went wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine::Files {

bool Exists(const std::string& aPath);
bool IsDirectory(const std::string& aPath);
bool CreateDirectories(const std::string& aPath);
// Removes a file (not a folder); true when it is gone afterwards.
bool DeleteFile(const std::string& aPath);
// Removes a folder with everything in it; true when it is gone afterwards.
bool DeleteDirectory(const std::string& aPath);
bool Rename(const std::string& aFrom, const std::string& aTo);
std::optional<std::vector<uint8_t>> ReadBytes(const std::string& aPath);
// The same into aOut, whose memory is kept for the next read (a reader of many files allocates
// once); false, with aOut empty, when the file cannot be read.
bool ReadBytesInto(const std::string& aPath, std::vector<uint8_t>& aOut);
std::optional<std::string> ReadText(const std::string& aPath);
// Writes the whole file: a temporary file in the same folder, flushed to disk, then renamed over the
// target and the folder flushed, so a crash, a power cut or a full disk never leaves a half-written
// file. False on any failure.
bool WriteAtomic(const std::string& aPath, const void* aData, size_t aSize);
bool WriteAtomic(const std::string& aPath, const std::string& aText);
// The same for a file too large to hold at once: aNextPart is called until it returns false, each
// call putting the next bytes into aPart (handed over empty).
bool WriteAtomic(const std::string& aPath, const std::function<bool(std::vector<uint8_t>& aPart)>& aNextPart);
// The same write on the engine's file-writer thread, for saves made while the app runs: the caller
// pays for nothing but handing the bytes over. Writes run in the order queued; a write of a path
// still waiting in the queue is replaced by a newer one of that path (the newest wins, and only its
// aDone runs). aDone, when given, runs on the main thread at the start of a later frame with the
// result. Reads, deletions, renames and synchronous writes of a path wait for its queued write
// first, so within the app a file always reads as last written.
void WriteAtomicInBackground(const std::string& aPath, std::string aData, std::function<void(bool)> aDone = {});
// The same with the bytes made on the file-writer thread: aMake runs there and returns them, so it
// must hold its own copy of everything it reads (nothing the main thread goes on changing). A write
// replaced by a newer one before it started is never made. aDone, when given, runs on the main
// thread at the start of a later frame with the result and the bytes that were made.
void WriteAtomicInBackground(const std::string& aPath, std::function<std::string()> aMake,
                             std::function<void(bool aWritten, const std::string& aData)> aDone = {});
// Waits until every queued background write is on disk (leaving the foreground, shut-down).
void FlushBackgroundWrites();
// Plain (non-atomic) write, for scratch files.
bool WriteBytes(const std::string& aPath, const void* aData, size_t aSize);
// Names (not paths) of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> List(const std::string& aDirectory);
int64_t FileSize(const std::string& aPath);
std::string Join(const std::string& aA, const std::string& aB);
// True when aPath, made absolute and normal, lies inside aRoot (not equal to it).
bool IsInside(const std::string& aPath, const std::string& aRoot);

// True for the name of WriteAtomic's temporary file ("<name>.tmp<pid>_<n>").
bool IsAtomicWriteTemp(const std::string& aName);
// Removes, in aFolder and every folder below it (symbolic links not followed), the temporary files
// that WriteAtomic calls of processes no longer running left behind (a kill between writing and
// renaming). Returns how many were removed.
int SweepAtomicWriteTemps(const std::string& aFolder);

// Test hook: fail every write after this many bytes (negative: never). Simulates a full disk.
void SetWriteFailureAfterBytes(int64_t aBytes);

}  // namespace engine::Files
