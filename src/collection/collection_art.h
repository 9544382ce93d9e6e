// Pictures the collection screens draw from UI shapes in the app's style (dark outline, bright flat
// fills): the capsule, whose two halves can be moved apart to open it, and the coin.
#pragma once

#include <string>

#include "engine/math.h"
#include "engine/object.h"

// A capsule of aDiameter under aParent, centred. Children: "Top" (the coloured dome, which lifts off)
// and "Bottom" (the white half), each with their own RectTransform, so an animation can move them.
engine::GameObject* CreateCapsuleArt(engine::GameObject* aParent, const std::string& aName, float aDiameter,
                                     engine::Color aTopColor);
// A gold coin of aDiameter under aParent, centred.
engine::GameObject* CreateCoinArt(engine::GameObject* aParent, const std::string& aName, float aDiameter);

// The app's outline colour.
engine::Color ArtOutlineColor();
