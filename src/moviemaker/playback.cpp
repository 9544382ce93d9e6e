/*
 * Plays a recorded movie as one timeline of frames and exports it as a video. Start leads to
 * Initialize, which joins the segments through the RecordKeeper, lays title animations,
 * backgrounds and music over the same frame numbers, and sets initializedFilm at the end; until
 * then playing, scrubbing and saving do nothing. The slider in progressBar holds the current
 * frame: Update moves it on by one per call while the film plays, and the seek methods bring
 * entities, story animation, scenery and music to a given frame. An export steps
 * currentSavingFrame instead: Update poses the frame, AfterRender hands the drawn picture to the
 * writer, and SaveAudio adds the sound and finishes the file. The flags stopped, isScrubbing and
 * isSaving decide which of these paths is active.
 */
#include "moviemaker/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "core/animation_lengths.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/anim/animator.h"
#include "engine/application.h"
#include "engine/audio/audio_source.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/particles/particle_system.h"
#include "engine/physics/collider2d.h"
#include "engine/prefs.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/time.h"
#include "engine/ui/label.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/slider.h"
#include "playerdata/persistent_game_data.h"
#include "moviemaker/sav_wav.h"
#include "moviemaker/stage_background.h"
#include "moviemaker/story_creator_ios_utilities.h"
#include "recording/amalgam_bundle_source.h"
#include "recording/fps.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"

namespace {

using Op = StoryCreatorIosUtilities::ComparisonOperators;

// A missing table or key gives 0 and a negative entry is raised to 0, so event lengths computed
// from this are not negative.
float LengthOf(const AnimationLengths* aLengths, const std::string& aKey) {
  float value = 0;
  if (aLengths && aLengths->MyTimeTable().TryGetValue(aKey, value)) return std::max(0.0f, value);
  return 0;
}

// "bundle/asset" split at the last "/"; false when either part is empty.
bool SplitResource(const std::string& aName, std::string& aBundle, std::string& aAsset) {
  size_t at = aName.rfind('/');
  // A slash at index 0 would leave no bundle, and one at the last index no asset. In "a/b/c" the
  // last slash is at 3 of 5 characters, which gives "a/b" and "c".
  if (at == std::string::npos || at == 0 || at + 1 >= aName.size()) return false;
  aBundle = aName.substr(0, at);
  aAsset = aName.substr(at + 1);
  return true;
}

// A clip name from bundle content as a bare file name.
std::string WavName(const std::string& aClipName) {
  std::string out;
  // The character is read as unsigned because std::isalnum is undefined for negative values, which
  // the bytes of accented letters can be. Dropping dots and slashes keeps the result a single name
  // inside the folder it is joined to.
  for (unsigned char c : aClipName)
    if (std::isalnum(c) || c == '-' || c == '_') out += static_cast<char>(c);
  // A name with no usable character would otherwise leave a file called just ".wav".
  return out.empty() ? "music" : out;
}

}  // namespace

// The slider is the one store of the film's position. Initialize sets it to whole numbers, so the
// cast cuts nothing off; without a slider the film stands at frame 0.
int32_t Playback::CurrentFrame() const {
  auto* slider = progressBar.get();
  return slider ? static_cast<int32_t>(slider->value()) : 0;
}

// The upper end is the keeper's totalFrames, set by Initialize. It is one past the last frame an
// export writes.
int32_t Playback::MaxFrame() const {
  auto* slider = progressBar.get();
  return slider ? static_cast<int32_t>(slider->maxValue) : 0;
}

void Playback::Start() { StartTask(StartTaskBody()); }

void Playback::OnDestroy() {
  RemoveExportSystems();
  // Initialize stores the old rate when it changes the target; zero is taken to mean there is
  // nothing to restore.
  if (previousTargetFrameRate != 0) engine::Time::SetTargetFrameRate(previousTargetFrameRate);
}

// Can be called repeatedly, since the handles go back to -1: a finished save, a cancelled one and
// OnDestroy all end here. SaveAudio reaches it from inside the export system's own callback.
void Playback::RemoveExportSystems() {
  if (exportSystem >= 0) {
    // Undone together with the export system because BeginExport turns both on together; left on,
    // the scene would go on drawing as fast as it can.
    engine::Time::SetUnpaced(false);
    engine::Engine::RemoveSystem(exportSystem);
  }
  if (progressSystem >= 0) engine::Engine::RemoveSystem(progressSystem);
  exportSystem = progressSystem = -1;
}

std::string Playback::ExportText(const std::string& aId, const std::string& aFallback) const {
  // The lookup is optional, and an empty answer counts as no translation, so the card does not
  // show a blank line.
  if (exportTexts)
    if (std::string text = exportTexts(aId); !text.empty()) return text;
  return aFallback;
}

// One card serves three states: saving shows the bar and the cancel button, saved shows done and
// perhaps the folder button, and failed or cancelled shows done alone.
void Playback::ShowSaveCard(const std::string& aText, bool aSaving, bool aSaved) {
  if (auto* card = exportCard.get()) card->SetActive(true);
  if (auto* text = exportText.get()) text->SetText(aText);
  if (auto* bar = exportProgress.get()) {
    bar->gameObject().SetActive(aSaving);
    bar->SetValue(aSaving ? exportFraction : 1);
  }
  if (auto* cancel = exportCancelButton.get()) cancel->SetActive(aSaving);
  if (auto* done = exportDoneButton.get()) done->SetActive(!aSaving);
  if (auto* open = exportOpenFolderButton.get()) open->SetActive(!aSaving && aSaved && StoryCreatorIosUtilities::CanShowFolder());
}

