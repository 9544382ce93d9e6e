/*
 * Answers on demand which colliders lie under a point or along a ray. The Physics2D functions go
 * over the colliders found, skip unusable ones, ask each for its own point or ray test, and order
 * the hits with SortHits. Boxes and polygons turn their local outline into world points on each
 * query and share the polygon helpers, while circles are solved directly. No world shape is
 * cached, so a moved transform counts from the next query on.
 */
#include "engine/physics/collider2d.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

uint64_t NextSerial() {
  static uint64_t next = 0;
  return ++next;
}

float Cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

// Even-odd test with the edges counted as inside.
bool PointInPolygon(const std::vector<Vector2>& aPolygon, Vector2 aPoint) {
  size_t n = aPolygon.size();
  if (n < 3) return false;
  bool inside = false;
  // j trails i, so the first pass covers the closing edge from the last point to the first.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    Vector2 a = aPolygon[i], b = aPolygon[j];
    Vector2 ab = b - a, ap = aPoint - a;
    float len2 = ab.SqrMagnitude();
    if (len2 > 0) {
      float t = Vector2::Dot(ap, ab) / len2;
      // The cross product over the edge length is the distance from the edge's line, so points
      // within 1e-5 units of an edge count as inside.
      if (t >= 0 && t <= 1 && std::fabs(Cross(ab, ap)) <= 1e-5f * std::sqrt(len2)) return true;
    }
    // Only edges with one end above the point's height get past this test, so the division never
    // meets zero. Each crossing to the right flips the result.
    if ((a.y > aPoint.y) != (b.y > aPoint.y)) {
      float x = a.x + (aPoint.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (aPoint.x < x) inside = !inside;
    }
  }
  return inside;
}

// Nearest crossing of the ray with the polygon's edges.
bool RayPolygon(const std::vector<Vector2>& aPolygon, Vector2 aOrigin, Vector2 aDirection, float aMax, float& aDistance) {
  if (PointInPolygon(aPolygon, aOrigin)) {
    aDistance = 0;
    return true;
  }
  bool hit = false;
  float best = aMax;
  size_t n = aPolygon.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    Vector2 a = aPolygon[j], b = aPolygon[i];
    Vector2 e = b - a;
    float denom = Cross(aDirection, e);
    if (std::fabs(denom) < 1e-12f) continue;
    Vector2 ao = a - aOrigin;
    // Solves origin + t * direction = a + u * e. t is a distance only because the direction has
    // unit length, and u from 0 to 1 keeps the crossing on the edge.
    float t = Cross(ao, e) / denom;
    float u = Cross(ao, aDirection) / denom;
    if (t >= 0 && t <= best && u >= 0 && u <= 1) {
      best = t;
      hit = true;
    }
  }
  if (hit) aDistance = best;
  return hit;
}

Bounds BoundsOf(const std::vector<Vector2>& aPoints, float aZ) {
  if (aPoints.empty()) return Bounds({0, 0, aZ}, {});
  Bounds b({aPoints[0].x, aPoints[0].y, aZ}, {});
  for (auto& p : aPoints) b.Encapsulate(Vector3{p.x, p.y, aZ});
  return b;
}

bool Usable(const Collider2D* aCollider) {
  return aCollider->enabled() && aCollider->gameObject().ActiveInHierarchy() && !aCollider->IsDestroyed();
}

// Front-most first among equal distances: lower z, then the later-made collider.
void SortHits(std::vector<RaycastHit2D>& aHits) {
  // Serial numbers settle the remaining ties, so the order does not hang on which collider was
  // found first.
  std::stable_sort(aHits.begin(), aHits.end(), [](const RaycastHit2D& a, const RaycastHit2D& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    float za = a.collider->transform().position().z, zb = b.collider->transform().position().z;
    if (za != zb) return za < zb;
    return a.collider->ColliderSerial() > b.collider->ColliderSerial();
  });
}

}  // namespace

Collider2D::Collider2D() : serial(NextSerial()) {}

