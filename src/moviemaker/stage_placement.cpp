/*
 * Puts characters, props and designed dolls on the recording stage, keeps them within reach and
 * removes them at the bin. A content button asks the RecordKeeper for an entity, and the callback
 * passes the finished piece to PlaceOnStage, which finds a free spot and records it in
 * instancedAssetGameObjects, placedTypes and currentCharacterCount. When a drag ends,
 * CheckForDelete either moves the piece clear of the covers or has RemovePiece take it out.
 * RemovePiece does not touch currentCharacterCount, so its caller must lower it for a piece that
 * was counted.
 */
#include "moviemaker/stage_placement.h"

#include <algorithm>
#include <cmath>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "collection/custom_character_blueprint.h"
#include "collection/unlockable_content_container.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/draggable.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"

namespace {
// Every stage renderer of an item: its own and its children's sprites.
std::vector<engine::SpriteRenderer*> SpritesOf(engine::GameObject* aObject) {
  return aObject->GetComponentsInChildren<engine::SpriteRenderer>(true);
}

// Projects a screen point onto the plane z = 0; without a main camera the pixel values are
// returned unchanged.
engine::Vector3 ScreenToWorld(engine::Vector2 aScreen) {
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return {aScreen.x, aScreen.y, 0};
  return camera->ScreenToWorldPointOnPlane(aScreen, 0);
}
}  // namespace

StagePlacement::StagePlacement(RecordingController& aOwner) : owner(aOwner) {}

void StagePlacement::AddStageCover(engine::Ref<engine::ui::RectTransform> aCover) { stageCovers.push_back(std::move(aCover)); }

void StagePlacement::SetDragSpace(engine::Vector3 aBottomLeft, engine::Vector3 aTopRight) {
  bottomLeftDragableSpace = aBottomLeft;
  topRightDraggableSpace = aTopRight;
}

// Joins the world bounds of the visible sprites. With none it returns false and leaves aMin and
// aMax as they were, which lets PlaceOnStage pass in a default size.
bool StagePlacement::PieceBounds(engine::GameObject* aObject, engine::Vector3& aMin, engine::Vector3& aMax) {
  bool any = false;
  for (auto* sprite : SpritesOf(aObject)) {
    if (!sprite->sprite || !sprite->IsActiveAndEnabled()) continue;
    engine::Bounds b = sprite->bounds();
    if (!any) {
      aMin = b.min();
      aMax = b.max();
      any = true;
    } else {
      aMin = {std::min(aMin.x, b.min().x), std::min(aMin.y, b.min().y), 0};
      aMax = {std::max(aMax.x, b.max().x), std::max(aMax.y, b.max().y), 0};
    }
  }
  return any;
}

// Worked out anew on each call, because covers open and close; one that is inactive or on a
// disabled canvas does not count.
std::vector<engine::Rect> StagePlacement::CoverRects() const {
  std::vector<engine::Rect> out;
  for (auto& ref : stageCovers) {
    auto* rect = ref.get();
    if (!rect || !rect->gameObject().ActiveInHierarchy()) continue;
    auto* canvas = engine::ui::CanvasOf(&rect->gameObject());
    if (canvas && !canvas->enabled()) continue;
    out.push_back(rect->ScreenRect());
  }
  return out;
}

