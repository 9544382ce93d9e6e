/*
 * Keeps a list of aged world positions, oldest first, and draws it as a strip of triangles. Step
 * ages the points, drops the expired ones and then updates the head at the back of the list;
 * bounds and Draw only read what it left. The age of a point sets both its width and its colour,
 * so the ribbon keeps shrinking while the object rests.
 */
#include "engine/render/trail_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera.h"
#include "engine/render/render_internal.h"

namespace engine {

void TrailRenderer::Clear() { points.clear(); }

Vector3 TrailRenderer::GetPosition(int aIndex) const {
  if (aIndex < 0 || aIndex >= PositionCount()) return {};
  return points[aIndex].position;
}

// Otherwise a ribbon would stretch from where the object was disabled to where it is enabled
// again.
void TrailRenderer::OnEnable() { points.clear(); }

void TrailRenderer::Step(float aDeltaTime) {
  for (auto& p : points) p.age += aDeltaTime;
  // Runs before the emitting check, so an existing trail still fades out after emission stops.
  std::erase_if(points, [this](const Point& p) { return p.age > time; });
  if (!emitting) return;
  Vector3 here = transform().position();
  if (points.empty() || Vector3::Distance(points.back().position, here) >= minVertexDistance) {
    points.push_back({here, 0});
  } else {
    // The head follows the object between recorded points.
    points.back().position = here;
    points.back().age = 0;
  }
}

Bounds TrailRenderer::bounds() const {
  if (points.empty()) return Bounds(transform().position(), {});
  Bounds b(points.front().position, {});
  for (auto& p : points) b.Encapsulate(p.position);
  float w = std::max(startWidth, endWidth) * 0.5f;
  // The ribbon reaches half its width to either side of the points.
  b.extents += Vector3{w, w, 0};
  return b;
}

void TrailRenderer::Draw(const DrawContext& aContext) {
  // One point has no direction, and time is a divisor below.
  if (points.size() < 2 || time <= 0) return;
  float ppu = aContext.PixelsPerUnit();
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  vertices.reserve(points.size() * 2);
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    // i = n - 1 is the head (newest).
    float along = std::clamp(points[i].age / time, 0.0f, 1.0f);
    // With the default widths, a point aged 0.25 of 0.5 seconds has along 0.5 and is 0.1 units
    // wide.
    float width = (startWidth + (endWidth - startWidth) * along) * ppu;
    Vector3 p = aContext.WorldToPixel(points[i].position);
    // At either end the point stands in for its missing neighbour, so the direction comes from one
    // side.
    Vector3 prev = aContext.WorldToPixel(points[i > 0 ? i - 1 : i].position);
    Vector3 next = aContext.WorldToPixel(points[i + 1 < n ? i + 1 : i].position);
    float dx = next.x - prev.x, dy = next.y - prev.y;
    float len = std::sqrt(dx * dx + dy * dy);
    // The unit normal to the path; coinciding neighbours get (0, 1) instead of a division by zero.
    float nx = len > 1e-6f ? -dy / len : 0, ny = len > 1e-6f ? dx / len : 1;
    SDL_Color c = render_internal::ToSdl(colorGradient.Evaluate(along));
    vertices.push_back({{p.x + nx * width * 0.5f, p.y + ny * width * 0.5f}, c, {0, 0}});
    vertices.push_back({{p.x - nx * width * 0.5f, p.y - ny * width * 0.5f}, c, {0, 0}});
    if (i > 0) {
      int b = static_cast<int>(i) * 2;
      // Two triangles join this pair of vertices to the previous one: for i = 1 they are 0, 1, 2
      // and 1, 3, 2.
      indices.insert(indices.end(), {b - 2, b - 1, b, b - 1, b + 1, b});
    }
  }
  SDL_RenderGeometry(aContext.renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                     static_cast<int>(indices.size()));
}

}  // namespace engine