std::vector<Vector2> Collider2D::ToWorld(const std::vector<Vector2>& aLocal) const {
  std::vector<Vector2> out;
  out.reserve(aLocal.size());
  const Transform& t = transform();
  // The offset is added before the transform, so it turns and scales with the object: offset (1,
  // 0) at scale 2 ends up 2 units away.
  for (auto& p : aLocal) out.push_back(t.TransformPoint({p.x + offset.x, p.y + offset.y, 0}).xy());
  return out;
}

void PolygonCollider2D::SetPath(int aIndex, std::vector<Vector2> aPoints) {
  if (aIndex < 0) return;
  // Setting path 2 on an empty collider leaves paths 0 and 1 empty; those contain no point and add
  // nothing to the bounds.
  if (aIndex >= PathCount()) paths.resize(aIndex + 1);
  paths[aIndex] = std::move(aPoints);
}

// With no paths the reference is to a shared empty vector; otherwise it points into paths and may
// dangle once SetPath grows them.
const std::vector<Vector2>& PolygonCollider2D::points() const {
  static const std::vector<Vector2> none;
  return paths.empty() ? none : paths.front();
}

bool PolygonCollider2D::OverlapPoint(Vector2 aWorldPoint) const {
  for (auto& path : paths)
    if (PointInPolygon(ToWorld(path), aWorldPoint)) return true;
  return false;
}

bool PolygonCollider2D::IntersectRay(Vector2 aOrigin, Vector2 aDirection, float aMaxDistance, float& aDistance,
                                     Vector2& aPoint) const {
  bool hit = false;
  float best = aMaxDistance;
  // Passing best as the limit means a later path can only replace the hit with a nearer one. The
  // outputs are left untouched on a miss.
  for (auto& path : paths) {
    float d = 0;
    if (RayPolygon(ToWorld(path), aOrigin, aDirection, best, d) && (!hit || d < best)) {
      best = d;
      hit = true;
    }
  }
  if (hit) {
    aDistance = best;
    aPoint = aOrigin + aDirection * best;
  }
  return hit;
}

Bounds PolygonCollider2D::bounds() const {
  std::vector<Vector2> all;
  for (auto& path : paths) {
    auto w = ToWorld(path);
    all.insert(all.end(), w.begin(), w.end());
  }
  return BoundsOf(all, transform().position().z);
}

