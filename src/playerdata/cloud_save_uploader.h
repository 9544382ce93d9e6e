// Uploads of the save document to the back-end, one at a time. A save made while an upload is on its
// way waits, and only the newest waiting document goes when the answer comes: a burst of saves (one a
// frame while coins count up) costs two calls, not one a frame. A refused upload is logged as a
// warning; the local file is whole either way, and the next save sends the whole document again.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CloudSaveUploader {
 public:
  // aDone(true) when the back-end kept the document, aDone(false, why) when it did not. The sender
  // must answer every call exactly once (later is fine).
  using Done = std::function<void(bool aOk, const std::string& aError)>;
  using Send = std::function<void(const std::string& aJson, Done aDone)>;

  explicit CloudSaveUploader(Send aSend);

  void Upload(std::string aJson);

  bool InFlight() const { return state->inFlight; }
  bool HasWaiting() const { return state->waiting.has_value(); }
  int Failures() const { return state->failures; }

 private:
  struct State {
    Send send;
    bool inFlight = false;
    std::optional<std::string> waiting;
    int failures = 0;
    int calls = 0;  // the number of the call on its way, so a stray answer is not taken for it
  };
  static void SendNow(const std::shared_ptr<State>& aState, std::string aJson);

  // Shared with the answers on their way, so an answer after the uploader is gone does nothing.
  std::shared_ptr<State> state;
};
