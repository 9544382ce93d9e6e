#include "moviemaker/movie_saving.h"

#include <chrono>
#include <memory>

#include "collection/custom_character_blueprint.h"
#include "content/asset_bundle_manager.h"
#include "core/icon_capture.h"
#include "core/loading_controller.h"
#include "engine/clock.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/templates/object_template.h"
#include "moviemaker/cloud_movies.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/recording_screen_flow.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/take_cycle.h"
#include "online/analytics_events.h"
#include "online/analytics_manager.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"
#include "recording/unfinished_movie.h"

namespace {
using Tessaro::Analytics::AnalyticsManager;
using Tessaro::Analytics::AnalyticsParameter;
namespace Events = Tessaro::Analytics::Events;

bool SceneLoadInProgress() {
  auto* loading = LoadingController::Instance();
  return loading && loading->IsLoading;
}
// "bundle/name" split at its last "/"; both parts plain names or none.
std::optional<std::pair<std::string, std::string>> SplitContentName(const std::string& aValue) {
  auto at = aValue.rfind('/');
  if (at == std::string::npos) return std::nullopt;
  std::string bundle = aValue.substr(0, at), name = aValue.substr(at + 1);
  if (!AssetBundleManager::IsSafeBundleName(bundle) || !AssetBundleManager::IsSafeAssetName(name)) return std::nullopt;
  return std::make_pair(bundle, name);
}

std::vector<std::string> SplitParts(const std::string& aValue) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = aValue.find('/', from)) != std::string::npos; from = at + 1) parts.push_back(aValue.substr(from, at - from));
  parts.push_back(aValue.substr(from));
  return parts;
}

// "RRGGBBAA" as the segment index writes a doll's colours; white for anything else.
engine::Color ColorFromHex(const std::string& aHex) {
  unsigned long value = 0;
  bool ok = aHex.size() == 8 && aHex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (ok) value = std::stoul(aHex, nullptr, 16);
  if (!ok) return engine::Color::White();
  auto channel = [value](int aShift) { return static_cast<float>((value >> aShift) & 0xFF) / 255.0f; };
  return engine::Color{channel(24), channel(16), channel(8), channel(0)};
}
}  // namespace

MovieSaving::MovieSaving(RecordingController& aOwner) : owner(aOwner) {}

void MovieSaving::BeginMovie() {
  recordingNumber = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  recordingName = RecordingStorage::MakeRecordingName(RecordingStorage::RecordingsPath(), std::chrono::system_clock::to_time_t(engine::Now()));
  currentRecordingSegmentNames.clear();
}

void MovieSaving::HoldInPreview(const std::string& aSegmentName) {
  previewSegmentName = aSegmentName;
  UpdateJournal();
}

void MovieSaving::TakeResumeRequest() { resumeName = UnfinishedMovie::TakeResumeRequest(); }

void MovieSaving::ResumeIfAsked() {
  if (resumeName) owner.StartTask(ResumeMovie(*resumeName));
  resumeName.reset();
}

bool MovieSaving::SaveSegment() {
  RecordKeeper* r = owner.recorder.get();
  if (!r) return false;
  if (r->IsPlaying()) r->Stop();
  owner.StopMusic();
  // The take in preview already has its index file; keeping it makes it one of the movie's segments.
  if (!previewSegmentName.empty()) {
    currentRecordingSegmentNames.push_back(previewSegmentName);
    previewSegmentName.clear();
    r->ClearRecords();
    return true;
  }
  // A take already saved (a retry after a later step failed) is not written twice.
  if (r->allFileData.empty()) return true;
  std::string xmlName;
  if (!r->Save(owner.selectedBackgroundBundleName + "/" + owner.BackgroundName(), owner.selectedMusicBundleName + "/" + owner.MusicName(), xmlName)) return false;
  currentRecordingSegmentNames.push_back(xmlName);
  // The take's files now belong to its index file, which is how they are deleted from here on.
  r->ClearRecords();
  return true;
}

