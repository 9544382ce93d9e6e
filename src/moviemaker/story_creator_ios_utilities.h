// StoryCreatorIosUtilities: the native video writer the playback scene exports a film through.
//
// The order of calls is fixed: StartSession, one WriteImageToMovieSession per rendered film frame
// (right after the frame is drawn), EndSession, then the sound (AddMusic tracks one after another,
// AddVoice from the start, AddNarration/AddSfx at a time), then SaveMovie, which writes the film.
//
// On this desktop build the writer is real where FFmpeg's libraries were found: the frames go into
// H.264 video (libx264 through libavcodec; the built-in MPEG-4 Part 2 encoder when libx264 is
// missing), the tracks are mixed into AAC stereo, and SaveMovie writes an MP4 into the user's Videos
// folder. Without the libraries every operation does nothing and CompareVersions answers false, so
// the scene's export stops after pausing, as on a device without the writer. Main thread only; the
// frames are encoded on a writer thread of the session's own while the scene draws the next ones
// (a few frames ahead at most), and EndSession waits for it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/events.h"

class StoryCreatorIosUtilities {
 public:
  enum class ComparisonOperators { EqualTo = 0, GreaterThan = 1, GreaterThanOrEqualTo = 2, LessThan = 3, LessThanOrEqualTo = 4 };

  static void StartSession(int aVideoWidth, int aVideoHeight, int aFrameRate);
  // Adds the frame drawn so far to the video.
  static void WriteImageToMovieSession();
  static void EndSession();
  // Music tracks play one after another, each for aLength seconds (looping a shorter clip).
  static void AddMusic(const std::string& aAudioPath, float aLength);
  static void AddNarration(const std::string& aAudioPath, float aLength, float aStartTime);
  // The voice plays from the start of the film.
  static void AddVoice(const std::string& aAudioPath, float aLength);
  static void AddSfx(const std::string& aAudioPath, float aLength, float aStartTime);
  // Mixes the tracks and writes the film; the session's tracks are then forgotten.
  static void SaveMovie();
  // Abandons the session under way: nothing is written and its scratch file is removed.
  static void CancelSession();
  static void HideUI();
  static void SetPercentage(int aPercentage);
  // Compares the writer's version with aVersion ("major.minor"); false where there is no writer.
  static bool CompareVersions(const std::string& aVersion, ComparisonOperators aOp);
  // Bytes free in the output folder; 0 where there is no writer.
  static int64_t GetFreeDiskSpace();

  // --- desktop side ---
  static bool Available();
  // Adds one frame given as top-down RGBA rows (what WriteImageToMovieSession reads off the screen);
  // a frame of another size is scaled to the session's.
  static void WriteFrame(const uint8_t* aRgba, int aWidth, int aHeight);
  // Where films are written: XDG_VIDEOS_DIR (from the environment or the user-dirs file), else
  // ~/Videos, unless set here (tests).
  static std::string OutputFolder();
  static void SetOutputFolder(const std::string& aFolder);
  // The film's title, used for its file name (made safe for a file name).
  static void SetMovieTitle(const std::string& aTitle);
  // The file the last SaveMovie wrote ("" when it failed).
  static const std::string& LastSavedMovie();
  // Whether this desktop has a way to show a folder (a file manager behind xdg-open).
  static bool CanShowFolder();
  // Asks the desktop to show a folder.
  static void ShowFolder(const std::string& aFolder);
  // The scene's progress bar and UI follow these.
  static engine::Event<int>& OnPercentage();
  static engine::Event<>& OnHideUI();
  // Gain of the music tracks in the mix (the music channel's volume).
  static void SetMusicVolume(float aVolume);
};