// Scales the piece, measures it at the origin, picks a spot from the covers and the other pieces,
// then enters it in the books. Without a camera it stays at the origin but is still counted.
void StagePlacement::PlaceOnStage(engine::GameObject* aObject, ContentType aType) {
  aObject->transform.localScale = {owner.contentStartingSize, owner.contentStartingSize, owner.contentStartingSize};
  // At the origin the measured bounds are also the offsets from the piece's position to its edges,
  // which the sums below rely on.
  aObject->transform.SetPosition({0, 0, 0});
  engine::Camera* camera = engine::Camera::main();
  engine::Vector3 min{-0.5f, 0, 0}, max{0.5f, 1.8f, 0};
  PieceBounds(aObject, min, max);
  engine::Vector3 p{0, 0, 0};
  if (camera) {
    // The open band of the screen: below the covers along the top, above those along the bottom
    // (the bar, and the row of content while it is open).
    float width = static_cast<float>(camera->pixelWidth()), height = static_cast<float>(camera->pixelHeight());
    // Screen y grows downwards, so the floor starts at the bottom edge and moves up to the highest
    // bottom band, while the ceiling starts at 0 and moves down.
    float floor = height, ceiling = 0;
    auto covers = CoverRects();
    for (const engine::Rect& r : covers) {
      if (r.width < width * 0.5f) continue;  // only bands count here; buttons are handled below
      if (r.Center().y > height / 2)
        floor = std::min(floor, r.y);
      else
        ceiling = std::max(ceiling, r.YMax());
    }
    engine::Vector3 floorWorld = camera->ScreenToWorldPointOnPlane({width / 2, floor - coverMargin}, 0);
    engine::Vector3 ceilingWorld = camera->ScreenToWorldPointOnPlane({width / 2, ceiling + coverMargin}, 0);
    // Standing on the floor of the open band, or as high as fits under its ceiling.
    float pieceHeight = max.y - min.y;
    // Puts the piece's lower edge, not its origin, on the floor: with the floor at -2 and min.y at
    // -0.5, p.y is -1.5.
    p.y = floorWorld.y - min.y;
    if (floorWorld.y + pieceHeight > ceilingWorld.y) p.y = std::max(floorWorld.y, ceilingWorld.y - pieceHeight) - min.y;
    // Across the stage, the slot farthest from the pieces already there, keeping clear of the
    // buttons at the sides.
    engine::Vector3 left = camera->ScreenToWorldPointOnPlane({0, height / 2}, 0);
    engine::Vector3 right = camera->ScreenToWorldPointOnPlane({width, height / 2}, 0);
    float half = (max.x - min.x) / 2, centreOffset = (max.x + min.x) / 2;
    const int slots = 9;
    float best = -1, bestX = 0;
    for (int i = 0; i < slots; ++i) {
      // Centres of nine equal slots, inset by half the piece and a margin of 0.4. For a view from
      // -6.4 to 6.4 and a piece 1.2 wide they run from -4.8 to 4.8 in steps of 1.2.
      float x = left.x + half + 0.4f + (right.x - left.x - 2 * half - 0.8f) * (static_cast<float>(i) + 0.5f) / slots;
      bool covered = false;
      engine::Vector3 screen = camera->WorldToScreenPoint({x, p.y + (min.y + max.y) / 2, 0});
      for (const engine::Rect& r : covers)
        if (r.width < width * 0.5f && r.Contains({screen.x, screen.y})) covered = true;
      // Stands for no neighbour at all; the score caps the distance, so an empty stage gives every
      // slot the same value for it.
      float nearest = 1000;
      for (auto& ref : instancedAssetGameObjects)
        if (auto* o = ref.get(); o && o != aObject) nearest = std::min(nearest, std::abs(o->transform.position().x - x));
      // Taken slots count for little; among free ones the middle of the stage wins.
      float score = (covered ? 0.0f : 100.0f) + std::min(nearest, 2.0f * half + 0.5f) * 10 - std::abs(x) * 0.01f;
      // For a piece 1.2 wide the distance is capped at 1.7. With one piece at 0, the slot at -1.2
      // scores 100 + 12 - 0.012 and the one at -2.4 scores 100 + 17 - 0.024, so -2.4 wins; 2.4
      // ties with it, and the first found is kept.
      if (score > best) best = score, bestX = x;
    }
    // The slot is where the middle of the art should be, so art drawn off-centre from its origin
    // is shifted back.
    p.x = bestX - centreOffset;
  }
  aObject->transform.SetPosition(p);
  instancedAssetGameObjects.emplace_back(aObject);
  placedTypes[aObject->InstanceId()] = aType;
  // Must follow the entry in the list, since ReorderDepth moves the piece to the front by finding
  // it there.
  if (auto* draggable = aObject->GetComponent<Draggable>()) ReorderDepth(draggable, p);
  ++currentCharacterCount;
  AppSounds::PlayUi(AppSounds::kPlace);
}

