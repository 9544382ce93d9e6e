#include <gtest/gtest.h>

#include <chrono>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/time.h"

namespace {

struct Probe : engine::Component {
  std::vector<std::string>* log;
  std::string tag;
  Probe(std::vector<std::string>* aLog, std::string aTag = "") : log(aLog), tag(std::move(aTag)) {}
  void Note(const char* aHook) { log->push_back(tag.empty() ? aHook : tag + ":" + aHook); }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

using Log = std::vector<std::string>;

TEST(Lifecycle, HooksRunInEngineOrder) {
  Log log;  // outlives the world, whose shutdown still calls hooks
  engine::TestWorld world;
  auto* o = engine::GameObject::Create("o");
  o->AddComponent<Probe>(&log);
  world.Frames(1);
  o->SetActive(false);
  o->SetActive(true);
  engine::Destroy(o);
  EXPECT_EQ(engine::GameObject::Find("o"), nullptr) << "a destroyed object is not found any more";
  world.Frames(1);
  EXPECT_EQ(log, (Log{"Awake", "OnEnable", "Start", "Update", "LateUpdate", "OnDisable", "OnEnable", "OnDisable",
                      "OnDestroy"}));
}

TEST(Lifecycle, PauseFocusAndQuitReachTheComponentsThatAreUp) {
  struct AppProbe : Probe {
    using Probe::Probe;
    void Awake() override {}
    void OnEnable() override {}
    void Start() override {}
    void Update() override {}
    void LateUpdate() override {}
    void OnDisable() override {}
    void OnApplicationPause(bool aPaused) override { Note(aPaused ? "Pause" : "Resume"); }
    void OnApplicationFocus(bool aFocused) override { Note(aFocused ? "Focus" : "Blur"); }
    void OnApplicationQuit() override { Note("Quit"); }
  };
  Log log;  // outlives the world, whose shutdown still calls hooks
  engine::TestWorld world;
  engine::GameObject::Create("up")->AddComponent<AppProbe>(&log, "up");
  auto* asleep = engine::GameObject::Create("asleep");
  asleep->SetActive(false);
  asleep->AddComponent<AppProbe>(&log, "asleep");
  world.Frames(1);

  engine::Engine::SimulatePause(true);
  engine::Engine::SimulatePause(false);
  engine::Engine::SimulateFocus(false);
  EXPECT_FALSE(engine::Application::IsFocused());
  engine::Engine::SimulateFocus(true);
  EXPECT_TRUE(engine::Application::IsFocused());
  EXPECT_EQ(log, (Log{"up:Pause", "up:Resume", "up:Blur", "up:Focus"})) << "an inactive object hears none of it";

  // Quitting (a window close asks for the same) ends the frame loop, then quit hooks run before
  // anything is destroyed. A component that never woke gets neither.
  log.clear();
  engine::Application::Quit();
  EXPECT_FALSE(engine::Engine::Frame());
  world.Restart();
  EXPECT_EQ(log, (Log{"up:Quit", "up:OnDestroy"}));
}

TEST(Lifecycle, ConstructionScopeDefersAwakeUntilFieldsAreSet) {
  Log log;  // outlives the world, whose shutdown still calls hooks
  engine::TestWorld world;
  {
    engine::ConstructionScope scope;
    auto* o = engine::GameObject::Create("o");
    auto* probe = o->AddComponent<Probe>(&log);
    probe->tag = "configured";
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (Log{"configured:Awake", "configured:OnEnable"}));
}

TEST(Lifecycle, DestroyedInAwakeNeverStartsNorUpdates) {
  struct SelfDestroy : engine::Component {
    void Awake() override { engine::Destroy(&gameObject()); }
  };
  Log log;  // outlives the world, whose shutdown still calls hooks
  engine::TestWorld world;
  auto* o = engine::GameObject::Create("dup");
  {
    engine::ConstructionScope scope;
    o->AddComponent<SelfDestroy>();
    o->AddComponent<Probe>(&log);
  }
  world.Frames(2);
  EXPECT_TRUE(log.empty()) << "no hook of a component whose object died in creation";
}

TEST(Lifecycle, ComponentsAndChildrenAddedToADyingObjectGoWithIt) {
  struct Counted : engine::Component {
    bool* gone;
    explicit Counted(bool* aGone) : gone(aGone) {}
    ~Counted() override { *gone = true; }
  };
  Log log;  // outlives the world, whose shutdown still calls hooks
  bool componentGone = false, childComponentGone = false;
  engine::TestWorld world;
  auto* o = engine::GameObject::Create("dying");
  engine::Destroy(o);
  // A duplicate service destroys its object in Awake and the caller goes on adding to it.
  o->AddComponent<Counted>(&componentGone);
  o->AddComponent<Probe>(&log);
  auto* child = engine::GameObject::Create("late child", o);
  child->AddComponent<Counted>(&childComponentGone);
  world.Frames(2);
  EXPECT_TRUE(componentGone) << "a component added after Destroy is released with its object";
  EXPECT_TRUE(childComponentGone) << "a child parented under a dying object is released with it";
  EXPECT_TRUE(engine::FindObjectsOfType<Probe>().empty());
  EXPECT_EQ(engine::GameObject::Find("late child"), nullptr);
  EXPECT_TRUE(log.empty()) << "no hook of a component added to a dying object";
}

TEST(Lifecycle, InactiveObjectsWaitForActivationAndChildrenFollowParents) {
  Log log;  // outlives the world, whose shutdown still calls hooks
  engine::TestWorld world;
  auto* parent = engine::GameObject::Create("parent");
  auto* child = engine::GameObject::Create("child", parent);
  parent->SetActive(false);
  child->AddComponent<Probe>(&log);
  world.Frames(1);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(child->ActiveInHierarchy());
  parent->SetActive(true);
  world.Frames(1);
  EXPECT_EQ(log, (Log{"Awake", "OnEnable", "Start", "Update", "LateUpdate"}));
  engine::Destroy(parent);
  world.Frames(1);
  EXPECT_EQ(log.back(), "OnDestroy");
}

TEST(Lifecycle, RefReadsNoneAfterDestroy) {
  Log log;  // outlives the world, whose shutdown still calls hooks
  engine::TestWorld world;
  auto* o = engine::GameObject::Create("o");
  engine::Ref<Probe> ref(o->AddComponent<Probe>(&log));
  engine::Ref<engine::GameObject> objectRef(o);
  EXPECT_TRUE(ref);
  engine::Destroy(o);
  EXPECT_FALSE(ref) << "none as soon as it is destroyed";
  EXPECT_FALSE(objectRef);
  world.Frames(1);
  EXPECT_EQ(ref.get(), nullptr);
}

TEST(Lifecycle, TransformsComposeThroughParents) {
  engine::TestWorld world;
  auto* parent = engine::GameObject::Create("parent");
  parent->transform.localPosition = {10, 0, 0};
  parent->transform.localEulerAngles = {0, 0, 90};
  parent->transform.localScale = {2, 2, 1};
  auto* child = engine::GameObject::Create("child", parent);
  child->transform.localPosition = {1, 0, 0};
  engine::Vector3 p = child->transform.position();
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 2, 1e-5);
  child->transform.SetPosition({0, 0, 0});
  EXPECT_NEAR(child->transform.position().x, 0, 1e-5);
  EXPECT_NEAR(child->transform.position().y, 0, 1e-5);
  EXPECT_NEAR(child->transform.EulerAngles().z, 90, 1e-5);
  // Re-parenting keeps the world placement.
  child->transform.SetParent(nullptr);
  EXPECT_NEAR(child->transform.position().x, 0, 1e-4);
  EXPECT_NEAR(child->transform.LossyScale().x, 2, 1e-5);
  EXPECT_EQ(parent->transform.ChildCount(), 0);
}

TEST(Scenes, LoadReplacesSceneOnALaterFrameAndKeepsSurvivors) {
  Log log;  // outlives the world, whose shutdown still calls hooks
  engine::TestWorld world;
  engine::SceneManager::RegisterScene("A", [&] {
    engine::GameObject::Create("a")->AddComponent<Probe>(&log, "a");
    auto* keeper = engine::GameObject::Create("keeper");
    keeper->AddComponent<Probe>(&log, "keeper");
    engine::DontDestroyOnLoad(keeper);
  });
  engine::SceneManager::RegisterScene("B", [&] { engine::GameObject::Create("b")->AddComponent<Probe>(&log, "b"); });
  world.LoadScene("A");
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "A");
  auto op = engine::SceneManager::LoadSceneAsync("B");
  EXPECT_FALSE(op->isDone);
  EXPECT_NE(world.Find("a"), nullptr) << "the old scene stays until the next frame";
  world.Frames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_EQ(world.Find("a"), nullptr);
  EXPECT_NE(world.Find("keeper"), nullptr);
  EXPECT_NE(world.Find("b"), nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "a:OnDestroy"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "keeper:OnDestroy"), log.end());
}