bool Playback::IsSaveCardOpen() const {
  auto* card = exportCard.get();
  return card && card->ActiveSelf();
}

// Abandons the writer's session and puts the scene back as it was before the save.
void Playback::CancelSave() {
  if (!isSaving) return;
  StoryCreatorIosUtilities::CancelSession();
  isSaving = false;
  RemoveExportSystems();
  if (auto* canvas = recordingCanvas.get()) canvas->SetActive(true);
  // The export posed its own frames without moving the slider, so the slider still holds the frame
  // the viewer had stopped at. isSaving must be false by now, or Update would pose an export frame
  // again.
  ManualSetFrame(CurrentFrame());
  ShowSaveCard(ExportText("Playback_SaveCancelled", "The video was not saved."), false, false);
}

void Playback::CloseSaveCard() {
  // While a save runs the card is what offers the cancel button and the progress, so it stays open
  // until the save has ended.
  if (isSaving) return;
  if (auto* card = exportCard.get()) card->SetActive(false);
}

void Playback::ShowSavedFolder() {
  const std::string& saved = StoryCreatorIosUtilities::LastSavedMovie();
  if (!saved.empty()) StoryCreatorIosUtilities::ShowFolder(std::filesystem::path(saved).parent_path().string());
}

void Playback::DrawExportProgress() {
  if (!isSaving) return;
  // The card (an overlay canvas) shows the progress; only its bar needs the latest value.
  if (auto* bar = exportProgress.get()) {
    // With a bar on the card there is nothing to draw by hand; the rectangles below are for a
    // scene without one.
    bar->SetValue(exportFraction);
    return;
  }
  if (!engine::Display::IsFrameShown()) return;
  const engine::Vector2 screen = engine::Display::LogicalSize();
  // At most 560 wide, with 40 left free on either side of a narrow screen: a width of 600 gives
  // 520, and 1280 gives 560 starting at x = 360.
  const float width = std::min(560.0f, screen.x - 80), height = 36;
  const engine::Rect track{(screen.x - width) / 2, screen.y - 110, width, height};
  engine::Display::FillRect({track.x - 12, track.y - 12, track.width + 24, track.height + 24}, engine::Color::White());
  engine::Display::FillRect(track, engine::Color::FromBytes(0xEF, 0xE3, 0xD3));
  engine::Display::FillRect({track.x, track.y, track.width * std::clamp(exportFraction, 0.0f, 1.0f), track.height},
                            engine::Color::FromBytes(0x4C, 0xC2, 0x5A));
}

// Counts the viewing before the movie is known to load, then hands over to Initialize.
engine::Task Playback::StartTaskBody() {
  co_await engine::WaitEndOfFrame{};
  if (PersistentGameData* data = PersistentGameData::Instance()) {
    data->moviesWatched += 1;
    engine::Log::Info("Movies Watched: " + std::to_string(data->moviesWatched));
    if (!data->hasCompletedFTUEEnterRecording) {
      data->hasCompletedFTUEEnterRecording = true;
      // Read by GoToMainMenu: a first visit that completes either step leaves for the downloader
      // scene instead of the title screen.
      loadDownloader = true;
      data->MarkDirty();
    }
    if (!data->hasCompletedRecordingTutorial) {
      data->hasCompletedRecordingTutorial = true;
      loadDownloader = true;
      data->MarkDirty();
    }
  }
  co_await Initialize();
}

// The failing exits of Initialize come through here and then return. initializedFilm stays unset,
// so Update and the controls do nothing, while GoToMainMenu still works; it refuses to leave while
// IsLoading is set, which is why the load is ended here.
void Playback::InitializationFailed(const std::string& aMessage) {
  engine::Log::Error(aMessage);
  // Nothing plays, but the child is not left behind the loading screen: the exit button stays.
  if (auto* loading = LoadingController::Instance(); loading && loading->IsLoading) loading->FinishLoad();
}

