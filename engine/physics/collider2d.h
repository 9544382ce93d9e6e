// 2D colliders and ray casts.
//
// Colliders are shapes in their object's local x/y plane, placed by its world transform (position,
// z angle, scale with mirroring); they lie at their object's world z. Physics2D tests them on demand
// (there is no simulation): a point, a ray in the plane, or a 3D ray from a camera crossing each
// collider's plane. Hits come nearest first; hits at the same distance (every hit of a point test)
// put the front-most first: lower z, then the later-made collider. Disabled colliders and colliders on
// inactive objects are never hit. Main thread only.
#pragma once

#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"

namespace engine {

class Collider2D : public Component {
 public:
  Vector2 offset;
  // Whether the world point lies inside (edges included).
  virtual bool OverlapPoint(Vector2 aWorldPoint) const = 0;
  // Entry distance of the ray (origin, unit direction) into the shape, up to aMaxDistance; 0 when the
  // origin is inside; false when it misses.
  virtual bool IntersectRay(Vector2 aOrigin, Vector2 aDirection, float aMaxDistance, float& aDistance,
                            Vector2& aPoint) const = 0;
  virtual Bounds bounds() const = 0;
  uint64_t ColliderSerial() const { return serial; }
  Collider2D();

 protected:
  // World outline of a closed polygon of local points.
  std::vector<Vector2> ToWorld(const std::vector<Vector2>& aLocal) const;

 private:
  uint64_t serial;
};

class PolygonCollider2D : public Collider2D {
 public:
  // Each path is a closed outline in local units; a point inside any path is inside (paths that overlap
  // a hole are not supported: they count as filled).
  std::vector<std::vector<Vector2>> paths;

  void SetPath(int aIndex, std::vector<Vector2> aPoints);
  int PathCount() const { return static_cast<int>(paths.size()); }
  const std::vector<Vector2>& points() const;

  bool OverlapPoint(Vector2 aWorldPoint) const override;
  bool IntersectRay(Vector2 aOrigin, Vector2 aDirection, float aMaxDistance, float& aDistance,
                    Vector2& aPoint) const override;
  Bounds bounds() const override;
};

class BoxCollider2D : public Collider2D {
 public:
  Vector2 size{1, 1};
  bool OverlapPoint(Vector2 aWorldPoint) const override;
  bool IntersectRay(Vector2 aOrigin, Vector2 aDirection, float aMaxDistance, float& aDistance,
                    Vector2& aPoint) const override;
  Bounds bounds() const override;
  std::vector<Vector2> LocalCorners() const;
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  bool OverlapPoint(Vector2 aWorldPoint) const override;
  bool IntersectRay(Vector2 aOrigin, Vector2 aDirection, float aMaxDistance, float& aDistance,
                    Vector2& aPoint) const override;
  Bounds bounds() const override;
};

struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Vector2 point;
  float distance = 0;
  Transform* transform() const { return collider ? &collider->transform() : nullptr; }
  explicit operator bool() const { return collider != nullptr; }
};

class Physics2D {
 public:
  static constexpr float kInfinity = 1e30f;
  // A ray in the plane. A zero direction is a point test at aOrigin (what an orthographic camera's
  // ray gives).
  static RaycastHit2D Raycast(Vector2 aOrigin, Vector2 aDirection, float aDistance = kInfinity);
  static std::vector<RaycastHit2D> RaycastAll(Vector2 aOrigin, Vector2 aDirection, float aDistance = kInfinity);
  static Collider2D* OverlapPoint(Vector2 aPoint);
  static std::vector<Collider2D*> OverlapPointAll(Vector2 aPoint);
  // A 3D ray (from Camera::ScreenPointToRay) against each collider where it crosses that collider's
  // plane; nearest along the ray first. The hit point is that crossing.
  static RaycastHit2D GetRayIntersection(const Ray& aRay, float aDistance = kInfinity);
  static std::vector<RaycastHit2D> GetRayIntersectionAll(const Ray& aRay, float aDistance = kInfinity);
};

}  // namespace engine
