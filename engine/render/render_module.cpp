#include "engine/render/render_module.h"

#include <cmath>

#include "engine/anim/anim_json_internal.h"
#include "engine/anim/animator.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/render/render_internal.h"
#include "engine/render/render_texture.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/trail_renderer.h"
#include "engine/time.h"

namespace engine {
namespace render_internal {

// Animators, particles and trails run after LateUpdate and before the audio mixer.
constexpr int kStepOrder = -100;

// Built on the first call and held by the static pointer, so the returned reference stays valid
// after that.
Texture& DefaultParticleTexture() {
  static std::shared_ptr<Texture> texture = [] {
    const int size = 32;
    std::vector<uint8_t> rgba(size * size * 4);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // Maps pixel centres to -1..1 around the middle: x = 0 gives -0.96875 and x = 31 gives
        // 0.96875, which keeps the dot symmetric.
        float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
        float d = std::sqrt(dx * dx + dy * dy);
        // Falls from the centre to 0 at the circle's edge. The corners lie farther out than 1 and
        // are clamped to 0.
        float a = std::clamp(1.0f - d, 0.0f, 1.0f);
        uint8_t* p = &rgba[(y * size + x) * 4];
        p[0] = p[1] = p[2] = 255;
        // A smoothstep curve, flat at both ends, so the dot has neither a sharp peak nor a visible
        // rim: 0.5 stays 0.5, while 0.25 drops to about 0.16.
        p[3] = Color::ToByte(a * a * (3 - 2 * a));
      }
    return Texture::FromPixels(std::move(rgba), size, size, "Default-Particle");
  }();
  return *texture;
}

void StepAnimation() {
  float dt = Time::DeltaTime();
  // IsDestroyed is asked just before each step, so an animator or particle system destroyed by an
  // earlier step of the loop is passed over.
  for (Animator* a : FindObjectsOfType<Animator>())
    if (a->enabled() && !a->IsDestroyed()) a->Step(dt);
  for (ParticleSystem* p : FindObjectsOfType<ParticleSystem>())
    if (p->enabled() && !p->IsDestroyed()) p->Step(dt);
  for (TrailRenderer* t : FindObjectsOfType<TrailRenderer>())
    if (t->enabled()) t->Step(dt);
}

void RenderWorld() {
  // Listeners of onPostRender run between two cameras, so the active and destroyed states are
  // asked right before each draw and not once for the whole list.
  for (Camera* camera : Camera::AllCameras())
    if (camera->gameObject().ActiveInHierarchy() && !camera->IsDestroyed()) camera->Render();
}

// The "MissingResource" stand-in: a magenta square with a dark cross, so a piece whose content is
// missing still shows, can be grabbed and can be thrown away.
void AddBuiltInResources(AssetTable& aTable) {
  const int size = 64;
  std::vector<uint8_t> rgba(size * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      bool border = x < 4 || y < 4 || x >= size - 4 || y >= size - 4;
      // Two diagonals, each five pixels wide in a row: in row 10 the dark pixels are x = 8 to 12
      // and x = 51 to 55.
      bool cross = std::abs(x - y) < 3 || std::abs(x - (size - 1 - y)) < 3;
      uint8_t* p = &rgba[(y * size + x) * 4];
      Color c = border || cross ? Color(0.25f, 0.0f, 0.25f, 1) : Color(1, 0, 1, 1);
      p[0] = Color::ToByte(c.r);
      p[1] = Color::ToByte(c.g);
      p[2] = Color::ToByte(c.b);
      p[3] = 255;
    }
  auto texture = Texture::FromPixels(std::move(rgba), size, size, "MissingResource");
  aTable.Add<Texture>("MissingResource", texture);
  aTable.Add<Sprite>("MissingResource", Sprite::FromTexture(texture, 64, "MissingResource"));
  // The template finds its sprite by the name added just above, and its component types by the
  // names given in RegisterEngineComponents, so a rename must be made in both places.
  auto missing = ObjectTemplate::FromJson(R"({
    "name": "MissingResource",
    "components": [
      { "type": "SpriteRenderer", "sprite": "MissingResource", "sortingLayer": "Characters" },
      { "type": "BoxCollider2D", "size": [1, 1] }
    ]
  })", "MissingResource");
  aTable.Add<ObjectTemplate>("MissingResource", missing);
}

