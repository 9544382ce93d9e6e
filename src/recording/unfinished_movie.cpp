/*
 * Keeps a movie in the making recoverable through two files: a journal inside the movie's folder
 * and a clean-exit marker in the data folder. The run begins with BeginSession, which turns the
 * marker's absence into a flag, and ends with EndSession, which writes the marker again unless an
 * offer is still open. Recovery goes from FindUnfinished, which reads the journal from disk,
 * through Repair, which cuts the folder and journal down to segments that really decode, to
 * SaveNow, ThrowAway or a resume request. SaveNow counts the segments in the journal it is handed,
 * so Repair has to come first. The flags and the resume request sit in one static state without a
 * lock.
 */
#include "recording/unfinished_movie.h"

#include <charconv>
#include <cmath>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "recording/frame_record.h"
#include "recording/recording_storage.h"

namespace UnfinishedMovie {
namespace {

constexpr const char* kWho = "[Unfinished Movie] - ";

// What the run remembers in memory only. BeginSession resets all of it, so a resume request or
// pending offer set before that call is lost.
struct SessionState {
  bool lastRunEndedBadly = false;
  bool offerPending = false;
  // Empty when nobody asked to resume. A second RequestResume before the take replaces the first
  // name.
  std::optional<std::string> resumeRequest;
};
// A function-local static is built on first use and lives until the program ends, so the state
// does not depend on the initialisation order of other statics.
SessionState& Session() {
  static SessionState state;
  return state;
}

// The marker lies beside the Recordings folder and not in it, so FindUnfinished does not come
// across it while listing movies.
std::string MarkerPath() { return engine::Files::Join(engine::Application::PersistentDataPath(), cleanExitMarkerName); }

// "Segment<n>.xml" with n a plain decimal, the only index names a journal may give.
bool IsSegmentName(const std::string& aName) {
  const std::string prefix = RecordingStorage::segmentXmlName;
  // The length test comes first because the subtraction below is unsigned and would wrap on a
  // shorter name. "Segment.xml" has 11 characters, exactly 7 + 4, and is refused; "Segment12.xml"
  // has 13 and leaves the two digits "12".
  if (aName.size() <= prefix.size() + 4 || aName.compare(0, prefix.size(), prefix) != 0 || !aName.ends_with(".xml")) return false;
  std::string_view digits(aName.data() + prefix.size(), aName.size() - prefix.size() - 4);
  if (digits.empty() || digits.size() > 6) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// Gives a value only when the whole attribute is one finite number. from_chars ignores the locale
// and stops at the first character it cannot use, so "1.5x" is caught by the end check, while
// "inf" and "nan" do parse and are caught by isfinite.
std::optional<float> ReadFloat(const pugi::xml_node& aNode, const char* aAttribute) {
  pugi::xml_attribute a = aNode.attribute(aAttribute);
  if (!a) return std::nullopt;
  std::string_view text = a.value();
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// to_chars without a precision writes the shortest text that reads back as the same float, always
// with a point, so ReadFloat restores the exact value whatever the locale.
std::string FloatText(float aValue) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, aValue);
  return error == std::errc{} ? std::string(text, end) : std::string("0");
}

// A temporary file an atomic write of one of the movie's own files left when the app went
// ("<name>.tmp<pid>_<n>").
bool IsLeftoverTemp(const std::string& aName) {
  // The last ".tmp" splits the name: "Journal.xml.tmp12_3" gives the base "Journal.xml". Only the
  // base is compared, so a temporary file of some unknown name is left alone.
  auto at = aName.rfind(".tmp");
  if (at == std::string::npos) return false;
  std::string base = aName.substr(0, at);
  return RecordingStorage::IsRecordingFileName(base) || IsSegmentName(base) || base == journalFileName ||
         base == RecordingStorage::metaFileName || base == RecordingStorage::iconFileName;
}

// Every data and audio file the segment names is there, and the data files decode to whole pools.
bool SegmentReadsWhole(const std::string& aFolder, const std::string& aName, std::set<std::string>& aFiles) {
  const std::string path = engine::Files::Join(aFolder, aName);
  if (!engine::Files::Exists(path)) return false;
  auto index = RecordingStorage::ReadSegmentIndex(path);
  if (!index || index->dataFiles.empty()) return false;
  // One buffer serves all data files in turn. The decoded content is thrown away; what counts is
  // that each file expands to exactly dataPoolBytes.
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes);
  for (const auto& file : index->dataFiles) {
    std::string error;
    if (!RecordingStorage::ReadPoolFile(engine::Files::Join(aFolder, file.name), pool.data(), pool.size(), error)) {
      engine::Log::Warning(std::string(kWho) + aName + " names a data file that does not read (" + error + ").");
      return false;
    }
  }
  // Audio files are only checked for being there and not empty; unlike the data files they are not
  // decoded.
  for (const auto& file : index->audioFiles)
    if (engine::Files::FileSize(engine::Files::Join(aFolder, file.name)) <= 0) {
      engine::Log::Warning(std::string(kWho) + aName + " names an audio file that is missing.");
      return false;
    }
  // Names are added only after all checks have passed. Adding them earlier would make Repair keep
  // the files of a segment it has just rejected.
  for (const auto& file : index->dataFiles) aFiles.insert(file.name);
  for (const auto& file : index->audioFiles) aFiles.insert(file.name);
  return true;
}

}  // namespace

