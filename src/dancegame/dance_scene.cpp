// The "DanceAndJam" scene, built in code: a stage with the dancer, the crowd and beat lights, the
// colour flash and the jam meter in the world; the pads, labels and menus on a canvas above it.
#include <cmath>
#include <functional>

#include "collection/content_catalogue.h"
#include "content/asset_bundle_manager.h"
#include "dancegame/dance_scene.h"
#include "dancegame/director_game.h"
#include "dancegame/game_controls.h"
#include "dancegame/trigger_animator.h"
#include "engine/audio/audio_source.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/render/camera.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/ui/ui.h"
#include "localization/menu_translator.h"

namespace DoruvEDed {
namespace {

using namespace engine::ui;
using engine::Color;
using engine::GameObject;
using engine::Vector2;

// --- procedural pictures -------------------------------------------------------------------------

// A picture from a coverage function (0..1 per pixel centre) in one colour. Pictures whose colour
// never changes carry it themselves: a tinted sprite takes the software renderer's slowest path.
std::shared_ptr<engine::Sprite> Shape(const std::string& aName, int aWidth, int aHeight,
                                      const std::function<float(float, float)>& aCoverage, Color aColor = Color::White()) {
  // Four bytes per pixel, row after row from the top. The cast makes the product a size_t before
  // it can overflow an int.
  std::vector<uint8_t> rgba(static_cast<size_t>(aWidth) * aHeight * 4, 255);
  for (int y = 0; y < aHeight; ++y)
    for (int x = 0; x < aWidth; ++x) {
      // Most coverage functions return the distance to the edge in pixels plus 0.5, with no limits
      // of their own; this clamp turns it into a smooth edge one pixel wide. A pixel centre 0.3
      // inside the edge gives 0.8, an alpha of 204.
      const float c = std::clamp(aCoverage(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * aWidth + x) * 4];
      p[0] = static_cast<uint8_t>(std::lround(aColor.r * 255));
      p[1] = static_cast<uint8_t>(std::lround(aColor.g * 255));
      p[2] = static_cast<uint8_t>(std::lround(aColor.b * 255));
      // The shape lives in alpha alone. Clear pixels still carry the full colour, so blending
      // neighbouring pixels at the edge brings in no dark fringe.
      p[3] = static_cast<uint8_t>(std::lround(c * aColor.a * 255));
    }
  return engine::Sprite::FromTexture(engine::Texture::FromPixels(std::move(rgba), aWidth, aHeight, aName), 100, aName);
}

// The function is positive inside the circle and exactly 0.5 on it. Adding half a pixel to the
// centre distance is Shape's work, so r is the centre in both directions.
std::shared_ptr<engine::Sprite> Disc(const std::string& aName, int aDiameter, Color aColor = Color::White()) {
  const float r = aDiameter / 2.0f;
  return Shape(aName, aDiameter, aDiameter, [r](float x, float y) { return r - std::hypot(x - r, y - r) + 0.5f; }, aColor);
}

// d is 1 on the rim whatever the proportions. Scaling by the shorter half axis turns it back into
// roughly pixels: for 108 by 102 a step of one pixel along the long axis changes the result by 51
// / 54, so the edge is slightly softer there.
std::shared_ptr<engine::Sprite> Ellipse(const std::string& aName, int aWidth, int aHeight, Color aColor) {
  const float rx = aWidth / 2.0f, ry = aHeight / 2.0f;
  return Shape(aName, aWidth, aHeight, [rx, ry](float x, float y) {
    const float d = std::hypot((x - rx) / rx, (y - ry) / ry);
    return (1 - d) * std::min(rx, ry) + 0.5f;
  }, aColor);
}

// The stage behind everything, drawn once: the night sky fading down to the floor, the floor with its
// glow under the dancer. Opaque, wider than 16:9 so wide screens see no edge.
std::shared_ptr<engine::Sprite> Backdrop(int aWidth, int aHeight) {
  // The fill of 255 is what makes the picture opaque: the loop writes the three colour bytes and
  // leaves the fourth alone.
  std::vector<uint8_t> rgba(static_cast<size_t>(aWidth) * aHeight * 4, 255);
  const float cx = aWidth / 2.0f;
  // The floor's centre lies at 78% of the height and its half height is 20%, so at 720 pixels it
  // reaches from about 418 to 706. Its half width is 47%, which leaves a little sky at both sides.
  const float floorY = aHeight * 0.78f;
  for (int y = 0; y < aHeight; ++y)
    for (int x = 0; x < aWidth; ++x) {
      // t runs from 0 at the top to nearly 1 at the bottom, so the sky goes from (0.10, 0.06,
      // 0.22) to about (0.20, 0.12, 0.34).
      const float t = static_cast<float>(y) / aHeight;
      float r = 0.10f + 0.10f * t, g = 0.06f + 0.06f * t, b = 0.22f + 0.12f * t;
      // The floor: an ellipse across the bottom, lighter towards its middle.
      const float fx = (x - cx) / (aWidth * 0.47f), fy = (y - floorY) / (aHeight * 0.2f);
      const float fd = std::hypot(fx, fy);
      if (fd < 1) {
        // Softens the floor's rim: the blend is complete once fd has dropped to 0.975, since 0.025
        // * 40 = 1.
        const float edge = std::clamp((1 - fd) * 40, 0.0f, 1.0f);
        // The glow ends well inside the floor, at fx of about 0.45 and fy of about 0.71. It is
        // squared below so that it fades out gently instead of stopping at a visible line.
        const float glow = std::max(0.0f, 1 - std::hypot(fx * 2.2f, fy * 1.4f));
        const float fr = 0.29f + 0.45f * glow * glow, fg = 0.20f + 0.30f * glow * glow, fb = 0.48f + 0.35f * glow * glow;
        // Moves each channel from the sky colour to the floor colour by edge: 0 keeps the sky, 1
        // gives the floor.
        r += (fr - r) * edge, g += (fg - g) * edge, b += (fb - b) * edge;
      }
      uint8_t* p = &rgba[(static_cast<size_t>(y) * aWidth + x) * 4];
      p[0] = static_cast<uint8_t>(std::clamp(r, 0.0f, 1.0f) * 255);
      p[1] = static_cast<uint8_t>(std::clamp(g, 0.0f, 1.0f) * 255);
      p[2] = static_cast<uint8_t>(std::clamp(b, 0.0f, 1.0f) * 255);
    }
  return engine::Sprite::FromTexture(engine::Texture::FromPixels(std::move(rgba), aWidth, aHeight, "dnj_backdrop"), 100,
                                     "dnj_backdrop");
}

// Fades with the square of the distance left to the rim: 1 in the middle, 0.25 halfway out, 0 at
// the rim. It needs no half-pixel edge because it has already faded away there.
std::shared_ptr<engine::Sprite> SoftDisc(const std::string& aName, int aDiameter) {
  const float r = aDiameter / 2.0f;
  return Shape(aName, aDiameter, aDiameter, [r](float x, float y) {
    const float d = std::hypot(x - r, y - r) / r;
    return d >= 1 ? 0.0f : (1 - d) * (1 - d);
  });
}

// The upper half of a ring; the pivot is the centre of the full circle.
std::shared_ptr<engine::Sprite> HalfRing(const std::string& aName, int aDiameter, float aInner, Color aColor) {
  // The picture stays a full square with an empty lower half. That keeps its centre on the
  // circle's centre, so turning the sprite swings the band around the dial. A diameter of 200 with
  // an inner share of 0.55 gives a band from 55 to 100 pixels; the smaller of the two edge
  // distances decides the coverage.
  const float r = aDiameter / 2.0f;
  auto sprite = Shape(aName, aDiameter, aDiameter, [r, aInner](float x, float y) {
    if (y > r) return 0.0f;
    const float d = std::hypot(x - r, y - r);
    return std::min(r - d + 0.5f, d - aInner * r + 0.5f);
  }, aColor);
  return sprite;
}

// Draws the edge in polar form. |cos(2.5 * angle)| peaks every 72 degrees, which makes five
// points, one of them to the right; the cube narrows them. The radius runs from 0.5 to 0.95 of the
// half size, and the final factor of 0.5 spreads the edge over about two pixels.
std::shared_ptr<engine::Sprite> Star(const std::string& aName, int aSize) {
  const float c = aSize / 2.0f;
  return Shape(aName, aSize, aSize, [c](float x, float y) {
    const float dx = x - c, dy = y - c;
    const float angle = std::atan2(dy, dx);
    const float d = std::hypot(dx, dy) / c;
    // Five points: the edge swings between an inner and an outer radius.
    const float edge = 0.5f + 0.45f * std::pow(std::fabs(std::cos(angle * 2.5f)), 3.0f);
    return (edge - d) * c * 0.5f + 0.5f;
  });
}

// Measures the distance from an inner rectangle that is aRadius smaller on every side; points
// inside it have qx = qy = 0. For 250 by 236 with radius 40 that rectangle is 170 by 156. The
// radius must not exceed half the shorter side, or the inner rectangle would turn negative.
std::shared_ptr<engine::Sprite> RoundedBox(const std::string& aName, int aWidth, int aHeight, float aRadius, Color aColor) {
  const float hw = aWidth / 2.0f, hh = aHeight / 2.0f;
  return Shape(aName, aWidth, aHeight, [=](float x, float y) {
    const float qx = std::max(std::fabs(x - hw) - (hw - aRadius), 0.0f);
    const float qy = std::max(std::fabs(y - hh) - (hh - aRadius), 0.0f);
    return aRadius - std::hypot(qx, qy) + 0.5f;
  }, aColor);
}

// RoundedBox with a radius of 0 cannot stand in for this, because its coverage would be 0.5 all
// over the inside.
std::shared_ptr<engine::Sprite> Box(const std::string& aName, int aWidth, int aHeight, Color aColor) {
  return Shape(aName, aWidth, aHeight, [](float, float) { return 1.0f; }, aColor);
}

// Makes a child object at a position relative to its parent. Layering comes from aOrder and not
// from depth, since the scene's sprites share z = 0: the backdrop has -30, the crowd 19 and 20,
// the tap stars 30 and the jam meter 40 to 45.
engine::SpriteRenderer* WorldSprite(GameObject* aParent, const std::string& aName, std::shared_ptr<engine::Sprite> aSprite,
                                    engine::Vector3 aPosition, Color aColor, int aOrder) {
  auto* object = GameObject::Create(aName, aParent);
  object->transform.localPosition = aPosition;
  auto* renderer = object->AddComponent<engine::SpriteRenderer>();
  renderer->sprite = std::move(aSprite);
  renderer->color = aColor;
  renderer->sortingOrder = aOrder;
  return renderer;
}

// --- UI helpers ----------------------------------------------------------------------------------

Label* Text(GameObject* aParent, const std::string& aName, const std::string& aText, float aSize, Color aColor) {
  Label* label = CreateLabel(aParent, aName, aText, aSize);
  label->color = aColor;
  label->alignment = TextAlign::Center;
  // Labels lie on top of buttons and cards, so they must not catch the touch meant for what is
  // below them.
  label->raycastTarget = false;
  return label;
}

// Looks the label up by the child name "Label", so renaming that child breaks the lookup. A button
// without one gives null, which is why the callers test the result.
Label* ButtonLabel(Button* aButton) {
  if (auto* label = aButton->gameObject().transform.Find("Label")) return label->gameObject().GetComponent<Label>();
  return nullptr;
}

template <typename F>
void OnClick(Button* aButton, engine::Ref<DirectorGame> aDirector, F aAction) {
  // The listener keeps a Ref and asks it at the moment of the click, so a click without a director
  // does nothing but play the sound. aAction receives a live director by reference.
  aButton->onClick.AddListener([aDirector, aAction] {
    if (auto* sfx = GameAudioController::Instance()) sfx->PlayUISfx();
    if (auto* d = aDirector.get()) aAction(*d);
  });
}

struct PadSpec {
  MoveType move;
  const char* name;
  const char* symbol;
  engine::KeyCode key;
};

// The dancer: a stock doll's rig, without the stage behaviour its template carries.
void SpawnDancer(GameObject* aDancer) {
  auto inventory = ContentCatalogue::LoadInventory("characters_meadow");
  if (!inventory || inventory->content.empty()) {
    engine::Log::Warning("DanceAndJam: no doll to dance with; the stage stays empty.");
    return;
  }
  const auto& items = inventory->content;
  // The draw excludes its upper bound, so the index stays within the list. The check for an empty
  // inventory has to come first, because there would be nothing to index.
  const auto& item = items[static_cast<size_t>(engine::Random::Range(0, static_cast<int>(items.size())))];
  auto doll = ContentCatalogue::LoadContentTemplate(item);
  if (!doll) return;
  // The whole template is instantiated, its "Rig" child is moved out to the dancer and the rest is
  // destroyed. The move must come before Destroy, or the rig would go with its parent. A template
  // without a "Rig" leaves the dancer without a figure.
  GameObject* instance = engine::Instantiate(doll, aDancer);
  if (!instance) return;
  if (auto* rig = instance->transform.Find("Rig")) {
    // false keeps the rig's local values instead of its place in the world; the position is then
    // set to zero so that the figure stands on the dancer's own origin.
    rig->SetParent(&aDancer->transform, false);
    rig->localPosition = {0, 0, 0};
  }
  engine::Destroy(instance);
}

// Loads the stock dolls' bundle and puts one on the stage.
class DancerLoader : public engine::Component {
 public:
  engine::Ref<DirectorGame> director;
  void Start() override { StartTask(Load()); }