void MovieSaving::SaveRecording() {
  if (SceneLoadInProgress() || saving || segmentCount == 0) return;
  RecordKeeper* r = owner.recorder.get();
  if (!r) return;
  RecordingUI* u = owner.ui.get();
  // A file that cannot be written leaves the movie as it is, on this screen, to be tried again.
  if (!SaveSegment()) {
    if (u) u->ShowWriteFailedNotice();
    return;
  }
  RecordingStorage::MovieMeta meta;
  meta.title = RecordingStorage::CleanMovieText(u ? u->GetTitleText() : std::string());
  // An untitled movie is named in the child's language, not left blank for the list to name.
  if (meta.title.empty()) meta.title = RecordingStorage::CleanMovieText(owner.Screens().Text("Recording_UntitledMovie", "My movie"));
  meta.author = RecordingStorage::CleanMovieText(u ? u->GetDirectorText() : std::string());
  meta.segments = segmentCount;
  if (!RecordingStorage::WriteMovieMeta(engine::Files::Join(r->saveLocation(), RecordingStorage::metaFileName), meta)) {
    if (u) u->ShowWriteFailedNotice();
    return;
  }
  saving = true;
  engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(recordingNumber), recordingName);
  engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, recordingNumber + 1);
  ++recordingNumber;
  currentRecordingSegmentNames.clear();
  r->ClearRecords();
  if (auto* icon = owner.iconCapturer.get()) icon->ClearIconPath();
  segmentCount = 0;
  engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey,
                                 engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName));
  engine::PlayerPrefs::Save();
  // Listed and saved: no longer an unfinished movie.
  UnfinishedMovie::RemoveJournal(r->saveLocation());
  AnalyticsManager::LogEvent(Events::MovieSaved, AnalyticsParameter(Events::Params::Title, meta.title));
  engine::Log::Info("Movie saved at " + r->saveLocation());
  // Every file of the movie is on disk before the scene that shows it reads them.
  r->WaitForFileWork();
  // The account's cloud copy gets it in the background.
  CloudMovies::Sync();
  owner.Screens().LeaveFor(owner.afterSaveScene);
}

void MovieSaving::OutOfMemory() {
  engine::Log::Warning("Out of memory detected!");
  owner.Takes().StopCountdown();
  // Only the take under way is lost: the scenes already kept stay in the movie, which goes on from
  // the setup screen. A movie with nothing kept is discarded whole (its folder and icon).
  const int kept = static_cast<int>(currentRecordingSegmentNames.size());
  if (kept == 0) {
    DeleteCurrentRecording();
  } else if (RecordKeeper* r = owner.recorder.get()) {
    if (r->IsRecording()) r->StopRecording(false);
    if (r->IsPlaying()) r->Stop();
    DropPreviewSegment();
    r->DeleteCurrentFiles();
    owner.StopMusic();
    segmentCount = kept;
  }
  if (auto* u = owner.ui.get()) {
    u->ShowSetup();
    u->ShowWriteFailedNotice();
  }
  owner.Placement().SetDeletingEnabled(true);
}

void MovieSaving::DeleteCurrentRecording() {
  RecordKeeper* r = owner.recorder.get();
  // The journal goes first: a kill half-way through leaves a folder with nothing to offer back.
  if (!recordingName.empty()) UnfinishedMovie::RemoveJournal(engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName));
  if (!previewSegmentName.empty()) currentRecordingSegmentNames.push_back(previewSegmentName);
  previewSegmentName.clear();
  if (r) {
    if (r->IsRecording())
      r->StopRecording(false);
    else
      engine::Log::Warning("RecordKeeper.StopRecording: Must be recording in order to stop a recording.");
    // A preview that is still playing would make the recorder refuse the deletions.
    if (r->IsPlaying()) r->Stop();
    r->DeleteCurrentFiles();
    if (!recordingName.empty())
      for (const std::string& name : currentRecordingSegmentNames)
        if (engine::Files::Exists(engine::Files::Join(r->saveLocation(), name))) r->DeleteFilesFromXml(recordingName, name);
  }
  currentRecordingSegmentNames.clear();
  if (auto* icon = owner.iconCapturer.get()) icon->DeleteIcon();
  owner.StopMusic();
  segmentCount = 0;
  RemoveEmptyMovieFolder();
}