// Runs over many frames, as a co_await may hand control back to the engine while bundles load. The
// steps depend on their order: the frame rate gives the delays, the delays shape the assembly, and
// the assembled frame numbers place the events.
engine::Task Playback::Initialize() {
  // --- 1. Sources ---
  recordingAudioSource = gameObject().GetComponent<engine::AudioSource>();
  if (!recordingAudioSource) recordingAudioSource = gameObject().AddComponent<engine::AudioSource>();
  recordingAudioSource->levelTargetRms = RecordKeeper::voicePlaybackRms;
  recordingAudioSource->peakCeiling = RecordKeeper::voicePeakCeiling;
  musicAudioSource = gameObject().AddComponent<engine::AudioSource>();
  musicAudioSource->playOnAwake = false;
  // A tune shorter than its segment repeats; MusicTimeAt wraps its offset to match when seeking.
  musicAudioSource->loop = true;
  // The music channel's volume; without the audio service, the stored setting.
  if (AudioManager* audio = AudioManager::Instance())
    musicAudioSource->volume = audio->GetChannelVolumne(AudioManager::kMusicChannel);
  else
    musicAudioSource->volume =
        std::clamp(engine::PlayerPrefs::GetFloat(std::string(AudioManager::kVolumePrefix) + AudioManager::kMusicChannel, 1.0f), 0.0f, 1.0f);
  // The tunes are rendered louder than they are meant to be heard.
  musicAudioSource->volume = std::clamp(musicAudioSource->volume, 0.0f, 1.0f) * AppSounds::kTuneVolume;
  // Keeps Update from advancing the film, and lets the ManualSetFrame(0) below skip StopPlaying.
  stopped = true;
  RecordKeeper* keeper = recordKeeper.get();
  if (!keeper) {
    InitializationFailed("Playback.Awake: There is no recorder.");
    co_return;
  }

  // --- 2-3. The movie's folder and metadata ---
  if (!engine::PlayerPrefs::HasKey(playbackRecordingPathKey)) {
    InitializationFailed("Playback.Awake: PlayerPrefs not set.");
    co_return;
  }
  const std::string path = engine::PlayerPrefs::GetString(playbackRecordingPathKey);
  // Taking just the last part means that a full path stored under a different data folder still
  // finds its movie in the current one. A path ending in a slash gives an empty name and is
  // refused below.
  const std::string folderName = std::filesystem::path(path).filename().string();
  const std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), folderName);
  // Only a movie inside "Recordings" is played, whatever the preference holds.
  if (folderName.empty() || folderName == "." || folderName == ".." || !engine::Files::IsDirectory(folder)) {
    InitializationFailed("Playback.Awake: Recording path does not exist.");
    co_return;
  }
  const std::string metaPath = engine::Files::Join(folder, RecordingStorage::metaFileName);
  if (!engine::Files::Exists(metaPath)) {
    InitializationFailed("Playback.Awake: Meta file missing.");
    co_return;
  }
  auto meta = RecordingStorage::ReadMovieMeta(metaPath);
  // Unreadable metadata counts as zero segments, so past the next check meta is known to hold a
  // value and is used without a test.
  int n = meta ? meta->segments : 0;
  if (n < 1) {
    InitializationFailed("Playback.Awake: Segment count is 0");
    co_return;
  }
  // A count from the file is believed only as far as the folder can hold that many index files; a
  // segment whose index is missing is left out by the assembly, the others still play.
  const int files = static_cast<int>(engine::Files::List(folder).size());
  if (n > files) {
    engine::Log::Warning("Playback.Awake: The movie names " + std::to_string(n) + " segments; its folder holds " + std::to_string(files) + " files.");
    // At least 1 must remain, because delays is sized from n and its front and back are written
    // below.
    n = std::max(files, 1);
  }
  if (auto* t = titleText.get()) t->SetText(meta->title);
  if (auto* d = directorText.get()) d->SetText(meta->author);
  StoryCreatorIosUtilities::SetMovieTitle(meta->title);

  // --- 4. Gaps ---
  std::vector<std::string> xmlNames;
  for (int i = 0; i < n; ++i) xmlNames.push_back(RecordingStorage::SegmentFileName(i));
  // The film runs at the rate its segments were recorded at, so motion keeps time with the voice
  // whatever rate this device draws at; movies from before the rate was stored play at the app's rate.
  int32_t fps = 0;
  // The first index file that exists settles the rate. If it cannot be read, or stores no rate,
  // fps stays 0 and the app's rate is used; later segments are not asked.
  for (const std::string& name : xmlNames) {
    const std::string segmentPath = engine::Files::Join(folder, name);
    if (!engine::Files::Exists(segmentPath)) continue;
    if (auto index = RecordingStorage::ReadSegmentIndex(segmentPath)) fps = index->frameRate;
    break;
  }
  if (fps <= 0) fps = FPS::TimelineFrameRate();
  keeper->frameRate = fps;
  const AnimationLengths* table = lengths.get();
  // Seconds become whole frames, rounded down: 2.5 s at 30 frames per second is 75. An animation
  // without an entry takes 0 frames.
  const int32_t intro = static_cast<int32_t>(LengthOf(table, "Intro") * fps);
  const int32_t fade = static_cast<int32_t>(LengthOf(table, "FadeToBlack") * fps);
  const int32_t outro = static_cast<int32_t>(LengthOf(table, "Outro") * fps);
  // Two delays per segment, one before and one after it. With two segments, an intro of 60, a fade
  // of 31 and an outro of 90 frames, the list is 60, 15, 15, 90, so a fade is split between the
  // segments it joins.
  std::vector<int32_t> delays(2 * n, fade / 2);
  delays.front() = intro;
  delays.back() = outro;

  // --- 5. Assembly ---
  // A scene started on its own has no bundle table yet.
  {
    bool ready = false, answered = false;
    engine::Ref<Playback> self(this);
    AmalgamBundleSource::EnsureReady([self, &ready, &answered](bool aReady) {
      // ready and answered live in this task's frame. If the object went away while the request
      // was pending they may be gone too, so the callback checks self before touching them.
      if (!self.get()) return;
      ready = aReady;
      answered = true;
    });
    while (!answered) co_await engine::NextFrame{};
    if (!ready) engine::Log::Warning("Playback.Awake: Content bundles cannot be opened; the movie plays without them.");
  }
  co_await keeper->LoadAmalgam(folderName, xmlNames, delays, AmalgamBundleSource::DefaultAssetBundles());
  while (!keeper->AmalgamLoaded) {
    // No assembled segments means there is nothing to wait for; the loop ends and the check below
    // reports the failure.
    if (keeper->AmalgamAnimationFrames.empty()) break;
    co_await engine::NextFrame{};
  }
  // May be smaller than n, as segments without an index are left out. The steps from here on count
  // by this number.
  const size_t segments = keeper->AmalgamAnimationFrames.size();
  if (!keeper->AmalgamLoaded || segments == 0) {
    InitializationFailed("Playback.Awake: The movie could not be assembled.");
    co_return;
  }

  // --- 6. Animation events ---
  // The fade is as long as its two halves, so it never reaches into the next segment's first frame.
  const int32_t fadeEvent = 2 * (fade / 2);
  animationEvents.clear();
  animationEvents.push_back({0, intro, "Intro"});
  // Entry j is the frame at which the transition after segment j begins: a fade between segments,
  // the outro after the last.
  for (size_t j = 0; j < segments; ++j) {
    if (j + 1 < segments)
      animationEvents.push_back({keeper->AmalgamAnimationFrames[j], fadeEvent, "FadeToBlack"});
    else
      animationEvents.push_back({keeper->AmalgamAnimationFrames[j], outro, "Outro"});
  }

  // --- 7. Background events ---
  backgroundEvents.assign(segments, {});
  for (size_t i = 0; i < segments; ++i) {
    BackgroundEvent& event = backgroundEvents[i];
    // Events lie end to end, so a frame inside the film belongs to one background at a time. With
    // transitions at 300 and 700, a fade of 30 and an outro of 90, the first covers frames 0 to
    // 314 and the second starts at 315 and lasts 475 frames, to 789.
    event.startFrame = i == 0 ? 0 : backgroundEvents[i - 1].startFrame + backgroundEvents[i - 1].numberOfFrames;
    // Half a fade is added so that the scenery changes in the middle of the fade rather than at
    // its visible start.
    const int32_t end = keeper->AmalgamAnimationFrames[i] + (i + 1 < segments ? fade / 2 : outro);
    event.numberOfFrames = std::max(0, end - event.startFrame);
  }

  // --- 8. Backgrounds and music ---
  const auto defaults = AmalgamBundleSource::DefaultAssetBundles();
  auto isDefault = [&](const std::string& aBundle) {
    // Without a list of the app's own bundles none counts as default, so each one loaded below
    // goes through the hash check.
    return defaults && std::find(defaults->begin(), defaults->end(), aBundle) != defaults->end();
  };
  for (size_t i = 0; i < segments; ++i) {
    BackgroundEvent& event = backgroundEvents[i];
    std::string bundles[2], assets[2];
    const std::string names[2] = {keeper->AmalgamBackgroundResources[i], keeper->AmalgamMusicResources[i]};
    // The callbacks hold references to pending and event. Waiting for pending to reach 0 before
    // the next segment keeps both alive, and backgroundEvents must not be resized meanwhile.
    int pending = 0;
    engine::Ref<Playback> self(this);
    for (int k = 0; k < 2; ++k) {
      if (!SplitResource(names[k], bundles[k], assets[k])) {
        engine::Log::Warning("Playback.Awake: \"" + names[k] + "\" does not name content; segment " + std::to_string(i) + " goes without it.");
        continue;
      }
      // The names are copied in because this may run frames later, from the load callback. Slot 0
      // is the background, slot 1 the music.
      auto take = [self, &event, k, bundle = bundles[k], asset = assets[k], parent = backgroundParent]() {
        if (!self.get()) return;
        if (k == 0) {
          auto blueprint = std::static_pointer_cast<engine::ObjectTemplate>(
              AmalgamBundleSource::LoadAsset(bundle, asset, "ObjectTemplate"));
          if (engine::GameObject* made = blueprint ? engine::Instantiate(blueprint, parent.get()) : nullptr) {
            FitBackgroundToView(made, engine::Camera::main());
            // Made hidden; it is shown when its segment is reached, by Update or BackgroundSeek.
            // The first one is switched on after this segment's loads are done.
            made->SetActive(false);
            event.background.Reset(made);
          }
        } else {
          event.music = std::static_pointer_cast<engine::AudioClip>(AmalgamBundleSource::LoadAsset(bundle, asset, "AudioClip"));
        }
      };
      if (AmalgamBundleSource::IsBundleLoaded(bundles[k])) {
        take();
        continue;
      }
      // Counted before the request, so a callback that answers at once still brings the number
      // back to 0.
      pending += 1;
      // The app's own bundles never pass the hash check, so they are opened without it.
      AmalgamBundleSource::LoadBundle(bundles[k], !isDefault(bundles[k]), [take, &pending, self](bool) {
        if (!self.get()) return;
        take();
        // Lowered whether or not the bundle opened, so a bundle that fails cannot hold up the wait
        // below.
        pending -= 1;
      });
    }
    while (pending > 0) co_await engine::NextFrame{};
    if (i == 0)
      if (auto* bg = event.background.get()) bg->SetActive(true);
  }

  // --- 9. Ready ---
  if (auto* slider = progressBar.get()) {
    slider->wholeNumbers = true;
    slider->SetRange(0, static_cast<float>(keeper->totalFrames));
    slider->SetValueWithoutNotify(0);
  }
  keeper->amalgamDepthOffsets.assign(keeper->allEntities.size(), 0.0f);
  for (size_t k = 0; k < keeper->allEntities.size(); ++k) {
    // Each entity moves one unit further along negative z than the one before, so entities that
    // shared a depth get a fixed drawing order. The third, k = 2, moves by -2, and the keeper is
    // given the same offset.
    keeper->amalgamDepthOffsets[k] = -static_cast<float>(k);
    if (RecordKeeperEntity* entity = keeper->allEntities[k].get()) {
      engine::Transform& t = entity->transform();
      engine::Vector3 p = t.position();
      t.SetPosition({p.x, p.y, p.z - static_cast<float>(k)});
      if (auto* collider = entity->gameObject().GetComponent<engine::PolygonCollider2D>()) collider->SetEnabled(false);
    }
  }
  cachedFrameRate = static_cast<float>(fps);
  // One film frame is drawn per frame, so the scene draws at the film's rate.
  if (engine::Time::FixedFrameTime() <= 0 && engine::Time::TargetFrameRate() != fps) {
    previousTargetFrameRate = engine::Time::TargetFrameRate();
    engine::Time::SetTargetFrameRate(fps);
  }
  keeper->ClearRecords();
  SetPaused(true);
  // Comes after the last LoadAsset of this task; the events hold the backgrounds and clips made
  // from the bundles.
  AmalgamBundleSource::UnloadAllBundles();
  // ManualSetFrame rather than SetFrame, which would return at once because initializedFilm is not
  // set yet.
  ManualSetFrame(0);
  if (auto* story = storyAnimations.get()) story->speed = 0;
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
  // Opens Update and the controls, now that the events, the slider range and the frame rate they
  // rely on are filled in.
  initializedFilm = true;

  // --- 10. Play ---
  co_await engine::WaitSeconds(1.0f);
  StartPlaying();
}

