#include <gtest/gtest.h>

#include "engine/object.h"
#include "engine/test_world.h"

namespace {
struct Probe : engine::Component {
  std::vector<std::string>* log;
  explicit Probe(std::vector<std::string>* aLog) : log(aLog) {}
  void Awake() override { log->push_back("Awake"); }
  void OnEnable() override { log->push_back("OnEnable"); }
  void Start() override { log->push_back("Start"); }
  void Update() override { log->push_back("Update"); }
  void OnDisable() override { log->push_back("OnDisable"); }
  void OnDestroy() override { log->push_back("OnDestroy"); }
};
}  // namespace

TEST(Lifecycle, Smoke) {
  engine::TestWorld world;
  std::vector<std::string> log;
  auto* o = engine::GameObject::Create("o");
  o->AddComponent<Probe>(&log);
  world.Frames(1);
  engine::Destroy(o);
  world.Frames(1);
  std::vector<std::string> expected{"Awake", "OnEnable", "Start", "Update", "OnDisable", "OnDestroy"};
  EXPECT_EQ(log, expected);
}