bool WriteJournal(const std::string& aMovieFolder, const Journal& aJournal) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Journal");
  // pugixml copies attribute text, so neither these strings nor the FloatText temporaries below
  // need to outlive the statement.
  for (const std::string& name : aJournal.completeSegments) root.append_child("Segment").append_attribute("Name") = name.c_str();
  pugi::xml_node next = root.append_child("Next");
  next.append_attribute("Background") = aJournal.background.c_str();
  next.append_attribute("Music") = aJournal.music.c_str();
  for (const StagePiece& piece : aJournal.cast) {
    pugi::xml_node node = next.append_child("Piece");
    node.append_attribute("ResourceName") = piece.resourceName.c_str();
    node.append_attribute("X") = FloatText(piece.position.x).c_str();
    node.append_attribute("Y") = FloatText(piece.position.y).c_str();
    node.append_attribute("Z") = FloatText(piece.position.z).c_str();
    node.append_attribute("Angle") = FloatText(piece.zAngle).c_str();
    node.append_attribute("ScaleX") = FloatText(piece.scaleX).c_str();
    node.append_attribute("ScaleY") = FloatText(piece.scaleY).c_str();
  }
  std::ostringstream text;
  document.save(text, "", pugi::format_raw, pugi::encoding_utf8);
  if (!engine::Files::WriteAtomic(engine::Files::Join(aMovieFolder, journalFileName), text.str())) {
    engine::Log::Warning(std::string(kWho) + "the journal of " + aMovieFolder + " cannot be written.");
    return false;
  }
  return true;
}

// None means there is no usable journal at all. A journal with a root but no valid segment still
// comes back, with an empty segment list, so callers must look at the list too.
std::optional<Journal> ReadJournal(const std::string& aMovieFolder) {
  const std::string path = engine::Files::Join(aMovieFolder, journalFileName);
  auto text = engine::Files::ReadText(path);
  if (!text) return std::nullopt;
  pugi::xml_document document;
  if (!document.load_buffer(text->data(), text->size(), pugi::parse_default, pugi::encoding_utf8)) {
    engine::Log::Warning(std::string(kWho) + path + " is not readable XML.");
    return std::nullopt;
  }
  pugi::xml_node root = document.child("Journal");
  if (!root) return std::nullopt;
  Journal journal;
  std::set<std::string> seen;
  for (pugi::xml_node node : root.children("Segment")) {
    std::string name = node.attribute("Name").value();
    // A missing Name attribute reads as an empty string and fails the name test. A repeated name
    // is dropped because Repair renames each listed file once, and a second rename of the same
    // file would find nothing to move.
    if (!IsSegmentName(name) || !seen.insert(name).second) {
      engine::Log::Warning(std::string(kWho) + path + " names a segment \"" + name + "\" that is not one; it is left out.");
      continue;
    }
    journal.completeSegments.push_back(name);
  }
  // When "Next" is missing this is a null node, which pugixml lets us query: background and music
  // become empty and the cast loop does not run.
  pugi::xml_node next = root.child("Next");
  journal.background = next.attribute("Background").value();
  journal.music = next.attribute("Music").value();
  for (pugi::xml_node node : next.children("Piece")) {
    StagePiece piece;
    piece.resourceName = node.attribute("ResourceName").value();
    auto x = ReadFloat(node, "X"), y = ReadFloat(node, "Y"), z = ReadFloat(node, "Z"), angle = ReadFloat(node, "Angle"),
         sx = ReadFloat(node, "ScaleX"), sy = ReadFloat(node, "ScaleY");
    // One bad number drops the whole piece instead of placing it with a default; the other pieces
    // keep their order.
    if (piece.resourceName.empty() || !x || !y || !z || !angle || !sx || !sy) continue;
    piece.position = {*x, *y, *z};
    piece.zAngle = *angle;
    piece.scaleX = *sx;
    piece.scaleY = *sy;
    journal.cast.push_back(piece);
  }
  return journal;
}

