// SortingLayerWrangler: sets the draw layer, order, colour and particle state of all the renderers of
// one piece at once. The piece's own content (animation or widget events) calls it.
#pragma once

#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class SpriteRenderer;
class ParticleSystemRenderer;
class ParticleSystem;
class TrailRenderer;
}  // namespace engine

class SortingLayerWrangler : public engine::Component {
 public:
  std::vector<engine::Ref<engine::SpriteRenderer>> allSprites;
  std::vector<engine::Ref<engine::ParticleSystemRenderer>> allParticleRenderers;
  std::vector<engine::Ref<engine::ParticleSystem>> allParticles;
  std::vector<engine::Ref<engine::TrailRenderer>> allTrailRenderers;

  // Fills the four lists from this object and its children.
  void CollectFromChildren();
  // Paths ("@Rig/Body" or "Rig/Body", below this object) that Awake resolves into the lists; content
  // templates name their renderers this way.
  std::vector<std::string> spritePaths, particleRendererPaths, particlePaths, trailRendererPaths;
  void Awake() override;

  void SetAllSortingLayers(const std::string& aLayer);
  void SetOrderInLayer(int aOrder);
  void SetAllColors(engine::Color aColor);
  void SetSpriteColors(engine::Color aColor);
  void SetParticleColors(engine::Color aColor);
  void StartAllParticles();
  void StopAllParticles();
  void ClearAllTrailRenderers();
  void EnableAll();
  void DisableAll();
};

// Template readers of the stage components ("Draggable", "SortingLayerWrangler").
void RegisterStageComponents();
