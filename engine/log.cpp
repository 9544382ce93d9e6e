/*
 * Passes log messages to stderr and to subscribed listeners. Write prints at once from any thread,
 * but calls listeners directly only on the main thread; messages from other threads wait in a
 * queue until DeliverQueued hands them over. ScopedLogCapture is itself a listener that collects
 * messages and keeps stderr quiet while it lives.
 */
#include "engine/log.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace engine {
namespace {

struct Queued {
  LogType type;
  std::string text;
  std::string stack;
};

struct LogState {
  std::mutex mutex;
  std::map<int, LogListener> listeners;
  int nextId = 1;
  std::vector<Queued> queue;
  // Until SetMainThread is called, this is whichever thread first reached State().
  std::thread::id mainThread = std::this_thread::get_id();
  LogType threshold = LogType::Log;
  bool stderrEnabled = true;
  int captureDepth = 0;
};

LogState& State() {
  static LogState state;
  return state;
}

// Assert and Error rank equally, so a threshold of Error prints both, and Exception, but not
// Warning.
int Rank(LogType aType) {
  switch (aType) {
    case LogType::Log: return 0;
    case LogType::Warning: return 1;
    case LogType::Assert: return 2;
    case LogType::Error: return 2;
    case LogType::Exception: return 3;
  }
  return 0;
}

// Listeners run from a copy with the mutex released, since it is not recursive and a listener may
// itself log or subscribe. One unsubscribed during a round can still be called in that round.
void Dispatch(LogType aType, const std::string& aText, const std::string& aStack) {
  std::vector<LogListener> copy;
  {
    std::lock_guard lock(State().mutex);
    for (auto& [id, listener] : State().listeners) copy.push_back(listener);
  }
  for (auto& listener : copy) listener(aText, aStack, aType);
}

}  // namespace

const char* LogTypeName(LogType aType) {
  switch (aType) {
    case LogType::Log: return "Log";
    case LogType::Warning: return "Warning";
    case LogType::Error: return "Error";
    case LogType::Exception: return "Exception";
    case LogType::Assert: return "Assert";
  }
  return "Log";
}

void Log::Info(const std::string& aText) { Write(LogType::Log, aText); }
void Log::Warning(const std::string& aText) { Write(LogType::Warning, aText); }
void Log::Error(const std::string& aText) { Write(LogType::Error, aText); }
void Log::Exception(const std::string& aText, const std::string& aStackTrace) {
  Write(LogType::Exception, aText, aStackTrace);
}

void Log::Write(LogType aType, const std::string& aText, const std::string& aStackTrace) {
  auto& state = State();
  bool main;
  {
    std::lock_guard lock(state.mutex);
    if (state.stderrEnabled && state.captureDepth == 0 && Rank(aType) >= Rank(state.threshold)) {
      std::fprintf(stderr, "[%s] %s\n", LogTypeName(aType), aText.c_str());
      if (!aStackTrace.empty()) std::fprintf(stderr, "%s\n", aStackTrace.c_str());
    }
    main = std::this_thread::get_id() == state.mainThread;
    if (!main) state.queue.push_back({aType, aText, aStackTrace});
  }
  if (main) Dispatch(aType, aText, aStackTrace);
}

// Ids count up from 1 and are not reused; the map is ordered by id, so listeners run in the order
// they subscribed.
int Log::Subscribe(LogListener aListener) {
  std::lock_guard lock(State().mutex);
  int id = State().nextId++;
  State().listeners[id] = std::move(aListener);
  return id;
}

void Log::Unsubscribe(int aId) {
  std::lock_guard lock(State().mutex);
  State().listeners.erase(aId);
}

// Limits stderr only; listeners still receive messages of lower rank.
void Log::SetStderrThreshold(LogType aType) {
  std::lock_guard lock(State().mutex);
  State().threshold = aType;
}

void Log::SetStderrEnabled(bool aEnabled) {
  std::lock_guard lock(State().mutex);
  State().stderrEnabled = aEnabled;
}

// Listeners run on the calling thread, so call this from the main one. Messages queued during
// delivery wait for the next call.
void Log::DeliverQueued() {
  std::vector<Queued> queued;
  {
    std::lock_guard lock(State().mutex);
    queued.swap(State().queue);
  }
  for (auto& q : queued) Dispatch(q.type, q.text, q.stack);
}

void Log::SetMainThread() {
  std::lock_guard lock(State().mutex);
  State().mainThread = std::this_thread::get_id();
}

bool Log::IsMainThread() { return std::this_thread::get_id() == State().mainThread; }

ScopedLogCapture::ScopedLogCapture() {
  {
    std::lock_guard lock(State().mutex);
    // A count rather than a flag, so stderr stays quiet until the outermost of several nested
    // captures ends.
    State().captureDepth++;
  }
  id = Log::Subscribe([this](const std::string& aText, const std::string&, LogType aType) {
    lines.push_back({aType, aText});
  });
}

ScopedLogCapture::~ScopedLogCapture() {
  // Waiting messages are delivered while this listener is still subscribed. It must be
  // unsubscribed before the object goes, because it holds this.
  Log::DeliverQueued();
  Log::Unsubscribe(id);
  std::lock_guard lock(State().mutex);
  State().captureDepth--;
}

// Sees only delivered messages: text logged on another thread is found after DeliverQueued has
// run.
bool ScopedLogCapture::Contains(const std::string& aText) const {
  for (auto& line : lines)
    if (line.text.find(aText) != std::string::npos) return true;
  return false;
}

bool ScopedLogCapture::Contains(LogType aType, const std::string& aText) const {
  for (auto& line : lines)
    if (line.type == aType && line.text.find(aText) != std::string::npos) return true;
  return false;
}

int ScopedLogCapture::Count(LogType aType) const {
  int n = 0;
  for (auto& line : lines) n += line.type == aType ? 1 : 0;
  return n;
}

}  // namespace engine
