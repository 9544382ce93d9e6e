// 2D colliders and ray casts: shapes under transforms, hit order, and what is never hit.
#include <gtest/gtest.h>

#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/test_world.h"

using namespace engine;

namespace {
// An L-shaped piece: the top-right square of its 2 x 2 box is empty.
const std::vector<Vector2> kEll = {{-1, -1}, {1, -1}, {1, 0}, {0, 0}, {0, 1}, {-1, 1}};

// Places an L whose points are given in local space, so the position, turn and scale decide where
// its empty corner ends up in the world.
PolygonCollider2D* AddPiece(const std::string& aName, Vector3 aPosition, float aDegrees = 0, Vector3 aScale = {1, 1, 1}) {
  auto* o = GameObject::Create(aName);
  o->transform.localPosition = aPosition;
  o->transform.localEulerAngles = {0, 0, aDegrees};
  o->transform.localScale = aScale;
  auto* c = o->AddComponent<PolygonCollider2D>();
  c->SetPath(0, kEll);
  return c;
}
}  // namespace

TEST(Collider2D, PolygonPointTestsFollowTheTransform) {
  TestWorld world;
  struct Case {
    const char* what;
    float degrees;
    Vector3 scale;
    Vector2 inside, outside;
  };
  // Each outside point is the middle of the empty corner after the transform. Turned by 90
  // degrees, (0.5, 0.5) lands on (-0.5, 0.5); mirroring in x puts it there as well; doubling moves
  // it to (1.5, 1.5).
  const Case cases[] = {
      {"plain", 0, {1, 1, 1}, {-0.5f, 0.5f}, {0.5f, 0.5f}},
      {"turned 90", 90, {1, 1, 1}, {-0.5f, -0.5f}, {-0.5f, 0.5f}},
      {"mirrored", 0, {-1, 1, 1}, {0.5f, 0.5f}, {-0.5f, 0.5f}},
      {"scaled 2", 0, {2, 2, 1}, {-1.5f, 1.5f}, {1.5f, 1.5f}},
  };
  for (auto& c : cases) {
    auto* piece = AddPiece(c.what, {0, 0, 0}, c.degrees, c.scale);
    EXPECT_TRUE(piece->OverlapPoint(c.inside)) << c.what;
    EXPECT_FALSE(piece->OverlapPoint(c.outside)) << c.what;
    EXPECT_TRUE(piece->OverlapPoint({0, -1})) << c.what << ": edges count as inside";
    // Removed at once, so the next piece does not share the spot with this one.
    DestroyImmediate(&piece->gameObject());
  }
  auto* box = GameObject::Create("box")->AddComponent<BoxCollider2D>();
  box->size = {2, 1};
  box->transform().localEulerAngles = {0, 0, 90};
  // Turned by 90 degrees, the 2 x 1 box is 1 wide and 2 tall: 0.9 is within the half height of 1
  // but beyond the half width of 0.5.
  EXPECT_TRUE(box->OverlapPoint({0, 0.9f}));
  EXPECT_FALSE(box->OverlapPoint({0.9f, 0}));
  auto* circle = GameObject::Create("circle")->AddComponent<CircleCollider2D>();
  circle->transform().localPosition = {5, 0, 0};
  circle->offset = {1, 0};
  // Position and offset add up to a centre at (6, 0). This point is 0.4 away from it, the next one
  // about 0.72.
  EXPECT_TRUE(circle->OverlapPoint({6.4f, 0}));
  EXPECT_FALSE(circle->OverlapPoint({5.4f, 0.4f}));
}

TEST(Physics2D, PointHitsTheFrontMostAndSkipsDisabledOrInactive) {
  TestWorld world;
  // The smaller z is nearer the front. The pieces are created out of that order, so the expected
  // list cannot come from the order of creation.
  auto* back = AddPiece("back", {0, 0, 2});
  auto* front = AddPiece("front", {0.2f, 0, 0});
  auto* middle = AddPiece("middle", {-0.2f, 0, 1});
  std::vector<Collider2D*> expected{front, middle, back};
  EXPECT_EQ(Physics2D::OverlapPointAll({-0.5f, -0.5f}), expected);
  EXPECT_EQ(Physics2D::Raycast({-0.5f, -0.5f}, {0, 0}).collider, front) << "a zero direction is a point test";
  // Takes out the component alone; further down a whole object is switched off, and both must be
  // skipped.
  front->SetEnabled(false);
  EXPECT_EQ(Physics2D::OverlapPoint({-0.5f, -0.5f}), middle);
  middle->gameObject().SetActive(false);
  EXPECT_EQ(Physics2D::OverlapPoint({-0.5f, -0.5f}), back);
  EXPECT_FALSE(Physics2D::OverlapPoint({0.6f, 0.6f})) << "inside every box, outside every L";
}

TEST(Physics2D, RaysHitNearestFirstAtTheShapesEdge) {
  TestWorld world;
  auto* near = AddPiece("near", {3, 0, 0});
  auto* far = AddPiece("far", {8, 0, 0});
  auto hits = Physics2D::RaycastAll({-5, -0.5f}, {1, 0});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].collider, near);
  // The left edge of the near piece is at 3 - 1 = 2, and the ray starts at -5. Its height of -0.5
  // runs through the full lower half of both pieces.
  EXPECT_NEAR(hits[0].distance, 7, 1e-4);
  EXPECT_NEAR(hits[0].point.x, 2, 1e-4);
  EXPECT_EQ(hits[1].collider, far);
  // Through the empty corner of the L the ray enters further on.
  RaycastHit2D upper = Physics2D::Raycast({3.5f, 5}, {0, -1});
  ASSERT_TRUE(upper);
  EXPECT_NEAR(upper.point.y, 0, 1e-4);
  EXPECT_FALSE(Physics2D::Raycast({-5, -0.5f}, {1, 0}, 6.5f)) << "short of the first piece";
  EXPECT_FALSE(Physics2D::Raycast({-5, 5}, {1, 0}));
}

TEST(Physics2D, PerspectiveCameraRaysCrossEachCollidersPlane) {
  TestWorld world;
  auto* camObject = GameObject::Create("cam");
  camObject->transform.localPosition = {0, 0, -10};
  auto* camera = camObject->AddComponent<Camera>();
  // In perspective a ray drifts sideways with depth, so it must be tested where it crosses the
  // collider's own z. The ray to (1.5, -0.5, 5) is at x = 1 when it passes z = 0, right on the
  // piece's left edge.
  camera->orthographic = false;
  auto* piece = AddPiece("piece", {2, 0, 5});
  Vector3 screen = camera->WorldToScreenPoint({1.5f, -0.5f, 5});
  RaycastHit2D hit = Physics2D::GetRayIntersection(camera->ScreenPointToRay(screen.xy()));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider, piece);
  EXPECT_NEAR(hit.point.x, 1.5f, 1e-3);
  EXPECT_NEAR(hit.point.y, -0.5f, 1e-3);
  // The middle of the empty corner, at the piece's depth: the ray crosses the bounding box there
  // but misses the L.
  Vector3 emptyCorner = camera->WorldToScreenPoint({2.5f, 0.5f, 5});
  EXPECT_FALSE(Physics2D::GetRayIntersection(camera->ScreenPointToRay(emptyCorner.xy())));
}