bool RemoveJournal(const std::string& aMovieFolder) {
  return engine::Files::DeleteFile(engine::Files::Join(aMovieFolder, journalFileName));
}

// A cheap test: it asks only whether an index file exists, not whether it parses or its pools
// decode. Repair does that expensive check later and may still end with nothing.
bool HoldsCompleteSegment(const std::string& aMovieFolder) {
  auto journal = ReadJournal(aMovieFolder);
  if (!journal) return false;
  for (const std::string& name : journal->completeSegments)
    if (engine::Files::Exists(engine::Files::Join(aMovieFolder, name))) return true;
  return false;
}

// --- the session marker ---

void BeginSession() {
  SessionState& s = Session();
  const std::string marker = MarkerPath();
  // Reset before the marker is looked at, so the flag set next is not wiped.
  s = SessionState{};
  // The very first start has no marker either and therefore also counts as a bad end; with no
  // Recordings folder FindUnfinished then returns none.
  s.lastRunEndedBadly = !engine::Files::Exists(marker);
  // Removed at once, so that if this run dies the next start finds no marker.
  if (!s.lastRunEndedBadly) engine::Files::DeleteFile(marker);
}

bool LastRunEndedBadly() { return Session().lastRunEndedBadly; }

void ForgetLastRun() { Session().lastRunEndedBadly = false; }

void SetOfferPending(bool aPending) { Session().offerPending = aPending; }

void EndSession() {
  // Leaving the marker unwritten makes the next BeginSession report a bad end, and that is what
  // brings the offer back.
  if (Session().offerPending) {
    engine::Log::Info(std::string(kWho) + "an unfinished movie is still waiting for an answer; it is offered again next time.");
    return;
  }
  if (!engine::Files::WriteAtomic(MarkerPath(), std::string("clean exit\n")))
    engine::Log::Warning(std::string(kWho) + "the clean-exit marker cannot be written.");
}

// --- recovery ---

std::optional<Movie> FindUnfinished() {
  const std::string root = RecordingStorage::RecordingsPath();
  if (!engine::Files::IsDirectory(root)) return std::nullopt;
  for (const std::string& name : engine::Files::List(root)) {
    const std::string folder = engine::Files::Join(root, name);
    if (!engine::Files::IsDirectory(folder) || !engine::Files::Exists(engine::Files::Join(folder, journalFileName))) continue;
    // A saved movie whose journal was not yet removed when the app went: it is a saved movie.
    if (engine::Files::Exists(engine::Files::Join(folder, RecordingStorage::metaFileName))) {
      RemoveJournal(folder);
      continue;
    }
    // A journal without any existing index file has nothing to offer, so the search moves on to
    // the next folder.
    if (!HoldsCompleteSegment(folder)) continue;
    auto journal = ReadJournal(folder);
    if (!journal) continue;
    return Movie{name, folder, *journal};
  }
  return std::nullopt;
}

