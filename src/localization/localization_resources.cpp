/*
 * Finds a named resource under one root folder and reads its text. The root is worked out again on
 * each read, so an override takes effect at once.
 */
#include "localization/localization_resources.h"

#include "engine/application.h"
#include "engine/files.h"

namespace {
std::string& RootOverride() {
  static std::string root;
  return root;
}
}  // namespace

namespace LocalizationResources {

std::string Root() {
  if (!RootOverride().empty()) return RootOverride();
  return engine::Files::Join(engine::Application::ShippedDataPath(), "Resources");
}

void SetRootForTests(const std::string& aFolder) { RootOverride() = aFolder; }

std::optional<std::string> ReadText(const std::string& aResourceName) {
  if (aResourceName.empty()) return std::nullopt;
  std::string root = Root();
  std::string base = root + "/" + aResourceName;
  // The order decides which file wins: with both AppText.xml and AppText.json present, the XML is
  // read. The blank extension comes last and also matches a name that already carries its
  // extension.
  for (const char* extension : {".xml", ".json", ".txt", ""}) {
    std::string path = base + extension;
    if (engine::Files::Exists(path) && !engine::Files::IsDirectory(path)) return engine::Files::ReadText(path);
  }
  return std::nullopt;
}

}  // namespace LocalizationResources
