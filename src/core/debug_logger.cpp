/*
 * Turns engine log lines into coloured entries of a bounded queue and shows them in a label.
 * OnEnable subscribes HandleLog, which only queues the entry and sets textChanged; LateUpdate then
 * rebuilds the label once, however many lines came in. OnDisable ends the subscription but keeps
 * the queue.
 */
#include "core/debug_logger.h"

#include <algorithm>

#include "engine/ui/label.h"

namespace Tessaro::Utilities {

void DebugLogger::OnEnable() {
  if (subscription != 0) return;
  std::weak_ptr<const void> owner = engine::OwnerToken(this);
  // The lambda holds a raw this, so the token must be tested before anything of the object is
  // touched.
  subscription = engine::Log::Subscribe([this, owner](const std::string& aText, const std::string& aStack, engine::LogType aType) {
    if (!owner.expired()) HandleLog(aText, aStack, aType);
  });
}

void DebugLogger::OnDisable() {
  if (subscription == 0) return;
  engine::Log::Unsubscribe(subscription);
  subscription = 0;
}

void DebugLogger::LateUpdate() {
  if (textChanged) RefreshLabel();
}

void DebugLogger::HandleLog(const std::string& aText, const std::string& aStackTrace, engine::LogType aType) {
  const std::string typeName = engine::LogTypeName(aType);
  std::string entry;
  switch (aType) {
    case engine::LogType::Error:
      entry = "\n <color=red><b>[" + typeName + "] : " + aText + "</b></color>";
      break;
    case engine::LogType::Warning:
      entry = "\n <color=yellow>[" + typeName + "] : " + aText + "</color>";
      break;
    case engine::LogType::Log:
      entry = "\n [" + typeName + "] : " + aText;
      break;
    case engine::LogType::Exception:
      entry = "\n <color=red><b>[" + typeName + "] : " + aText + "</b></color>" + "\n <color=red>" + aStackTrace +
              "</color>";
      break;
    case engine::LogType::Assert:
      return;
  }
  // The oldest entries go first; a negative maxLogCount counts as 0, which leaves the queue empty.
  logQueue.push_back(std::move(entry));
  while (static_cast<int>(logQueue.size()) > std::max(maxLogCount, 0)) logQueue.pop_front();
  textChanged = true;
}

std::string DebugLogger::CurrentText() const {
  std::string text;
  for (const auto& entry : logQueue) text += entry;
  return text;
}

void DebugLogger::RefreshLabel() {
  textChanged = false;
  if (auto* label = currentLog.get()) label->text = CurrentText();
}

}  // namespace Tessaro::Utilities