// Works in three steps: pick the segments that read whole, delete what they do not name, then
// close gaps in the numbering. Both the folder and aMovie change, so the caller goes on with the
// same object.
bool Repair(Movie& aMovie) {
  const std::string& folder = aMovie.folder;
  std::vector<std::string> kept;
  std::set<std::string> keptFiles;
  for (const std::string& name : aMovie.journal.completeSegments) {
    if (SegmentReadsWhole(folder, name, keptFiles))
      kept.push_back(name);
    else
      engine::Log::Warning(std::string(kWho) + aMovie.name + ": segment " + name + " does not read whole; it is left out.");
  }
  // What no kept segment names: the take that was under way, a take being redone, stray index files.
  const std::set<std::string> keptNames(kept.begin(), kept.end());
  for (const std::string& file : engine::Files::List(folder)) {
    // Only names of the known recording, segment and temporary forms can be stray. Journal.xml,
    // Icon.png and unknown files match none of them and stay.
    bool stray = (RecordingStorage::IsRecordingFileName(file) && !keptFiles.count(file)) || IsLeftoverTemp(file) ||
                 (IsSegmentName(file) && !keptNames.count(file));
    if (stray) engine::Files::DeleteFile(engine::Files::Join(folder, file));
  }
  if (kept.empty()) return false;
  // Playback reads Segment0..n-1: renumber through temporary names so no rename lands on a kept file.
  bool inOrder = true;
  // Position and number must agree for each segment. With Segment0.xml and Segment2.xml kept,
  // index 1 expects Segment1.xml, so the renaming below runs.
  for (size_t i = 0; i < kept.size(); ++i) inOrder = inOrder && kept[i] == RecordingStorage::SegmentFileName(static_cast<int>(i));
  if (!inOrder) {
    // All files leave their old names before any takes a new one. For the order Segment1, Segment0
    // a direct rename of the first to Segment0.xml would hit the second, which is still waiting.
    for (size_t i = 0; i < kept.size(); ++i)
      if (!engine::Files::Rename(engine::Files::Join(folder, kept[i]), engine::Files::Join(folder, "Renumber" + std::to_string(i) + ".part")))
        return false;
    for (size_t i = 0; i < kept.size(); ++i) {
      // The list entry changes first because the rename target and the journal written below both
      // take the new name from it.
      kept[i] = RecordingStorage::SegmentFileName(static_cast<int>(i));
      if (!engine::Files::Rename(engine::Files::Join(folder, "Renumber" + std::to_string(i) + ".part"), engine::Files::Join(folder, kept[i])))
        return false;
    }
  }
  // SaveNow counts this list, so dropped segments must be gone from it.
  aMovie.journal.completeSegments = kept;
  WriteJournal(folder, aMovie.journal);
  return true;
}

bool SaveNow(const Movie& aMovie, const std::string& aTitle) {
  RecordingStorage::MovieMeta meta;
  meta.title = aTitle;
  // Meta.xml gets the count that playback runs through, Segment0 to n-1. The author stays empty,
  // as the journal carries none.
  meta.segments = static_cast<int>(aMovie.journal.completeSegments.size());
  if (meta.segments <= 0) return false;
  if (!RecordingStorage::WriteMovieMeta(engine::Files::Join(aMovie.folder, RecordingStorage::metaFileName), meta)) {
    engine::Log::Warning(std::string(kWho) + "Meta.xml of " + aMovie.name + " cannot be written; the movie stays unfinished.");
    return false;
  }
  int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  bool listed = false;
  // Looks for the name first, so saving the same movie again adds no second entry. The loop stops
  // at the first match.
  for (int i = 0; i < count && !listed; ++i) listed = engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(i)) == aMovie.name;
  if (!listed) {
    // Entries are numbered from 0, so the old count is the next free index: with 3 movies listed
    // the name goes to index 3 and the count becomes 4.
    engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(count), aMovie.name);
    engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, count + 1);
  }
  engine::PlayerPrefs::Save();
  RemoveJournal(aMovie.folder);
  engine::Log::Info(std::string(kWho) + aMovie.name + " is saved with " + std::to_string(meta.segments) + " segment(s).");
  return true;
}

void ThrowAway(const Movie& aMovie) {
  RemoveJournal(aMovie.folder);
  engine::Files::DeleteDirectory(aMovie.folder);
  engine::Log::Info(std::string(kWho) + aMovie.name + " is thrown away.");
}

void RequestResume(const std::string& aName) { Session().resumeRequest = aName; }

std::optional<std::string> TakeResumeRequest() {
  // Moving out of an optional leaves it engaged with a moved-from string, so the reset below is
  // needed for a second call to get none.
  auto request = std::move(Session().resumeRequest);
  Session().resumeRequest.reset();
  return request;
}

}  // namespace UnfinishedMovie