// Does one of two jobs per call: poses the next export frame during a save, or advances a playing
// film. Outside a save it also refreshes the time label, so the label follows scrubbing and a
// paused film too.
void Playback::Update() {
  if (!initializedFilm) return;
  if (isSaving) {
    // AfterRender raises currentSavingFrame once the picture is taken, so a frame is posed, drawn
    // and written before the next one is posed.
    if (currentSavingFrame < MaxFrame()) ManualSetFrame(currentSavingFrame);
    return;
  }
  auto* slider = progressBar.get();
  if (!stopped && !isScrubbing && slider) {
    const int32_t f = CurrentFrame();
    // An exact match is enough because playing moves the slider by one per call and so passes each
    // start frame. A change that skips frames would miss events; jumps go through StorySeek and
    // BackgroundSeek instead.
    for (const AnimationEvent& event : animationEvents)
      if (event.startFrame == f)
        if (auto* story = storyAnimations.get()) story->Play(event.stateName, -1, 0);
    for (size_t i = 0; i < backgroundEvents.size(); ++i) {
      const BackgroundEvent& event = backgroundEvents[i];
      if (event.startFrame != f) continue;
      if (musicAudioSource) {
        musicAudioSource->SetClip(event.music);
        musicAudioSource->SetTime(0);
        if (event.music) musicAudioSource->Play();
      }
      // The first segment has no earlier background to hide, and its own was already shown by the
      // seek in StartPlaying.
      if (i == 0) break;
      if (auto* previous = backgroundEvents[i - 1].background.get()) previous->SetActive(false);
      if (auto* current = event.background.get()) current->SetActive(true);
    }
    // At the last frame the film stops and the slider stays at the end, which StartPlaying takes
    // as the sign to begin again from 0.
    if (f < MaxFrame())
      slider->SetValueWithoutNotify(static_cast<float>(f + 1));
    else
      StopPlaying();
  }
  if (auto* label = timeText.get()) label->SetText(TimeLabel(slider ? slider->value() : 0));
}

