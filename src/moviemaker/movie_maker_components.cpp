#include "moviemaker/movie_maker_components.h"

#include "engine/render/object_template.h"
#include "moviemaker/draggable.h"
#include "moviemaker/sorting_layer_wrangler.h"

void RegisterMovieMakerComponents() {
  engine::ComponentRegistry::Register<Draggable>("Draggable", [](Draggable& aPiece, const engine::ComponentFields& aFields) {
    aPiece.scaleMax = aFields.Float("scaleMax", aPiece.scaleMax);
    aPiece.scaleMin = aFields.Float("scaleMin", aPiece.scaleMin);
    aPiece.doubleTapTime = aFields.Float("doubleTapTime", aPiece.doubleTapTime);
  });
  // The renderer lists are gathered from the piece's children when it is placed on the stage.
  engine::ComponentRegistry::Register<SortingLayerWrangler>("SortingLayerWrangler",
                                                            [](SortingLayerWrangler&, const engine::ComponentFields&) {});
}
