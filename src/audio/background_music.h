// BackgroundMusic: keeps a keyed track looping on a channel. Play runs when the component wakes and
// may be called again; a track that already plays on the channel goes on without restarting, so
// scenes that name the same key keep the music across a scene change. An empty key silences the
// channel.
#pragma once

#include <string>

#include "audio/audio_database.h"
#include "engine/object.h"

class BackgroundMusic : public engine::Component {
 public:
  std::string musicKey;
  std::string channelKey = "music";
  // None: the audio service's cachedDatabase.
  AudioDatabasePtr database;

  void Play();

  void Awake() override { Play(); }
};