std::vector<Vector2> BoxCollider2D::LocalCorners() const {
  float hx = size.x * 0.5f, hy = size.y * 0.5f;
  return {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
}

bool BoxCollider2D::OverlapPoint(Vector2 aWorldPoint) const { return PointInPolygon(ToWorld(LocalCorners()), aWorldPoint); }

bool BoxCollider2D::IntersectRay(Vector2 aOrigin, Vector2 aDirection, float aMaxDistance, float& aDistance,
                                 Vector2& aPoint) const {
  float d = 0;
  if (!RayPolygon(ToWorld(LocalCorners()), aOrigin, aDirection, aMaxDistance, d)) return false;
  aDistance = d;
  aPoint = aOrigin + aDirection * d;
  return true;
}

Bounds BoxCollider2D::bounds() const { return BoundsOf(ToWorld(LocalCorners()), transform().position().z); }

namespace {
float WorldRadius(const CircleCollider2D& aCircle) {
  Vector3 s = aCircle.transform().LossyScale();
  // The circle stays a circle under uneven scale by taking the larger one: radius 0.5 at scale (2,
  // -3) gives 1.5.
  return aCircle.radius * std::max(std::fabs(s.x), std::fabs(s.y));
}
Vector2 WorldCenter(const CircleCollider2D& aCircle) {
  return aCircle.transform().TransformPoint({aCircle.offset.x, aCircle.offset.y, 0}).xy();
}
}  // namespace

bool CircleCollider2D::OverlapPoint(Vector2 aWorldPoint) const {
  float r = WorldRadius(*this);
  return (aWorldPoint - WorldCenter(*this)).SqrMagnitude() <= r * r;
}

bool CircleCollider2D::IntersectRay(Vector2 aOrigin, Vector2 aDirection, float aMaxDistance, float& aDistance,
                                    Vector2& aPoint) const {
  Vector2 c = WorldCenter(*this);
  float r = WorldRadius(*this);
  Vector2 oc = aOrigin - c;
  if (oc.SqrMagnitude() <= r * r) {
    aDistance = 0;
    aPoint = aOrigin;
    return true;
  }
  float b = Vector2::Dot(oc, aDirection);
  // With a unit direction the quadratic's leading factor is 1. From (-5, 0) along (1, 0) at a unit
  // circle around zero, b is -5, disc is 1 and the entry is at 4.
  float disc = b * b - (oc.SqrMagnitude() - r * r);
  if (disc < 0) return false;
  float t = -b - std::sqrt(disc);
  if (t < 0 || t > aMaxDistance) return false;
  aDistance = t;
  aPoint = aOrigin + aDirection * t;
  return true;
}

Bounds CircleCollider2D::bounds() const {
  Vector2 c = WorldCenter(*this);
  float r = WorldRadius(*this);
  return Bounds({c.x, c.y, transform().position().z}, {2 * r, 2 * r, 0});
}

std::vector<RaycastHit2D> Physics2D::RaycastAll(Vector2 aOrigin, Vector2 aDirection, float aDistance) {
  std::vector<RaycastHit2D> hits;
  float len = aDirection.Magnitude();
  if (len < 1e-9f) {
    for (Collider2D* c : OverlapPointAll(aOrigin)) hits.push_back({c, aOrigin, 0});
    return hits;
  }
  // The shapes' ray tests need a unit direction; this also makes hit distances world units
  // whatever length was passed in.
  Vector2 dir = aDirection / len;
  for (Collider2D* c : FindObjectsOfType<Collider2D>()) {
    if (!Usable(c)) continue;
    float d = 0;
    Vector2 p;
    if (c->IntersectRay(aOrigin, dir, aDistance, d, p)) hits.push_back({c, p, d});
  }
  SortHits(hits);
  return hits;
}

RaycastHit2D Physics2D::Raycast(Vector2 aOrigin, Vector2 aDirection, float aDistance) {
  auto hits = RaycastAll(aOrigin, aDirection, aDistance);
  // A default hit, which converts to false, stands for a miss.
  return hits.empty() ? RaycastHit2D{} : hits.front();
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 aPoint) {
  // Distance 0 for every hit leaves the order to z and serial in SortHits.
  std::vector<RaycastHit2D> hits;
  for (Collider2D* c : FindObjectsOfType<Collider2D>())
    if (Usable(c) && c->OverlapPoint(aPoint)) hits.push_back({c, aPoint, 0});
  SortHits(hits);
  std::vector<Collider2D*> out;
  for (auto& h : hits) out.push_back(h.collider);
  return out;
}

Collider2D* Physics2D::OverlapPoint(Vector2 aPoint) {
  auto all = OverlapPointAll(aPoint);
  return all.empty() ? nullptr : all.front();
}

std::vector<RaycastHit2D> Physics2D::GetRayIntersectionAll(const Ray& aRay, float aDistance) {
  std::vector<RaycastHit2D> hits;
  for (Collider2D* c : FindObjectsOfType<Collider2D>()) {
    if (!Usable(c)) continue;
    float z = c->transform().position().z;
    float t = 0;
    if (std::fabs(aRay.direction.z) < 1e-9f) continue;
    // From z -10 with direction z 1, a collider at z 0 is reached at t = 10; a negative t lies
    // behind the origin.
    t = (z - aRay.origin.z) / aRay.direction.z;
    if (t < 0 || t > aDistance) continue;
    Vector2 p = aRay.GetPoint(t).xy();
    if (c->OverlapPoint(p)) hits.push_back({c, p, t});
  }
  SortHits(hits);
  return hits;
}

RaycastHit2D Physics2D::GetRayIntersection(const Ray& aRay, float aDistance) {
  auto hits = GetRayIntersectionAll(aRay, aDistance);
  return hits.empty() ? RaycastHit2D{} : hits.front();
}

}  // namespace engine
