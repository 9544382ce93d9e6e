// TalkingDolls: while the recording scene records, the child's voice moves the mouth of a doll: the
// doll the child is holding, or the one they touched last when they hold none (before any doll was
// touched, the doll placed last). Props have no mouth and are passed over.
//
// It listens to the recorder's voice step (RecordKeeper::onVoiceLevel), so the shape it shows is
// recorded in the same frame, as the doll's animation state, and playback shows it frame for frame.
// A doll stops talking (its mouth shuts) when another one takes over and when recording stops. One per
// recording scene, next to the recorder; main thread only.
#pragma once

#include "engine/object.h"
#include "recording/doll_mouth.h"

class Draggable;
class RecordKeeper;
class RecordKeeperEntity;
class TouchHandler;

class TalkingDolls : public engine::Component {
 public:
  engine::Ref<RecordKeeper> recorder;
  engine::Ref<TouchHandler> touchHandler;
  DollMouth::Follower::Settings settings;

  // The doll the voice would move now; none when no doll with a mouth is on the stage.
  RecordKeeperEntity* Speaker() const;

  void Start() override;
  void Update() override;

 private:
  void Listen();
  void OnVoiceLevel(float aLevelRms);
  void OnTouch(Draggable* aPiece);
  void OnLetGo(Draggable* aPiece);

  engine::Ref<RecordKeeperEntity> held, lastTouched, speaking;
  DollMouth::Follower follower;
  bool listening = false;
  bool takeRunning = false;
};
