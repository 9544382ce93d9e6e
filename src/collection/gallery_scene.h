// The "Gallery" scene's builder, registered by RegisterCollection.
#pragma once

// Builds the grid screen, the detail screen and the world the detail items are shown in.
void BuildGalleryScene();
