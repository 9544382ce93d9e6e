// Trails: points follow the object, age out after `time`, and draw as a ribbon of the gradient's colour.
#include <gtest/gtest.h>

#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/render/render_texture.h"
#include "engine/render/trail_renderer.h"
#include "engine/test_world.h"

using namespace engine;

TEST(TrailRenderer, FollowsAgesOutAndDraws) {
  TestWorld world;  // 60 frames per second
  auto target = RenderTexture::Create(100, 100);
  auto* camObject = GameObject::Create("cam");
  camObject->transform.localPosition = {0, 0, -10};
  auto* camera = camObject->AddComponent<Camera>();
  camera->targetTexture = target;
  camera->backgroundColor = Color::Black();
  auto* finger = GameObject::Create("finger");
  auto* trail = finger->AddComponent<TrailRenderer>();
  trail->time = 0.25f;
  // The ribbon reaches half a unit to each side of the path, so y = 0 is inside it and y = 2 well
  // outside.
  trail->startWidth = trail->endWidth = 1;
  // Both ends are the same green, so a point's age cannot change the colour that is checked.
  trail->colorGradient = Gradient::TwoColors({0, 1, 0, 1}, {0, 1, 0, 1});
  // 20 frames from x = -4 to 4; points older than 15 frames (0.25 s) are gone, back to about x = -1.6.
  for (int i = 0; i <= 20; ++i) {
    // The object moves before the frame runs, so that frame's point is taken at the new place.
    finger->transform.localPosition = {-4 + 0.4f * i, 0, 0};
    world.Frames(1);
  }
  EXPECT_GT(trail->PositionCount(), 5);
  // Points run from oldest to newest; the last one is where the object is now.
  EXPECT_EQ(trail->GetPosition(trail->PositionCount() - 1), (Vector3{4, 0, 0}));
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(target->ReadPixels(rgba));
  // Reads the green byte, at offset 1 of the pixel; 100 is the target's width. The object passed x
  // = 2 five frames before the end, but x = -3.5 almost 19 frames before, beyond the 15 that are
  // kept.
  auto green = [&](float aX, float aY) {
    Vector3 s = camera->WorldToScreenPoint({aX, aY, 0});
    return rgba[(static_cast<size_t>(s.y) * 100 + static_cast<size_t>(s.x)) * 4 + 1];
  };
  EXPECT_GT(green(2, 0), 200) << "on the recent path";
  EXPECT_LT(green(2, 2), 10) << "off the path";
  EXPECT_LT(green(-3.5f, 0), 10) << "older than the trail's time";
  // Standing still, every point ages out; Clear empties at once.
  world.Frames(30);
  // Thirty frames are 0.5 s, twice the trail's time. The one point left is the object's current
  // place, and Clear removes even that.
  EXPECT_EQ(trail->PositionCount(), 1);
  trail->Clear();
  EXPECT_EQ(trail->PositionCount(), 0);
}

TEST(TrailRenderer, CameraAndBoxReadFromTemplates) {
  TestWorld world;
  auto t = ObjectTemplate::FromJson(R"({ "name": "Rig", "components": [
      { "type": "Camera", "orthographicSize": 3, "targetTexture": [64, 32], "clearFlags": "Nothing", "depth": 2,
        "backgroundColor": [0, 0, 1] },
      { "type": "BoxCollider2D", "size": [2, 0.5], "offset": [1, 0], "enabled": false } ] })", "Rig");
  GameObject* rig = Instantiate(t);
  ASSERT_TRUE(rig);
  auto* camera = rig->GetComponent<Camera>();
  ASSERT_TRUE(camera);
  EXPECT_FLOAT_EQ(camera->orthographicSize, 3);
  ASSERT_TRUE(camera->targetTexture);
  EXPECT_EQ(camera->targetTexture->width(), 64);
  EXPECT_EQ(camera->targetTexture->height(), 32);
  EXPECT_EQ(camera->clearFlags, CameraClearFlags::Nothing);
  EXPECT_FLOAT_EQ(camera->depth, 2);
  // The template gives three numbers for the colour; alpha becomes 1.
  EXPECT_EQ(camera->backgroundColor, (Color{0, 0, 1, 1}));
  auto* box = rig->GetComponent<BoxCollider2D>();
  ASSERT_TRUE(box);
  EXPECT_FALSE(box->enabled());
  EXPECT_EQ(box->size, (Vector2{2, 0.5f}));
  // Size and offset make the box cover x from 0 to 2 and y from -0.25 to 0.25. Without the offset
  // it would end at x = 1 and miss this point. The query answers although the collider is
  // disabled.
  EXPECT_TRUE(box->OverlapPoint({1.9f, 0.2f}));
}