void MovieSaving::RemoveEmptyMovieFolder() {
  if (recordingName.empty()) return;
  std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName);
  if (engine::Files::IsDirectory(folder) && engine::Files::List(folder).empty()) engine::Files::DeleteDirectory(folder);
}

void MovieSaving::DiscardMovieBeforeLeaving() {
  owner.Takes().StopCountdown();
  RecordKeeper* r = owner.recorder.get();
  if (segmentCount > 0 || (r && r->IsRecording())) DeleteCurrentRecording();
  // File threads finish before the recorder goes with the scene.
  if (r) r->WaitForFileWork();
}

void MovieSaving::UpdateJournal() {
  RecordKeeper* r = owner.recorder.get();
  if (!r || recordingName.empty() || segmentCount == 0) return;
  UnfinishedMovie::Journal journal;
  journal.completeSegments = currentRecordingSegmentNames;
  if (!previewSegmentName.empty()) journal.completeSegments.push_back(previewSegmentName);
  journal.background = owner.selectedBackgroundBundleName + "/" + owner.BackgroundName();
  journal.music = owner.selectedMusicBundleName + "/" + owner.MusicName();
  for (auto& ref : owner.Placement().InstancedAssetGameObjects()) {
    engine::GameObject* o = ref.get();
    auto* entity = o ? o->GetComponent<RecordKeeperEntity>() : nullptr;
    if (!entity) continue;
    for (size_t i = 0; i < r->allEntities.size() && i < r->allResources.size(); ++i) {
      if (r->allEntities[i].get() != entity) continue;
      const ResourceData& resource = r->allResources[i];
      UnfinishedMovie::StagePiece piece;
      piece.resourceName = RecordingStorage::BuildResourceName(resource.bundleName, resource.resourceName, resource.blueprint.get());
      piece.position = o->transform.position();
      piece.zAngle = o->transform.EulerAngles().z;
      piece.scaleX = o->transform.localScale.x;
      piece.scaleY = o->transform.localScale.y;
      journal.cast.push_back(piece);
      break;
    }
  }
  UnfinishedMovie::WriteJournal(engine::Files::Join(RecordingStorage::RecordingsPath(), recordingName), journal);
}

void MovieSaving::DropPreviewSegment() {
  if (previewSegmentName.empty()) return;
  std::string name = previewSegmentName;
  previewSegmentName.clear();
  // The journal lets go of the take before its files go, so a kill in between leaves no segment
  // that names missing files.
  UpdateJournal();
  if (RecordKeeper* r = owner.recorder.get()) engine::Files::DeleteFile(engine::Files::Join(r->saveLocation(), name));
}

