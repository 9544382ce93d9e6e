// The stage components that content templates name ("Draggable", "SortingLayerWrangler"), registered
// with the template reader once at start-up.
#pragma once

void RegisterMovieMakerComponents();
