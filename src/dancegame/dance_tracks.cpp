/*
 * Turns the dance music's JSON table into DanceTrack values, dropping unplayable entries one by
 * one and failing as a whole only when there is no "tracks" array to walk.
 */
#include "dancegame/dance_tracks.h"

#include <nlohmann/json.hpp>

#include "content/asset_bundle_manager.h"
#include "engine/log.h"

namespace DoruvEDed {

std::optional<std::vector<DanceTrack>> ParseDanceTracks(const std::string& aJson) {
  // With exceptions off, malformed text comes back as a discarded value, which the check below
  // catches without a throw.
  auto doc = nlohmann::json::parse(aJson, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("tracks") || !doc["tracks"].is_array()) {
    engine::Log::Warning("DanceTracks: the table cannot be read.");
    return std::nullopt;
  }
  std::vector<DanceTrack> tracks;
  for (const auto& entry : doc["tracks"]) {
    if (!entry.is_object()) continue;
    DanceTrack track;
    if (entry.contains("name") && entry["name"].is_string()) track.name = entry["name"].get<std::string>();
    if (entry.contains("bpm") && entry["bpm"].is_number()) track.bpm = entry["bpm"].get<float>();
    if (entry.contains("beats") && entry["beats"].is_number_integer()) track.beats = entry["beats"].get<int>();
    if (entry.contains("names") && entry["names"].is_object())
      for (const auto& [language, text] : entry["names"].items())
        if (text.is_string()) track.names[language] = text.get<std::string>();
    // A missing or wrongly typed field keeps its default, so an absent bpm or beats fails here as
    // 0; display names are optional.
    if (!AssetBundleManager::IsSafeAssetName(track.name) || !(track.bpm >= 20 && track.bpm <= 400) || track.beats <= 0) {
      engine::Log::Warning("DanceTracks: the entry \"" + track.name + "\" is not a playable track; it is left out.");
      continue;
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

}  // namespace DoruvEDed
