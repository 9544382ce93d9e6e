/*
 * Applies one setting to all the sprites, particles and trails of a piece through four lists of
 * references. Particles need two lists: the renderers take layer and order, the systems take
 * colour and play state. The lists must be filled first, by CollectFromChildren or Awake; on empty
 * lists the setters do nothing.
 */
#include "moviemaker/sorting_layer_wrangler.h"

#include "engine/particles/particle_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/trail_renderer.h"

namespace {
// Skips references whose component is gone, so a piece may lose children after its lists were
// filled.
template <typename T, typename F>
void Each(const std::vector<engine::Ref<T>>& aList, F aDo) {
  for (auto& ref : aList)
    if (T* item = ref.get()) aDo(*item);
}
template <typename T>
std::vector<engine::Ref<T>> Collect(engine::GameObject& aRoot) {
  std::vector<engine::Ref<T>> out;
  // Inactive children are included, so parts that are switched on later already have the right
  // layer and colour.
  for (T* item : aRoot.GetComponentsInChildren<T>(true)) out.emplace_back(item);
  return out;
}
}  // namespace

// Replaces the lists, dropping whatever they held, so it has to be called again after children are
// added.
void SortingLayerWrangler::CollectFromChildren() {
  allSprites = Collect<engine::SpriteRenderer>(gameObject());
  allParticleRenderers = Collect<engine::ParticleSystemRenderer>(gameObject());
  allParticles = Collect<engine::ParticleSystem>(gameObject());
  allTrailRenderers = Collect<engine::TrailRenderer>(gameObject());
}

void SortingLayerWrangler::SetAllSortingLayers(const std::string& aLayer) {
  Each(allSprites, [&](engine::Renderer& r) { r.sortingLayerName = aLayer; });
  Each(allParticleRenderers, [&](engine::Renderer& r) { r.sortingLayerName = aLayer; });
  Each(allTrailRenderers, [&](engine::Renderer& r) { r.sortingLayerName = aLayer; });
}

void SortingLayerWrangler::SetOrderInLayer(int aOrder) {
  Each(allSprites, [&](engine::Renderer& r) { r.sortingOrder = aOrder; });
  Each(allParticleRenderers, [&](engine::Renderer& r) { r.sortingOrder = aOrder; });
  Each(allTrailRenderers, [&](engine::Renderer& r) { r.sortingOrder = aOrder; });
}

void SortingLayerWrangler::SetAllColors(engine::Color aColor) {
  SetSpriteColors(aColor);
  SetParticleColors(aColor);
  Each(allTrailRenderers, [&](engine::TrailRenderer& t) {
    auto& keys = t.colorGradient.colorKeys;
    // Recolours at most the first two keys of the gradient: with three keys, the third keeps its
    // colour, and a gradient without keys is left alone.
    for (size_t i = 0; i < keys.size() && i < 2; ++i) keys[i].color = aColor;
  });
}

void SortingLayerWrangler::SetSpriteColors(engine::Color aColor) {
  Each(allSprites, [&](engine::SpriteRenderer& s) { s.color = aColor; });
}

void SortingLayerWrangler::SetParticleColors(engine::Color aColor) {
  // Sets the start colour, which is given to particles as they are emitted.
  Each(allParticles, [&](engine::ParticleSystem& p) { p.main.startColor = aColor; });
}

void SortingLayerWrangler::StartAllParticles() {
  Each(allParticles, [](engine::ParticleSystem& p) { p.Play(); });
}

void SortingLayerWrangler::StopAllParticles() {
  Each(allParticles, [](engine::ParticleSystem& p) { p.Stop(); });
}

void SortingLayerWrangler::ClearAllTrailRenderers() {
  Each(allTrailRenderers, [](engine::TrailRenderer& t) { t.Clear(); });
}

void SortingLayerWrangler::EnableAll() {
  Each(allSprites, [](engine::Renderer& r) { r.SetEnabled(true); });
  Each(allTrailRenderers, [](engine::Renderer& r) { r.SetEnabled(true); });
  // Particles are switched by playing and stopping the systems; their renderers stay as they were.
  StartAllParticles();
}

void SortingLayerWrangler::DisableAll() {
  Each(allSprites, [](engine::Renderer& r) { r.SetEnabled(false); });
  Each(allTrailRenderers, [](engine::Renderer& r) { r.SetEnabled(false); });
  StopAllParticles();
}