std::string Playback::TimeLabel(float aValue) const {
  // Film time from the frame itself: the voice may be silent or absent, the frames never are.
  const double seconds = cachedFrameRate > 0 ? std::max(0.0, static_cast<double>(aValue)) / cachedFrameRate : 0.0;
  const int64_t whole = static_cast<int64_t>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
  return text;
}

void Playback::SetPaused(bool aPaused) {
  if (auto* animator = pausePlayAnimator.get(); animator && animator->HasParameter("Paused")) animator->SetBool("Paused", aPaused);
  // The glyph shows what a press will do, not the present state: a paused film shows the play
  // sign.
  if (auto* glyph = pausePlayGlyph.get()) glyph->SetText(aPaused ? "▶" : "❚❚");
}

// Halts animation, effects and sounds of the entities where they are; ResumeEntities is its
// counterpart. Seeking calls it first, so nothing runs on from the old position.
void Playback::FreezeEntities() {
  RecordKeeper* keeper = recordKeeper.get();
  if (!keeper) return;
  for (auto& ref : keeper->allEntities) {
    RecordKeeperEntity* entity = ref.get();
    if (!entity) continue;
    entity->SetAnimSpeed(0);
    entity->PauseParticleSystem();
    // Entities without a sound of their own have nothing to stop (and would log on every scrub).
    if (entity->myAudioSource.get()) entity->StopAudioClip();
  }
}

