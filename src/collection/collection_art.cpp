/*
 * Builds the capsule and the coin as small trees of rounded rectangles, with no image files. Each
 * picture has one root of the asked size, and nearly all measures inside it are fractions of that
 * size, while outlines and a few margins are fixed. The capsule is the same pill drawn twice, each
 * copy clipped to its own half, so that moving one box moves that half alone. Every piece is
 * switched off as a raycast target, so a picture on a button does not take its clicks.
 */
#include "collection/collection_art.h"

#include "engine/ui/ui.h"

using namespace engine::ui;

engine::Color ArtOutlineColor() { return engine::Color::FromBytes(0x3D, 0x2C, 0x4A); }

namespace {
Image* Shape(engine::GameObject* aParent, const std::string& aName, engine::Color aColor, float aRadius, float aOutline) {
  Image* image = CreateImage(aParent, aName, aColor, aRadius);
  image->outlineWidth = aOutline;
  image->outlineColor = ArtOutlineColor();
  image->raycastTarget = false;
  return image;
}

// A half of the capsule: a clipping box of half the height holding the whole pill, so only one half
// shows. The capsule is a tall pill, like the ones from a toy machine, its dome dotted.
engine::GameObject* Half(engine::GameObject* aParent, const std::string& aName, float aHeight, bool aTop, engine::Color aColor) {
  // For a height of 80 the shell is 62.4 wide. The box adds 12 to that, 6 on each side, so that
  // the outline of 5 is not clipped at the sides.
  const float width = aHeight * 0.78f;
  Image* box = CreateImage(aParent, aName, engine::Color::Clear());
  box->raycastTarget = false;
  RectOf(&box->gameObject())->Place(Anchor::Center, {0, aTop ? -aHeight / 4 : aHeight / 4}, {width + 12, aHeight / 2});
  box->gameObject().AddComponent<RectMask>();
  Image* pill = Shape(&box->gameObject(), "Shell", aColor, width / 2, 5);
  // The shell is shifted against its box by the same amount, so both halves share one centre. At a
  // height of 80 the top box sits at -20 and covers -40 to 0, and the shell at +20 inside it lands
  // back on 0.
  RectOf(&pill->gameObject())->Place(Anchor::Center, {0, aTop ? aHeight / 4 : -aHeight / 4}, {width, aHeight});
  if (aTop) {
    const struct {
      float x, y, d;
    } dots[] = {{-0.16f, -0.30f, 0.10f}, {0.14f, -0.36f, 0.07f}, {0.20f, -0.16f, 0.11f}, {-0.02f, -0.12f, 0.06f}, {-0.22f, -0.10f, 0.07f}};
    // Dot positions are fractions of the height, measured from the shell's centre with negative y
    // upwards. At 80 the first dot is 8 across and sits at (-12.8, -24). Every y must stay
    // negative enough to keep the dot above the middle, where the box cuts.
    for (const auto& d : dots) {
      Image* dot = CreateImage(&pill->gameObject(), "Dot", engine::Color::White().WithAlpha(0.8f), aHeight * d.d / 2);
      RectOf(&dot->gameObject())->Place(Anchor::Center, {aHeight * d.x, aHeight * d.y}, {aHeight * d.d, aHeight * d.d});
      dot->raycastTarget = false;
    }
  }
  return &box->gameObject();
}
}  // namespace

engine::GameObject* CreateCapsuleArt(engine::GameObject* aParent, const std::string& aName, float aDiameter, engine::Color aTopColor) {
  Image* root = CreateImage(aParent, aName, engine::Color::Clear());
  root->raycastTarget = false;
  RectOf(&root->gameObject())->Place(Anchor::Center, {0, 0}, {aDiameter, aDiameter});
  Half(&root->gameObject(), "Bottom", aDiameter, false, engine::Color::FromBytes(0x9F, 0xE8, 0xD0));
  engine::GameObject* top = Half(&root->gameObject(), "Top", aDiameter, true, aTopColor);
  // The rim where the halves meet travels with the dome.
  Image* rim = Shape(top, "Rim", engine::Color::White(), 4, 4);
  // The bottom edge of the top box is the seam. The rim is 8 wider than the shell, which still
  // fits into the 12 the box has to spare.
  RectOf(&rim->gameObject())->Place(Anchor::Bottom, {0, 0}, {aDiameter * 0.78f + 8, aDiameter * 0.07f});
  return &root->gameObject();
}

engine::GameObject* CreateCoinArt(engine::GameObject* aParent, const std::string& aName, float aDiameter) {
  // A radius of half the size makes a circle. The outline is 4 above a size of 40 and 3 from 40
  // down, so the pill's coin of 56 gets 4.
  Image* coin = Shape(aParent, aName, engine::Color::FromBytes(0xFF, 0xC8, 0x2E), aDiameter / 2, aDiameter > 40 ? 4 : 3);
  RectOf(&coin->gameObject())->Place(Anchor::Center, {0, 0}, {aDiameter, aDiameter});
  Image* inner = Shape(&coin->gameObject(), "Inner", engine::Color::FromBytes(0xFF, 0xE0, 0x7A), aDiameter * 0.3f, 0);
  RectOf(&inner->gameObject())->Place(Anchor::Center, {0, 0}, {aDiameter * 0.6f, aDiameter * 0.6f});
  Label* star = CreateLabel(&coin->gameObject(), "Star", "★", aDiameter * 0.45f);
  RectOf(&star->gameObject())->Stretch();
  star->color = engine::Color::FromBytes(0xD9, 0x8E, 0x00);
  star->raycastTarget = false;
  return &coin->gameObject();
}
