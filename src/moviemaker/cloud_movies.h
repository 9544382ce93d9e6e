// Saved movies in the cloud copy: every movie saved on this device goes to the player's account as
// one archive ("movies/<folder>.zip", its title as the label), and the movies the account has that
// this device lacks are listed for My movies, fetched (checked by SHA-256) when first opened.
//
// Only with a back-end session and a grown-up's consent: signed out, or before consent, nothing is
// listed, sent or fetched. The work runs on the cloud copy's transfer thread (CloudFileTransfer),
// one movie at a time; this class only decides what to move and records what is in the account.
//
// What has been in the account is kept per player ("CloudCopy/<player>/movies.json"): a movie that
// was there and is gone was deleted on another device and is not sent again; a movie deleted here
// is deleted from the account too, and the delete waits in that file until the server confirms it.
// A refused upload (the account is full) keeps the movie on the device and says so in
// LastMessage(); nothing local is ever removed by the cloud copy.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/events.h"

class CloudMovies {
 public:
  struct CloudMovie {
    std::string name;  // the movie's folder name
    std::string title;
    std::int64_t size = 0;
    std::string sha256;
  };
  // Hooks the cloud copy to the login (RegisterMovieMaker calls it).
  static void Register();
  // True when movies may move now (a session and consent).
  static bool IsActive();
  // Lists the account and sends what it lacks. After sign-in, after each save, when My movies opens.
  static void Sync();
  // The child deleted a movie here: remove it from the account too.
  static void MovieDeleted(const std::string& aName);
  // Movies the account has that this device lacks (as of the last listing).
  static const std::vector<CloudMovie>& CloudOnly();
  // Fetches a cloud-only movie into Recordings and lists it; aOnDone(true) once it can be played.
  static void Fetch(const std::string& aName, std::function<void(bool aOk, const std::string& aMessage)> aOnDone);
  // The last thing the child should be told (a refused upload), empty when nothing.
  static const std::string& LastMessage();
  // LastMessage() once: empty when it has been taken already (so a screen tells it once).
  static std::string TakeNewMessage();
  // Fires on the main thread whenever CloudOnly() or LastMessage() changed.
  static engine::Event<>& OnChanged();
  // Whether a listing, upload, fetch or delete is still on its way.
  static bool IsBusy();
};
