/*
 * Records a content folder in the store along with the title data found at its root, and copies
 * single files into that folder later. PutContentFile reads the folder back from the store, so a
 * folder must have been set before it can work. Keys pass through NormalizeContentKey before they
 * become paths.
 */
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
  // Parsing with exceptions off marks bad text as discarded; an unreadable file leaves a null
  // value, and the check below catches both.
  auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!text || j.is_discarded() || !j.is_object()) {
    engine::Log::Error("[Backend Content] - " + path + " is not a JSON object.");
    return false;
  }
  // Every entry is checked before the first is stored, so a bad one leaves the title data
  // untouched, though the folder is already set by then.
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

bool PutContentFile(BackendStore& aStore, const std::string& aKey, const std::string& aSourcePath, std::string& aError) {
  const std::string folder = aStore.ContentFolder();
  if (folder.empty() || !engine::Files::IsDirectory(folder)) {
    aError = "there is no content folder (publish one with --content-dir first)";
    return false;
  }
  const std::string key = NormalizeContentKey(aKey);
  if (key.empty()) {
    aError = "'" + aKey + "' is not a content key (a relative path without '..')";
    return false;
  }
  auto bytes = engine::Files::ReadBytes(aSourcePath);
  if (!bytes) {
    aError = "cannot read " + aSourcePath;
    return false;
  }
  const std::string target = engine::Files::Join(folder, key);
  // Drops the last path piece, since the key may name subfolders that do not exist yet.
  const std::string parent = target.substr(0, target.find_last_of('/'));
  if (!engine::Files::CreateDirectories(parent) || !engine::Files::WriteAtomic(target, bytes->data(), bytes->size())) {
    aError = "cannot write " + target;
    return false;
  }
  return true;
}

std::string NormalizeContentKey(const std::string& aKey) {
  std::string out;
  out.reserve(aKey.size());
  // Only runs of slashes shrink: "a//b" becomes "a/b", while "//a" becomes "/a" and keeps its
  // leading slash for the safety check.
  for (char c : aKey) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return BackendService::IsSafeContentKey(out) ? out : std::string();
}

}  // namespace services::backend