// Moves a piece whose middle lies under a cover straight up or down until it is out, and returns
// whether it moved. Only the middle is tested, so an edge may still be covered.
bool StagePlacement::KeepClearOfCovers(engine::GameObject* aObject) {
  engine::Camera* camera = engine::Camera::main();
  engine::Vector3 min, max;
  if (!camera || !aObject || !PieceBounds(aObject, min, max)) return false;
  float height = static_cast<float>(camera->pixelHeight());
  engine::Vector3 middle = camera->WorldToScreenPoint((min + max) * 0.5f);
  engine::Vector2 at{middle.x, middle.y};
  bool moved = false;
  // A few rounds: moving out from under one cover may land under its neighbour.
  for (int round = 0; round < 4; ++round) {
    const engine::Rect* under = nullptr;
    // Kept in a local for the whole round, because under points into it.
    auto covers = CoverRects();
    for (const engine::Rect& r : covers)
      if (r.Contains(at)) under = &r;
    if (!under) break;
    // Out through the side facing the middle of the screen.
    at.y = under->Center().y > height / 2 ? under->y - coverMargin : under->YMax() + coverMargin;
    moved = true;
  }
  if (!moved) return false;
  engine::Vector3 from = camera->ScreenToWorldPointOnPlane({middle.x, middle.y}, 0);
  engine::Vector3 to = camera->ScreenToWorldPointOnPlane(at, 0);
  engine::Vector3 p = aObject->transform.position();
  // Applies the difference between the two points, not the target itself, since the piece's origin
  // need not be the middle of its art. The depth z is kept.
  aObject->transform.SetPosition({p.x + to.x - from.x, p.y + to.y - from.y, p.z});
  return true;
}

// Asks the recorder for the button's piece and places it when the callback delivers it. Refused
// when the stage is full, during a take or playback, and during the countdown.
void StagePlacement::SpawnCharacter(RecordingContentButton* aButton) {
  if (!aButton || currentCharacterCount >= owner.maxCharacters) return;
  RecordKeeper* r = owner.recorder.get();
  if (!r || r->IsRecording() || r->IsPlaying() || owner.IsCountingDown()) return;
  // Disabled before the request, so a failing callback can enable it again even if it runs before
  // the call returns.
  aButton->DisableButton();
  // Taken now and captured, so switching the content row while the piece loads does not change its
  // type.
  ContentType type = owner.currentContentType == ContentType::Prop ? ContentType::Prop : ContentType::Character;
  engine::Ref<RecordingController> self(&owner);
  engine::Ref<RecordingContentButton> button(aButton);
  // The piece placed is the entity this addition made, never whatever happens to be last.
  bool started = r->AddEntityFromAssetBundle(aButton->bundleName, aButton->contentName, aButton->contentName, owner.Safety(),
                                             [self, button, type](RecordKeeperEntity* aEntity) {
                                               RecordingController* c = self.get();
                                               if (!c) return;
                                               // The limit is tested again, because other pieces
                                               // may have been placed since the tap. A surplus
                                               // piece was never counted, so removing it leaves the
                                               // count alone.
                                               if (!aEntity || c->Placement().currentCharacterCount >= c->maxCharacters) {
                                                 if (aEntity) c->Placement().RemovePiece(&aEntity->gameObject());
                                                 if (auto* b = button.get()) b->EnableButton();
                                                 return;
                                               }
                                               c->Placement().PlaceOnStage(&aEntity->gameObject(), type);
                                             });
  if (!started) aButton->EnableButton();
}

void StagePlacement::SpawnCustomCharacter(RecordingCustomCharacterButton* aButton) {
  if (!aButton || currentCharacterCount >= owner.maxCharacters) return;
  RecordKeeper* r = owner.recorder.get();
  if (!r || r->IsRecording() || r->IsPlaying() || owner.IsCountingDown()) return;
  auto blueprint = CustomCharacterBlueprint::FromJson(aButton->blueprint.json, aButton->key);
  // Parsed before the button is disabled, so a blueprint that cannot be read leaves the button as
  // it was.
  if (!blueprint) return;
  aButton->DisableButton();
  engine::Ref<RecordingController> self(&owner);
  engine::Ref<RecordingCustomCharacterButton> button(aButton);
  // A designed doll may complete frames later, once its part bundles are open; it is placed then.
  bool started = r->AddCustomCharacters(*blueprint, aButton->key, aButton->key, owner.Safety(), [self, button](RecordKeeperEntity* aEntity) {
    RecordingController* c = self.get();
    if (!c) return;
    RecordKeeper* rec = c->recorder.get();
    // A doll that is finished only after a take has begun is removed and its button enabled again,
    // so it does not appear in the middle of the recording.
    if (!aEntity || !rec || rec->IsRecording() || c->Placement().currentCharacterCount >= c->maxCharacters) {
      if (aEntity) c->Placement().RemovePiece(&aEntity->gameObject());
      if (auto* b = button.get()) b->EnableButton();
      return;
    }
    c->Placement().PlaceOnStage(&aEntity->gameObject(), ContentType::Character);
  });
  if (!started) aButton->EnableButton();
}