void Playback::ResumeEntities() {
  RecordKeeper* keeper = recordKeeper.get();
  if (!keeper) return;
  for (auto& ref : keeper->allEntities) {
    RecordKeeperEntity* entity = ref.get();
    if (!entity) continue;
    entity->SetAnimSpeed(1);
    // An effect the seek simulated to its time goes on from there rather than starting over.
    auto* particles = entity->myParticleSystem.get();
    if (!entity->ignorePlayParticle && particles && particles->isPaused())
      particles->Play();
    else
      entity->PlayParticleSystem();
    entity->PlayAudioClip();
    // Both flags hold for a single resume. Cleared here, they do not silence an entity the next
    // time the film starts.
    entity->ignorePlayAudio = entity->ignorePlayParticle = false;
  }
}

// Leaves the slider where it is, so the next StartPlaying goes on from the same frame.
void Playback::StopPlaying() {
  stopped = true;
  SetPaused(true);
  if (RecordKeeper* keeper = recordKeeper.get(); keeper && keeper->IsPlaying()) keeper->Stop();
  if (recordingAudioSource) recordingAudioSource->Stop();
  if (musicAudioSource) musicAudioSource->Stop();
  FreezeEntities();
  if (auto* story = storyAnimations.get()) story->speed = 0;
}

void Playback::StartPlaying() {
  if (!initializedFilm) return;
  stopped = false;
  if (auto* slider = progressBar.get(); slider && CurrentFrame() >= MaxFrame()) slider->SetValueWithoutNotify(0);
  // SetFrame acts only while isScrubbing is set, so the flag is raised just for this call. The
  // seek must come before the starts below, because it stops the keeper and both sound sources and
  // freezes the entities.
  isScrubbing = true;
  SetFrame();
  isScrubbing = false;
  SetPaused(false);
  if (RecordKeeper* keeper = recordKeeper.get()) keeper->Play();
  if (recordingAudioSource) recordingAudioSource->Play();
  // A segment without music leaves the source without a clip, and then there is nothing to start.
  if (musicAudioSource && musicAudioSource->clip()) musicAudioSource->Play();
  ResumeEntities();
  if (auto* story = storyAnimations.get()) story->speed = 1;
}

void Playback::TogglePausePlay() {
  if (!initializedFilm || isSaving) return;
  if (stopped)
    StartPlaying();
  else
    StopPlaying();
}

void Playback::StartScrubbing() {
  if (!initializedFilm || isSaving) return;
  // Update stops advancing the slider while this is set. stopped is left as it was, so
  // StopScrubbing can tell a film that was playing from one that was paused.
  isScrubbing = true;
  if (RecordKeeper* keeper = recordKeeper.get(); keeper && keeper->IsPlaying()) keeper->Stop();
  if (recordingAudioSource) recordingAudioSource->Stop();
  if (musicAudioSource) musicAudioSource->Stop();
  FreezeEntities();
  if (auto* story = storyAnimations.get()) story->speed = 0;
}

// Seeks to the slider's frame and leaves everything still there; starting again is up to
// StopScrubbing or StartPlaying. Slider changes outside a scrub are ignored.
void Playback::SetFrame() {
  if (!isScrubbing || !initializedFilm) return;
  const int32_t f = std::clamp(CurrentFrame(), 0, MaxFrame());
  FreezeEntities();
  if (RecordKeeper* keeper = recordKeeper.get()) {
    if (keeper->IsPlaying()) keeper->Stop();
    keeper->SetFrame(f, cachedFrameRate);
  }
  if (recordingAudioSource) recordingAudioSource->Stop();
  if (musicAudioSource) musicAudioSource->Stop();
  StorySeek(f);
  BackgroundSeek(f);
}

void Playback::StopScrubbing() {
  if (!isScrubbing) return;
  isScrubbing = false;
  // A film that was paused before the drag stays paused at its new frame.
  if (stopped) return;
  if (RecordKeeper* keeper = recordKeeper.get()) keeper->Play();
  if (recordingAudioSource) recordingAudioSource->Play();
  if (musicAudioSource && musicAudioSource->clip()) musicAudioSource->Play();
  ResumeEntities();
  if (auto* story = storyAnimations.get()) story->speed = 1;
}

void Playback::StorySeek(int32_t aFrame) {
  engine::Animator* story = storyAnimations.get();
  if (!story) return;
  for (const AnimationEvent& event : animationEvents) {
    // The end is exclusive, so an event of length 0 covers no frame and the division below cannot
    // be by zero. Frame 15 of a 60-frame intro is played at 0.25 of its length.
    if (aFrame >= event.startFrame && aFrame < event.startFrame + event.numberOfFrames) {
      story->Play(event.stateName, -1, static_cast<float>(aFrame - event.startFrame) / static_cast<float>(event.numberOfFrames));
      return;
    }
    story->Play(event.stateName, -1, 1.0f);
  }
  // Reached when the frame lies between events, in the middle of a segment, where no title or fade
  // is on screen.
  story->Play("Nothing", -1, 0.0f);
}

