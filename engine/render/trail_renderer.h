// TrailRenderer: a ribbon behind a moving object (touch trails).
//
// Each frame (after LateUpdate) the object's world position is added as a point when it moved at least
// minVertexDistance from the last one; points older than `time` seconds fall off. The ribbon's width
// runs from startWidth at the head (newest point) to endWidth at the tail, its colour along
// colorGradient (time 0 at the head). Clear removes every point. Main thread only.
#pragma once

#include <vector>

#include "engine/anim/curve.h"
#include "engine/render/renderer.h"

namespace engine {

class TrailRenderer : public Renderer {
 public:
  // Seconds a point lives.
  float time = 0.5f;
  float startWidth = 0.2f;
  float endWidth = 0.0f;
  float minVertexDistance = 0.05f;
  // New points are added only while emitting.
  bool emitting = true;
  Gradient colorGradient = Gradient::TwoColors(Color::White(), Color::White().WithAlpha(0));

  void Clear();
  int PositionCount() const { return static_cast<int>(points.size()); }
  Vector3 GetPosition(int aIndex) const;

  // Rendering use: records the current position (the render module calls this once per frame).
  void Step(float aDeltaTime);

  Bounds bounds() const override;
  void Draw(const DrawContext& aContext) override;
  bool HasSomethingToDraw() const override { return points.size() >= 1; }

  void OnEnable() override;

 private:
  struct Point {
    Vector3 position;
    float age = 0;
  };
  std::vector<Point> points;
};

}  // namespace engine
