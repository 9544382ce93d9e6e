// Start-up and per-frame hooks shared by the audio module's files. Only engine/ includes this.
#pragma once

namespace engine {
struct EngineConfig;

// Starts the mixer (and its device when the config asks for one), the microphone and permissions.
void InitAudio(const EngineConfig& aConfig);

namespace audio_internal {
// The "AudioSource" template reader and the built-in clips.
void RegisterAudioAssets();
// aUseSystemDevices: SDL capture devices; otherwise simulated ones.
void InitMicrophone(bool aUseSystemDevices);
// Moves captured samples into the recording clips (BeginFrame).
void StepMicrophone(double aSeconds);
void ShutdownMicrophone();
void ResetPermissions();
// Whether any capture device can be opened now (the automatic permission).
bool ProbeCaptureDevice();
}  // namespace audio_internal

}  // namespace engine
