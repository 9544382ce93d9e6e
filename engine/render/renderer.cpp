/*
 * Holds the data the draw order is built from, a process-wide list of layer names and a serial
 * number for each renderer, along with the box arithmetic for bounds. Layer lookups search the
 * current list on every call, so a new list changes the positions they return from then on.
 */
#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/render/camera.h"

namespace engine {
namespace {
uint64_t NextSerial() {
  static uint64_t next = 0;
  return ++next;
}

const std::vector<std::string>& DefaultLayers() {
  static const std::vector<std::string> layers{"Default", "Background", "Characters", "Props", "Foreground", "UI"};
  return layers;
}
std::vector<std::string>& Layers() {
  static std::vector<std::string> layers = DefaultLayers();
  return layers;
}
}  // namespace

// Works on corners, then converts back: a box from 0 to 2 in x that takes in 5 becomes 0 to 5, so
// centre 2.5 and extent 2.5.
void Bounds::Encapsulate(Vector3 aPoint) {
  Vector3 lo = min(), hi = max();
  lo = {std::min(lo.x, aPoint.x), std::min(lo.y, aPoint.y), std::min(lo.z, aPoint.z)};
  hi = {std::max(hi.x, aPoint.x), std::max(hi.y, aPoint.y), std::max(hi.z, aPoint.z)};
  SetMinMax(lo, hi);
}

void Bounds::Encapsulate(const Bounds& aOther) {
  Encapsulate(aOther.min());
  Encapsulate(aOther.max());
}

bool Bounds::Contains(Vector3 aPoint, bool aIgnoreZ) const {
  Vector3 lo = min(), hi = max();
  bool xy = aPoint.x >= lo.x && aPoint.x <= hi.x && aPoint.y >= lo.y && aPoint.y <= hi.y;
  return xy && (aIgnoreZ || (aPoint.z >= lo.z && aPoint.z <= hi.z));
}

const std::vector<std::string>& SortingLayers::names() { return Layers(); }

// IndexOf falls back to "Default", so the list must contain it for the result to be a valid
// position.
void SortingLayers::SetNames(std::vector<std::string> aNames) {
  if (std::find(aNames.begin(), aNames.end(), "Default") == aNames.end()) aNames.insert(aNames.begin(), "Default");
  Layers() = std::move(aNames);
}

// With the default list "Props" gives 3 and an unknown name gives 0.
int SortingLayers::IndexOf(const std::string& aName) {
  auto& layers = Layers();
  auto it = std::find(layers.begin(), layers.end(), aName);
  if (it == layers.end()) it = std::find(layers.begin(), layers.end(), "Default");
  return static_cast<int>(it - layers.begin());
}

bool SortingLayers::Exists(const std::string& aName) {
  auto& layers = Layers();
  return std::find(layers.begin(), layers.end(), aName) != layers.end();
}

void SortingLayers::Reset() { Layers() = DefaultLayers(); }

Renderer::Renderer() : serial(NextSerial()) {}

Bounds Renderer::bounds() const { return Bounds(transform().position(), {}); }

}  // namespace engine
