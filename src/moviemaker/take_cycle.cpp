#include "moviemaker/take_cycle.h"

#include "audio/app_audio.h"
#include "collection/unlockable_content_container.h"
#include "core/icon_capture.h"
#include "engine/audio/permissions.h"
#include "engine/log.h"
#include "moviemaker/movie_saving.h"
#include "moviemaker/stage_placement.h"
#include "online/analytics_events.h"
#include "online/analytics_manager.h"
#include "recording/record_keeper.h"
#include "recording/recording_storage.h"

namespace {
using Tessaro::Analytics::AnalyticsManager;
using Tessaro::Analytics::AnalyticsParameter;
namespace Events = Tessaro::Analytics::Events;
}  // namespace

TakeCycle::TakeCycle(RecordingController& aOwner) : owner(aOwner) {}

void TakeCycle::StopCountdown() {
  countdownRoutine.Stop();
  if (auto* c = owner.countdown.get()) c->StopRunning();
}

void TakeCycle::SetUpRecorder() {
  // The recorder is set up whatever the answer: without the microphone a movie is made with a
  // silent voice track, so the question never stands between the child and the record button.
  bool granted = engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone);
  if (auto* r = owner.recorder.get()) {
    r->useMicrophone = granted;
    r->Initialize();
  }
  if (!granted) {
    if (auto* u = owner.ui.get()) u->OpenPermissionCanvas();
    waitingOnPermission = true;
  }
}

void TakeCycle::TakeUpMicrophone() {
  RecordKeeper* r = owner.recorder.get();
  if (!r) return;
  if (waitingOnPermission && engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone)) {
    if (auto* u = owner.ui.get()) u->ClosePermissionCanvas();
    waitingOnPermission = false;
    permissionRefused = false;
    microphoneFailed = false;
    // Taken up by the next recording; one under way keeps its silent voice track.
    r->useMicrophone = true;
    r->Initialize();
  }
}

void TakeCycle::StartCountdown(bool aRedo) {
  RecordKeeper* r = owner.recorder.get();
  if (!r || r->allEntities.empty() || owner.Placement().CurrentCharacterCount() <= 0) return;
  if (IsCountingDown() || r->IsRecording() || !r->initialized || owner.Movie().IsResuming()) return;
  if (auto* u = owner.ui.get()) u->CloseContentPanel();
  owner.Placement().SetDeletingEnabled(false);
  countdownRoutine = owner.StartTask(CountdownThenRecord(aRedo));
}

engine::Task TakeCycle::CountdownThenRecord(bool aRedo) {
  if (auto* u = owner.ui.get()) u->ShowRecording();
  if (auto* c = owner.countdown.get()) c->Run();
  // The picked music plays on through the countdown and restarts with the camera, so what the child
  // hears while acting is what the movie will play.
  co_await engine::WaitSeconds(countdownWait);
  if (aRedo) {
    RecordKeeper* r = owner.recorder.get();
    // The take being redone is already deleted; the scenes kept before it stay.
    if (r && !r->StartRecording(owner.Movie().RecordingName(), false)) {
      owner.OutOfMemory();
    } else {
      NoteVoiceCapture();
      owner.PlayMusic();
    }
  } else {
    StartRecording();
  }
}

void TakeCycle::StartRecording() {
  RecordKeeper* r = owner.recorder.get();
  if (!r || r->allEntities.empty() || r->IsRecording()) return;
  bool newMovie = owner.Movie().SegmentCount() == 0;
  if (newMovie) owner.Movie().BeginMovie();
  if (!r->StartRecording(owner.Movie().RecordingName(), newMovie)) {
    // Nothing was recorded; the child is back where the record button is.
    if (auto* u = owner.ui.get()) u->ShowSetup();
    owner.Placement().SetDeletingEnabled(true);
    return;
  }
  if (newMovie)
    if (auto* icon = owner.iconCapturer.get()) icon->SaveIcon(r->saveLocation(), RecordingStorage::iconFileName);
  owner.Movie().CountSegment();
  // The stage this take starts from, for going on after a kill mid-take.
  owner.Movie().UpdateJournal();
  NoteVoiceCapture();
  owner.PlayMusic();
}

void TakeCycle::NoteVoiceCapture() {
  RecordKeeper* r = owner.recorder.get();
  // A microphone that was allowed but would not open: this take's voice is silence, and the badge says so.
  microphoneFailed = r && r->IsRecording() && r->useMicrophone && r->HasMicrophone() && !r->IsCapturingVoice();
}

