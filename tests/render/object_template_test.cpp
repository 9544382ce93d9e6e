// Object templates from JSON: every engine component's reader, references inside the template, the
// asset lookup, built-in resources, and a ray cast against the instance's polygon.
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/particles/particle_system.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/trail_renderer.h"
#include "engine/test_world.h"

using namespace engine;

namespace {

// An app-style component with its own reader: a reference to another object of the template.
struct Follower : Component {
  // Set by the reader's callback; stays null when the template's path leads nowhere.
  GameObject* target = nullptr;
  std::vector<float> speeds;
  // -1 until Awake has run, then 1 if the target was already set and 0 if it was not, so a missing
  // Awake can be told from one that came too early.
  int awakeSawTarget = -1;
  void Awake() override { awakeSawTarget = target != nullptr; }
};

// Rosa: a 2 x 2 body whose collider is the lower-left half of it (a triangle).
const char* kRosa = R"({
  "name": "Rosa", "position": [0, 0, 3], "scale": [1, 1, 1],
  "components": [
    { "type": "SpriteRenderer", "sprite": "rosa_body", "color": "#FF8000C0", "sortingLayer": "Characters", "order": 2 },
    { "type": "PolygonCollider2D", "points": [[-1, -1], [1, -1], [-1, 1]] },
    { "type": "Animator", "controller": { "states": [
        { "name": "Idle", "clip": { "length": 1, "loop": true,
          "curves": [ { "path": "Arm", "type": "Transform", "property": "localEulerAngles.z", "keys": [[0, 0], [1, 90]] } ] } } ] } },
    { "type": "AudioSource", "clip": "rosa_giggle", "playOnAwake": false, "volume": 0.5 },
    { "type": "ParticleSystem", "duration": 1, "startLifetime": [0.5, 1], "startSpeed": 2, "startColor": [1, 1, 0],
      "emission": { "rateOverTime": 20, "bursts": [[0, 3]] }, "shape": { "shape": "Circle", "radius": 0.2 },
      "sizeOverLifetime": [[0, 1], [1, 0]], "renderer": { "sortingLayer": "Foreground", "order": 4 } },
    { "type": "Follower", "target": "@Arm/Hand", "speeds": [1, 2.5] },
    { "type": "NoSuchComponent" }
  ],
  "children": [
    { "name": "Arm", "position": [0.5, 0.2, 0],
      "components": [ { "type": "TrailRenderer", "time": 0.3, "startWidth": 0.1, "colorGradient":
                        { "colors": [[0, 1, 0, 0], [1, 0, 0, 1]], "alphas": [[0, 1], [1, 0]] } } ],
      "children": [ { "name": "Hand", "active": false,
                      "components": [ { "type": "CircleCollider2D", "radius": 0.25 } ] } ] }
  ] })";

// Google Test builds a new fixture for each test, so the Follower reader, the assets and the
// camera are set up again every time. The world is a member and therefore exists before SetUp
// creates objects in it.
class ObjectTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentRegistry::Register<Follower>("Follower", [](Follower& f, const ComponentFields& aFields) {
      // The object arrives through a callback, not as a return value, and must be in place before
      // Awake. The callback holds the component by reference, so the component has to stay alive
      // and unmoved until it has run.
      aFields.ObjectReference("target", [&f](GameObject* o) { f.target = o; });
      f.speeds = aFields.Floats("speeds");
    });
    assets = std::make_shared<AssetTable>();
    auto texture = Texture::Solid(100, 100, Color::White(), "rosa_body");
    // 100 pixels at 50 per unit make a 2 x 2 sprite, the same extent as the -1 to 1 coordinates of
    // Rosa's collider.
    assets->Add<Sprite>("rosa_body", Sprite::FromTexture(texture, 50));
    assets->Add<AudioClip>("rosa_giggle", AudioClip::Create("rosa_giggle", 4410, 1, 44100));
    // The pointer checks in the first test cast their rays through this camera.
    auto camera = GameObject::Create("Main Camera");
    camera->tag = "MainCamera";
    camera->transform.localPosition = {0, 0, -10};
    camera->AddComponent<Camera>();
  }
  TestWorld world;
  std::shared_ptr<AssetTable> assets;
};

}  // namespace

