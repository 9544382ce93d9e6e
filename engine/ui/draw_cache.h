// Drawing caches: a UI subtree kept as pictures and drawn again only when it changes.
//
// A DrawCache on an object draws the object and everything below it (in the same canvas) into
// textures, and from then on each frame copies those instead of drawing every shape and text again.
// Every frame the subtree is still walked and its draws are listed (without touching a pixel) and
// compared with the list the pictures were made from, in the subtree's own coordinates. So any change
// of what it shows (a widget's look, colour, text, size or place inside the subtree, children added,
// removed, shown or hidden, another language, another window size or pixel scale) shows on the next
// frame, while moving the subtree as a whole (its own position or a parent's) only moves the
// pictures; the subtree is then placed on whole pixels.
//
// While the list keeps changing from one frame to the next (an animation inside, a fade, a zoom) the
// subtree is drawn directly, as without a cache; the pictures are made again once it has held still
// for a frame. Put the cache on the part that stands still and leave what moves inside it outside.
//
// The pictures are tiles of kTileSize pixels, made only for the part of the subtree on the screen
// (and inside any mask above it), so a strip many screens wide costs about a screen's memory; in a
// frame that made no tile, one tile next to the view is made ahead. Tiles far from the view are freed.
// Tiles are kept in straight alpha: see-through parts over what lies beneath look as drawn directly.
// Hit-testing is not affected: the widgets take taps as before. Mirrored subtrees are drawn directly.
// Disabling the component (or its object) frees the tiles. Main thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/object.h"

namespace engine::ui {

namespace internal {
struct VisitNode;
}

class DrawCache : public Component {
 public:
  static constexpr int kTileSize = 256;

  DrawCache();
  ~DrawCache() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Frees the pictures; they are made again when next drawn.
  void Release();
  // Tiles held now (kTileSize squared, 4 bytes a pixel, each).
  size_t TileCount() const;
  // Whether the last frame drew the subtree from its tiles (not while it changes, nor before it was
  // first drawn).
  bool DrewFromTiles() const;

  // The canvas pass: draws the subtree of the visited node (its own object). False when the pass is
  // to draw it the usual way.
  bool DrawSubtree(const internal::VisitNode& aNode);

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace engine::ui
