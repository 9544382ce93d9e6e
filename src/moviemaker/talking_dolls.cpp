/*
 * Turns the recorder's voice levels into mouth shapes on one doll at a time. Touch events keep
 * held and lastTouched up to date, each voice level steps the follower and shows its shape on
 * whatever Speaker picks, and Update shuts the mouth afterwards. The two halves meet in
 * takeRunning: the first level of a take sets it, and the first frame without recording clears it.
 */
#include "moviemaker/talking_dolls.h"

#include "engine/time.h"
#include "moviemaker/draggable.h"
#include "moviemaker/touch_handler.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"

namespace {

RecordKeeperEntity* DollOf(Draggable* aPiece) {
  if (!aPiece) return nullptr;
  auto* entity = aPiece->GetComponent<RecordKeeperEntity>();
  return entity && DollMouth::Has(*entity) ? entity : nullptr;
}

}  // namespace

void TalkingDolls::Start() { Listen(); }

// Retried each frame until a recorder is there, then latched so no listener is added twice. The
// touch handler is looked up only at that moment, so it must be assigned no later than the
// recorder.
void TalkingDolls::Listen() {
  if (listening) return;
  auto* keeper = recorder.get();
  auto* touch = touchHandler.get();
  if (!keeper) return;
  listening = true;
  keeper->onVoiceLevel.AddListener(engine::OwnerToken(this), [this](float aLevel) { OnVoiceLevel(aLevel); });
  if (touch) {
    touch->onTouchDraggable.AddListener(engine::OwnerToken(this), [this](Draggable* aPiece, engine::Vector3) { OnTouch(aPiece); });
    touch->onLetGoOfDraggable.AddListener(engine::OwnerToken(this), [this](Draggable* aPiece, engine::Vector3) { OnLetGo(aPiece); });
  }
}

void TalkingDolls::OnTouch(Draggable* aPiece) {
  if (RecordKeeperEntity* doll = DollOf(aPiece)) {
    held = doll;
    lastTouched = doll;
  }
}

void TalkingDolls::OnLetGo(Draggable* aPiece) {
  RecordKeeperEntity* doll = DollOf(aPiece);
  // With doll A held and then B, held is B; letting go of A must leave B speaking.
  if (doll && held.get() == doll) held.Reset();
}

RecordKeeperEntity* TalkingDolls::Speaker() const {
  if (RecordKeeperEntity* doll = held.get()) return doll;
  if (RecordKeeperEntity* doll = lastTouched.get()) return doll;
  auto* keeper = recorder.get();
  if (!keeper) return nullptr;
  const auto& entities = keeper->GetAllEntities();
  for (auto it = entities.rbegin(); it != entities.rend(); ++it)
    if (RecordKeeperEntity* entity = it->get(); entity && DollMouth::Has(*entity)) return entity;
  return nullptr;
}

void TalkingDolls::OnVoiceLevel(float aLevelRms) {
  if (!takeRunning) {
    // A new take: the follower starts from a shut mouth and forgets the last take's loudness.
    takeRunning = true;
    follower = DollMouth::Follower(settings);
  }
  RecordKeeperEntity* speaker = Speaker();
  if (speaker != speaking.get()) {
    // Shut the old mouth before speaking moves on, since later shapes go only to the new speaker.
    if (RecordKeeperEntity* before = speaking.get()) DollMouth::Show(*before, DollMouth::Shape::Closed);
    speaking = speaker;
  }
  // The follower steps even without a speaker, so a doll that takes over mid-take joins at the
  // current loudness.
  const DollMouth::Shape shape = follower.Step(aLevelRms, engine::Time::UnscaledDeltaTime());
  if (speaker) DollMouth::Show(*speaker, shape);
}

void TalkingDolls::Update() {
  Listen();
  auto* keeper = recorder.get();
  if (keeper && keeper->IsRecording()) return;
  takeRunning = false;
  // The doll that talked shuts its mouth once the take is over; not while its preview plays, which
  // shows the recorded shapes (and starts every doll shut).
  if (keeper && keeper->IsPlaying()) return;
  if (RecordKeeperEntity* doll = speaking.get()) DollMouth::Show(*doll, DollMouth::Shape::Closed);
  speaking.Reset();
}
