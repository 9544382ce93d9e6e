// How recorded movies are stored: folder and file names, the LZF coding of data and audio pools,
// the segment index and metadata XML files, and the preference keys that list saved movies.
//
// A movie is a folder "Recordings/<name>" in the persistent data folder holding "Segment<n>.xml" per
// segment, "Record_<uuid>_<k>.dat" and "Audio_<uuid>_<k>.aud" pool files, "Meta.xml" and "Icon.png".
// Everything here is file work with no recorder state: the LZF and file functions are safe on the
// recorder's file thread; the XML and preference functions are for the main thread.
//
// Files read back are outside input: every reader here checks sizes, counts and names and answers
// with a warning and an empty result rather than trusting them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "collection/doll_look.h"
#include "engine/math.h"

namespace RecordingStorage {

inline constexpr const char* recordingsFolderName = "Recordings";
inline constexpr const char* segmentXmlName = "Segment";
inline constexpr const char* metaFileName = "Meta.xml";
inline constexpr const char* iconFileName = "Icon.png";
// The recorder writes 512 x 512 icons; a larger "Icon.png" is damage, not a picture.
inline constexpr int maxIconPixels = 512;
inline constexpr const char* emptyRecordingName = "Empty";

// Preference keys of the saved-movie list.
inline constexpr const char* savedRecordingCountKey = "saved_recording_count";
inline constexpr const char* savedRecordingNamePrefix = "saved_recording_name_";
inline constexpr const char* playbackRecordingPathKey = "playback_recording_path";
// "saved_recording_name_" + aIndex.
std::string SavedRecordingNameKey(int aIndex);

// persistent data folder/"Recordings".
std::string RecordingsPath();
// "Segment" + n + ".xml".
std::string SegmentFileName(int aSegment);

// A version-4 UUID as 32 lower-case hex digits grouped 8-4-4-4-12; any thread.
std::string NewFileId();
std::string DataFileName(const std::string& aId, int aIndex);   // "Record_" id "_" k ".dat"
std::string AudioFileName(const std::string& aId, int aIndex);  // "Audio_" id "_" k ".aud"
// True for a bare data or audio file name of the form above. Names read from index files go through
// this before they are joined to a folder, so a file can never name a path outside its movie.
bool IsRecordingFileName(const std::string& aName);

// LZF of a whole pool (a bare liblzf stream, no header). False only when the output cannot be made.
bool CompressPool(const uint8_t* aData, size_t aSize, std::vector<uint8_t>& aOut);
// Decodes a bare LZF stream that must expand to exactly aExpectedSize bytes into aOut. False, with the
// reason in aError, for an empty, truncated, corrupt or wrongly sized stream; aOut is then untouched.
bool DecompressPool(const std::vector<uint8_t>& aFile, uint8_t* aOut, size_t aExpectedSize, std::string& aError);

// Compresses and writes a pool as a file, replacing it whole (temporary file, then rename).
bool WritePoolFile(const std::string& aPath, const uint8_t* aData, size_t aSize, std::string& aError);
// Reads and decodes a pool file of exactly aExpectedSize bytes straight into aOut; after a failure
// aOut's contents are unspecified (callers treat the pool as unread).
bool ReadPoolFile(const std::string& aPath, uint8_t* aOut, size_t aExpectedSize, std::string& aError);
// A pool file whose decoded size is not known beforehand: aOut holds what it decodes to, which may
// be at most aMaxSize bytes.
bool ReadPoolFileUpTo(const std::string& aPath, std::vector<uint8_t>& aOut, size_t aMaxSize, std::string& aError);

// How to recreate one designed doll of a segment (the look lives with the blueprints).
using DollLook = ::DollLook;
// The value of an Entities/ResourceName<i> attribute: "bundle/asset", "Resources/name", or the
// 11-part designed-doll form when aDoll is given. The name part is cut at "(Clone)" and at " (".
std::string BuildResourceName(const std::string& aBundleName, const std::string& aResourceName, const DollLook* aDoll);
// "RRGGBBAA", upper case, each channel ×255 rounded and clamped.
std::string ColorToHex(engine::Color aColor);

struct SegmentAudioFile {
  std::string name;
  int32_t sampleCount = 0;
};
struct SegmentDataFile {
  std::string name;
  int32_t frameCount = 0;
  std::vector<int32_t> entityDataCounts;
};
// The contents of one "Segment<n>.xml".
struct SegmentIndex {
  std::string background;
  std::string music;
  std::vector<std::string> resourceNames;
  std::vector<SegmentAudioFile> audioFiles;
  std::vector<SegmentDataFile> dataFiles;
  // Voice sample rate of the segment's audio files; 0 for files written before the rate was stored,
  // which readers play at the recorder's current rate as they always did.
  int32_t sampleRate = 0;
  // Frames per second the segment was recorded at (one record step per frame); 0 for files written
  // before the rate was stored, which readers time by the app's current frame rate as they always did.
  int32_t frameRate = 0;
};
// Writes the index file whole; false (with an error line) when it cannot be written.
bool WriteSegmentIndex(const std::string& aPath, const SegmentIndex& aIndex);
// Reads an index file. A missing or unparsable file gives none with a warning; entries that are
// damaged (bad names, negative or out-of-range counts) are dropped with a warning.
std::optional<SegmentIndex> ReadSegmentIndex(const std::string& aPath);

// "Meta.xml": title, author and number of segments.
struct MovieMeta {
  std::string title;
  std::string author;
  int segments = 0;
};
bool WriteMovieMeta(const std::string& aPath, const MovieMeta& aMeta);
std::optional<MovieMeta> ReadMovieMeta(const std::string& aPath);

// The text of a title or director field as typed, less what no file can hold (broken UTF-8,
// control characters other than tab and line breaks). The movie maker's fields limit the
// length as the child types.
std::string CleanMovieText(const std::string& aText);
// "SavedRecording_" + local short date + "_" + local long time, separators made "-"; a suffix keeps
// it from naming a folder that already exists.
std::string MakeRecordingName(const std::string& aRecordingsFolder, std::time_t aNow);
// Removes folders under Recordings that no saved movie lists and that hold no complete segment
// (movies thrown away, or abandoned mid-making before a take was complete); the number removed.
int SweepUnsavedRecordings();

}  // namespace RecordingStorage