void TakeCycle::StopRecording() {
  RecordKeeper* r = owner.recorder.get();
  if (!r || !r->IsRecording()) return;
  if (!r->StopRecording(true)) return;
  AppSounds::PlayUi(AppSounds::kRecordStop);
  // The take is complete: with its index file flushed beside its pools and named in the journal, it
  // survives a kill during the preview. A failed write leaves it to be saved as before.
  r->WaitForFileWork();
  std::string xmlName;
  if (!r->outOfMemory && r->Save(owner.selectedBackgroundBundleName + "/" + owner.BackgroundName(), owner.selectedMusicBundleName + "/" + owner.MusicName(), xmlName)) {
    owner.Movie().HoldInPreview(xmlName);
  }
  if (auto* u = owner.ui.get()) u->ShowPlayback();
  ReplayPlayback();
  AnalyticsManager::LogEvent(Events::MovieRecorded, std::vector<AnalyticsParameter>{
                                                        AnalyticsParameter(Events::Params::Background, owner.BackgroundName()),
                                                        AnalyticsParameter(Events::Params::Music, owner.MusicName())});
  // Only catalogue content is counted: a piece without a content container (a designed doll, a
  // stand-in) names nothing the catalogue knows.
  for (auto& ref : owner.Placement().InstancedAssetGameObjects()) {
    engine::GameObject* o = ref.get();
    auto* container = o ? o->GetComponent<UnlockableContentContainer>() : nullptr;
    if (!container) continue;
    if (container->myContentType == UnlockableContentContainer::ContentType::Prop)
      AnalyticsManager::LogEvent(Events::MovieUsedProps, AnalyticsParameter(Events::Params::Props, o->name));
    else if (container->myContentType == UnlockableContentContainer::ContentType::Character)
      AnalyticsManager::LogEvent(Events::MovieUsedCharacter, AnalyticsParameter(Events::Params::Character, o->name));
  }
}

void TakeCycle::ReplayPlayback() {
  RecordKeeper* r = owner.recorder.get();
  if (!r) return;
  if (r->IsPlaying()) r->Stop();
  if (!r->Play()) return;
  owner.PlayMusic();
}

void TakeCycle::NewScene() {
  if (owner.Movie().SegmentCount() == 0) return;
  if (!owner.Movie().SaveSegment()) {
    // The take is still on disk: the child stays in its preview and can try again or save.
    if (auto* u = owner.ui.get()) u->ShowWriteFailedNotice();
    return;
  }
  owner.Movie().UpdateJournal();
  if (auto* u = owner.ui.get()) u->ShowSetup();
  owner.Placement().SetDeletingEnabled(true);
  owner.PlayMusic();
}

void TakeCycle::RedoScene() {
  RecordKeeper* r = owner.recorder.get();
  if (!r || owner.Movie().SegmentCount() == 0) return;
  if (r->IsPlaying()) r->Stop();
  owner.StopMusic();
  owner.Movie().DropPreviewSegment();
  r->DeleteCurrentFiles();
  StartCountdown(true);
}

TakeCycle::VoiceState TakeCycle::CurrentVoiceState() const {
  RecordKeeper* r = owner.recorder.get();
  if (!r) return VoiceState::NoMicrophone;
  if (r->IsRecording()) {
    if (r->IsCapturingVoice()) return VoiceState::Voice;
  } else if (r->useMicrophone && r->HasMicrophone() && !microphoneFailed) {
    return VoiceState::Voice;
  }
  if (!r->useMicrophone) return permissionRefused ? VoiceState::Refused : VoiceState::NotAllowed;
  if (!r->HasMicrophone()) return VoiceState::NoMicrophone;
  return VoiceState::CannotOpen;
}

void TakeCycle::AskForPermission() {
  engine::Permissions::RequestUserPermission(engine::Permissions::kMicrophone);
  if (engine::Permissions::HasUserAuthorizedPermission(engine::Permissions::kMicrophone)) {
    // Taken up in this frame's step (or the next), which closes the card.
    waitingOnPermission = true;
    microphoneFailed = false;
    return;
  }
  // Refused (or no microphone that opens): the card says so and the movie is made without voice.
  permissionRefused = true;
  waitingOnPermission = true;
  if (auto* u = owner.ui.get()) u->SetVoiceState(CurrentVoiceState());
}

void TakeCycle::DeclinePermission() {
  if (auto* u = owner.ui.get()) u->ClosePermissionCanvas();
}

void TakeCycle::ShowMicrophoneCard() {
  if (RecordKeeper* r = owner.recorder.get(); r && r->IsRecording()) return;
  if (auto* u = owner.ui.get()) {
    u->SetVoiceState(CurrentVoiceState());
    u->OpenPermissionCanvas();
  }
}