TEST_F(ObjectTemplateTest, LoadsInstantiatesAndIsHitAtItsPolygon) {
  // Opened before the JSON is parsed, so that warnings from loading and from instantiating are
  // both caught.
  ScopedLogCapture capture;
  auto rosa = ObjectTemplate::FromJson(kRosa, "Rosa", assets);
  ASSERT_TRUE(rosa);
  // The position given here replaces the template's own [0, 0, 3].
  GameObject* instance = Instantiate(rosa, Vector3{2, 1, 3});
  ASSERT_TRUE(instance);
  // An unknown component type costs a warning and that one component; the rest of the object is
  // still built.
  EXPECT_TRUE(capture.Contains(LogType::Warning, "NoSuchComponent"));
  EXPECT_EQ(instance->name, "Rosa");
  EXPECT_EQ(instance->transform.position(), (Vector3{2, 1, 3}));

  auto* sprite = instance->GetComponent<SpriteRenderer>();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->sprite, assets->Find<Sprite>("rosa_body"));
  // In #FF8000C0 the green byte 80 is 128 and the alpha byte C0 is 192.
  EXPECT_NEAR(sprite->color.g, 128 / 255.0f, 1e-4);
  EXPECT_NEAR(sprite->color.a, 192 / 255.0f, 1e-4);
  EXPECT_EQ(sprite->sortingLayerName, "Characters");
  EXPECT_EQ(sprite->sortingOrder, 2);
  auto* audio = instance->GetComponent<AudioSource>();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->clip(), assets->Find<AudioClip>("rosa_giggle"));
  EXPECT_FLOAT_EQ(audio->volume, 0.5f);
  EXPECT_FALSE(audio->IsPlaying());
  auto* particles = instance->GetComponent<ParticleSystem>();
  ASSERT_TRUE(particles);
  EXPECT_EQ(particles->emission.bursts.size(), 1u);
  // A two-number array is read as a range, so [0.5, 1] has a maximum of 1.
  EXPECT_EQ(particles->main.startLifetime.max, 1.0f);
  // The renderer is described inside the particle system's entry. Exactly one must result, and it
  // must be the one that received order 4.
  EXPECT_EQ(instance->GetComponents<ParticleSystemRenderer>().size(), 1u);
  EXPECT_EQ(instance->GetComponent<ParticleSystemRenderer>()->sortingOrder, 4);
  auto* follower = instance->GetComponent<Follower>();
  ASSERT_TRUE(follower);
  // The path starts below the root, like the template's "@Arm/Hand", and finds Hand although it is
  // inactive.
  Transform* hand = instance->transform.Find("Arm/Hand");
  ASSERT_TRUE(hand);
  EXPECT_EQ(follower->target, &hand->gameObject());
  EXPECT_EQ(follower->awakeSawTarget, 1) << "references are set before Awake";
  EXPECT_EQ(follower->speeds, (std::vector<float>{1, 2.5f}));
  EXPECT_FALSE(hand->gameObject().ActiveSelf());
  auto* trail = instance->transform.Find("Arm")->gameObject().GetComponent<TrailRenderer>();
  ASSERT_TRUE(trail);
  EXPECT_FLOAT_EQ(trail->time, 0.3f);
  // Gradient keys put the time first: [0, 1, 0, 0] is red at time 0, not a colour with four
  // channels, and the alpha key [0, 1] makes it opaque there.
  EXPECT_EQ(trail->colorGradient.Evaluate(0), (Color{1, 0, 0, 1}));

  world.Frames(30);
  EXPECT_TRUE(particles->IsPlaying());
  EXPECT_GT(particles->ParticleCount(), 0);
  auto* animator = instance->GetComponent<Animator>();
  ASSERT_TRUE(animator);
  EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).name, "Idle");
  // 30 frames of 1/60 second are half of the one-second clip, so the arm has turned from 0 to 45
  // degrees. One frame is 1.5 degrees, so the tolerance of 0.5 also catches a clip that runs a
  // frame early or late.
  EXPECT_NEAR(instance->transform.Find("Arm")->localEulerAngles.z, 90.0f * 30 / 60, 0.5f);

  // Pointer tests through the main camera, as the stage does: a point inside the triangle hits; a
  // point inside the sprite's box but outside the triangle does not.
  Camera* camera = Camera::main();
  ASSERT_TRUE(camera);
  // Goes from world to screen and back to a ray, as a pointer position would. The 2D cast takes
  // just x and y, so a ray running straight along z has no direction left and tests the point at
  // its origin.
  auto hitAt = [&](Vector2 aWorld) {
    Ray ray = camera->ScreenPointToRay(camera->WorldToScreenPoint({aWorld.x, aWorld.y, 0}).xy());
    Vector3 d = ray.direction;
    return Physics2D::Raycast(ray.origin.xy(), Vector2{d.x, d.y});
  };
  // Rosa stands at (2, 1), so this is (-0.5, -0.5) in her own space. The collider's slanted edge
  // is x + y = 0 and a sum of -1 lies on its inner side.
  RaycastHit2D inside = hitAt({1.5f, 0.5f});
  ASSERT_TRUE(inside);
  EXPECT_EQ(&inside.collider->gameObject(), instance);
  // Locally (0.8, 0.8): within the sprite's -1 to 1 box, but the sum of 1.6 is beyond the slanted
  // edge.
  EXPECT_TRUE(sprite->bounds().Contains({2.8f, 1.8f, 0}));
  EXPECT_FALSE(hitAt({2.8f, 1.8f})) << "the box corner outside the polygon";
  EXPECT_FALSE(hitAt({3.5f, 1})) << "outside the sprite";
}

