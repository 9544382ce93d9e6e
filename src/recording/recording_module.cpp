/*
 * Forwards the recording subsystem's registration to RegisterRecordingComponents and keeps no
 * state itself.
 */
#include "recording/recording_module.h"

#include "recording/record_keeper_entity.h"

void RegisterRecording() { RegisterRecordingComponents(); }
