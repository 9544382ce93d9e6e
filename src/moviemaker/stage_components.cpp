// Template readers of the stage's components. Fields:
//   Draggable:            scaleMax, scaleMin, doubleTapTime (seconds), myCollider ("@path"; default:
//                         the piece's own polygon collider)
//   SortingLayerWrangler: allSprites, allParticleRenderers, allParticles, allTrailRenderers — lists of
//                         "@path" names below the piece
#include "engine/particles/particle_system.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/trail_renderer.h"
#include "moviemaker/draggable.h"
#include "moviemaker/sorting_layer_wrangler.h"

namespace {
// Appends the component of type T found at each path to the list. A path that leads nowhere, or to
// an object without such a component, is skipped, so the list can end up shorter than the paths.
template <typename T>
void Resolve(engine::GameObject& aRoot, const std::vector<std::string>& aPaths, std::vector<engine::Ref<T>>& aOut) {
  for (const auto& raw : aPaths) {
    std::string path = !raw.empty() && raw[0] == '@' ? raw.substr(1) : raw;
    // An empty path, or a bare \"@\", means the piece itself.
    engine::Transform* found = path.empty() ? &aRoot.transform : aRoot.transform.Find(path);
    if (!found) continue;
    if (T* component = found->gameObject().GetComponent<T>()) aOut.emplace_back(component);
  }
}
}  // namespace

// Adds to the lists without clearing them, so entries already there are kept, and a second call
// would add the same renderers twice.
void SortingLayerWrangler::Awake() {
  Resolve(gameObject(), spritePaths, allSprites);
  Resolve(gameObject(), particleRendererPaths, allParticleRenderers);
  Resolve(gameObject(), particlePaths, allParticles);
  Resolve(gameObject(), trailRendererPaths, allTrailRenderers);
}

void RegisterStageComponents() {
  engine::ComponentRegistry::Register<Draggable>("Draggable", [](Draggable& aDraggable, const engine::ComponentFields& aFields) {
    // The component's current value is the fallback, so a template only names the fields it
    // changes.
    aDraggable.scaleMax = aFields.Float("scaleMax", aDraggable.scaleMax);
    aDraggable.scaleMin = aFields.Float("scaleMin", aDraggable.scaleMin);
    aDraggable.doubleTapTime = aFields.Float("doubleTapTime", aDraggable.doubleTapTime);
    engine::Ref<Draggable> self(&aDraggable);
    // The collider arrives through a callback, which checks that the Draggable still exists before
    // setting it. Without the field, myCollider is not touched here.
    if (aFields.Has("myCollider")) {
      aFields.ComponentReference<engine::PolygonCollider2D>("myCollider", [self](engine::PolygonCollider2D* aCollider) {
        if (auto* d = self.get()) d->myCollider = aCollider;
      });
    }
  });
  engine::ComponentRegistry::Register<SortingLayerWrangler>(
      "SortingLayerWrangler", [](SortingLayerWrangler& aWrangler, const engine::ComponentFields& aFields) {
        // Only the names are stored here; Awake looks them up, so it has to run after this reader.
        aWrangler.spritePaths = aFields.Strings("allSprites");
        aWrangler.particleRendererPaths = aFields.Strings("allParticleRenderers");
        aWrangler.particlePaths = aFields.Strings("allParticles");
        aWrangler.trailRendererPaths = aFields.Strings("allTrailRenderers");
      });
}