TEST(Scenes, UnknownSceneIsReportedAndLeavesTheCurrentOne) {
  engine::TestWorld world;
  engine::SceneManager::RegisterScene("Here", [] { engine::GameObject::Create("here"); });
  world.LoadScene("Here");
  engine::ScopedLogCapture capture;
  auto op = engine::SceneManager::LoadSceneAsync("Nowhere");
  world.Frames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_FALSE(op->succeeded);
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "Nowhere"));
  EXPECT_NE(world.Find("here"), nullptr);
}

}  // namespace

namespace {

TEST(FramePacing, HeadlessOnTheWallClockIsPacedToTheTargetRate) {
  // Each paced frame lasts at least a frame of the target rate, so a run that waits a second for
  // something costs about that many frames, not thousands.
  engine::TestWorld::Options options;
  options.fps = 0;
  engine::TestWorld world(options);
  engine::Time::SetTargetFrameRate(50);
  world.Frames(2);
  auto start = std::chrono::steady_clock::now();
  world.Frames(10);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 10 * 0.02 * 0.95) << "ten frames paced to 50 per second";
}

}  // namespace

namespace {

struct Base : engine::Component {};
struct Derived : Base {};
struct Other : engine::Component {};

}  // namespace

// Searches by type keep their list between changes of the world: each answer must still be what a
// fresh walk over every component gives, in creation order, whatever joined, left or went inactive.
TEST(Lifecycle, SearchesByTypeFollowEveryChangeOfTheWorld) {
  auto names = [](const std::vector<Base*>& aFound) {
    std::vector<std::string> out;
    for (auto* b : aFound) out.push_back(b->gameObject().name);
    return out;
  };
  using Names = std::vector<std::string>;
  {
    engine::TestWorld world;
    auto* a = engine::GameObject::Create("a");
    a->AddComponent<Base>();
    auto* b = engine::GameObject::Create("b");
    b->AddComponent<Derived>();
    engine::GameObject::Create("c")->AddComponent<Other>();
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>()), (Names{"a", "b"})) << "derived types are found";
    EXPECT_EQ(engine::FindObjectsOfType<Other>().size(), 1u);
    // A component added after the search is found by the next.
    auto* d = engine::GameObject::Create("d");
    d->AddComponent<Base>();
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>()), (Names{"a", "b", "d"}));
    // Inactive objects are left out unless asked for; reactivated they are back.
    b->SetActive(false);
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>()), (Names{"a", "d"}));
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>(true)), (Names{"a", "b", "d"}));
    b->SetActive(true);
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>()), (Names{"a", "b", "d"}));
    // Destroyed: gone at once, before the end of the frame frees it, and after.
    engine::Destroy(a);
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>(true)), (Names{"b", "d"}));
    world.Frames(1);
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>(true)), (Names{"b", "d"}));
    // A single component destroyed leaves its object in place.
    engine::Destroy(d->GetComponent<Base>());
    world.Frames(1);
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>(true)), (Names{"b"}));
    EXPECT_NE(engine::GameObject::Find("d"), nullptr);
    // Objects made and freed between two searches, as a scene change does.
    for (int i = 0; i < 3; ++i) engine::GameObject::Create("temp")->AddComponent<Derived>();
    engine::DestroyImmediate(engine::GameObject::Find("b"));
    for (auto* o : engine::AllObjects())
      if (o->name == "temp") engine::DestroyImmediate(o);
    EXPECT_TRUE(engine::FindObjectsOfType<Base>(true).empty());
    engine::GameObject::Create("e")->AddComponent<Derived>();
    EXPECT_EQ(names(engine::FindObjectsOfType<Base>()), (Names{"e"}));
  }
  // A new world starts empty, whatever the last one held.
  engine::TestWorld world;
  EXPECT_TRUE(engine::FindObjectsOfType<Base>(true).empty());
  EXPECT_TRUE(engine::FindObjectsOfType<Other>(true).empty());
}
