// Tessaro::Utilities::DebugLogger: the on-screen log console. While enabled it hears every engine log
// line and shows the last maxLogCount entries in currentLog, coloured by type with rich-text tags.
//
// Lines logged on other threads reach it on the main thread (engine::Log delivers them there). The
// shown text is rebuilt at most once per frame, after the frame's lines arrived; CurrentText() is the
// same text for code and tests without a widget. An exception's stack trace belongs to its entry, so
// the queue never holds more than maxLogCount entries. Main thread only.
#pragma once

#include <deque>
#include <string>

#include "engine/log.h"
#include "engine/object.h"

namespace engine::ui {
class Label;
}

namespace Tessaro::Utilities {

class DebugLogger : public engine::Component {
 public:
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

  // Adds one log message as an entry (what the subscription does for every line).
  void HandleLog(const std::string& aText, const std::string& aStackTrace, engine::LogType aType);
  // All entries joined in order, as currentLog shows them.
  std::string CurrentText() const;

  int maxLogCount = 100;
  engine::Ref<engine::ui::Label> currentLog;
  std::deque<std::string> logQueue;

 private:
  void RefreshLabel();
  int subscription = 0;
  bool textChanged = false;
};

}  // namespace Tessaro::Utilities
