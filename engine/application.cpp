/*
 * Keeps one process-wide record of the running app and answers the static getters from it.
 * Configure fills the record, picks the language and loads or makes the device id; until then the
 * paths and the id are empty and headless is true. Quit and SetFocused merely set flags for others
 * to read, while OpenURL can reach the desktop. The string getters return references into the
 * record, so a later Configure changes what a held reference shows.
 */
#include "engine/application.h"

#include <openssl/rand.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "engine/files.h"
#include "engine/log.h"

namespace engine {
namespace {
struct AppState {
  std::string dataPath, shippedPath, version, productName, deviceId, language = "en";
  bool headless = true, focused = true, quit = false;
  std::vector<std::string> urls;
};
AppState& S() {
  static AppState state;
  return state;
}

std::string NewUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    for (auto& c : b) c = static_cast<unsigned char>(std::rand());
  }
  // Marks the id as a version 4 UUID in the top bits of bytes 6 and 8 and leaves the other bits
  // alone: 0xA7 in byte 6 becomes 0x47, 0xFF in byte 8 becomes 0xBF.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// The first variable naming a real locale wins; C and POSIX say nothing about language and are
// passed over. "pt_BR.UTF-8" and the list "pt:en" both give "pt".
std::string DetectLanguage() {
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string v(value);
    if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0) continue;
    std::string code = v.substr(0, v.find_first_of("_.:@"));
    if (code.size() >= 2) return code;
  }
  return "en";
}
}  // namespace

const std::string& Application::PersistentDataPath() { return S().dataPath; }
const std::string& Application::ShippedDataPath() { return S().shippedPath; }
const std::string& Application::DeviceUniqueIdentifier() { return S().deviceId; }
const std::string& Application::systemLanguage() { return S().language; }
const std::string& Application::Version() { return S().version; }
const std::string& Application::ProductName() { return S().productName; }
bool Application::IsHeadless() { return S().headless; }
bool Application::IsFocused() { return S().focused; }

void Application::OpenURL(const std::string& aUrl) {
  S().urls.push_back(aUrl);
  Log::Info("Application.OpenURL: " + aUrl);
  if (S().headless) return;
  // SDL hands the address to the desktop's opener without a shell.
  if (SDL_OpenURL(aUrl.c_str()) != 0) Log::Warning(std::string("Application.OpenURL: ") + SDL_GetError());
}

const std::vector<std::string>& Application::OpenedUrls() { return S().urls; }

void Application::Quit() { S().quit = true; }
bool Application::IsQuitRequested() { return S().quit; }
void Application::ResetQuit() { S().quit = false; }
void Application::SetFocused(bool aFocused) { S().focused = aFocused; }
void Application::SetSystemLanguageForTests(const std::string& aLanguage) { S().language = aLanguage; }

void Application::Configure(const std::string& aDataPath, const std::string& aShippedPath, const std::string& aVersion,
                            const std::string& aProductName, bool aHeadless) {
  auto& s = S();
  s.dataPath = aDataPath;
  s.shippedPath = aShippedPath;
  s.version = aVersion;
  s.productName = aProductName;
  s.headless = aHeadless;
  // From here on, traces of an earlier Configure are cleared, including a language set for tests.
  s.focused = true;
  s.quit = false;
  s.urls.clear();
  s.language = DetectLanguage();
  if (!Files::CreateDirectories(aDataPath)) Log::Error("Application: cannot create the data folder " + aDataPath);
  std::string idFile = Files::Join(aDataPath, "device_id");
  auto existing = Files::ReadText(idFile);
  // A file under 32 bytes counts as cut short and gets a new id; a line end after the id is
  // dropped.
  if (existing && existing->size() >= 32) {
    s.deviceId = existing->substr(0, existing->find_first_of("\r\n"));
  } else {
    s.deviceId = NewUuid();
    // On failure the id still serves this run, but the next start will make another.
    if (!Files::WriteAtomic(idFile, s.deviceId)) Log::Warning("Application: the device id could not be stored.");
  }
}

}  // namespace engine