engine::Task MovieSaving::ResumeMovie(std::string aName) {
  const std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), aName);
  auto journal = UnfinishedMovie::ReadJournal(folder);
  if (!journal || journal->completeSegments.empty() || engine::Files::Exists(engine::Files::Join(folder, RecordingStorage::metaFileName))) {
    engine::Log::Warning("RecordingController: the unfinished movie " + aName + " cannot be taken up; a new one begins.");
    co_return;
  }
  resuming = true;
  recordingName = aName;
  recordingNumber = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  currentRecordingSegmentNames = journal->completeSegments;
  segmentCount = static_cast<int>(currentRecordingSegmentNames.size());
  previewSegmentName.clear();
  // The icon taken with the first segment stays the movie's; a discard removes it with the rest.
  const std::string iconPath = engine::Files::Join(folder, RecordingStorage::iconFileName);
  if (auto* icon = owner.iconCapturer.get(); icon && engine::Files::Exists(iconPath)) icon->fullIconPath = iconPath;
  if (RecordKeeper* r = owner.recorder.get()) r->SetSaveLocation(folder);

  // The stage as the next segment had it: background, music, then the cast from the back to the front.
  auto* bundles = AssetBundleManager::Instance();
  for (int which = 0; which < 2 && bundles; ++which) {
    auto content = SplitContentName(which == 0 ? journal->background : journal->music);
    if (!content) continue;
    bool done = false, loaded = false;
    owner.LoadBundle(content->first, owner.Safety(), [&done, &loaded](bool aLoaded) {
      loaded = aLoaded;
      done = true;
    });
    engine::WaitUntil bundleAnswered([&done] { return done; });
    co_await bundleAnswered;
    if (!loaded) continue;
    if (which == 0) {
      if (auto tmpl = bundles->LoadAsset<engine::ObjectTemplate>(content->first, content->second, engine::AssetTypes::kObjectTemplate)) {
        if (auto* old = owner.currentBackgroundInstance.get()) engine::Destroy(old);
        if (engine::GameObject* background = engine::Instantiate(tmpl)) {
          background->name = content->second;
          owner.SetAsBackground(background);
          owner.currentBackgroundInstance = background;
          owner.selectedBackgroundBundleName = content->first;
        }
      }
    } else if (auto clip = bundles->LoadAsset<engine::AudioClip>(content->first, content->second, engine::AssetTypes::kAudioClip)) {
      owner.currentMusic = clip;
      owner.currentMusicName = content->second;
      owner.selectedMusicBundleName = content->first;
      owner.PlayMusic();
    }
  }
  for (auto it = journal->cast.rbegin(); it != journal->cast.rend(); ++it) {
    RecordKeeper* r = owner.recorder.get();
    if (!r || owner.Placement().CurrentCharacterCount() >= owner.maxCharacters) break;
    const UnfinishedMovie::StagePiece piece = *it;
    std::vector<std::string> parts = SplitParts(piece.resourceName);
    // The addition may answer after this task has gone (the scene left meanwhile).
    auto done = std::make_shared<bool>(false);
    engine::Ref<RecordingController> self(&owner);
    auto placed = [self, piece, done](RecordKeeperEntity* aEntity) {
      *done = true;
      RecordingController* c = self.get();
      if (!c || !aEntity) return;
      engine::GameObject* o = &aEntity->gameObject();
      c->Placement().PlaceOnStage(o, c->Placement().ContentTypeOf(o));
      o->transform.SetPosition(piece.position);
      o->transform.SetEulerAngles({0, 0, piece.zAngle});
      o->transform.localScale = {piece.scaleX, piece.scaleY, o->transform.localScale.z};
    };
    bool started = false;
    if (parts.size() == 2 && parts[0] != "Resources") {
      started = r->AddEntityFromAssetBundle(parts[0], parts[1], parts[1], owner.Safety(), placed);
    } else if (parts.size() == 11 && parts[0] == RecordingController::kCustomCharacterBundle) {
      DollLook look;
      engine::Color* colors[5] = {&look.skinColor, &look.eyeColor, &look.eyeBrowColor, &look.lipColor, &look.makeupColor};
      for (int k = 0; k < 5; ++k) *colors[k] = ColorFromHex(parts[2 + k]);
      look.hairContentAssetBundle = parts[7];
      look.hairContentId = parts[8];
      look.clothingContentAssetBundle = parts[9];
      look.clothingContentId = parts[10];
      started = r->AddCustomCharacters(CustomCharacterBlueprint::FromDollLook(look), parts[1], parts[1], owner.Safety(), placed);
    }
    if (!started) {
      engine::Log::Warning("RecordingController: the piece \"" + piece.resourceName + "\" of the unfinished movie cannot be placed again.");
      continue;
    }
    int waited = 0;
    engine::WaitUntil pieceAnswered([done, &waited] { return *done || ++waited > 600; });
    co_await pieceAnswered;
  }
  owner.currentlyLoadedBundle.clear();
  owner.PopulateFor(owner.currentContentType);
  resuming = false;
  engine::Log::Info("RecordingController: going on with " + aName + " after " + std::to_string(segmentCount) + " segment(s).");
}