// The piece's own container decides if it has one, then the type noted when it was placed; null or
// an unknown object counts as a character.
StagePlacement::ContentType StagePlacement::ContentTypeOf(const engine::GameObject* aObject) const {
  if (!aObject) return ContentType::Character;
  if (auto* container = aObject->GetComponent<UnlockableContentContainer>())
    return container->myContentType == UnlockableContentContainer::ContentType::Prop ? ContentType::Prop : ContentType::Character;
  auto it = placedTypes.find(aObject->InstanceId());
  return it == placedTypes.end() ? ContentType::Character : it->second;
}

void StagePlacement::ClampToStage() {
  // Equal corners mean no drag space has been set; clamping to them would pull every piece to one
  // point.
  if (bottomLeftDragableSpace == topRightDraggableSpace) return;
  for (auto& ref : owner.recorder->allEntities) {
    RecordKeeperEntity* e = ref.get();
    if (!e) continue;
    engine::Vector3 p = e->transform().position();
    // Limits the piece's origin, not its outline: with x allowed from -5 to 5, a piece at 6.2 goes
    // to 5. The first corner must not exceed the second on either axis, as std::clamp requires.
    engine::Vector3 clamped{std::clamp(p.x, bottomLeftDragableSpace.x, topRightDraggableSpace.x),
                            std::clamp(p.y, bottomLeftDragableSpace.y, topRightDraggableSpace.y), p.z};
    if (!(clamped == p)) e->transform().SetPosition(clamped);
  }
}

// Brings the piece to the front of the list and gives the list depths 0, 1, 2 and so on. With A,
// B, C and C touched, C gets 0, A 1 and B 2. A piece that is not in the list changes no order.
void StagePlacement::ReorderDepth(Draggable* aDraggable, engine::Vector3) {
  if (!aDraggable) return;
  engine::GameObject* touched = &aDraggable->gameObject();
  auto it = std::find_if(instancedAssetGameObjects.begin(), instancedAssetGameObjects.end(),
                         [touched](const engine::Ref<engine::GameObject>& r) { return r.get() == touched; });
  if (it != instancedAssetGameObjects.end() && it != instancedAssetGameObjects.begin()) {
    engine::Ref<engine::GameObject> moved = *it;
    instancedAssetGameObjects.erase(it);
    instancedAssetGameObjects.insert(instancedAssetGameObjects.begin(), moved);
  }
  // Has to come before the loop below, which uses each reference without checking it.
  std::erase_if(instancedAssetGameObjects, [](const engine::Ref<engine::GameObject>& r) { return !r; });
  float z = 0;
  for (auto& ref : instancedAssetGameObjects) {
    engine::Vector3 p = ref->transform.position();
    ref->transform.SetPosition({p.x, p.y, z});
    z += 1;
  }
}

bool StagePlacement::WithinTrashCan(engine::Vector3 aPosition, bool& aKnown) const {
  aKnown = false;
  auto* rect = owner.trashCanTransform.get();
  if (!rect) return false;
  engine::Rect screen = rect->ScreenRect();
  engine::Vector2 centreScreen{screen.x + screen.width / 2, screen.y + screen.height / 2};
  // Both points are taken in screen pixels before going to the world, so the radius is in world units
  // whatever the canvas scale.
  engine::Vector3 centre = ScreenToWorld(centreScreen);
  // One full width from the centre, so the circle reaches half a width past the bin's sides and a
  // near miss still counts.
  engine::Vector3 edge = ScreenToWorld({centreScreen.x + screen.width, centreScreen.y});
  float radius = std::abs(edge.x - centre.x);
  float dx = aPosition.x - centre.x, dy = aPosition.y - centre.y;
  aKnown = true;
  return dx * dx + dy * dy <= radius * radius;
}

