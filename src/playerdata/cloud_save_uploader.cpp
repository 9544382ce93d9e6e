/*
 * Upload either starts a call through SendNow or parks the document in the shared state; an
 * accepted answer clears the flag and sends what was parked.
 */
#include "playerdata/cloud_save_uploader.h"

#include "engine/log.h"

CloudSaveUploader::CloudSaveUploader(Send aSend) : state(std::make_shared<State>()) { state->send = std::move(aSend); }

void CloudSaveUploader::Upload(std::string aJson) {
  if (state->inFlight) {
    state->waiting = std::move(aJson);
    return;
  }
  SendNow(state, std::move(aJson));
}

void CloudSaveUploader::SendNow(const std::shared_ptr<State>& aState, std::string aJson) {
  if (!aState->send) return;
  aState->inFlight = true;
  const int call = ++aState->calls;
  std::weak_ptr<State> weak = aState;
  aState->send(aJson, [weak, call](bool aOk, const std::string& aError) {
    auto s = weak.lock();
    // A repeated answer finds inFlight cleared or a newer number in calls, so it cannot end a
    // later upload.
    if (!s || !s->inFlight || s->calls != call) return;
    s->inFlight = false;
    if (!aOk) {
      ++s->failures;
      engine::Log::Warning("[Persistent Game Data] - The cloud copy of the save was not updated (" + aError +
                           "); the next save sends it again.");
    }
    if (s->waiting) {
      std::string next = std::move(*s->waiting);
      // Emptied before sending, since an answer given inside send would otherwise find the
      // document still waiting.
      s->waiting.reset();
      SendNow(s, std::move(next));
    }
  });
}
