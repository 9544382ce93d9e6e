// UnfinishedMovie: how a movie that is still being made survives the app being killed or the power
// going, and how the app offers it back.
//
// While a movie is made, its folder holds, beside the segment files, a small journal ("Journal.xml")
// naming the segments that are complete (recorded, written and flushed, their index file included)
// and the stage the next segment had: background, music and cast with where each piece stood. The
// recording scene rewrites it (whole, atomically) when a take starts and when it stops, and removes it
// first thing when the movie is saved or discarded, so a folder holding a journal is always a movie
// left unfinished by a crash.
//
// A marker file in the data folder ("CleanExit.marker") tells a clean exit from a crash: BeginSession
// reads and removes it when the app starts, EndSession writes it when the app leaves normally. After a
// crash the hub finds the unfinished movie (FindUnfinished), repairs it (Repair: the take that was
// being recorded is dropped, the complete segments are numbered 0..n-1) and offers it back: Keep
// going (RequestResume, then the recording scene picks it up), Save it now (SaveNow) or Throw away.
//
// Main thread only. Everything read from the folder is outside input and checked before use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/math.h"

namespace UnfinishedMovie {

inline constexpr const char* journalFileName = "Journal.xml";
inline constexpr const char* cleanExitMarkerName = "CleanExit.marker";

// One piece of the cast as it stood: its resource name as a segment index writes it ("bundle/asset"
// or the 11-part designed-doll form), world position, turn about z in degrees and scale.
struct StagePiece {
  std::string resourceName;
  engine::Vector3 position;
  float zAngle = 0;
  float scaleX = 1, scaleY = 1;
};

struct Journal {
  // Index file names of the complete segments, in movie order.
  std::vector<std::string> completeSegments;
  // "bundle/name" of the next segment's background and music (empty: the scene's defaults).
  std::string background, music;
  // Front-most piece first, as the stage list holds them.
  std::vector<StagePiece> cast;
};

// Writes the journal into the movie folder whole (temporary file, flush, rename); false on failure.
bool WriteJournal(const std::string& aMovieFolder, const Journal& aJournal);
// Reads it back; none when absent or unreadable. Segment names that are not "Segment<n>.xml" and
// pieces with numbers that are not finite are dropped.
std::optional<Journal> ReadJournal(const std::string& aMovieFolder);
// Removes the journal; true when it is gone.
bool RemoveJournal(const std::string& aMovieFolder);
// True when the folder's journal names at least one segment whose index file is there.
bool HoldsCompleteSegment(const std::string& aMovieFolder);

// --- the session marker ---
// At start-up, before any scene: remembers whether the previous run ended cleanly and removes the marker.
void BeginSession();
// True when the previous run did not end cleanly (killed, crashed, power lost).
bool LastRunEndedBadly();
// Every unfinished movie has been answered: later hub entries of this run look no more.
void ForgetLastRun();
// The offer has been answered (or there was nothing to offer): a later clean exit may say so.
void SetOfferPending(bool aPending);
// At a normal exit: writes the marker, unless an offer is still waiting for its answer (the next
// start then offers again).
void EndSession();

// --- recovery ---
struct Movie {
  std::string name;    // folder name under Recordings
  std::string folder;  // full path
  Journal journal;
};
// The first unfinished movie (a folder with a journal and no Meta.xml) holding a complete segment;
// a journal left in a saved movie's folder is removed on the way.
std::optional<Movie> FindUnfinished();
// Keeps the complete segments whose index and files read whole, numbers them Segment0..n-1, deletes
// the files of the take that was being recorded and anything else no kept segment names, and
// rewrites the journal. False (the folder untouched but for stray files) when no segment is left.
bool Repair(Movie& aMovie);
// Saves the repaired movie to My movies under aTitle: Meta.xml, then its entry in the saved-movie
// list, then the journal goes. False when Meta.xml cannot be written (the movie stays unfinished).
bool SaveNow(const Movie& aMovie, const std::string& aTitle);
// Removes the movie: the journal first, so that a kill half-way leaves nothing to offer.
void ThrowAway(const Movie& aMovie);

// Keep going: the recording scene takes the request once when it starts.
void RequestResume(const std::string& aName);
std::optional<std::string> TakeResumeRequest();

}  // namespace UnfinishedMovie