// Gives the second of the tune that belongs to a film frame, counted from the start of its segment
// and wrapped when the tune had to repeat.
float Playback::MusicTimeAt(const BackgroundEvent& aEvent, int32_t aFrame) const {
  if (!aEvent.music || cachedFrameRate <= 0) return 0;
  const int64_t clipFrames = static_cast<int64_t>(aEvent.music->length() * cachedFrameRate);
  int64_t offset = std::max<int64_t>(0, aFrame - aEvent.startFrame);
  const int64_t eventSeconds = static_cast<int64_t>(aEvent.numberOfFrames / static_cast<int32_t>(cachedFrameRate));
  // A tune longer than its segment's whole seconds is not wrapped, as it does not get to repeat.
  if (!(aEvent.music->length() > static_cast<float>(eventSeconds))) {
    // Wrapped into the clip; a clip shorter than a frame has no length to wrap by.
    if (clipFrames <= 0) return 0;
    // A 10 s tune at 30 frames per second has 300 frames, so offset 650 becomes 649 % 300 + 1 =
    // 50, about 1.67 s. The shift by one lets an offset of 600 give 300, the end of the tune,
    // rather than 0.
    if (offset > clipFrames) offset = (offset - 1) % clipFrames + 1;
  }
  // Frames to seconds exactly, so the music resumes where the picture is.
  return static_cast<float>(static_cast<double>(offset) / cachedFrameRate);
}

void Playback::BackgroundSeek(int32_t aFrame) {
  if (backgroundEvents.empty()) return;
  const BackgroundEvent* chosen = &backgroundEvents.front();
  for (const BackgroundEvent& event : backgroundEvents) {
    if (aFrame >= event.startFrame && aFrame < event.startFrame + event.numberOfFrames) {
      chosen = &event;
      break;
    }
  }
  if (musicAudioSource) {
    musicAudioSource->SetClip(chosen->music);
    // Only the position is set; the callers that resume the film start the source themselves.
    if (chosen->music) musicAudioSource->SetTime(MusicTimeAt(*chosen, aFrame));
  }
  // A seek can jump over several segments, so all backgrounds are hidden first, whereas Update
  // just swaps neighbours.
  for (const BackgroundEvent& event : backgroundEvents)
    if (auto* bg = event.background.get()) bg->SetActive(false);
  if (auto* bg = chosen->background.get()) bg->SetActive(true);
}

// Poses a frame whatever the state of the controls, which Initialize and the export need. Unlike
// SetFrame it needs no scrub in progress, and it does not move the slider.
void Playback::ManualSetFrame(int32_t aFrame) {
  if (!stopped) StopPlaying();
  const int32_t f = std::clamp(aFrame, 0, MaxFrame());
  if (RecordKeeper* keeper = recordKeeper.get()) keeper->SetFrame(f, cachedFrameRate);
  StorySeek(f);
  // The export's sound comes from the WAV files, so the source's time here only has to agree with
  // scrubbing: the same rule is used (an event's first frame gives 0 under both).
  BackgroundSeek(f);
}

// --- export ---

void Playback::StartSave() {
  if (isSaving || !initializedFilm) return;
  StopPlaying();
  // A refusal here leaves the film stopped, with the canvas still visible and no card opened.
  if (!(StoryCreatorIosUtilities::CompareVersions("8.0", Op::GreaterThanOrEqualTo) &&
        !StoryCreatorIosUtilities::CompareVersions("10.0", Op::EqualTo)))
    return;
  // The controls would otherwise be part of the pictures taken from the screen.
  if (auto* canvas = recordingCanvas.get()) canvas->SetActive(false);
  exportFraction = 0;
  endedSession = false;
  currentSavingFrame = 0;
  FreezeEntities();
  ManualSetFrame(0);
  ShowSaveCard(ExportText("Playback_Saving", "Saving your video..."), true, false);
  StartTask(BeginExport());
}

engine::Task Playback::BeginExport() {
  // The waits give the hidden canvas and the rewind to frame 0 time to take effect before the
  // session opens.
  co_await engine::WaitEndOfFrame{};
  co_await engine::NextFrame{};
  StoryCreatorIosUtilities::SetMusicVolume(musicAudioSource ? musicAudioSource->volume : 1.0f);
  // The event belongs to the utilities, not to this object, so a listener from an earlier save
  // would still be attached.
  StoryCreatorIosUtilities::OnPercentage().RemoveAllListeners();
  engine::Ref<Playback> self(this);
  StoryCreatorIosUtilities::OnPercentage().AddListener([self](int aPercent) {
    if (Playback* p = self.get()) p->exportFraction = static_cast<float>(aPercent) / 100.0f;
  });
  StoryCreatorIosUtilities::StartSession(engine::Display::PixelWidth(), engine::Display::PixelHeight(),
                                         static_cast<int>(std::floor(cachedFrameRate)));
  // Set after the session has started, because from here on Update and AfterRender step through
  // the film and write to it.
  isSaving = true;
  // The film is taken a frame per frame, so the save draws them as fast as it can rather than at the
  // film's pace: a film of a minute is saved in a fraction of one.
  engine::Time::SetUnpaced(true);
  // A handle that is still in use is kept, so a picture is not written twice per frame.
  if (exportSystem < 0)
    exportSystem = engine::Engine::AddSystem(engine::FramePhase::PostRender, [self] {
      if (Playback* p = self.get()) p->AfterRender();
    });
  // The progress is drawn after the frame was taken, so it shows on the screen but not in the film.
  if (progressSystem < 0)
    progressSystem = engine::Engine::AddSystem(
        engine::FramePhase::PostRender,
        [self] {
          if (Playback* p = self.get()) p->DrawExportProgress();
        },
        10);
}