TEST_F(ObjectTemplateTest, BadTemplatesAndMissingAssetsFailSafely) {
  ScopedLogCapture capture;
  EXPECT_EQ(ObjectTemplate::FromJson("{ broken", "Broken"), nullptr);
  // Valid JSON is not enough: a template's top level must be an object.
  EXPECT_EQ(ObjectTemplate::FromJson("[]", "List"), nullptr);
  // The cast selects the overload that takes a raw pointer, and a null template gives a null
  // instance.
  EXPECT_EQ(Instantiate(static_cast<const ObjectTemplate*>(nullptr)), nullptr);
  // Values of the wrong type and names that lead nowhere do not reject a template. The position
  // and order fall back to zero, the sprite and target stay null, and the two failed lookups are
  // logged by name.
  auto odd = ObjectTemplate::FromJson(R"({ "name": "Odd", "position": "left",
      "components": [ { "type": "SpriteRenderer", "sprite": "nowhere", "order": "front" },
                      { "type": "Follower", "target": "@No/Such" } ] })", "Odd", assets);
  ASSERT_TRUE(odd);
  GameObject* instance = Instantiate(odd);
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->transform.localPosition, Vector3{});
  auto* sprite = instance->GetComponent<SpriteRenderer>();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->sprite, nullptr);
  EXPECT_EQ(sprite->sortingOrder, 0);
  EXPECT_EQ(instance->GetComponent<Follower>()->target, nullptr);
  EXPECT_TRUE(capture.Contains(LogType::Warning, "nowhere"));
  EXPECT_TRUE(capture.Contains(LogType::Warning, "No/Such"));
  // The half-configured object must also get through ordinary frames with its null sprite and
  // target.
  world.Frames(2);
}

