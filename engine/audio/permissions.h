// Runtime permissions, as a phone asks for them. On this platform only the microphone permission
// means anything: it is granted when a capture device can be opened (or when there is no capture
// device at all, since there is then nothing to guard). Every other permission is granted.
// For tests and trials a setting makes the microphone permission denied, or granted only after a
// number of requests; POMZEE_MIC_PERMISSION sets it at start-up: "denied", "granted" or "after:<N>".
// Main thread only.
#pragma once

#include <string>

namespace engine {

class Permissions {
 public:
  static constexpr const char* kMicrophone = "android.permission.RECORD_AUDIO";

  static bool HasUserAuthorizedPermission(const std::string& aPermission);
  static void RequestUserPermission(const std::string& aPermission);

  enum class Mode { Automatic, Denied, GrantedAfterRequests };
  // Automatic is the default; the setting lasts until the engine shuts down.
  static void SetMicrophoneMode(Mode aMode, int aRequestsNeeded = 0);
  static int MicrophoneRequestCount();
};

}  // namespace engine
