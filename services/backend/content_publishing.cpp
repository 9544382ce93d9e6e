#include "services/backend/content_publishing.h"

#include <nlohmann/json.hpp>

#include "engine/files.h"
#include "engine/log.h"
#include "services/backend/backend_service.h"
#include "services/backend/backend_store.h"

namespace services::backend {

bool PublishContentFolder(BackendStore& aStore, const std::string& aFolder) {
  if (!aStore.SetContentFolder(aFolder)) {
    engine::Log::Error("[Backend Content] - The content folder " + aFolder + " cannot be stored.");
    return false;
  }
  std::string path = aFolder + "/" + kPublishedTitleDataFile;
  if (!engine::Files::Exists(path)) return true;
  auto text = engine::Files::ReadText(path);
  auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!text || j.is_discarded() || !j.is_object()) {
    engine::Log::Error("[Backend Content] - " + path + " is not a JSON object.");
    return false;
  }
  for (auto& [key, value] : j.items()) {
    if (!value.is_string() || key.empty()) {
      engine::Log::Error("[Backend Content] - " + path + ": the entry \"" + key + "\" is not a text.");
      return false;
    }
  }
  for (auto& [key, value] : j.items()) {
    if (!aStore.SetTitleData(key, value.get<std::string>())) {
      engine::Log::Error("[Backend Content] - The title data \"" + key + "\" cannot be stored.");
      return false;
    }
  }
  return true;
}

std::string NormalizeContentKey(const std::string& aKey) {
  std::string out;
  out.reserve(aKey.size());
  for (char c : aKey) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return BackendService::IsSafeContentKey(out) ? out : std::string();
}

}  // namespace services::backend