namespace {

// Accepts one number or a pair: 2 gives a single value, [1, 3] a range. Anything else is reported
// and the default stays.
MinMax ReadMinMax(const ComponentFields& aFields, const std::string& aKey, MinMax aDefault) {
  auto* j = aFields.Find(aKey);
  if (!j) return aDefault;
  if (j->is_number()) return MinMax(j->get<float>());
  if (j->is_array() && j->size() == 2 && (*j)[0].is_number() && (*j)[1].is_number())
    return MinMax((*j)[0].get<float>(), (*j)[1].get<float>());
  aFields.Warn("\"" + aKey + "\" is not a number or [min, max].");
  return aDefault;
}

// The current value of a field is passed as its default, so a key left out of the JSON keeps what
// the component already has. The other readers follow the same pattern for most fields.
void ReadSpriteRenderer(SpriteRenderer& r, const ComponentFields& f) {
  r.sprite = f.Asset<Sprite>("sprite");
  r.color = f.GetColor("color", r.color);
  r.flipX = f.Bool("flipX", r.flipX);
  r.flipY = f.Bool("flipY", r.flipY);
  r.sortingLayerName = f.String("sortingLayer", r.sortingLayerName);
  r.sortingOrder = f.Int("order", r.sortingOrder);
}

void ReadCamera(Camera& c, const ComponentFields& f) {
  c.orthographic = f.Bool("orthographic", c.orthographic);
  c.orthographicSize = f.Float("orthographicSize", c.orthographicSize);
  c.fieldOfView = f.Float("fieldOfView", c.fieldOfView);
  c.nearClipPlane = f.Float("near", c.nearClipPlane);
  c.farClipPlane = f.Float("far", c.farClipPlane);
  c.depth = f.Float("depth", c.depth);
  if (f.String("clearFlags", "SolidColor") == "Nothing") c.clearFlags = CameraClearFlags::Nothing;
  c.backgroundColor = f.GetColor("backgroundColor", c.backgroundColor);
  if (f.Has("targetTexture")) {
    // In JSON this key holds a size, not the name of an asset: the camera gets a new texture of
    // its own. Fractions are cut off, so [256.9, 128] makes 256 x 128.
    Vector2 size = f.Vec2("targetTexture", {512, 512});
    c.targetTexture = RenderTexture::Create(static_cast<int>(size.x), static_cast<int>(size.y), c.name());
  }
}

void ReadAnimator(Animator& a, const ComponentFields& f) {
  a.speed = f.Float("speed", a.speed);
  std::shared_ptr<AnimatorController> controller;
  // The controller may be an object written in place, the name of an asset, or "layers" or
  // "states" standing directly in the component. They are tried in that order, and a "controller"
  // object or string hides the other keys.
  if (auto* j = f.Find("controller"); j && j->is_object()) {
    controller = anim_internal::ControllerFromJson(*j, f.resolver(), f.context());
  } else if (j && j->is_string()) {
    controller = f.Asset<AnimatorController>("controller");
  } else if (f.Has("layers") || f.Has("states")) {
    controller = anim_internal::ControllerFromJson(f.json(), f.resolver(), f.context());
  }
  a.SetController(controller);
}

void ReadParticleSystem(ParticleSystem& p, const ComponentFields& f) {
  auto& m = p.main;
  m.duration = f.Float("duration", m.duration);
  // "loop" wins over "looping" when both are present.
  m.loop = f.Bool("loop", f.Bool("looping", m.loop));
  m.startDelay = f.Float("startDelay", m.startDelay);
  m.startLifetime = ReadMinMax(f, "startLifetime", m.startLifetime);
  m.startSpeed = ReadMinMax(f, "startSpeed", m.startSpeed);
  m.startSize = ReadMinMax(f, "startSize", m.startSize);
  m.startRotation = ReadMinMax(f, "startRotation", m.startRotation);
  m.startColor = f.GetColor("startColor", m.startColor);
  m.gravityModifier = f.Float("gravityModifier", m.gravityModifier);
  m.simulationSpeed = f.Float("simulationSpeed", m.simulationSpeed);
  m.playOnAwake = f.Bool("playOnAwake", m.playOnAwake);
  m.maxParticles = f.Int("maxParticles", m.maxParticles);
  if (f.String("simulationSpace", "Local") == "World") m.simulationSpace = ParticleSimulationSpace::World;
  // The seed passes through int and back without loss: 4294967295 goes in as -1 and comes out as
  // 4294967295.
  p.randomSeed = static_cast<uint32_t>(f.Int("randomSeed", static_cast<int>(p.randomSeed)));
  p.rotationOverLifetime = f.Float("rotationOverLifetime", p.rotationOverLifetime);
  // A short form. "rateOverTime" inside "emission" is read afterwards with this value as its
  // default, so it wins when both are given.
  p.emission.rateOverTime = f.Float("emissionRate", p.emission.rateOverTime);
  if (f.Has("emission")) {
    ComponentFields e = f.Object("emission");
    p.emission.enabled = e.Bool("enabled", p.emission.enabled);
    p.emission.rateOverTime = e.Float("rateOverTime", p.emission.rateOverTime);
    // Each burst is a list of at least two numbers, the second cut to a whole number. Malformed
    // entries are skipped, and the rest are added to the bursts already there.
    if (auto* bursts = e.Find("bursts"); bursts && bursts->is_array())
      for (auto& b : *bursts)
        if (b.is_array() && b.size() >= 2 && b[0].is_number() && b[1].is_number())
          p.emission.bursts.push_back({b[0].get<float>(), b[1].get<int>()});
  }
  if (f.Has("shape")) {
    ComponentFields s = f.Object("shape");
    // The name may stand under "shape" or "type". A missing or unknown name gives a cone.
    std::string shape = s.String("shape", s.String("type", "Cone"));
    p.shape.shape = shape == "Point" ? ParticleShape::Point
                    : shape == "Circle" ? ParticleShape::Circle
                    : shape == "Box" ? ParticleShape::Box
                                     : ParticleShape::Cone;
    p.shape.radius = s.Float("radius", p.shape.radius);
    p.shape.angle = s.Float("angle", p.shape.angle);
    p.shape.boxSize = s.Vec2("boxSize", p.shape.boxSize);
  }
  p.sizeOverLifetime = f.Curve("sizeOverLifetime");
  if (auto* colors = f.Find("colorOverLifetime"); colors && colors->is_array()) {
    // A list of colours spread evenly over the lifetime.
    Gradient g;
    // Entries with fewer than three numbers are dropped before the spacing is worked out, so they
    // leave no gap. A missing alpha counts as 1.
    std::vector<Color> list;
    for (auto& c : *colors)
      if (c.is_array() && c.size() >= 3)
        list.push_back({c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c.size() > 3 ? c[3].get<float>() : 1.0f});
    for (size_t i = 0; i < list.size(); ++i) {
      // Three colours get the times 0, 0.5 and 1. A single colour gets 0, which avoids dividing
      // zero by zero.
      float t = list.size() > 1 ? static_cast<float>(i) / (list.size() - 1) : 0.0f;
      g.colorKeys.push_back({t, list[i]});
      g.alphaKeys.push_back({t, list[i].a});
    }
    p.colorOverLifetime = g;
    // If no entry was usable the empty gradient stays switched off.
    p.useColorOverLifetime = !list.empty();
  } else if (f.Has("colorOverLifetime")) {
    p.colorOverLifetime = f.GetGradient("colorOverLifetime");
    p.useColorOverLifetime = true;
  }
  // The particle system brings its own renderer, so a template need not list one.
  auto* renderer = p.gameObject().AddComponent<ParticleSystemRenderer>();
  // The renderer's fields may also stand at the top of the component.
  ComponentFields r = f.Object("renderer");
  // A key inside "renderer" wins over the same key at the top.
  renderer->sprite = r.Has("sprite") ? r.Asset<Sprite>("sprite") : f.Asset<Sprite>("sprite");
  renderer->sortingLayerName = r.String("sortingLayer", f.String("sortingLayer", renderer->sortingLayerName));
  renderer->sortingOrder = r.Int("order", f.Int("order", renderer->sortingOrder));
}

void ReadTrailRenderer(TrailRenderer& t, const ComponentFields& f) {
  t.time = f.Float("time", t.time);
  t.startWidth = f.Float("startWidth", t.startWidth);
  t.endWidth = f.Float("endWidth", t.endWidth);
  t.minVertexDistance = f.Float("minVertexDistance", t.minVertexDistance);
  t.emitting = f.Bool("emitting", t.emitting);
  t.colorGradient = f.GetGradient("colorGradient", t.colorGradient);
  t.sortingLayerName = f.String("sortingLayer", t.sortingLayerName);
  t.sortingOrder = f.Int("order", t.sortingOrder);
}

// The strings are the "type" names used in template JSON, so changing one breaks the templates
// that use it.
void RegisterEngineComponents() {
  ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer", ReadSpriteRenderer);
  ComponentRegistry::Register<Camera>("Camera", ReadCamera);
  ComponentRegistry::Register<Animator>("Animator", ReadAnimator);
  ComponentRegistry::Register<ParticleSystem>("ParticleSystem", ReadParticleSystem);
  ComponentRegistry::Register<ParticleSystemRenderer>("ParticleSystemRenderer",
      [](ParticleSystemRenderer& r, const ComponentFields& f) {
        r.sprite = f.Asset<Sprite>("sprite");
        r.sortingLayerName = f.String("sortingLayer", r.sortingLayerName);
        r.sortingOrder = f.Int("order", r.sortingOrder);
      });
  ComponentRegistry::Register<TrailRenderer>("TrailRenderer", ReadTrailRenderer);
  ComponentRegistry::Register<PolygonCollider2D>("PolygonCollider2D", [](PolygonCollider2D& c, const ComponentFields& f) {
    c.offset = f.Vec2("offset", c.offset);
    // "points" is the short form for a single outline. Paths are numbered from 0 as well, so with
    // both keys present the first of "paths" is set over it.
    if (f.Has("points")) c.SetPath(0, f.Vec2s("points"));
    if (auto* paths = f.Find("paths"); paths && paths->is_array()) {
      int i = 0;
      for (auto& path : *paths) {
        std::vector<Vector2> points;
        if (path.is_array())
          for (auto& p : path)
            if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
              points.push_back({p[0].get<float>(), p[1].get<float>()});
        // An entry that is not a list still uses up its index, with no points, so path numbers
        // match positions in the JSON.
        c.SetPath(i++, std::move(points));
      }
    }
  });
  ComponentRegistry::Register<BoxCollider2D>("BoxCollider2D", [](BoxCollider2D& c, const ComponentFields& f) {
    c.offset = f.Vec2("offset", c.offset);
    c.size = f.Vec2("size", c.size);
  });
  ComponentRegistry::Register<CircleCollider2D>("CircleCollider2D", [](CircleCollider2D& c, const ComponentFields& f) {
    c.offset = f.Vec2("offset", c.offset);
    c.radius = f.Float("radius", c.radius);
  });

  // Each colour channel is registered under its own name with a getter and a setter, so one can
  // change while the other three keep their values.
  ComponentRegistry::RegisterFloatProperty<SpriteRenderer>(
      "SpriteRenderer", "color.r", [](SpriteRenderer& r) { return r.color.r; }, [](SpriteRenderer& r, float v) { r.color.r = v; });
  ComponentRegistry::RegisterFloatProperty<SpriteRenderer>(
      "SpriteRenderer", "color.g", [](SpriteRenderer& r) { return r.color.g; }, [](SpriteRenderer& r, float v) { r.color.g = v; });
  ComponentRegistry::RegisterFloatProperty<SpriteRenderer>(
      "SpriteRenderer", "color.b", [](SpriteRenderer& r) { return r.color.b; }, [](SpriteRenderer& r, float v) { r.color.b = v; });
  ComponentRegistry::RegisterFloatProperty<SpriteRenderer>(
      "SpriteRenderer", "color.a", [](SpriteRenderer& r) { return r.color.a; }, [](SpriteRenderer& r, float v) { r.color.a = v; });
  ComponentRegistry::RegisterSpriteProperty<SpriteRenderer>(
      "SpriteRenderer", [](SpriteRenderer& r, std::shared_ptr<Sprite> s) { r.sprite = std::move(s); });
}

}  // namespace
}  // namespace render_internal

// Components are registered before the resource folder is loaded, so that templates in it can name
// them.
void InitRenderModule(const EngineConfig& aConfig) {
  render_internal::RegisterEngineComponents();
  SortingLayers::Reset();
  static bool resourcesLoaded = false;
  // The folder is loaded once per process, even if the module is set up again. While the shipped
  // path is empty the flag stays false, so a later call can still load it.
  if (!resourcesLoaded && !Application::ShippedDataPath().empty()) {
    resourcesLoaded = true;
    Resources::LoadFolder(Application::ShippedDataPath() + "/Resources");
  }
  Engine::AddSystem(FramePhase::PreRender, render_internal::StepAnimation, render_internal::kStepOrder);
  Engine::AddSystem(FramePhase::Render, render_internal::RenderWorld, kRenderOrderWorld);
  Engine::AddShutdownHook([] {
    // The active target is unset first, so that it no longer points to a texture when the device
    // textures are released. The sized pictures go too, as they must not outlive the renderer.
    RenderTexture::SetActive(nullptr);
    RenderTexture::ReleaseAllDeviceTextures();
    Texture::ReleaseAllDeviceTextures();
    render_internal::ReleaseSizedPictures();
  });
}

}  // namespace engine
