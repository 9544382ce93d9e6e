// DollMouth: the mouth of a doll, and the follower that turns the loudness of the child's voice into
// mouth shapes.
//
// A doll's mouth is an animator layer named "Mouth" with the shapes "MouthClosed" (its default),
// "MouthHalf" and "MouthOpen", each a sprite of the doll's mouth (the content builder draws them).
// The doll's possibleAnimStates pair every body state with every shape ("Wave|MouthOpen", see
// recording/layered_state_name.h), so whatever shape is shown is recorded with the frame as the
// doll's animation state, and playback, scrubbing and export show it again. Main thread only.
#pragma once

#include <cstdint>

class RecordKeeperEntity;

namespace DollMouth {

enum class Shape : int32_t { Closed = 0, Half = 1, Open = 2 };

inline constexpr const char* kLayerName = "Mouth";
inline constexpr const char* kShapeStates[] = {"MouthClosed", "MouthHalf", "MouthOpen"};

// The mouth layer of the entity's animator; -1 when it has no mouth.
int LayerOf(const RecordKeeperEntity& aEntity);
inline bool Has(const RecordKeeperEntity& aEntity) { return LayerOf(aEntity) >= 0; }
// Shows a shape at once; nothing for an entity without a mouth.
void Show(RecordKeeperEntity& aEntity, Shape aShape);
// The shape shown; Closed for an entity without a mouth.
Shape Shown(const RecordKeeperEntity& aEntity);

// Voice loudness to mouth shapes, one step per frame. The loudness is followed with a short attack
// and release, measured against the loudest the voice has lately been (so a quiet microphone or a
// shy child moves the mouth as much as a loud one), and the shapes change with some hysteresis, so
// a voice makes the mouth talk rather than flicker. A voice below the noise floor keeps it shut.
class Follower {
 public:
  struct Settings {
    float attackSeconds = 0.010f;
    float releaseSeconds = 0.015f;
    // RMS below which the mouth stays shut whatever the voice did before (about -48 dBFS).
    float noiseFloorRms = 0.004f;
    // The loudness the shapes are measured against falls back this slowly after the voice was loud,
    // and never below the floor (so breathing is not taken for a shout).
    float referenceFallSeconds = 2.0f;
    float minimumReferenceRms = 0.03f;
    // Shares of the reference at which the mouth opens half and fully, and below which it leaves
    // each shape again.
    float halfAt = 0.2f, halfUntil = 0.15f;
    float openAt = 0.5f, openUntil = 0.4f;
  };

  Follower() = default;
  explicit Follower(const Settings& aSettings) : settings(aSettings) {}

  // One frame: aLevelRms is the frame's voice loudness, aDeltaSeconds the frame's length.
  Shape Step(float aLevelRms, float aDeltaSeconds);
  Shape shape() const { return current; }
  float envelope() const { return followed; }
  // Back to a shut mouth and a fresh reference (a new take).
  void Reset();

 private:
  Settings settings;
  float followed = 0;
  float reference = 0;
  Shape current = Shape::Closed;
};

}  // namespace DollMouth