 private:
  engine::Task Load() {
    // After the director has emptied the bundle store and loaded the music.
    engine::WaitUntil ready([this] { return !director || director.get()->IsMusicReady(); });
    // A loader without a director passes the wait at once instead of hanging here for ever.
    co_await ready;
    auto* bundles = AssetBundleManager::Instance();
    if (!bundles) co_return;
    // The callback may run after the dancer has gone, for instance when the scene is left during
    // loading, so it holds a Ref and not a raw pointer.
    engine::Ref<GameObject> self(&gameObject());
    // The doll is spawned only when the bundle loaded, but DancerPose::Start is called by hand in
    // either case. It must follow the spawn, since the rig is not under the dancer before that.
    bundles->LoadAssetBundle("characters_meadow", [self](bool aLoaded) {
      if (auto* dancer = self.get(); dancer && aLoaded) SpawnDancer(dancer);
      if (auto* dancer = self.get())
        if (auto* pose = dancer->GetComponent<DancerPose>()) pose->Start();
    }, true);
  }
};

}  // namespace
}  // namespace DoruvEDed

// Creates the scene's objects from back to front and hands them to the director's fields as it
// goes. The director comes first because later parts need it twice: as the owner of those fields
// and as the handle that counters, pads and click listeners keep. Nothing is played here; the game
// starts from the buttons' reports.
void BuildDanceAndJamScene() {
  using namespace DoruvEDed;
  using namespace engine::ui;
  using engine::Color;
  using engine::GameObject;
  const Theme& theme = CurrentTheme();
  const Color stageNight = Color::FromBytes(0x2A, 0x1B, 0x4D);

  // The director first: it empties the bundle store before anything else of the scene loads.
  auto* directorObject = GameObject::Create("DirectorGame");
  auto* director = directorObject->AddComponent<DirectorGame>();
  // This handle is what components and listeners store, since they may be called when the director
  // no longer exists.
  engine::Ref<DirectorGame> self(director);
  auto* music = directorObject->AddComponent<engine::AudioSource>();
  music->loop = true;
  director->mBGMAudioSource.Reset(music);

  auto* sfxObject = GameObject::Create("GameAudioController");
  // The six sources are added before the controller, so they are already on the object when it
  // arrives.
  for (int i = 0; i < 6; ++i) sfxObject->AddComponent<engine::AudioSource>();
  sfxObject->AddComponent<GameAudioController>();

  // ---- the world ----
  auto* cameraObject = GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.localPosition = {0, 0, -10};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  // Half the height of the view: 7.2 units in all, which is 720 pixels at the sprites' 100 pixels
  // per unit.
  camera->orthographicSize = 3.6f;
  camera->backgroundColor = stageNight;

  // Every world picture is made at the size it is drawn, so none is scaled while the game runs
  // (a scaled or turned sprite costs far more to draw).
  auto* stage = GameObject::Create("Stage");
  // 1664 pixels are 16.64 units. A 16:9 view 7.2 units high is 12.8 wide, so 1.92 units are spare
  // at each side for wider screens.
  WorldSprite(stage, "Backdrop", Backdrop(1664, 720), {0, 0, 0}, Color::White(), -30);
  // One white picture serves all five lights; the renderer's colour makes the difference between
  // them.
  auto lightSprite = SoftDisc("dnj_light", 220);
  // Beat lights across the back wall, each with its own rhythm.
  const Color lightColors[] = {Color::FromBytes(0xFF, 0x6B, 0xC8), Color::FromBytes(0x5C, 0xE1, 0xFF),
                               Color::FromBytes(0xFF, 0xE1, 0x4D), Color::FromBytes(0x8B, 0xFF, 0x7A),
                               Color::FromBytes(0xB3, 0x8C, 0xFF)};
  // One row per light. The loop below indexes this table and lightColors with the same i, so both
  // need as many entries as the loop has turns.
  const std::vector<std::vector<bool>> patterns = {{true, false}, {false, true}, {true, false, false, false},
                                                   {false, false, true, false}, {true, true, false, true}};
  for (int i = 0; i < 5; ++i) {
    // The lights stand at x = -5, -2.5, 0, 2.5 and 5, in turn at a height of 2.2 and 1.7.
    auto* light = WorldSprite(stage, "BeatLight", lightSprite, {-5.0f + i * 2.5f, 2.2f - (i % 2) * 0.5f, 0},
                              lightColors[i].WithAlpha(0.25f), -20);
    auto* fx = light->gameObject().AddComponent<FXMusicAnim>();
    fx->thisSprRend.Reset(light);
    fx->pulseLogic = patterns[static_cast<size_t>(i)];
    // Both colours share the light's hue and differ in alpha, 0.9 against 0.2, so a pulse reads as
    // the lamp brightening and not as a change of colour.
    fx->pulseColor = lightColors[i].WithAlpha(0.9f);
    fx->steadyColor = lightColors[i].WithAlpha(0.2f);
    fx->pulseFactor = 3;
    director->beatEffects.emplace_back(fx);
  }
  // The colour flash behind the dancer, and the dancer.
  auto* flash = WorldSprite(stage, "ColorFlash", SoftDisc("dnj_flash", 440), {0, 0.15f, 0}, Color(1, 1, 1, 0.55f), -5);
  // The flash is a white picture, so a tint set on its renderer shows unchanged. Its order of -5
  // puts it in front of the beat lights at -20.
  director->tempColorSprRend.Reset(flash);

  auto* dancer = GameObject::Create("StageDancer", stage);
  // Feet on the floor above the pads, the head below the prompt.
  dancer->transform.localPosition = {0, -1.95f, 0};
  // The pose is added before the loader, because the loader's callback looks it up on this same
  // object.
  director->stageDancerAnimCtrl.Reset(dancer->AddComponent<DancerPose>());
  dancer->AddComponent<DancerLoader>()->director = self;

  // The crowd along the front, and the stage itself, bounce to the mood.
  auto* stageMood = stage->AddComponent<CrowdBounce>();
  // Backdrop, lights, flash and dancer are children of the stage and move with it, so these
  // heights are kept far below what a single figure could take.
  stageMood->neutralHeight = 0, stageMood->danceHeight = 0.02f, stageMood->jamHeight = 0.05f;
  director->crowdAnimCtrls.emplace_back(stageMood);
  auto* crowd = GameObject::Create("Crowd");
  const Color crowdColors[] = {Color::FromBytes(0x6A, 0x4C, 0x9C), Color::FromBytes(0x7E, 0x5B, 0xB5),
                               Color::FromBytes(0x5B, 0x3F, 0x8A)};
  // Three heads and three bodies are shared by the thirteen fans. The colour is in the picture, so
  // the renderers stay white.
  std::shared_ptr<engine::Sprite> heads[3], bodies[3];
  for (int c = 0; c < 3; ++c) {
    heads[c] = Disc("dnj_fan_head" + std::to_string(c), 64, crowdColors[c]);
    bodies[c] = Ellipse("dnj_fan_body" + std::to_string(c), 108, 102, crowdColors[c]);
  }
  // The fans run from x = -6.2 to 6.16, every second one 0.12 higher. Taking the head from i % 3
  // and the body from (i + 1) % 3 gives each fan two different colours. The lower row's bodies are
  // centred at -4.0, below the view's edge at -3.6, so mainly the heads show.
  for (int i = 0; i < 13; ++i) {
    auto* fan = GameObject::Create("Fan", crowd);
    fan->transform.localPosition = {-6.2f + i * 1.03f, -3.75f + (i % 2) * 0.12f, 0};
    WorldSprite(fan, "Head", heads[i % 3], {0, 0.35f, 0}, Color::White(), 20);
    WorldSprite(fan, "Body", bodies[(i + 1) % 3], {0, -0.25f, 0}, Color::White(), 19);
    director->crowdAnimCtrls.emplace_back(fan->AddComponent<CrowdBounce>());
  }

  // Jam taps flash stars where the finger lands.
  auto* tapObject = GameObject::Create("JamTapController");
  auto* tap = tapObject->AddComponent<JamTapController>();
  tap->refCam.Reset(camera);
  auto star = Star("dnj_star", 128);
  // A fixed pool of ten stars, made once and reused. Both lists are filled in the same turn, so
  // index i means the same star in each; keep them in step. The colours repeat after five, and the
  // stars start inactive so that none shows before a tap.
  for (int i = 0; i < 10; ++i) {
    auto* s = WorldSprite(tapObject, "TapFlash", star, {0, 0, 0}, lightColors[i % 5], 30);
    auto* pulse = s->gameObject().AddComponent<FlashPulse>();
    pulse->sprite.Reset(s);
    tap->flashObjectArray.emplace_back(&s->gameObject());
    tap->animCtrlList.emplace_back(pulse);
    s->gameObject().SetActive(false);
  }
  director->jamTapController.Reset(tap);

  // The jam meter: a dial whose coloured half turns up into view as the taps fill it.
  auto* meter = GameObject::Create("JamMeter");
  meter->transform.localPosition = {-4.9f, 1.0f, 0};
  auto* meterPop = meter->AddComponent<CrowdBounce>();
  // The meter shares the crowd's bounce component but keeps still in the first two moods and moves
  // in the jam alone.
  meterPop->neutralHeight = 0, meterPop->danceHeight = 0, meterPop->jamHeight = 0.08f;
  const Color meterBack = Color::FromBytes(0x1C, 0x10, 0x36);
  WorldSprite(meter, "Panel", RoundedBox("dnj_meter_panel", 250, 236, 40, meterBack), {0, 0.04f, 0}, Color::White(), 40);
  WorldSprite(meter, "Track", HalfRing("dnj_track", 200, 0.55f, Color::FromBytes(0x45, 0x3A, 0x5E)), {0, 0, 0}, Color::White(), 41);
  // Same size and centre as the track and one layer above it, so it covers the track exactly when
  // upright. Turned by 180 degrees it lies below the centre, where the cover, reaching from y =
  // -1.03 to 0.01, hides its radius of 1.00.
  auto* fill = WorldSprite(meter, "Fill", HalfRing("dnj_fill", 200, 0.55f, Color::FromBytes(0xFF, 0x5C, 0xC6)), {0, 0, 0},
                           Color::White(), 42);
  // Hides the coloured half while it is turned down below the dial.
  WorldSprite(meter, "Cover", Box("dnj_cover", 210, 104, meterBack), {0, -0.51f, 0}, Color::White(), 43);
  // An empty object at the dial's centre carries the art 0.42 higher up. Turning the object
  // therefore sweeps the needle around the hub; turning the art itself would spin it about its own
  // middle. The needle's foot, at -0.03, is hidden by the hub.
  auto* needle = GameObject::Create("Needle", meter);
  WorldSprite(needle, "Art", Box("dnj_needle", 10, 90, Color::White()), {0, 0.42f, 0}, Color::White(), 44);
  WorldSprite(meter, "Hub", Disc("dnj_meter_hub", 26), {0, 0, 0}, Color::White(), 45);
  auto* meterControl = meter->AddComponent<JamMeterControl>();
  meterControl->meterRectTrans.Reset(&fill->gameObject());
  meterControl->needleRectTrans.Reset(needle);
  meterControl->gameDirector = self;
  director->jamMeterObj.Reset(meter);
  // The meter's caption sits in the canvas, over the dial's lower half.
  director->jamMeterAnimCtrl.Reset(meterPop);

  // ---- the canvas ----
  Canvas* canvas = CreateCanvas("DanceAndJam Canvas", 0);
  GameObject* root = &canvas->gameObject();
  // Labels with fixed wording are registered here under a text id; the English text given at their
  // creation is what they start with. Labels that show numbers are left out, so that a translation
  // cannot overwrite a count.
  auto* translator = root->AddComponent<MenuTranslator>();
  // These ids belong to no label of their own. They are wording for the prompt and the banner,
  // whose labels start empty.
  for (const char* id : {"ROUND_TEXT", "PROMPT_WATCH", "PROMPT_REPEAT"}) translator->AddExtraText(id);
  director->translator.Reset(translator);

  Button* home = CreateRoundButton(root, "Home", "⌂", ButtonStyle::Secondary, 80);
  // Offsets count from the anchor, x to the right and y downwards. That is why they are positive
  // at the top left and negative at the right and bottom edges throughout this function.
  RectOf(&home->gameObject())->Place(Anchor::TopLeft, {24, 24}, {80, 80});
  OnClick(home, self, [](DirectorGame& d) { d.ReportReturnToHubButtonPressed(); });

  // The game prompt and the round banner.
  Image* prompt = CreateImage(root, "GamePrompt", Color::White().WithAlpha(0.92f), 36);
  RectOf(&prompt->gameObject())->Place(Anchor::Top, {0, 24}, {640, 76});
  // The prompt is for reading and lets touches through, which matters in the jam, when taps
  // anywhere on the screen are wanted. The banner, coin box and tap prompt do the same.
  prompt->raycastTarget = false;
  Label* promptText = Text(&prompt->gameObject(), "Text", "", 38, theme.text);
  RectOf(&promptText->gameObject())->Stretch(16, 4, 16, 4);
  promptText->bold = true;
  auto* promptControl = prompt->gameObject().AddComponent<UIGamePrompt>();
  promptControl->gamePrompt.Reset(promptText);
  promptControl->menuTranslator.Reset(translator);
  director->gamePrompt.Reset(promptControl);
  director->gamePromptObj.Reset(&prompt->gameObject());

  Image* banner = CreateImage(root, "RoundBanner", theme.accent, 40);
  // The prompt above ends at 24 + 76 = 100, so the banner starts 20 below it and both can be shown
  // together.
  RectOf(&banner->gameObject())->Place(Anchor::Top, {0, 120}, {360, 96});
  banner->raycastTarget = false;
  banner->shadowOffset = {0, 6};
  Label* roundText = Text(&banner->gameObject(), "Text", "", 56, theme.textOnColor);
  RectOf(&roundText->gameObject())->Stretch();
  roundText->bold = true;
  director->roundLabel.Reset(roundText);
  director->roundBannerAnimCtrl.Reset(banner->gameObject().AddComponent<BannerPop>());

  // The jam meter's caption, under its dial (the dial is in the world at the left).
  Label* jamCaption = Text(root, "JamCaption", "♪ ♪ ♪", 34, Color::FromBytes(0xFF, 0x5C, 0xC6));
  // Must follow the dial if that moves. On a canvas of 1280 by 720 the dial's centre at (-4.9,
  // 1.0) falls on (150, 260); the caption is centred on x = 30 + 120 = 150 and starts 40 below the
  // centre.
  RectOf(&jamCaption->gameObject())->Place(Anchor::TopLeft, {30, 300}, {240, 50});

  // Score and coins, top right.
  Image* scoreBox = CreatePanel(root, "InGameScore", {250, 96});
  RectOf(&scoreBox->gameObject())->Place(Anchor::TopRight, {-24, 24}, {250, 96});
  Label* scoreCaption = Text(&scoreBox->gameObject(), "Caption", "Score", 24, theme.textMuted);
  RectOf(&scoreCaption->gameObject())->Place(Anchor::Top, {0, 6}, {230, 30});
  translator->AddText(scoreCaption, "Dance_Score");
  Label* scoreText = Text(&scoreBox->gameObject(), "Value", "0", 44, theme.text);
  RectOf(&scoreText->gameObject())->Place(Anchor::Bottom, {0, -6}, {230, 54});
  scoreText->bold = true;
  auto* scoreCounter = scoreBox->gameObject().AddComponent<UIScoreCounter>();
  scoreCounter->scoreLabel.Reset(scoreText);
  scoreCounter->gameDirector = self;
  director->scoreCounter.Reset(scoreCounter);
  director->inGameScoreObj.Reset(&scoreBox->gameObject());

  Image* coinBox = CreateImage(root, "CoinLabel", Color::FromBytes(0xFF, 0xD3, 0x4D), 30);
  // The score box ends at 24 + 96 = 120, which leaves a gap of 14.
  RectOf(&coinBox->gameObject())->Place(Anchor::TopRight, {-24, 134}, {250, 84});
  coinBox->raycastTarget = false;
  coinBox->shadowOffset = {0, 5};
  coinBox->shadowColor = Color::FromBytes(0xC9, 0x8B, 0x00, 0xFF);
  Image* coinIcon = CreateImage(&coinBox->gameObject(), "Coin", Color::FromBytes(0xFF, 0xF1, 0xA8), 22);
  RectOf(&coinIcon->gameObject())->Place(Anchor::Left, {14, 0}, {44, 44});
  coinIcon->outlineWidth = 4;
  coinIcon->outlineColor = Color::FromBytes(0xE0, 0x9A, 0x00);
  Label* totalCoins = Text(&coinBox->gameObject(), "Total", "0", 34, theme.text);
  // The total and the round's gain sit above and below the box's middle line. Their x of 66 clears
  // the coin, which ends at 14 + 44 = 58.
  RectOf(&totalCoins->gameObject())->Place(Anchor::Left, {66, -12}, {170, 40});
  totalCoins->alignment = TextAlign::Left;
  totalCoins->bold = true;
  Label* roundCoins = Text(&coinBox->gameObject(), "Round", "+ 0", 28, theme.successShade);
  RectOf(&roundCoins->gameObject())->Place(Anchor::Left, {66, 20}, {170, 34});
  roundCoins->alignment = TextAlign::Left;
  roundCoins->bold = true;
  auto* coinCounter = coinBox->gameObject().AddComponent<UICoinCounter>();
  coinCounter->totalCoinsCounter.Reset(totalCoins);
  coinCounter->roundCoinsCounter.Reset(roundCoins);
  coinCounter->gameDirector = self;
  director->coinCounter.Reset(coinCounter);
  director->coinLabelObj.Reset(&coinBox->gameObject());

  // The tap prompt of the jam session.
  Image* tapPrompt = CreateImage(root, "TapPrompt", theme.primary, 40);
  // This shares the bottom of the screen with the pads, which take the strip from 24 to 174 above
  // the edge. The director holds both objects, since showing one over the other would cover the
  // pads.
  RectOf(&tapPrompt->gameObject())->Place(Anchor::Bottom, {0, -40}, {620, 90});
  tapPrompt->raycastTarget = false;
  tapPrompt->shadowOffset = {0, 6};
  tapPrompt->shadowColor = theme.primaryShade;
  Label* tapText = Text(&tapPrompt->gameObject(), "Text", "Tap, tap, tap to jam!", 42, theme.textOnColor);
  RectOf(&tapText->gameObject())->Stretch(12, 4, 12, 4);
  tapText->bold = true;
  translator->AddText(tapText, "Dance_TapPrompt");
  director->tapPromptObj.Reset(&tapPrompt->gameObject());

  // The five pads along the bottom; the arrow keys and space press them too.
  auto* pads = GameObject::Create("DanceMoves", root);
  RectOf(pads)->Place(Anchor::Bottom, {0, -24}, {900, 150});
  auto* padsSlide = pads->AddComponent<PanelSlide>();
  // Downwards, out of the screen. The pads reach 174 above the edge and the glow rings 10 more, so
  // 260 hides them completely.
  padsSlide->hiddenOffset = {0, 260};
  director->danceMovesAnimCtrl.Reset(padsSlide);
  director->danceMovesObj.Reset(pads);
  // One row per pad from left to right. The loop runs to kMoveCount, so a new move needs a row
  // here too.
  const PadSpec padSpecs[] = {{MoveType::BLUE, "Pad Blue", "◀", engine::KeyCode::Left},
                              {MoveType::YELLOW, "Pad Yellow", "▲", engine::KeyCode::Up},
                              {MoveType::PINK, "Pad Pink", "●", engine::KeyCode::Space},
                              {MoveType::GREEN, "Pad Green", "▼", engine::KeyCode::Down},
                              {MoveType::RED, "Pad Red", "▶", engine::KeyCode::Right}};
  for (int i = 0; i < kMoveCount; ++i) {
    const PadSpec& spec = padSpecs[i];
    const Color color = LookOf(spec.move).color;
    auto* slot = GameObject::Create(std::string(spec.name) + " Slot", pads);
    // Steps of 172 leave 22 between pads of 150. The last one ends at 718 + 150 = 868, inside the
    // strip's 900.
    RectOf(slot)->Place(Anchor::Left, {30.0f + i * 172.0f, 0}, {150, 150});
    // Made before the face so that it lies beneath it, and invisible at first with an alpha of 0.
    Image* ring = CreateImage(slot, "Glow", color.WithAlpha(0.0f), 75);
    // Negative margins let the ring stand out 10 beyond the slot on every side.
    RectOf(&ring->gameObject())->Stretch(-10, -10, -10, -10);
    ring->raycastTarget = false;
    auto* glow = slot->AddComponent<PadGlow>();
    const Color base{0.55f + 0.45f * color.r * 0.8f, 0.55f + 0.45f * color.g * 0.8f, 0.55f + 0.45f * color.b * 0.8f, 1};
    (void)base;
    // Squeezes each channel into 0.1 to 0.95, so even a full channel has some room left to
    // brighten.
    glow->baseColor = Color{color.r * 0.85f + 0.1f, color.g * 0.85f + 0.1f, color.b * 0.85f + 0.1f, 1};
    // The face is 150 - 2 * 5 = 140 wide and its corners have a radius of 70, so it is a circle.
    // Changing the margin without the radius would spoil the shape.
    Image* face = CreateImage(slot, spec.name, glow->baseColor, 70);
    RectOf(&face->gameObject())->Stretch(5, 5, 5, 5);
    face->outlineWidth = 6;
    face->outlineColor = Color::White();
    face->shadowOffset = {0, 7};
    // Half the pad's colour, set 7 lower, reads as the side of a raised button.
    face->shadowColor = Color{color.r * 0.5f, color.g * 0.5f, color.b * 0.5f, 1};
    glow->face.Reset(face);
    auto* button = face->gameObject().AddComponent<Button>();
    button->targetGraphic.Reset(face);
    Label* symbol = Text(&face->gameObject(), "Label", spec.symbol, 60, Color::White());
    RectOf(&symbol->gameObject())->Stretch();
    symbol->shadowColor = Color(0, 0, 0, 0.25f);
    symbol->shadowOffset = {0, 3};
    // The pad component ties together the move, the key, the button and the glow, so touch and
    // keyboard end in the same place.
    auto* pad = face->gameObject().AddComponent<DNJ_UIMoveButton>();
    pad->moveType = spec.move;
    pad->key = spec.key;
    pad->thisButton.Reset(button);
    pad->animCtrl.Reset(glow);
    pad->gameDirector = self;
    // The press goes to the pad, not through OnClick, so the menu's click sound is not played over
    // the music.
    button->onClick.AddListener([p = engine::Ref<DNJ_UIMoveButton>(pad)] {
      if (auto* b = p.get()) b->ReportButtonPressed();
    });
    // The array follows the order of the table above, not the numeric value of the move.
    director->moveButtonArr[static_cast<size_t>(i)].Reset(pad);
    // The glow ring follows the pad's glow.
    struct RingFollow : engine::Component {
      engine::Ref<PadGlow> glow;
      engine::Ref<Image> ring;
      // Runs each frame and changes alpha alone, so the ring keeps the pad's hue. A glow of 0
      // hides it and a glow of 1 gives 0.85.
      void Update() override {
        if (auto* g = glow.get())
          if (auto* r = ring.get()) r->color.a = 0.85f * g->glow();
      }
    };
    auto* follow = slot->AddComponent<RingFollow>();
    follow->glow.Reset(glow);
    follow->ring.Reset(ring);
  }

  // The start menu, the high-score card and the tutorial button, on the right of the dancer.
  Image* start = CreatePanel(root, "StartMenu", {400, 300});
  // The anchor is the middle of the right edge, so -40 raises the card: it reaches from 190 above
  // that middle to 110 below.
  RectOf(&start->gameObject())->Place(Anchor::Right, {-48, -40}, {400, 300});
  Label* title = Text(&start->gameObject(), "Title", "Dance & Jam", 52, theme.accent);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 24}, {380, 70});
  title->bold = true;
  translator->AddText(title, "Dance_Title");
  Button* play = CreateButton(&start->gameObject(), "Play", "Play", ButtonStyle::Success, {300, 100});
  RectOf(&play->gameObject())->Place(Anchor::Center, {0, 10}, {300, 100});
  if (auto* l = ButtonLabel(play)) {
    l->fontSize = 48;
    translator->AddText(l, "Dance_Play");
  }
  OnClick(play, self, [](DirectorGame& d) { d.ReportPlayButtonPressed(); });
  Button* back = CreateButton(&start->gameObject(), "ReturnToHub", "Back to town", ButtonStyle::Plain, {300, 64});
  RectOf(&back->gameObject())->Place(Anchor::Bottom, {0, -20}, {300, 64});
  if (auto* l = ButtonLabel(back)) translator->AddText(l, "Dance_ReturnToHub");
  OnClick(back, self, [](DirectorGame& d) { d.ReportReturnToHubButtonPressed(); });
  director->startMenuObj.Reset(&start->gameObject());

  Button* howTo = CreateButton(root, "TutorialButton", "How to play", ButtonStyle::Secondary, {400, 84});
  // Centred 170 below the middle, the button starts at 128, which is 18 under the start menu.
  // Resizing the menu means moving this as well.
  RectOf(&howTo->gameObject())->Place(Anchor::Right, {-48, 170}, {400, 84});
  if (auto* l = ButtonLabel(howTo)) translator->AddText(l, "Dance_Tutorial");
  OnClick(howTo, self, [](DirectorGame& d) { d.ReportTutorialButtonPressed(); });
  director->tutorialButtonObj.Reset(&howTo->gameObject());

  Image* best = CreatePanel(root, "HighScorePanel", {300, 190});
  RectOf(&best->gameObject())->Place(Anchor::Left, {48, 150}, {300, 190});
  struct Row {
    const char* caption;
    const char* id;
    float y;
  };
  // A caption at y has its value at y + 30, 50 high. The first value therefore ends at 16 + 30 +
  // 50 = 96, just before the second row at 102. The order counts: row 0 becomes the high score and
  // row 1 the best round when the labels are handed over below.
  const Row rows[] = {{"High score", "Dance_HighScore", 16}, {"Best round", "Dance_BestRound", 102}};
  Label* values[2] = {};
  for (int r = 0; r < 2; ++r) {
    Label* caption = Text(&best->gameObject(), "Caption", rows[r].caption, 26, theme.textMuted);
    RectOf(&caption->gameObject())->Place(Anchor::Top, {0, rows[r].y}, {280, 32});
    translator->AddText(caption, rows[r].id);
    values[r] = Text(&best->gameObject(), r == 0 ? "HighScore" : "HighestRound", "0", 42, theme.text);
    RectOf(&values[r]->gameObject())->Place(Anchor::Top, {0, rows[r].y + 30}, {280, 50});
    values[r]->bold = true;
  }
  director->highScoreLabel.Reset(values[0]);
  director->highestRoundLabel.Reset(values[1]);
  director->highScorePanelObj.Reset(&best->gameObject());

  // The results panel after a miss.
  Image* over = CreatePanel(root, "GameOver", {440, 380});
  RectOf(&over->gameObject())->Place(Anchor::Right, {-48, -10}, {440, 380});
  auto* overSlide = over->gameObject().AddComponent<PanelSlide>();
  // To leave at the right the panel must travel its width plus its margin, 440 + 48 = 488; 560
  // also takes its shadow along.
  overSlide->hiddenOffset = {560, 0};
  Label* overTitle = Text(&over->gameObject(), "Title", "Great dancing!", 46, theme.accent);
  RectOf(&overTitle->gameObject())->Place(Anchor::Top, {0, 24}, {420, 64});
  overTitle->bold = true;
  translator->AddText(overTitle, "Dance_GameOver");
  // What the match paid: a coin and its count, no words needed.
  Image* earned = CreateImage(&over->gameObject(), "CoinsEarned", Color::FromBytes(0xFF, 0xD3, 0x4D), 26);
  // The title above ends at 24 + 64 = 88, so the coin strip follows 4 below it.
  RectOf(&earned->gameObject())->Place(Anchor::Top, {0, 92}, {200, 56});
  earned->raycastTarget = false;
  Image* earnedCoin = CreateImage(&earned->gameObject(), "Coin", Color::FromBytes(0xFF, 0xF1, 0xA8), 18);
  RectOf(&earnedCoin->gameObject())->Place(Anchor::Left, {12, 0}, {36, 36});
  earnedCoin->outlineWidth = 4;
  earnedCoin->outlineColor = Color::FromBytes(0xE0, 0x9A, 0x00);
  Label* earnedText = Text(&earned->gameObject(), "Value", "+ 0", 34, theme.text);
  RectOf(&earnedText->gameObject())->Place(Anchor::Left, {56, 0}, {136, 50});
  earnedText->bold = true;
  director->resultCoinsLabel.Reset(earnedText);
  Button* again = CreateButton(&over->gameObject(), "PlayAgain", "Play", ButtonStyle::Success, {320, 100});
  RectOf(&again->gameObject())->Place(Anchor::Center, {0, 36}, {320, 100});
  if (auto* l = ButtonLabel(again)) {
    l->fontSize = 46;
    translator->AddText(l, "Dance_Play");
  }
  // Playing again reports the same event as the first start, so the director has a single way into
  // a match.
  OnClick(again, self, [](DirectorGame& d) { d.ReportPlayButtonPressed(); });
  Button* overBack = CreateButton(&over->gameObject(), "GameOverReturnToHub", "Back to town", ButtonStyle::Plain, {320, 64});
  RectOf(&overBack->gameObject())->Place(Anchor::Bottom, {0, -24}, {320, 64});
  if (auto* l = ButtonLabel(overBack)) translator->AddText(l, "Dance_ReturnToHub");
  OnClick(overBack, self, [](DirectorGame& d) { d.ReportReturnToHubButtonPressed(); });
  director->gameOverObj.Reset(&over->gameObject());
  director->gameOverAnimCtrl.Reset(overSlide);

  // The tutorial: a veil and a card with four slides.
  Canvas* tutorialCanvas = CreateCanvas("DanceAndJam Tutorial Canvas", 20);
  GameObject* tutorialRoot = &tutorialCanvas->gameObject();
  // A sheet over the whole screen at an alpha of 0.55. It is made before the card so that the card
  // lies on top, and its canvas has order 20 against the main canvas's 0.
  Image* veil = CreateImage(tutorialRoot, "Veil", theme.text.WithAlpha(0.55f));
  RectOf(&veil->gameObject())->Stretch();
  Image* card = CreatePanel(tutorialRoot, "Tutorial", {760, 420});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {760, 420});
  auto* tutorial = card->gameObject().AddComponent<UITutorialController>();
  // The root is the whole canvas, so switching it off takes away the veil together with the card.
  // Giving the card instead would leave the screen dimmed.
  tutorial->tutorialRoot.Reset(tutorialRoot);
  auto* slides = card->gameObject().AddComponent<PanelSlide>();
  // The card has no hidden offset set here and begins in view, unlike the pads and the results
  // panel, whose offsets take them off the screen.
  slides->startShown = true;
  tutorial->tutorialSlideAnimCtrl.Reset(slides);
  // Ids and texts are parallel: entry i of both belongs to slide i + 1.
  const char* slideIds[] = {"Dance_TutorialSlide1", "Dance_TutorialSlide2", "Dance_TutorialSlide3", "Dance_TutorialSlide4"};
  const char* slideTexts[] = {"Watch the dancer's moves.", "Tap the colorful buttons in the same order.",
                              "Then tap all over the screen to jam and earn coins!",
                              "Each round adds a new move. How far can you go?"};
  for (int i = 0; i < 4; ++i) {
    auto* slide = GameObject::Create("Slide" + std::to_string(i + 1), &card->gameObject());
    // All four slides take the same place on the card, so they are legible one at a time. The
    // controller receives them in reading order.
    RectOf(slide)->Place(Anchor::Top, {0, 40}, {620, 220});
    Label* number = Text(slide, "Number", std::to_string(i + 1), 64, theme.primary);
    RectOf(&number->gameObject())->Place(Anchor::Top, {0, 0}, {620, 80});
    number->bold = true;
    Label* text = Text(slide, "Text", slideTexts[i], 40, theme.text);
    RectOf(&text->gameObject())->Place(Anchor::Top, {0, 90}, {620, 130});
    translator->AddText(text, slideIds[i]);
    tutorial->slideObjectArray.emplace_back(slide);
  }
  engine::Ref<UITutorialController> tutorialRef(tutorial);
  Button* left = CreateRoundButton(&card->gameObject(), "TutorialLeft", "◀", ButtonStyle::Secondary, 80);
  RectOf(&left->gameObject())->Place(Anchor::BottomLeft, {30, -30}, {80, 80});
  left->onClick.AddListener([tutorialRef] {
    if (auto* t = tutorialRef.get()) t->ReportLeftButtonPressed();
  });
  Button* right = CreateRoundButton(&card->gameObject(), "TutorialRight", "▶", ButtonStyle::Secondary, 80);
  RectOf(&right->gameObject())->Place(Anchor::BottomRight, {-30, -30}, {80, 80});
  right->onClick.AddListener([tutorialRef] {
    if (auto* t = tutorialRef.get()) t->ReportRightButtonPressed();
  });
  Button* done = CreateButton(&card->gameObject(), "TutorialDone", "Got it!", ButtonStyle::Primary, {260, 84});
  // Centred on a card of 760, this button takes 250 to 510, clear of the arrows at 30 to 110 and
  // 650 to 730.
  RectOf(&done->gameObject())->Place(Anchor::Bottom, {0, -28}, {260, 84});
  if (auto* l = ButtonLabel(done)) translator->AddText(l, "Dance_TutorialDone");
  done->onClick.AddListener([tutorialRef] {
    if (auto* t = tutorialRef.get()) t->ReportExitButtonPressed();
  });
  director->tutorial.Reset(tutorial);
  // The director gets the canvas root as well, the same object the controller has, so both switch
  // the same thing.
  director->tutorialObj.Reset(tutorialRoot);

#ifdef POMZEE_DEBUG_CHEATS
  {
    // Built only with POMZEE_DEBUG_CHEATS defined. Two labels in the lower corners, a tester on
    // the dancer that shares the director's pose and an object for the cheats; the rest of the
    // scene does not depend on them.
    Label* phase = Text(root, "DebugGamePhaseLabel", "", 20, Color::White());
    RectOf(&phase->gameObject())->Place(Anchor::BottomLeft, {8, -8}, {300, 60});
    phase->gameObject().AddComponent<DebugGamePhaseLabel>()->label.Reset(phase);
    Label* jam = Text(root, "DebugJamLabel", "", 20, Color::White());
    RectOf(&jam->gameObject())->Place(Anchor::BottomRight, {-8, -8}, {200, 30});
    jam->gameObject().AddComponent<DebugJamLabel>()->label.Reset(jam);
    dancer->AddComponent<StageDancerTester>()->animator = director->stageDancerAnimCtrl;
    GameObject::Create("DebugCheats")->AddComponent<DebugCheats>();
  }
#endif
}