// Fades or restores a piece from tints stored on first use. Working from those and not from the
// current colour keeps repeated calls during a drag from fading it further: an alpha of 0.8 stays
// at 0.28.
void StagePlacement::SetHighlight(engine::GameObject* aObject, bool aOverBin) {
  auto sprites = SpritesOf(aObject);
  auto& tints = originalTints[aObject->InstanceId()];
  // A changed number of sprites means the stored tints no longer match by index, so they are taken
  // again.
  if (tints.size() != sprites.size()) {
    tints.clear();
    for (auto* s : sprites) tints.push_back(s->color);
  }
  // The piece's own tints are kept; only its transparency shows it is over the bin.
  for (size_t i = 0; i < sprites.size(); ++i) {
    engine::Color c = tints[i];
    if (aOverBin) c.a = tints[i].a * 0.35f;
    sprites[i]->color = c;
  }
}

void StagePlacement::CheckForDeleteHighlight(Draggable* aDraggable, engine::Vector3 aFirstPosition, engine::Vector3 aSecondPosition) {
  if (!deletingEnabled || !aDraggable) return;
  engine::GameObject* o = &aDraggable->gameObject();
  if (SpritesOf(o).empty()) return;
  bool known = false;
  bool over = false;
  if (aDraggable->FirstFingerId() != Draggable::untouchId) {
    over = WithinTrashCan(aFirstPosition, known);
    SetHighlight(o, over);
  }
  // The second finger is tested only if the first is not over the bin, so either one is enough and
  // its result is not overwritten.
  if (!over && aDraggable->SecondFingerId() != Draggable::untouchId) {
    over = WithinTrashCan(aSecondPosition, known);
    SetHighlight(o, over);
  }
  if (auto* u = owner.ui.get()) u->SetTrashCanOpen(over);
}

// Handles the release of a piece. Away from the bin it gets its tints back and, while deleting is
// enabled, is moved clear of the covers. Over the bin it is removed, its button is enabled again
// and the count drops.
void StagePlacement::CheckForDelete(Draggable* aDraggable, engine::Vector3 aOnUpPosition) {
  if (!aDraggable) return;
  engine::GameObject* o = &aDraggable->gameObject();
  bool known = false;
  bool over = deletingEnabled && WithinTrashCan(aOnUpPosition, known);
  if (auto* u = owner.ui.get()) u->SetTrashCanOpen(false);
  if (!over) {
    // Only pieces that were highlighted have an entry; asking first avoids storing tints for every
    // piece that is dragged.
    if (originalTints.count(o->InstanceId())) SetHighlight(o, false);
    // Only while setting up: a take records the piece where the child left it.
    if (deletingEnabled) KeepClearOfCovers(o);
    return;
  }
  RecordKeeper* r = owner.recorder.get();
  if (!r || r->IsRecording() || r->IsPlaying()) return;
  // Has to be found out before RemovePiece, which takes the piece off the list; a piece that was
  // never placed must not lower the count.
  bool wasPlaced = std::any_of(instancedAssetGameObjects.begin(), instancedAssetGameObjects.end(),
                               [o](const engine::Ref<engine::GameObject>& ref) { return ref.get() == o; });
  if (auto* u = owner.ui.get()) u->EnableButtonByContentName(o->name);
  RemovePiece(o);
  if (auto* audio = AudioManager::Instance(); audio && owner.trashCanAudioClip) audio->PlaySound(owner.trashCanAudioClip, AudioManager::kUiChannel);
  if (wasPlaced) --currentCharacterCount;
}

// Clears a piece from the stage list, the recorder and both maps, then destroys it. The maps are
// keyed by its instance id, so Destroy comes last. It also works for a piece that was never
// placed.
void StagePlacement::RemovePiece(engine::GameObject* aObject) {
  std::erase_if(instancedAssetGameObjects, [aObject](const engine::Ref<engine::GameObject>& ref) { return ref.get() == aObject || !ref; });
  if (RecordKeeper* r = owner.recorder.get()) r->RemoveEntity(aObject->GetComponent<RecordKeeperEntity>(), aObject->name);
  placedTypes.erase(aObject->InstanceId());
  originalTints.erase(aObject->InstanceId());
  engine::Destroy(aObject);
}
