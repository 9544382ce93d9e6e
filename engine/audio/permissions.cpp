/*
 * Answers permission queries from one shared state: names other than kMicrophone are granted at
 * once, and the microphone's answer follows the mode. The environment setting is read lazily,
 * before a query, request or mode change first uses the state. Requests are counted in every mode,
 * but only GrantedAfterRequests compares the count.
 */
#include "engine/audio/permissions.h"

#include <cstdlib>
#include <optional>

#include "engine/audio/audio_internal.h"
#include "engine/log.h"

namespace engine {
namespace {

struct PermissionState {
  Permissions::Mode mode = Permissions::Mode::Automatic;
  int requestsNeeded = 0;
  int requests = 0;
  bool settingRead = false;
  // The automatic answer, found by opening a capture device once (and again on each request).
  std::optional<bool> probed;
};

PermissionState& P() {
  static PermissionState state;
  return state;
}

void ReadSetting() {
  auto& p = P();
  if (p.settingRead) return;
  p.settingRead = true;
  const char* setting = std::getenv("POMZEE_MIC_PERMISSION");
  std::string value = setting ? setting : "";
  if (value == "denied") {
    p.mode = Permissions::Mode::Denied;
  } else if (value.rfind("after:", 0) == 0) {
    p.mode = Permissions::Mode::GrantedAfterRequests;
    // The number starts after the six characters of "after:", so "after:2" needs 2 requests. A
    // negative number becomes 0, which grants without asking.
    p.requestsNeeded = std::max(0, std::atoi(value.c_str() + 6));
  } else if (!value.empty() && value != "granted") {
    Log::Warning("Permissions: POMZEE_MIC_PERMISSION \"" + value + "\" is not denied, granted or after:<N>.");
  }
}

}  // namespace

bool Permissions::HasUserAuthorizedPermission(const std::string& aPermission) {
  if (aPermission != kMicrophone) return true;
  ReadSetting();
  auto& p = P();
  switch (p.mode) {
    case Mode::Denied: return false;
    case Mode::GrantedAfterRequests: return p.requests >= p.requestsNeeded;
    case Mode::Automatic:
      // The result is kept because a probe opens a device; later queries reuse it until a request,
      // a mode change or a reset.
      if (!p.probed) p.probed = audio_internal::ProbeCaptureDevice();
      return *p.probed;
  }
  return false;
}

void Permissions::RequestUserPermission(const std::string& aPermission) {
  if (aPermission != kMicrophone) return;
  ReadSetting();
  auto& p = P();
  p.requests++;
  // Asking again retries the device, as a user who plugged a microphone in would expect.
  if (p.mode == Mode::Automatic) p.probed = audio_internal::ProbeCaptureDevice();
}

void Permissions::SetMicrophoneMode(Mode aMode, int aRequestsNeeded) {
  // Reads the environment first, so that a later query cannot overwrite the mode chosen here.
  ReadSetting();
  auto& p = P();
  p.mode = aMode;
  p.requestsNeeded = std::max(0, aRequestsNeeded);
  p.requests = 0;
  p.probed.reset();
}

int Permissions::MicrophoneRequestCount() { return P().requests; }

namespace audio_internal {
void ResetPermissions() { P() = PermissionState{}; }
}  // namespace audio_internal

}  // namespace engine
