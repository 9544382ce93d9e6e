// The dance game's music: looping tracks built from scores, each cut to a whole number of beats, with
// the tempo the score was written at stored beside it (the "DanceTracks" table of the shipped bundle
// "dance_music"), so the beat the game counts is the beat that is heard.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DoruvEDed {

inline constexpr const char* kDanceMusicBundle = "dance_music";
inline constexpr const char* kDanceTracksAsset = "DanceTracks";

struct DanceTrack {
  // The clip's asset name in the bundle.
  std::string name;
  float bpm = 0;
  int beats = 0;
  // Display names by language abbreviation ("en", "es", "pt").
  std::map<std::string, std::string> names;

  float LengthSeconds() const { return bpm > 0 ? beats * 60.0f / bpm : 0; }
};

// The tracks of a "DanceTracks" text; entries without a safe name, a tempo in 20..400 or a positive
// length are left out with a warning. None when the text is not such a table.
std::optional<std::vector<DanceTrack>> ParseDanceTracks(const std::string& aJson);

}  // namespace DoruvEDed
