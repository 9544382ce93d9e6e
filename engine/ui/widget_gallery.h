// "WidgetGallery": a showcase screen with every UI widget in the app's theme, with Spanish and
// Portuguese texts, for checking the look on any screen shape.
#pragma once

namespace engine::ui {
inline constexpr const char* kWidgetGallerySceneName = "WidgetGallery";
}

// Registers the "WidgetGallery" scene with the scene manager.
void RegisterWidgetGalleryScene();
