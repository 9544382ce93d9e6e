// Backgrounds are painted for a 16:9 stage. On a wider screen a background is scaled up evenly until
// it reaches both sides of the view, so the stage shows no bare strips; its top and bottom edges go
// out of view instead. Narrower screens (4:3 tablets) already see less than the whole painting.
#pragma once

namespace engine {
class Camera;
class GameObject;
}  // namespace engine

// Half the height of the stage's view in world units (the orthographic size of the stage camera).
// The recording scene and playback both frame the stage with it, so a film shows every piece at the
// size and place it had while it was recorded.
inline constexpr float kStageOrthographicSize = 3.6f;

// Scales aBackground about its own position so its sprites cover aCamera's view width; nothing for a
// perspective camera, a background without sprites or one that is already wide enough.
void FitBackgroundToView(engine::GameObject* aBackground, const engine::Camera* aCamera);
