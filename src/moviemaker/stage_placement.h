// StagePlacement: the pieces on the recording stage. It places what the child picks from the
// panels (in the open space between the widgets over the stage), keeps the stage list in depth
// order (front-most first), holds every piece within the stage's drag bounds, fades a piece held
// over the trash can and removes the one let go there. Part of RecordingController, which hands it
// the panels' buttons and the stage interaction's events.
//
// Owned by the controller (made with it, gone with it); main thread only. A piece leaves the stage
// only through RemovePiece, which also takes it out of the recorder; destroying it alone would leave
// the recorder recording a piece that is gone.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "moviemaker/recording_controller.h"

class Draggable;
class RecordingContentButton;
class RecordingCustomCharacterButton;

class StagePlacement {
 public:
  using ContentType = RecordingController::ContentType;

  explicit StagePlacement(RecordingController& aOwner);

  // A widget over the stage (a bar, the panel, a big button). A piece is placed in the open space
  // between them, and one let go under them is moved out again, so it can always be taken.
  void AddStageCover(engine::Ref<engine::ui::RectTransform> aCover);
  // The rectangle (world x and y) to which pieces are held.
  void SetDragSpace(engine::Vector3 aBottomLeft, engine::Vector3 aTopRight);

  void SpawnCharacter(RecordingContentButton* aButton);
  void SpawnCustomCharacter(RecordingCustomCharacterButton* aButton);
  void PlaceOnStage(engine::GameObject* aObject, ContentType aType);
  void RemovePiece(engine::GameObject* aObject);
  void ReorderDepth(Draggable* aDraggable, engine::Vector3 aOnDownPosition);
  void CheckForDeleteHighlight(Draggable* aDraggable, engine::Vector3 aFirstPosition, engine::Vector3 aSecondPosition);
  void CheckForDelete(Draggable* aDraggable, engine::Vector3 aOnUpPosition);
  // Holds every entity within the drag bounds.
  void ClampToStage();

  // The piece's sprites together, in world space; false when it has none.
  static bool PieceBounds(engine::GameObject* aObject, engine::Vector3& aMin, engine::Vector3& aMax);
  // The content type of a placed item (from the panel it was placed from).
  ContentType ContentTypeOf(const engine::GameObject* aObject) const;
  // The stage list, front-most first.
  const std::vector<engine::Ref<engine::GameObject>>& InstancedAssetGameObjects() const { return instancedAssetGameObjects; }
  // Items on the stage.
  int CurrentCharacterCount() const { return currentCharacterCount; }
  // Whether dropping items on the trash can deletes them (only while setting up).
  bool DeletingEnabled() const { return deletingEnabled; }
  void SetDeletingEnabled(bool aEnabled) { deletingEnabled = aEnabled; }

 private:
  // The shown covers' screen rectangles.
  std::vector<engine::Rect> CoverRects() const;
  // Moves a piece whose middle lies under a cover out into the open; true when it moved.
  bool KeepClearOfCovers(engine::GameObject* aObject);
  void SetHighlight(engine::GameObject* aObject, bool aOverBin);
  bool WithinTrashCan(engine::Vector3 aPosition, bool& aKnown) const;

  RecordingController& owner;
  std::vector<engine::Ref<engine::GameObject>> instancedAssetGameObjects;
  int currentCharacterCount = 0;
  bool deletingEnabled = false;
  engine::Vector3 bottomLeftDragableSpace, topRightDraggableSpace;
  std::vector<engine::Ref<engine::ui::RectTransform>> stageCovers;
  // Screen margin (logical px) kept between a placed or rescued piece and the covers.
  float coverMargin = 16;
  std::map<uint64_t, ContentType> placedTypes;
  std::map<uint64_t, std::vector<engine::Color>> originalTints;
};
