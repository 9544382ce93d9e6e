// MovieSaving: the movie being made, on disk. It names the movie when its first segment starts,
// keeps its segments (and the take waiting in the preview), saves it (Meta.xml plus its entry in the
// saved-movie list) or discards it, files and all. Part of RecordingController; owned by it, main
// thread only. The journal is always rewritten before a segment's files go, never after.
//
// Leaving the scene on purpose, quitting, or running out of disk discards an unsaved movie. A kill or
// a power cut does not: every complete segment (kept, or waiting in its preview) is on disk with its
// index file, and the movie's journal (recording/unfinished_movie.h) names them and the stage, so the
// hub can offer the movie back and the scene can go on with it ("Keep going"). Folders of movies that
// hold no complete segment are swept the next time the scene starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"

class RecordingController;

class MovieSaving {
 public:
  explicit MovieSaving(RecordingController& aOwner);

  // ---- the movie under way ----
  // Position of the movie being made in the saved-movie list.
  int RecordingNumber() const { return recordingNumber; }
  // The movie's folder name.
  const std::string& RecordingName() const { return recordingName; }
  // Segments recorded for the current movie; 0 = no movie under way.
  int SegmentCount() const { return segmentCount; }
  // Index file names of the segments kept so far.
  const std::vector<std::string>& CurrentRecordingSegmentNames() const { return currentRecordingSegmentNames; }
  // The index file of the take shown in the preview: written when recording stops, so the take
  // survives a kill; it joins the segments when the child keeps it.
  const std::string& PreviewSegmentName() const { return previewSegmentName; }
  bool IsSaving() const { return saving; }
  // Going on with an unfinished movie: true while its stage is being set up again.
  bool IsResuming() const { return resuming; }

  // A new movie: its place in the list and its folder name.
  void BeginMovie();
  // A take has started recording.
  void CountSegment() { ++segmentCount; }
  // The take just recorded has its index file: it waits in the preview, named in the journal.
  void HoldInPreview(const std::string& aSegmentName);

  // Makes the take in preview (or, failing its index file, the take just recorded) a segment.
  bool SaveSegment();
  void SaveRecording();
  void OutOfMemory();
  void DeleteCurrentRecording();
  void DiscardMovieBeforeLeaving();
  // Rewrites the movie's journal: the complete segments (with the one in preview) and the stage as
  // it stands now.
  void UpdateJournal();
  void DropPreviewSegment();

  // Keep going: takes the hub's request, then (once the stage has loaded) goes on with that movie.
  void TakeResumeRequest();
  void ResumeIfAsked();

 private:
  void RemoveEmptyMovieFolder();
  engine::Task ResumeMovie(std::string aName);

  RecordingController& owner;
  int recordingNumber = 0;
  std::string recordingName;
  int segmentCount = 0;
  std::vector<std::string> currentRecordingSegmentNames;
  std::string previewSegmentName;
  bool saving = false;
  bool resuming = false;
  std::optional<std::string> resumeName;
};