// Runs after a frame is drawn. It writes frames 0 to MaxFrame() - 1, then closes the pictures and
// adds the sound in the same call.
void Playback::AfterRender() {
  if (!isSaving) return;
  const int32_t max = MaxFrame();
  if (currentSavingFrame >= max) {
    // Makes sure the session is ended and the sound written once per save; StartSave clears the
    // flag.
    if (!endedSession) {
      endedSession = true;
      StoryCreatorIosUtilities::EndSession();
      // The writer asks for the sound once the pictures are done.
      SaveAudio();
    }
    return;
  }
  // A tenth is added to the count to leave the end of the bar for the sound. With 900 frames the
  // divisor is 990: frame 450 shows 45 percent, the last picture 91, and SaveAudio sets 100.
  const double denominator = static_cast<double>(max) + static_cast<double>(max / 10);
  StoryCreatorIosUtilities::SetPercentage(static_cast<int>(std::lround(currentSavingFrame / denominator * 100.0)));
  StoryCreatorIosUtilities::WriteImageToMovieSession();
  currentSavingFrame += 1;
}

void Playback::SaveAudio() {
  const std::string temp = engine::Files::Join(engine::Application::PersistentDataPath(), "Temp");
  engine::Files::DeleteDirectory(temp);
  engine::Files::CreateDirectories(temp);
  // The folder was just emptied, so every export writes its soundtrack afresh; a clip that several
  // segments share is written once per export and added for each of them.
  auto remember = [this](const std::string& aFile) {
    if (std::find(cameraRollAudioPaths.begin(), cameraRollAudioPaths.end(), aFile) == cameraRollAudioPaths.end())
      cameraRollAudioPaths.push_back(aFile);
  };
  std::vector<std::string> written;
  for (const BackgroundEvent& event : backgroundEvents) {
    if (!event.music || event.music->name().empty()) continue;
    const std::string file = engine::Files::Join(temp, WavName(event.music->name()) + ".wav");
    // The length is the segment's, not the tune's: 475 frames at 30 per second ask for about 15.8
    // s of music.
    const float length = static_cast<float>(event.numberOfFrames) / cachedFrameRate;
    if (std::find(written.begin(), written.end(), file) != written.end()) {
      StoryCreatorIosUtilities::AddMusic(file, length);
    } else if (SavWav::Save(file, *event.music)) {
      written.push_back(file);
      remember(file);
      StoryCreatorIosUtilities::AddMusic(file, length);
    }
  }
  const std::string voiceFile = engine::Files::Join(temp, "CameraRoll.wav");
  // Noted before it is written, even if there turns out to be no voice; the clean-up checks that
  // the file exists.
  remember(voiceFile);
  RecordKeeper* keeper = recordKeeper.get();
  engine::AudioSource* source = keeper ? keeper->GetAudioSource() : nullptr;
  if (source && source->clip() && SavWav::Save(voiceFile, *source->clip()))
    StoryCreatorIosUtilities::AddVoice(voiceFile, source->clip()->length());
  StoryCreatorIosUtilities::SetPercentage(100);
  StoryCreatorIosUtilities::SaveMovie();
  // Cleared before the scene is restored, so Update leaves the export path and the slider's frame,
  // posed below, stays on screen.
  isSaving = false;
  RemoveExportSystems();
  if (auto* canvas = recordingCanvas.get()) canvas->SetActive(true);
  ManualSetFrame(CurrentFrame());
  // Where the video went, by the folder's name as the child's file manager shows it.
  const std::string& saved = StoryCreatorIosUtilities::LastSavedMovie();
  // Read after SaveMovie; an empty path is taken as a failed save.
  if (saved.empty()) {
    ShowSaveCard(ExportText("Playback_SaveFailed", "The video could not be saved."), false, false);
  } else {
    std::filesystem::path folder = std::filesystem::path(saved).parent_path();
    std::string text = ExportText("Playback_SavedIn", "Your video is saved in the folder {folder}.");
    std::string name = folder.filename().string() + " (" + folder.string() + ")";
    // 8 is the length of "{folder}". A translation without the placeholder is shown unchanged. For
    // a folder "/data/Movies" the inserted text is "Movies (/data/Movies)".
    if (size_t at = text.find("{folder}"); at != std::string::npos) text.replace(at, 8, name);
    ShowSaveCard(text, false, true);
  }
}

void Playback::GoToMainMenu() {
  // Leaving mid-export abandons the video rather than leave the writer half-way.
  if (isSaving) CancelSave();
  StoryCreatorIosUtilities::HideUI();
  LoadingController* loading = LoadingController::Instance();
  // A scene change is already under way, so a second press does not start another.
  if (loading && loading->IsLoading) return;
  for (const std::string& file : cameraRollAudioPaths)
    if (engine::Files::Exists(file)) engine::Files::DeleteFile(file);
  cameraRollAudioPaths.clear();
  // A movie opened from the list of saved movies goes back to that list.
  const char* back = loadDownloader ? SceneNames::kAssetBundleDownloader
                     : loading && loading->PreviousSceneName() == SceneNames::kSavedMovieViewer ? SceneNames::kSavedMovieViewer
                                                                                                 : SceneNames::kTitleScreen;
  // A first visit's downloader takes precedence over the list of saved movies, and the title
  // screen is the fallback. Without a loading controller the scene stays.
  if (loading) loading->StartLoadToScene(back);
}
