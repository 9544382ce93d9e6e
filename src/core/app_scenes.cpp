/*
 * Keeps a table of service factories and wraps scene builders so that the table runs before each
 * build. Because the factories run again on every start of such a scene, they must cope with their
 * object already existing. The placeholder scene needs only a name.
 */
#include "core/app_scenes.h"

#include <algorithm>
#include <vector>

#include "core/loading_controller.h"
#include "core/scene_controller.h"
#include "core/scene_names.h"
#include "engine/scene.h"

namespace {
struct ServiceFactory {
  std::string name;
  std::function<void()> create;
  int order = ServiceOrder::kDefault;
};

std::vector<ServiceFactory>& Factories() {
  static std::vector<ServiceFactory> factories;
  return factories;
}

// Finishes the overlay as soon as the scene starts and returns to the hub on the back key.
class PlaceholderSceneController : public SceneController {
 public:
  void Awake() override {
    SceneController::Awake();
    // While a load is running the key is ignored, so a second one can't start on top of it.
    onAndroidBackButton.AddListener(engine::OwnerToken(this), [] {
      if (auto* loading = LoadingController::Instance(); loading && !loading->IsLoading)
        loading->StartLoadToScene(SceneNames::kTitleScreen);
    });
  }
  void Start() override {
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
  }
};
}  // namespace

void RegisterServiceFactory(const std::string& aName, std::function<void()> aCreate, int aOrder) {
  auto& factories = Factories();
  for (auto& f : factories)
    if (f.name == aName) {
      f.create = std::move(aCreate);
      f.order = aOrder;
      return;
    }
  // Kept sorted by order; equal orders keep the order they were registered in.
  auto at = std::upper_bound(factories.begin(), factories.end(), aOrder,
                             [](int aValue, const ServiceFactory& aFactory) { return aValue < aFactory.order; });
  // With orders 0, 20 and 50 listed, a new 20 goes in just before the 50.
  factories.insert(at, {aName, std::move(aCreate), aOrder});
}

// A factory must not register another service while this runs: inserting into the vector would
// invalidate the loop's iterators.
void CreateServiceObjects() {
  for (auto& f : Factories()) f.create();
}

void RegisterAppScene(const std::string& aName, std::function<void()> aBuild) {
  engine::SceneManager::RegisterScene(aName, [build = std::move(aBuild)] {
    CreateServiceObjects();
    build();
  });
}

void BuildPlaceholderScene(const std::string& aName) {
  engine::GameObject::Create(aName + "Controller")->AddComponent<PlaceholderSceneController>();
}
