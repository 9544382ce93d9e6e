// Logging: info, warning, error and exception lines.
//
// Every line goes to stderr (unless silenced) and to the log-message event, whose listeners receive
// (text, stack trace, type). Any thread may log; listeners are always called on the main thread: a
// line logged elsewhere is queued and delivered at the next frame's pump.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

enum class LogType { Log, Warning, Error, Exception, Assert };

// The type's name as the console prints it: "Log", "Warning", "Error", "Exception", "Assert".
const char* LogTypeName(LogType aType);

using LogListener = std::function<void(const std::string& aText, const std::string& aStackTrace, LogType aType)>;

class Log {
 public:
  static void Info(const std::string& aText);
  static void Warning(const std::string& aText);
  static void Error(const std::string& aText);
  static void Exception(const std::string& aText, const std::string& aStackTrace = {});
  static void Write(LogType aType, const std::string& aText, const std::string& aStackTrace = {});

  // Subscribes to every line; returns an id for Unsubscribe.
  static int Subscribe(LogListener aListener);
  static void Unsubscribe(int aId);

  // Lines below this type are not printed to stderr (listeners still get them).
  static void SetStderrThreshold(LogType aType);
  static void SetStderrEnabled(bool aEnabled);

  // Called by the frame loop: delivers lines logged on other threads.
  static void DeliverQueued();
  // Marks the calling thread as the main thread.
  static void SetMainThread();
  static bool IsMainThread();
};

// Captures every line while alive and keeps them off stderr; for tests of failure paths.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  struct Line {
    LogType type;
    std::string text;
  };
  const std::vector<Line>& Lines() const { return lines; }
  // True when some captured line of the type contains the text.
  bool Contains(const std::string& aText) const;
  bool Contains(LogType aType, const std::string& aText) const;
  int Count(LogType aType) const;

 private:
  std::vector<Line> lines;
  int id = 0;
};

}  // namespace engine