TEST_F(ObjectTemplateTest, BuiltInMissingResourceAndResourceFolders) {
  auto missing = Resources::Load<ObjectTemplate>("MissingResource");
  ASSERT_TRUE(missing);
  GameObject* instance = Instantiate(missing);
  ASSERT_TRUE(instance);
  ASSERT_TRUE(instance->GetComponent<SpriteRenderer>());
  EXPECT_TRUE(instance->GetComponent<SpriteRenderer>()->sprite);
  // The placeholder has a collider as well as a picture, so it can be hit by a pointer.
  EXPECT_EQ(Physics2D::OverlapPoint({0.4f, -0.4f}), instance->GetComponent<Collider2D>());
  // Names are keys of a table, never paths joined from the name.
  EXPECT_EQ(Resources::Load<ObjectTemplate>("../MissingResource"), nullptr);

  std::string folder = world.dataPath() + "/Resources";
  ASSERT_TRUE(Files::CreateDirectories(folder + "/Localization/Text"));
  // The key is the path below the folder without its extension, here "Localization/Text/en".
  ASSERT_TRUE(Files::WriteAtomic(folder + "/Localization/Text/en.xml", std::string("<t/>")));
  ASSERT_TRUE(Files::WriteAtomic(folder + "/wave.clip.json", std::string(R"({"length": 2, "loop": true})")));
  // The template names a controller and the controller names a clip. Both of the first two are
  // called doll, so a lookup goes by type as well as name. The clip's file sorts last, so the
  // result must not rest on files being read in name order.
  ASSERT_TRUE(Files::WriteAtomic(folder + "/doll.controller.json",
                                 std::string(R"({"states": [{"name": "Idle", "clip": "wave"}]})")));
  ASSERT_TRUE(Files::WriteAtomic(folder + "/doll.template.json",
                                 std::string(R"({"components": [{"type": "Animator", "controller": "doll"}]})")));
  // 8 pixels wide, 4 high and four bytes each: opaque white.
  std::vector<uint8_t> pixels(8 * 4 * 4, 255);
  ASSERT_TRUE(WritePng(folder + "/badge.png", pixels.data(), 8, 4));
  ASSERT_TRUE(Files::WriteAtomic(folder + "/badge.sprite.json", std::string(R"({"pivot": [0.5, 0], "pixelsPerUnit": 4})")));
  // Six files give five resources, because badge.sprite.json describes badge.png and is not
  // counted on its own.
  EXPECT_EQ(Resources::LoadFolder(folder), 5);
  auto badge = Resources::Load<Sprite>("badge");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->size(), (Vector2{2, 1}));
  // At 4 pixels per unit the 8 x 4 image is 2 x 1. The pivot [0.5, 0] is the middle of the bottom
  // edge, so the bounds start at x = -0.5 * 2 = -1 and y = 0.
  EXPECT_EQ(badge->LocalBounds(), (Rect{-1, 0, 2, 1}));
  EXPECT_EQ(Resources::Load<TextAsset>("Localization/Text/en")->text, "<t/>");
  GameObject* doll = Instantiate(Resources::Load<ObjectTemplate>("doll"));
  ASSERT_TRUE(doll);
  // The JSON has no name, so the object takes that of its resource.
  EXPECT_EQ(doll->name, "doll");
  // The 2 comes from wave.clip.json, which shows that the whole chain from template to controller
  // to clip was resolved.
  EXPECT_FLOAT_EQ(doll->GetComponent<Animator>()->GetClipLength("Idle"), 2.0f);
  // Drops what was loaded from the folder but leaves the built-in placeholder available.
  Resources::Reset();
  EXPECT_EQ(Resources::Load<ObjectTemplate>("doll"), nullptr);
  EXPECT_TRUE(Resources::Load<ObjectTemplate>("MissingResource"));
}

TEST_F(ObjectTemplateTest, ParticleSystemReadsItsShortForm) {
  // The short form keeps sprite, sortingLayer and order beside the particle settings instead of in
  // a renderer block, and calls the shape's kind "type". Those three values must still reach the
  // separate renderer component.
  auto effect = ObjectTemplate::FromJson(R"({ "name": "Effect", "components": [ { "type": "ParticleSystem",
      "sprite": "rosa_body", "looping": false, "emissionRate": 14, "startRotation": [-30, 30],
      "shape": { "type": "Circle", "radius": 0.6 }, "colorOverLifetime": [[1, 1, 1, 1], [1, 0.5, 1, 0]],
      "sortingLayer": "Props", "order": 10 } ] })", "Effect", assets);
  GameObject* instance = Instantiate(effect);
  ASSERT_TRUE(instance);
  auto* ps = instance->GetComponent<ParticleSystem>();
  ASSERT_TRUE(ps);
  EXPECT_FALSE(ps->main.loop);
  EXPECT_FLOAT_EQ(ps->emission.rateOverTime, 14);
  EXPECT_EQ(ps->shape.shape, ParticleShape::Circle);
  EXPECT_FLOAT_EQ(ps->main.startRotation.min, -30);
  ASSERT_TRUE(ps->useColorOverLifetime);
  // These entries are plain colours without times, unlike the trail's gradient keys, and are
  // spread over the lifetime. Halfway, green is (1 + 0.5) / 2 = 0.75, and at the end alpha has
  // reached 0.
  EXPECT_NEAR(ps->colorOverLifetime.Evaluate(0.5f).g, 0.75f, 1e-4);
  EXPECT_NEAR(ps->colorOverLifetime.Evaluate(1).a, 0, 1e-4);
  auto* renderer = instance->GetComponent<ParticleSystemRenderer>();
  EXPECT_EQ(renderer->sprite, assets->Find<Sprite>("rosa_body"));
  EXPECT_EQ(renderer->sortingLayerName, "Props");
  EXPECT_EQ(renderer->sortingOrder, 10);
}
