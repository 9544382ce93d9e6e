// pomzee-content-builder: turns assets/ into the app's bundles (docs/bundle-format.md).
//
//   pomzee-content-builder --assets DIR --data DIR --server DIR [--scratch DIR]
//
// Default bundles go to DATA/AssetBundles/<platform>/ with DATA/content_settings.json. SERVER is the
// published content folder, laid out as the app asks for it: SERVER/<base>/<Release|Debug>/<platform>/<unique>/
// holds "Terminator.txt" (naming the current set folder) and <set folder>/ with every other bundle, the
// platform bundle with its manifest, the ".manifest" sidecars and "hashes.json"; <base> and <unique>
// are the settings' server path pieces. SERVER/title_data.json holds the back-end's content-folder keys
// naming the same set. The same sources always give the same files.
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "content/hash_file_generator.h"
#include "engine/bundles/bundle_writer.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "score.h"
#include "svg_render.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Filled by main from the command line. An empty scratch is replaced there by the server path with
// ".scratch" appended, and soundFont keeps this default unless --soundfont is given.
struct Options {
  std::string assets, data, server, scratch;
  std::string soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
};

// Set by Fail and not cleared again. Run tests it between its stages, so one run can report
// several mistakes of a stage before it stops with exit code 1.
bool failed = false;
// Reports and returns, it does not throw: the caller decides whether to go on. As it returns void,
// the void builders can write "return Fail(...)" to report and leave in one statement.
void Fail(const std::string& aMessage) {
  std::fprintf(stderr, "content-builder: %s\n", aMessage.c_str());
  failed = true;
}

// An empty result has already been reported through Fail, so callers only need to skip or leave.
std::optional<json> ReadJson(const std::string& aPath) {
  auto text = engine::Files::ReadText(aPath);
  if (!text) {
    Fail("cannot read " + aPath);
    return std::nullopt;
  }
  // The last two arguments turn exceptions off and let comments pass in the JSON. Bad input then
  // comes back as a "discarded" value, which the next check catches.
  auto j = json::parse(*text, nullptr, false, true);
  if (j.is_discarded()) {
    Fail(aPath + " is not valid JSON");
    return std::nullopt;
  }
  return j;
}


// Rounds to 1/aScale: with the default 1000, 0.12345 becomes 0.123. Pivots are rounded with 10000
// to keep one more decimal.
double Round(double v, double aScale = 1000) { return std::round(v * aScale) / aScale; }

// --- the fixed rig of every doll (document units of a 300 x 420 canvas) -----------------------------

constexpr double kPixelsPerUnit = 100;
// Document y grows downwards, so y = 410 lies 10 units above the lower edge of the canvas. This
// point becomes (0, 0) of the doll's template.
constexpr double kOriginX = 150, kOriginY = 410;  // between the feet

// One movable piece of a doll. The joint, in document units, serves both as the sprite's pivot and
// as the child's position, and order is the drawing order within the sorting layer.
struct Part {
  const char* layer;
  const char* child;
  double jointX, jointY;
  int order;
};
// The child names are also written out in the animator paths and in the "Rig/Body" renderer that
// BuildDoll passes on, so a renamed child must be renamed there too. Parts with the same order,
// such as the two legs, share one drawing level.
const Part kDollParts[] = {
    {"leg_l", "LegL", 135, 318, 0}, {"leg_r", "LegR", 165, 318, 0}, {"body", "Body", 150, 320, 1},
    {"arm_l", "ArmL", 112, 222, 2}, {"arm_r", "ArmR", 188, 222, 2}, {"head", "Head", 150, 200, 3},
};

json Vec3(double x, double y, double z = 0) { return json::array({Round(x), Round(y), Round(z)}); }
// Turns a document point into world units relative to the feet, flipping y. The head joint (150,
// 200) gives (0, 2.1, 0), and the left leg's (135, 318) gives (-0.15, 0.92, 0).
json LocalOf(double aJointX, double aJointY) {
  return Vec3((aJointX - kOriginX) / kPixelsPerUnit, (kOriginY - aJointY) / kPixelsPerUnit);
}

// One animated property as [time, value] keys, with the time in seconds. aPath is relative to the
// template's root. In the looping states the first and last key of a track hold the same value, so
// the loop closes without a jump.
json Track(const std::string& aPath, const std::string& aProperty, std::vector<std::pair<double, double>> aKeys) {
  json keys = json::array();
  for (auto& [t, v] : aKeys) keys.push_back(json::array({t, v}));
  return {{"path", aPath}, {"type", "Transform"}, {"property", aProperty}, {"keys", keys}};
}

// An animator state with its clip inline; a state that does not loop returns to "Idle" at its end.
json State(const std::string& aName, double aLength, bool aLoop, json aCurves) {
  json state = {{"name", aName},
                {"clip", {{"name", aName}, {"length", aLength}, {"loop", aLoop}, {"curves", std::move(aCurves)}}}};
  // The exit time is a fraction of the clip, so 1.0 is its end, and a duration of 0 switches
  // without a blend. "Idle" is left out so that it can't get a transition to itself.
  if (!aLoop && aName != "Idle")
    state["transitions"] = json::array({{{"to", "Idle"}, {"hasExitTime", true}, {"exitTime", 1.0}, {"duration", 0.0}}});
  return state;
}

// Idle, Wave, Jump and Dance over the rig's parts; the root itself never moves, so dragging it is
// never fought by an animation.
json DollAnimator(const std::string& aRig, const std::string& aArmL, const std::string& aArmR, const std::string& aHead) {
  // The rig is animated around position 0, which fits templates whose "Rig" child has no position
  // of its own. State names and lengths are repeated in kDollStates and kDollStateTimes and have
  // to stay equal to those.
  json states = json::array();
  states.push_back(State("Idle", 2.0, true, json::array({
      Track(aRig, "localPosition.y", {{0, 0}, {1, 0.04}, {2, 0}}),
      Track(aHead, "localEulerAngles.z", {{0, 0}, {0.5, 3}, {1.5, -3}, {2, 0}}),
      Track(aArmL, "localEulerAngles.z", {{0, 0}, {1, -4}, {2, 0}}),
      Track(aArmR, "localEulerAngles.z", {{0, 0}, {1, 4}, {2, 0}})})));
  states.push_back(State("Wave", 1.2, true, json::array({
      Track(aArmR, "localEulerAngles.z", {{0, 0}, {0.2, 125}, {0.45, 100}, {0.7, 125}, {0.95, 100}, {1.2, 0}}),
      Track(aHead, "localEulerAngles.z", {{0, 0}, {0.3, -5}, {0.9, -5}, {1.2, 0}})})));
  // The rig dips by 0.08 at 0.1 s, peaks at 0.7 units at 0.4 s and is down again at 0.7 s. The
  // last 0.1 s is a rest before the return to "Idle". The arms mirror each other through opposite
  // signs.
  states.push_back(State("Jump", 0.8, false, json::array({
      Track(aRig, "localPosition.y", {{0, 0}, {0.1, -0.08}, {0.4, 0.7}, {0.7, 0}, {0.8, 0}}),
      Track(aArmL, "localEulerAngles.z", {{0, 0}, {0.4, -128}, {0.8, 0}}),
      Track(aArmR, "localEulerAngles.z", {{0, 0}, {0.4, 128}, {0.8, 0}})})));
  // The rig hops four times in the 2 s loop, once every half second, while it sways to one side
  // and back.
  states.push_back(State("Dance", 2.0, true, json::array({
      Track(aRig, "localEulerAngles.z", {{0, 0}, {0.5, 8}, {1.5, -8}, {2, 0}}),
      Track(aRig, "localPosition.y", {{0, 0}, {0.25, 0.12}, {0.5, 0}, {0.75, 0.12}, {1, 0}, {1.25, 0.12}, {1.5, 0}, {1.75, 0.12}, {2, 0}}),
      Track(aArmL, "localEulerAngles.z", {{0, 0}, {0.5, -120}, {1, -30}, {1.5, -120}, {2, 0}}),
      Track(aArmR, "localEulerAngles.z", {{0, 0}, {0.5, 30}, {1, 120}, {1.5, 30}, {2, 0}})})));
  return {{"type", "Animator"}, {"defaultState", "Idle"}, {"states", states}};
}

// Runs parallel to kDollStateTimes: entry i of one belongs to entry i of the other. The names must
// be those of the states DollAnimator creates.
const std::vector<std::string> kDollStates{"Idle", "Wave", "Jump", "Dance"};
// The clip lengths given in DollAnimator, in the order of kDollStates. When a clip there gets
// longer or shorter, its entry here must change as well.
const std::vector<double> kDollStateTimes{2.0, 1.2, 0.8, 2.0};

// Takes a rectangle in document units (top-left corner, y down) and gives points in world units
// relative to the origin (y up). The rectangle 62, 44, 176, 366 with the origin at 150, 410 spans
// x from -0.88 to 0.88 and y from 0 to 3.66.
json Collider(double aLeft, double aTop, double aWidth, double aHeight, double aOriginX, double aOriginY) {
  // An octagon inside the art's bounds: close to the outline of round, friendly shapes.
  double l = (aLeft - aOriginX) / kPixelsPerUnit, r = (aLeft + aWidth - aOriginX) / kPixelsPerUnit;
  double t = (aOriginY - aTop) / kPixelsPerUnit, b = (aOriginY - aTop - aHeight) / kPixelsPerUnit;
  // How much each corner is cut off: 22% of the width and 18% of the height. For a box 1.76 wide
  // and 3.66 high that is 0.387 and 0.659, so the lower edge runs from x = -0.493 to 0.493.
  double cx = (r - l) * 0.22, cy = (t - b) * 0.18;
  json points = json::array();
  // The points go round the outline in order, counter-clockwise from the lower left. Another order
  // would make the edges cross.
  for (auto [x, y] : std::vector<std::pair<double, double>>{{l + cx, b}, {r - cx, b}, {r, b + cy}, {r, t - cy},
                                                            {r - cx, t}, {l + cx, t}, {l, t - cy}, {l, b + cy}})
    points.push_back(json::array({Round(x), Round(y)}));
  return {{"type", "PolygonCollider2D"}, {"points", points}};
}

// Describes a rendered image to the engine so that the given document point lands on the object's
// position. The image may be a cropped layer, so its own left and top are subtracted first. A
// joint outside the crop gives a fraction below 0 or above 1.
json SpriteSettings(const builder::RenderedImage& aImage, double aPivotX, double aPivotY) {
  // Pivot in image fractions from the bottom-left corner (y up, as the world).
  double px = (aPivotX - aImage.left) / (aImage.width * aImage.unitsPerPixel);
  // Document y runs down and pivot y runs up, hence the "1.0 -": a pivot on the image's lower edge
  // gives 0, one on its upper edge gives 1.
  double py = 1.0 - (aPivotY - aImage.top) / (aImage.height * aImage.unitsPerPixel);
  // Dividing by the units per pixel keeps the size in the world independent of the render scale.
  // At half a unit per pixel the image has twice the pixels and gets 200 pixels per unit instead
  // of 100.
  return {{"pivot", json::array({Round(px, 10000), Round(py, 10000)})},
          {"pixelsPerUnit", kPixelsPerUnit / aImage.unitsPerPixel},
          {"width", aImage.width},
          {"height", aImage.height}};
}

// White leaves the sprite's own colours as they are. The order only ranks sprites within aLayer.
json SpriteRenderer(const std::string& aSprite, int aOrder, const std::string& aLayer = "Characters") {
  return {{"type", "SpriteRenderer"}, {"sprite", aSprite}, {"color", json::array({1, 1, 1, 1})}, {"sortingLayer", aLayer}, {"order", aOrder}};
}

// --- catalogue -----------------------------------------------------------------------------------

const std::map<std::string, int> kContentTypes{{"Background", 0}, {"Character", 1}, {"Music", 2}, {"Prop", 3}};
// The numbers are what Container writes as "myRarity". Run checks rarities against kRarityWeights,
// so both tables must list the same names.
const std::map<std::string, int> kRarities{{"Common", 0}, {"Uncommon", 1}, {"Rare", 2}, {"MythicRare", 3}, {"Custom", 4}};
// Default "myRarity" of an item's record when its source sets no "weight". Higher means more
// common, so "Common" weighs four times as much as "MythicRare". The record holds this weight,
// while the container holds the number from kRarities.
const std::map<std::string, double> kRarityWeights{{"Common", 4}, {"Uncommon", 3}, {"Rare", 2}, {"MythicRare", 1}, {"Custom", 0}};

// One catalogue entry, read from the "items" of a bundle.json. Run fills it completely before
// anything is built. BuildAsset also makes a temporary one that has only its source set.
struct Item {
  json source;
  std::string bundle;
  std::string contentType;
  json record;  // UnlockableContent
  // Whether the item is listed by a "masterInventory" asset. Run sets it from the source, where a
  // missing "master" counts as true.
  bool master = false;
};

std::string Lower(std::string s) {
  // The parameter is an unsigned char because tolower is undefined for negative values, which
  // bytes outside ASCII can have as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Made for text between tags, the one place it is used, so quotes stay as they are. Each character
// is looked at once, so the "&" of an entity just written is not escaped again.
std::string XmlEscape(const std::string& aText) {
  std::string out;
  for (char c : aText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// --- one bundle ----------------------------------------------------------------------------------

struct BundlePlan {
  std::string name;
  // The parsed bundle.json. Its "contentType" selects how the items are built, and its "assets"
  // list goes to BuildAsset entry by entry.
  json spec;
  std::vector<std::string> dependencies;
  // Not owned: these point to the items held by Builder::items. They stay valid when a plan is
  // copied into the map and when that vector grows, since the items sit behind unique_ptr.
  std::vector<Item*> items;
};

// Run drives everything. The Build functions draw, render and add assets to the writer of one
// bundle, and report trouble through Fail. Run then checks references across bundles and writes
// the results, so the maps below must be filled in that order: plans and items, asset names,
// references.
class Builder {
 public:
  explicit Builder(Options aOptions) : options(std::move(aOptions)) {}
  // Returns the exit code of the process: 0 on success, 1 as soon as a stage ends with a failure.
  int Run();

 private:
  bool AddSprite(engine::BundleWriter& aWriter, const std::string& aName, const builder::RenderedImage& aImage,
                 double aPivotX, double aPivotY, const std::string& aFolder);
  std::optional<builder::SvgDocument> Svg(const std::string& aRelative);
  std::optional<std::vector<uint8_t>> Audio(const std::string& aScore, const std::string& aStem);
  json Container(const Item& aItem);
  json RecordKeeper(const std::vector<std::string>& aStates, const std::vector<double>& aTimes, const std::string& aRenderer,
                    bool aSound, bool aParticle);
  void BuildDoll(engine::BundleWriter& aWriter, Item& aItem);
  void BuildProp(engine::BundleWriter& aWriter, Item& aItem);
  void BuildBackground(engine::BundleWriter& aWriter, Item& aItem, bool aWithContainer);
  void BuildMusic(engine::BundleWriter& aWriter, Item& aItem);
  void BuildCustomCharacter(engine::BundleWriter& aWriter, const json& aAsset);
  void BuildPart(engine::BundleWriter& aWriter, const json& aAsset, const std::string& aAnchorLayer, int aOrder);
  void BuildAsset(engine::BundleWriter& aWriter, const BundlePlan& aPlan, const json& aAsset);
  void BuildDanceTrack(engine::BundleWriter& aWriter, const json& aAsset);
  void CheckReferences(const BundlePlan& aPlan, const engine::BundleWriter& aWriter);

  Options options;
  json content;
  // Keyed by bundle name, so iteration is alphabetical. Where the build order matters, Run walks
  // its own bundleNames instead.
  std::map<std::string, BundlePlan> plans;
  // All catalogue items in the order they were read. This order decides that of the master
  // inventory.
  std::vector<std::unique_ptr<Item>> items;
  std::map<std::string, engine::AssetBundleManifest::Entry> manifestEntries;
  // Taken from each writer's index once the bundle is built. CheckReferences reads the entries of
  // other bundles too, so it can't run until all of them are built.
  std::map<std::string, std::set<std::string>> assetNamesByBundle;
  // Sprite and clip names found in the templates of a bundle, collected from the copy that Run
  // writes and loads back.
  std::map<std::string, std::vector<std::string>> referencesByBundle;
  // The dance tracks of the bundle being built, written as its "DanceTracks" table.
  json danceTracks = json::array();
};

// aRelative is relative to the assets folder. A failure is already reported here, so callers just
// leave when they get nothing.
std::optional<builder::SvgDocument> Builder::Svg(const std::string& aRelative) {
  auto doc = builder::SvgDocument::Open(options.assets + "/" + aRelative);
  if (!doc) Fail("cannot open " + aRelative);
  return doc;
}

// Goes from score text to MIDI to WAV and reports the step that failed. aStem is handed on with
// the scratch folder. Callers build it from bundle and item name, so equal item names in two
// bundles give different stems.
std::optional<std::vector<uint8_t>> Builder::Audio(const std::string& aScore, const std::string& aStem) {
  auto text = engine::Files::ReadText(options.assets + "/" + aScore);
  if (!text) {
    Fail("cannot read " + aScore);
    return std::nullopt;
  }
  auto midi = builder::ScoreToMidi(*text, aScore);
  if (!midi) {
    Fail("score " + aScore + " has errors");
    return std::nullopt;
  }
  auto wav = builder::RenderMidi(*midi, options.soundFont, options.scratch, aStem);
  if (!wav) Fail("cannot render " + aScore);
  return wav;
}

// The pivot is in the document units of the drawing, not in pixels. Templates refer to the sprite
// by aName alone, without folder or extension.
bool Builder::AddSprite(engine::BundleWriter& aWriter, const std::string& aName, const builder::RenderedImage& aImage,
                        double aPivotX, double aPivotY, const std::string& aFolder) {
  json settings = SpriteSettings(aImage, aPivotX, aPivotY);
  bool ok = aWriter.AddAsset(aFolder + "/" + aName + ".png", engine::AssetTypes::kSprite, aImage.png, settings.dump());
  if (!ok) Fail("cannot add sprite " + aName + " to " + aWriter.name());
  return ok;
}

// The catalogue data embedded in an item's template. The record is the same JSON that goes into
// the bundle's Inventory.json. kContentTypes.at throws on an unknown type, which is why Run
// refuses such bundles before building.
json Builder::Container(const Item& aItem) {
  std::string rarity = aItem.source.value("rarity", "Common");
  return {{"type", "UnlockableContentContainer"},
          {"myContentType", kContentTypes.at(aItem.contentType)},
          {"myRarity", kRarities.count(rarity) ? kRarities.at(rarity) : 0},
          {"includeInMasterInventory", aItem.master},
          {"contentData", aItem.record}};
}

json Builder::RecordKeeper(const std::vector<std::string>& aStates, const std::vector<double>& aTimes, const std::string& aRenderer,
                           bool aSound, bool aParticle) {
  // A value starting with "@" points to an object in the same template: "@" alone is the root,
  // "@Effect" a child, "@Rig/Body" a nested child. The two lists must have the same length, as
  // they are matched by position.
  json c = {{"type", "RecordKeeperEntity"}, {"possibleAnimStates", aStates}, {"animStateClipTimes", aTimes}, {"myAnimator", "@"}};
  // Named only when the caller also puts an AudioSource on the root. The particle reference below
  // likewise needs a child called "Effect".
  if (aSound) c["myAudioSource"] = "@";
  if (aParticle) c["myParticleSystem"] = "@Effect";
  c["myRenderer"] = "@" + aRenderer;
  return c;
}

// A short burst that has to be started, since it neither loops nor plays on awake. At 14 per
// second for 1.5 s it emits about 21 particles, under the limit of 40. Negative gravity makes them
// rise, the colours fade them out, and order 10 draws them over the doll's parts.
json ParticleEffect(const std::string& aSprite) {
  return {{"type", "ParticleSystem"},
          {"sprite", aSprite},
          {"duration", 1.5},
          {"looping", false},
          {"playOnAwake", false},
          {"emissionRate", 14},
          {"maxParticles", 40},
          {"startLifetime", 1.2},
          {"startSpeed", 1.6},
          {"startSize", 0.32},
          {"startRotation", json::array({-30, 30})},
          {"gravityModifier", -0.15},
          {"shape", {{"type", "Circle"}, {"radius", 0.6}}},
          {"colorOverLifetime", json::array({json::array({1, 1, 1, 1}), json::array({1, 1, 1, 0})})},
          {"sortingLayer", "Characters"},
          {"order", 10}};
}

// Builds one doll: a sprite per part, an icon, its sound and the template that joins them. The art
// must have a layer for each entry of kDollParts, otherwise the doll is given up.
void Builder::BuildDoll(engine::BundleWriter& aWriter, Item& aItem) {
  const json& s = aItem.source;
  std::string name = s["name"];
  auto doc = Svg(s["art"]);
  if (!doc) return;
  json rigChildren = json::array();
  std::vector<std::string> spritePaths;
  for (const Part& part : kDollParts) {
    auto image = doc->RenderLayer(part.layer, 1.0);
    if (!image) {
      Fail(name + ": layer " + part.layer + " missing");
      return;
    }
    std::string sprite = name + "_" + part.layer;
    // With the pivot on the joint and the child placed at the same joint, the part appears where
    // it was drawn, and turning the child swings it around the shoulder, hip or neck.
    AddSprite(aWriter, sprite, *image, part.jointX, part.jointY, "assets/characters/" + name);
    rigChildren.push_back({{"name", part.child}, {"position", LocalOf(part.jointX, part.jointY)},
                           {"components", json::array({SpriteRenderer(sprite, part.order)})}});
    // These paths let the SortingLayerWrangler below reach the renderers of all parts.
    spritePaths.push_back(std::string("@Rig/") + part.child);
  }
  // Dolls are tall: the icon shows the head and shoulders, which read best at small sizes.
  const double portrait[4] = {40, 8, 220, 250};
  auto icon = doc->RenderIcon(256, s.value("tile", "#ffe6f0"), portrait);
  // The icon must carry the name in the record, as that is what the catalogue entry points to.
  if (icon) AddSprite(aWriter, aItem.record["iconName"], *icon, 128, 128, "assets/icons");
  auto clip = Audio(s["sound"], aWriter.name() + "_" + name);
  std::string clipName = name + "_sound";
  // Without a clip the template below would name a sound the bundle lacks, but Audio has then
  // already called Fail and Run stops before anything is published.
  if (clip) aWriter.AddAsset("assets/sounds/" + clipName + ".wav", engine::AssetTypes::kAudioClip, *clip);

  double all[4] = {0, 0, doc->width(), doc->height()};
  double b[4];
  // Starts as an inside-out box, so the first layer's bounds replace all four sides. Later layers
  // can only widen it.
  all[0] = 1e9, all[1] = 1e9;
  double right = -1e9, bottom = -1e9;
  for (const Part& part : kDollParts)
    if (doc->LayerBounds(part.layer, b)) {
      // LayerBounds gives left, top, width and height, so the right and lower edges are sums. Two
      // layers at 100 to 140 and 160 to 210 give 100 to 210.
      all[0] = std::min(all[0], b[0]), all[1] = std::min(all[1], b[1]);
      right = std::max(right, b[0] + b[2]), bottom = std::max(bottom, b[1] + b[3]);
    }
  // Components of the root object, which is what gets dragged. The animator's paths lead to the
  // "Rig" child, so the animation moves the drawing inside the root.
  json components = json::array({
      RecordKeeper(kDollStates, kDollStateTimes, "Rig/Body", true, true),
      {{"type", "Draggable"}},
      Collider(all[0], all[1], right - all[0], bottom - all[1], kOriginX, kOriginY),
      Container(aItem),
      DollAnimator("Rig", "Rig/ArmL", "Rig/ArmR", "Rig/Head"),
      {{"type", "AudioSource"}, {"clip", clipName}, {"playOnAwake", false}, {"loop", false}, {"volume", 1.0}},
      {{"type", "SortingLayerWrangler"}, {"allSprites", spritePaths}, {"allParticleRenderers", json::array({"@Effect"})},
       {"allParticles", json::array({"@Effect"})}, {"allTrailRenderers", json::array()}},
  });
  // "Effect" sits 3.2 units above the feet, which is above the head joint at 2.1, and beside the
  // rig, so it does not follow the jump or the sway. The particle sprite is not made here: it must
  // come from this bundle or one it depends on.
  json root = {{"name", name},
               {"components", components},
               {"children", json::array({{{"name", "Rig"}, {"children", rigChildren}},
                                         {{"name", "Effect"}, {"position", Vec3(0, 3.2)},
                                          {"components", json::array({ParticleEffect(s["particle"])})}}})}};
  // Marking it as an object template matters: Run searches only assets of this type for sprite and
  // clip names.
  aWriter.AddText("assets/characters/" + name + ".json", root.dump(2) + "\n", engine::AssetTypes::kObjectTemplate);
}

// A prop is one picture in a child called "Art", with neither sound nor particles. The child
// carries the drawing so that the bounce can scale it without scaling the root and its collider.
void Builder::BuildProp(engine::BundleWriter& aWriter, Item& aItem) {
  const json& s = aItem.source;
  std::string name = s["name"];
  auto doc = Svg(s["art"]);
  if (!doc) return;
  auto image = doc->Render(1.0);
  if (!image) return;
  std::string sprite = name + "_sprite";
  // The pivot is the middle of the lower edge. The bounce then squashes and stretches the prop
  // while its foot stays in place.
  double cx = doc->width() / 2, bottom = doc->height();
  AddSprite(aWriter, sprite, *image, cx, bottom, "assets/props");
  auto icon = doc->RenderIcon(256, s.value("tile", "#e6f4ff"));
  if (icon) AddSprite(aWriter, aItem.record["iconName"], *icon, 128, 128, "assets/icons");
  json states = json::array();
  states.push_back(State("Idle", 1.0, true, json::array()));
  // Height and width change in opposite directions: at 0.15 s the prop is 0.85 high and 1.12 wide,
  // at 0.3 s 1.12 high and 0.9 wide. The 0.6 s must match the time given to RecordKeeper below.
  states.push_back(State("Bounce", 0.6, false, json::array({
      Track("Art", "localScale.y", {{0, 1}, {0.15, 0.85}, {0.3, 1.12}, {0.45, 0.97}, {0.6, 1}}),
      Track("Art", "localScale.x", {{0, 1}, {0.15, 1.12}, {0.3, 0.9}, {0.45, 1.02}, {0.6, 1}})})));
  json components = json::array({
      RecordKeeper({"Idle", "Bounce"}, {1.0, 0.6}, "Art", false, false),
      {{"type", "Draggable"}},
      Collider(0, 0, doc->width(), doc->height(), cx, bottom),
      Container(aItem),
      {{"type", "Animator"}, {"defaultState", "Idle"}, {"states", states}},
      {{"type", "SortingLayerWrangler"}, {"allSprites", json::array({"@Art"})}, {"allParticleRenderers", json::array()},
       {"allParticles", json::array()}, {"allTrailRenderers", json::array()}},
  });
  json root = {{"name", name}, {"components", components},
               {"children", json::array({{{"name", "Art"}, {"components", json::array({SpriteRenderer(sprite, 0, "Props")})}}})}};
  aWriter.AddText("assets/props/" + name + ".json", root.dump(2) + "\n", engine::AssetTypes::kObjectTemplate);
}

// Used for catalogue items and, without a container, for plain "background" assets. The pivot is
// the centre, for the sprite as for the collider, and there is no Draggable component, so the
// background differs from dolls and props in that.
void Builder::BuildBackground(engine::BundleWriter& aWriter, Item& aItem, bool aWithContainer) {
  const json& s = aItem.source;
  std::string name = s["name"];
  auto doc = Svg(s["art"]);
  if (!doc) return;
  auto image = doc->Render(1.0);
  if (!image) return;
  std::string sprite = name + "_sprite";
  AddSprite(aWriter, sprite, *image, doc->width() / 2, doc->height() / 2, "assets/backgrounds");
  // Catalogue backgrounds have their panel tile; so has a bundle's plain starting background, so it
  // can be picked again after another.
  {
    // A plain background comes with an empty record, so its icon name is made from its own name by
    // the same "_icon" rule that Run uses for records.
    std::string iconName = aWithContainer ? aItem.record["iconName"].get<std::string>() : name + "_icon";
    auto icon = doc->RenderIcon(256, s.value("tile", "#fff3d6"));
    if (icon) AddSprite(aWriter, iconName, *icon, 128, 128, "assets/icons");
  }
  json components = json::array({RecordKeeper({"Idle"}, {1.0}, "Art", false, false),
                                  Collider(0, 0, doc->width(), doc->height(), doc->width() / 2, doc->height() / 2)});
  // Only a catalogue item has the content type and record that Container reads.
  if (aWithContainer) components.push_back(Container(aItem));
  json root = {{"name", name}, {"components", components},
               {"children", json::array({{{"name", "Art"}, {"components", json::array({SpriteRenderer(sprite, 0, "Background")})}}})}};
  aWriter.AddText("assets/backgrounds/" + name + ".json", root.dump(2) + "\n", engine::AssetTypes::kObjectTemplate);
}

// Music gets a clip and an icon but no object template. Its catalogue data therefore reaches the
// bundle only through the Inventory.json that Run writes. A score that fails does not keep the
// icon's art from being checked too.
void Builder::BuildMusic(engine::BundleWriter& aWriter, Item& aItem) {
  const json& s = aItem.source;
  std::string name = s["name"];
  auto clip = Audio(s["score"], aWriter.name() + "_" + name);
  if (clip) aWriter.AddAsset("assets/music/" + name + ".wav", engine::AssetTypes::kAudioClip, *clip);
  auto doc = Svg(s["art"]);
  if (!doc) return;
  auto icon = doc->RenderIcon(256, s.value("tile", "#efe6ff"));
  if (icon) AddSprite(aWriter, aItem.record["iconName"], *icon, 128, 128, "assets/icons");
}

// The designed doll: skin, face and make-up sprites drawn white, tinted by the blueprint's colours.
void Builder::BuildCustomCharacter(engine::BundleWriter& aWriter, const json& aAsset) {
  // The parts follow the same joints as the ordinary dolls, so DollAnimator works on this rig
  // unchanged. The face layers hang below the head and turn with it.
  auto doc = Svg(aAsset["art"]);
  if (!doc) return;
  struct Layer {
    const char* id;
    const char* child;
    const char* parent;  // "" = the rig
    double jointX, jointY;
    int order;
  };
  // A parent must stand before its children, because the loop adds a child to a node it has
  // already made. "Head" must also stay the last entry with an empty parent, which the hair anchor
  // below relies on.
  const Layer layers[] = {
      {"leg_l", "LegL", "", 135, 318, 0},         {"leg_r", "LegR", "", 165, 318, 0},
      {"arm_l", "ArmL", "", 112, 222, 3},         {"arm_r", "ArmR", "", 188, 222, 3},
      {"head", "Head", "", 150, 200, 4},          {"eye_whites", "EyeWhites", "Head", 150, 200, 5},
      {"eyes", "Eyes", "Head", 150, 200, 6},      {"pupils", "Pupils", "Head", 150, 200, 7},
      {"eyebrows", "EyeBrows", "Head", 150, 200, 7}, {"lips", "Lips", "Head", 150, 200, 6},
      {"makeup", "Makeup", "Head", 150, 200, 5},
  };
  std::map<std::string, json> children;
  // The map sorts by name, so this list remembers the order of the table for the nodes directly
  // under the rig.
  std::vector<std::string> order;
  for (const Layer& l : layers) {
    auto image = doc->RenderLayer(l.id, 1.0);
    if (!image) {
      Fail(std::string("CustomCharacter: layer ") + l.id + " missing");
      return;
    }
    std::string sprite = std::string("CustomCharacter_") + l.id;
    AddSprite(aWriter, sprite, *image, l.jointX, l.jointY, "assets/custom");
    json node = {{"name", l.child}, {"components", json::array({SpriteRenderer(sprite, l.order)})}};
    if (std::strlen(l.parent) == 0) {
      // Only nodes directly under the rig get a position. The face layers share the head's joint
      // (150, 200), so their offset from their parent is zero and can be left out.
      node["position"] = LocalOf(l.jointX, l.jointY);
      node["children"] = json::array();
      order.push_back(l.child);
      children[l.child] = node;
    } else {
      children[l.parent]["children"].push_back(node);
    }
  }
  // Assembled after the loop because nodes are copied into it: a face layer added to "Head" later
  // would be missing from the copy.
  json rig = json::array();
  for (auto& c : order) {
    if (c == "Head") {
      // The waist point (150, 320), that is (0, 0.9) in the rig. BuildPart gives outfits their
      // pivot at the same document point. Inserting the anchor before "Head" keeps the head last.
      rig.push_back({{"name", "ClothingAnchor"}, {"position", LocalOf(150, 320)}});
    }
    rig.push_back(children[c]);
  }
  // Hair sits over the head and moves with it.
  rig[rig.size() - 1]["children"].push_back({{"name", "HairAnchor"}});
  // The five sprites listed as skin. Eyes, eyebrows, lips and make-up are named one by one in the
  // component below.
  json skin = json::array({"@Rig/LegL", "@Rig/LegR", "@Rig/ArmL", "@Rig/ArmR", "@Rig/Head"});
  // The collider follows the doll's outline with an average hair style.
  double all[4] = {62, 44, 176, 366};
  // The paths repeat the child names of the table above, so both must change together. There is no
  // container, since this doll is a plain asset and not a catalogue item.
  json components = json::array({
      {{"type", "CustomCharacter"}, {"skin", skin}, {"eyes", "@Rig/Head/Eyes"}, {"eyeBrows", "@Rig/Head/EyeBrows"},
       {"lips", "@Rig/Head/Lips"}, {"makeup", "@Rig/Head/Makeup"}, {"hairAnchor", "@Rig/Head/HairAnchor"},
       {"clothingAnchor", "@Rig/ClothingAnchor"}},
      RecordKeeper(kDollStates, kDollStateTimes, "Rig/Head", false, false),
      {{"type", "Draggable"}},
      Collider(all[0], all[1], all[2], all[3], kOriginX, kOriginY),
      DollAnimator("Rig", "Rig/ArmL", "Rig/ArmR", "Rig/Head"),
  });
  json root = {{"name", "CustomCharacter"}, {"components", components}, {"children", json::array({{{"name", "Rig"}, {"children", rig}}})}};
  aWriter.AddText("assets/custom/CustomCharacter.json", root.dump(2) + "\n", engine::AssetTypes::kObjectTemplate);
  auto icon = doc->RenderIcon(256, aAsset.value("tile", "#ffe6f0"));
  if (icon) AddSprite(aWriter, "CustomCharacter_icon", *icon, 128, 128, "assets/icons");
}

// A hair style or outfit: drawn on the doll's canvas, placed at its anchor (neck or waist).
void Builder::BuildPart(engine::BundleWriter& aWriter, const json& aAsset, const std::string& aAnchorLayer, int aOrder) {
  std::string name = aAsset["name"];
  auto doc = Svg(aAsset["art"]);
  if (!doc) return;
  // The joint must equal the place of the anchor the part is attached to: the head joint for hair,
  // the ClothingAnchor's point for outfits. The part then fits at offset zero. Other values than
  // "hair" count as an outfit.
  double jointX = 150, jointY = aAnchorLayer == "hair" ? 200 : 320;
  auto image = doc->RenderLayer("part", 1.0);
  if (!image) {
    Fail(name + ": no layer #part");
    return;
  }
  std::string sprite = name + "_sprite";
  AddSprite(aWriter, sprite, *image, jointX, jointY, "assets/parts");
  double b[4];
  // Frames the icon on the part itself, as it covers only some of the doll's canvas.
  doc->LayerBounds("part", b);
  auto icon = doc->RenderIcon(256, aAsset.value("tile", "#fff0f6"), b);
  if (icon) AddSprite(aWriter, name + "_icon", *icon, 128, 128, "assets/icons");
  // A bare object with its picture in "Art" and no components on the root: behaviour, collider and
  // animation belong to the doll that wears it.
  json root = {{"name", name},
               {"children", json::array({{{"name", "Art"}, {"components", json::array({SpriteRenderer(sprite, aOrder)})}}})}};
  aWriter.AddText("assets/parts/" + name + ".json", root.dump(2) + "\n", engine::AssetTypes::kObjectTemplate);
}

// Builds one entry of a bundle's "assets" list, chosen by its "kind". An unknown kind is an error,
// so a typing mistake can't silently drop an asset.
void Builder::BuildAsset(engine::BundleWriter& aWriter, const BundlePlan& aPlan, const json& aAsset) {
  std::string kind = aAsset.value("kind", "");
  std::string name = aAsset.value("name", "");
  if (kind == "text") {
    std::string text;
    // The text comes either from a file, copied as it is, or from JSON written directly in
    // bundle.json, which is printed with an indent of 2.
    if (aAsset.contains("file")) {
      auto t = engine::Files::ReadText(options.assets + "/" + aAsset["file"].get<std::string>());
      if (!t) return Fail("cannot read " + aAsset["file"].get<std::string>());
      text = *t;
    } else {
      text = aAsset["json"].dump(2) + "\n";
    }
    aWriter.AddText("assets/" + name + aAsset.value("extension", ".json"), text);
  } else if (kind == "sprite") {
    auto doc = Svg(aAsset["art"]);
    if (!doc) return;
    // The scale changes the sharpness, not the size in the world, because SpriteSettings makes up
    // for it. The pivot stays in document units and needs no scaling.
    auto image = doc->Render(aAsset.value("scale", 1.0));
    if (image) AddSprite(aWriter, name, *image, doc->width() / 2, doc->height() / 2, "assets/sprites");
  } else if (kind == "silence") {
    aWriter.AddAsset("assets/music/" + name + ".wav", engine::AssetTypes::kAudioClip, builder::SilentWav(aAsset.value("seconds", 1.0)));
  } else if (kind == "background") {
    // A temporary item with nothing but its source. Passing false keeps BuildBackground away from
    // the empty record and content type.
    Item item;
    item.source = aAsset;
    BuildBackground(aWriter, item, false);
  } else if (kind == "customCharacter") {
    BuildCustomCharacter(aWriter, aAsset);
  } else if (kind == "hair") {
    // Order 9 puts hair over all face layers, whose highest order is 7.
    BuildPart(aWriter, aAsset, "hair", 9);
  } else if (kind == "outfit") {
    // Order 2 puts an outfit over the legs (0) and under the arms (3).
    BuildPart(aWriter, aAsset, "outfit", 2);
  } else if (kind == "danceTrack") {
    BuildDanceTrack(aWriter, aAsset);
  } else if (kind == "masterInventory") {
    // Lists items of all bundles, not just this one. That works because Run has read every
    // bundle.json before the first bundle is built.
    json content = json::array();
    for (auto& item : items)
      if (item->master) content.push_back(item->record);
    aWriter.AddText("assets/" + name + ".json", json{{"content", content}}.dump(2) + "\n");
  } else {
    Fail("bundle " + aPlan.name + ": unknown asset kind \"" + kind + "\"");
  }
}

// A looping dance track: the score rendered and cut to exactly its length in beats, so that the beat
// the game counts from the play position is the beat heard, loop after loop. Its tempo and length go
// into the bundle's "DanceTracks" table beside it.
void Builder::BuildDanceTrack(engine::BundleWriter& aWriter, const json& aAsset) {
  // Does the same steps as Audio, but needs the score's timing as well and has to cut the sound
  // before adding it.
  std::string name = aAsset.value("name", "");
  std::string score = aAsset.value("score", "");
  auto text = engine::Files::ReadText(options.assets + "/" + score);
  if (!text) return Fail("cannot read " + score);
  builder::ScoreTiming timing;
  auto midi = builder::ScoreToMidi(*text, score, &timing);
  if (!midi) return Fail("score " + score + " has errors");
  // Whole beats only: the game's beat clock wraps with the clip.
  if (timing.beats < 8 || timing.beats != std::floor(timing.beats))
    return Fail("dance track " + name + ": " + score + " must last a whole number of beats, at least 8");
  auto wav = builder::RenderMidi(*midi, options.soundFont, options.scratch, aWriter.name() + "_" + name);
  if (!wav) return Fail("cannot render " + score);
  // Beats times seconds per beat: 16 beats at 120 beats per minute last 16 * 60 / 120 = 8 s. The
  // tail that the rendering adds or lacks is settled by fitting the sound to this length.
  const double seconds = timing.beats * 60.0 / timing.tempo;
  auto loop = builder::FitWavToLoop(*wav, seconds);
  if (!loop) return Fail("cannot fit " + score + " to its loop");
  aWriter.AddAsset("assets/music/" + name + ".wav", engine::AssetTypes::kAudioClip, *loop);
  // A missing "names" counts as empty, so the loop reports each of the three languages that is
  // absent and not just the first.
  json names = aAsset.value("names", json::object());
  for (const char* lang : {"en", "es", "pt"})
    if (!names.contains(lang)) Fail("dance track " + name + " lacks a " + lang + " name");
  // The cast loses nothing, since only whole beat counts get this far. Run writes the table after
  // the bundle's last asset.
  danceTracks.push_back({{"name", name}, {"bpm", timing.tempo}, {"beats", static_cast<int>(timing.beats)}, {"names", names}});
}

// Every sprite and clip a template names must be in its bundle or a bundle it depends on.
void Builder::CheckReferences(const BundlePlan& aPlan, const engine::BundleWriter& aWriter) {
  // Starts with a copy of the bundle's own names, so adding those of the dependencies leaves the
  // shared map alone.
  std::set<std::string> reachable = assetNamesByBundle[aPlan.name];
  // Follows dependencies of dependencies: if A needs B and B needs C, a template in A may name a
  // sprite in C. It is a std::function because a lambda can't call itself by name.
  std::function<void(const std::string&)> addDeps = [&](const std::string& aBundle) {
    for (auto& d : plans[aBundle].dependencies) {
      reachable.insert(assetNamesByBundle[d].begin(), assetNamesByBundle[d].end());
      addDeps(d);
    }
  };
  addDeps(aPlan.name);
  for (auto& ref : referencesByBundle[aPlan.name])
    if (!reachable.count(ref)) Fail("bundle " + aPlan.name + ": a template names \"" + ref + "\", which no reachable bundle holds");
}

// Walks a whole template and appends each string found under "sprite" or "clip". Duplicates are
// kept, which does no harm to the check.
void CollectReferences(const json& aNode, std::vector<std::string>& aOut) {
  if (aNode.is_object()) {
    for (auto& [key, value] : aNode.items()) {
      // The string test separates two uses of "clip": in an AudioSource it names an asset, in an
      // animator state it is the inline clip, which is searched like any other object.
      if ((key == "sprite" || key == "clip") && value.is_string()) aOut.push_back(value.get<std::string>());
      else CollectReferences(value, aOut);
    }
  } else if (aNode.is_array()) {
    for (auto& v : aNode) CollectReferences(v, aOut);
  }
}

std::string HexOf(const unsigned char* aData, size_t aSize) {
  std::string out;
  // Two digits and the terminating zero. "%02x" keeps the leading zero, so byte 10 gives "0a" and
  // each byte takes exactly two characters.
  char buf[3];
  for (size_t i = 0; i < aSize; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", aData[i]);
    out += buf;
  }
  return out;
}

// Works in stages with a test of failed between them: read and check all sources, build the
// bundles in memory, check references, write the files, then make pictures, hashes and the Debug
// copy. Nothing in the output folders is touched before the references are correct.
int Builder::Run() {
  auto contentJson = ReadJson(options.assets + "/content.json");
  if (!contentJson) return 1;
  content = *contentJson;
  const std::string platform = content.value("platform", "Android");
  std::vector<std::string> defaults = content.value("defaultAssetBundles", std::vector<std::string>{});

  // Plans and catalogue items first: the master inventory and the checks need all of them.
  std::vector<std::string> bundleNames;
  for (auto& name : engine::Files::List(options.assets + "/bundles")) {
    std::string file = options.assets + "/bundles/" + name + "/bundle.json";
    // A folder without a bundle.json is not a bundle and is passed over without an error.
    if (!engine::Files::Exists(file)) continue;
    auto spec = ReadJson(file);
    if (!spec) continue;
    BundlePlan plan;
    plan.name = name;
    plan.spec = *spec;
    plan.dependencies = spec->value("dependencies", std::vector<std::string>{});
    std::string type = spec->value("contentType", "");
    if (spec->contains("items")) {
      if (!kContentTypes.count(type)) Fail("bundle " + name + " has items but no valid contentType");
      for (auto& source : (*spec)["items"]) {
        auto item = std::make_unique<Item>();
        item->source = source;
        item->bundle = name;
        item->contentType = type;
        // Items belong to the master inventory unless their source says otherwise.
        item->master = source.value("master", true);
        std::string rarity = source.value("rarity", "Common");
        if (!kRarityWeights.count(rarity)) Fail(name + ": unknown rarity " + rarity);
        std::string itemName = source["name"];
        // The catalogue record, used in Inventory.json, in the template's container and in the
        // master inventory. The builders read "iconName" from here. A prop called "Cat" gets
        // "Cat_icon" and the translation base "prop_cat".
        item->record = {{"myGuid", source["guid"]},
                        {"contentName", itemName},
                        {"iconName", itemName + "_icon"},
                        {"assetBundleName", name},
                        {"myRarity", source.value("weight", kRarityWeights.count(rarity) ? kRarityWeights.at(rarity) : 4.0)},
                        {"myRefundValue", source.value("refund", 50)},
                        {"translationBase", Lower(type) + "_" + Lower(itemName)}};
        // The plain pointer has to be taken before the next line moves the item away, after which
        // item is null.
        plan.items.push_back(item.get());
        items.push_back(std::move(item));
      }
    }
    bundleNames.push_back(name);
    plans[name] = plan;
  }
  // GUIDs must be unique over all bundles, not just within one. insert reports false for a value
  // that is already in the set.
  std::set<std::string> guids;
  for (auto& item : items)
    if (!guids.insert(item->record["myGuid"].get<std::string>()).second)
      Fail("GUID " + item->record["myGuid"].get<std::string>() + " is used twice");
  for (auto& d : defaults)
    if (!plans.count(d)) Fail("default bundle " + d + " has no folder");
  for (auto& [name, plan] : plans) {
    for (auto& d : plan.dependencies) {
      if (!plans.count(d)) Fail("bundle " + name + " depends on unknown bundle " + d);
      // Shipped bundles are listed without dependencies, so they must not have any.
      if (std::count(defaults.begin(), defaults.end(), name)) Fail("default bundle " + name + " may not depend on " + d);
    }
  }
  // Later stages look plans up with [], which would create an empty plan for an unknown name, so
  // bundles with wrong names must not get past this point.
  if (failed) return 1;

  // The writers keep all bundles in memory until everything is checked. The same writers then give
  // the content hashes and write the final files.
  std::map<std::string, std::unique_ptr<engine::BundleWriter>> writers;
  for (auto& name : bundleNames) {
    BundlePlan& plan = plans[name];
    auto writer = std::make_unique<engine::BundleWriter>(name);
    std::string type = plan.spec.value("contentType", "");
    for (Item* item : plan.items) {
      if (type == "Character") BuildDoll(*writer, *item);
      else if (type == "Prop") BuildProp(*writer, *item);
      else if (type == "Background") BuildBackground(*writer, *item, true);
      else if (type == "Music") BuildMusic(*writer, *item);
    }
    // Bundles with items also get their catalogue and display names. Both lists follow the order
    // of the items in bundle.json.
    if (!plan.items.empty()) {
      json inventory = json::array();
      std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<translations>\n";
      for (Item* item : plan.items) {
        inventory.push_back(item->record);
        // The Id is the record's translation base with a suffix, for example
        // "prop_cat_displayname".
        xml += "  <string>\n    <Id>" + item->record["translationBase"].get<std::string>() + "_displayname</Id>\n";
        for (const char* lang : {"en", "es", "pt"}) {
          if (!item->source.contains("names") || !item->source["names"].contains(lang))
            Fail(name + ": item " + item->source["name"].get<std::string>() + " lacks a " + lang + " name");
          else
            xml += std::string("    <") + lang + ">" + XmlEscape(item->source["names"][lang]) + "</" + lang + ">\n";
        }
        xml += "  </string>\n";
      }
      xml += "</translations>\n";
      writer->AddText("assets/Inventory.json", json{{"content", inventory}}.dump(2) + "\n");
      writer->AddText("assets/Translation.xml", xml);
    }
    // Shared by BuildDanceTrack calls, so it is emptied for each bundle. Otherwise a bundle would
    // also list the tracks of those built before it.
    danceTracks = json::array();
    if (plan.spec.contains("assets"))
      for (auto& asset : plan.spec["assets"]) BuildAsset(*writer, plan, asset);
    if (!danceTracks.empty()) writer->AddText("assets/DanceTracks.json", json{{"tracks", danceTracks}}.dump(2) + "\n");
    // Names and references for the checks.
    auto index = nlohmann::json::parse(writer->IndexText());
    // Done after the last AddText so that the index is complete.
    for (auto& info : index["assets"]) assetNamesByBundle[name].insert(info["name"].get<std::string>());
    writers[name] = std::move(writer);
  }
  if (failed) return 1;
  // References are read back from the written templates, so the check sees exactly what ships.
  for (auto& [name, writer] : writers) {
    std::string path = options.scratch + "/check_" + name;
    writer->Write(path);
    auto bundle = engine::AssetBundle::LoadFromFile(path);
    if (!bundle) {
      Fail("cannot read back " + name);
      continue;
    }
    for (auto& info : bundle->index()) {
      // Sprites and sounds are not JSON, and plain text assets need not be, so only object
      // templates are parsed.
      if (info.type != engine::AssetTypes::kObjectTemplate) continue;
      auto bytes = bundle->ReadBytes(info.name);
      CollectReferences(nlohmann::json::parse(bytes->begin(), bytes->end()), referencesByBundle[name]);
    }
    // Needs the asset names of the dependencies as well, which is why this loop comes after all
    // bundles are built.
    CheckReferences(plans[name], *writer);
    engine::Files::DeleteFile(path);
  }
  if (failed) return 1;

  // The manifest and the set folder's name: the folder is named by the set's contents, so a changed
  // release never overwrites a published one.
  engine::AssetBundleManifest manifest;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  // The digest depends on the order of the bundles as well as on their content. Bundles shipped
  // with the app count too, so a change in one of them also gives a new set folder.
  for (auto& name : bundleNames) {
    engine::AssetBundleManifest::Entry entry{writers[name]->ContentHash(), plans[name].dependencies};
    // The extra byte is the string's terminating zero. It marks where the name ends, so name and
    // hash can't run into each other.
    EVP_DigestUpdate(ctx, name.data(), name.size() + 1);
    EVP_DigestUpdate(ctx, entry.hash.bytes, sizeof entry.hash.bytes);
    manifest.Set(name, entry);
  }
  unsigned char setDigest[32];
  unsigned int setLength = 0;
  EVP_DigestFinal_ex(ctx, setDigest, &setLength);
  EVP_MD_CTX_free(ctx);
  // The first 6 bytes of the digest give 12 hex digits, so the folder name has 16 characters.
  std::string setFolder = "set_" + HexOf(setDigest, 6);

  json serverSettings = content.value("settings", json::object());
  std::string unique = serverSettings.value("playfabDownloadDirectoryUnique", std::string("pomzee"));
  // When this piece is not set it takes the value of the other one, so the comparison fails only
  // if both are given and differ.
  std::string miscUnique = serverSettings.value("miscServerDownloadDirectoryUnique", unique);
  if (miscUnique != unique) Fail("the two server folder pieces must be the same for one published folder");
  // The layout below the published folder is the content key the app asks for: base, build kind,
  // platform, server folder piece.
  std::string base = serverSettings.value("playfabDownloadDirectoryBase", std::string());
  if (base.empty() || base.front() == '/' || base.find("..") != std::string::npos)
    Fail("playfabDownloadDirectoryBase must be a relative folder inside the published folder");
  std::string parentDir = options.server + "/" + base + "/Release/" + platform + "/" + unique;
  std::string shippedDir = options.data + "/AssetBundles/" + platform;
  std::string setDir = parentDir + "/" + setFolder;
  std::error_code ec;
  // Old output is removed first, so files of bundles that no longer exist can't stay behind. This
  // empties the whole server folder: anything else kept there is lost. The directories are created
  // again right after.
  fs::remove_all(shippedDir, ec);
  fs::remove_all(options.server, ec);
  engine::Files::CreateDirectories(shippedDir);
  engine::Files::CreateDirectories(setDir);

  for (auto& name : bundleNames) {
    bool isDefault = std::count(defaults.begin(), defaults.end(), name) > 0;
    // A bundle goes to exactly one place: into the app if it is a default bundle, into the set
    // folder if not.
    std::string path = (isDefault ? shippedDir : setDir) + "/" + name;
    if (!writers[name]->Write(path)) Fail("cannot write " + path);
    if (!isDefault) {
      // The text next to a published bundle: its hash, the paths of its assets and its direct
      // dependencies. Shipped bundles get none.
      std::string sidecar = "ManifestFileVersion: 0\nHashes:\n  AssetFileHash:\n    serializedVersion: 2\n    Hash: " +
                            writers[name]->ContentHash().ToString() + "\nAssets:\n";
      auto index = nlohmann::json::parse(writers[name]->IndexText());
      for (auto& info : index["assets"])
        sidecar += "- " + info["path"].get<std::string>() + "\n";
      sidecar += "Dependencies:";
      // An empty list stands on the same line as "[]", a filled one goes below with one "- name"
      // line per entry.
      if (plans[name].dependencies.empty()) sidecar += " []\n";
      else {
        sidecar += "\n";
        for (auto& d : plans[name].dependencies) sidecar += "- " + d + "\n";
      }
      engine::Files::WriteAtomic(path + ".manifest", sidecar);
    }
  }
  // The bundle that holds the manifest has the platform's name. The manifest covers the shipped
  // bundles too, not only those in the set folder.
  engine::BundleWriter platformWriter(platform);
  platformWriter.AddText("assets/AssetBundleManifest.json", manifest.ToJson() + "\n", engine::AssetTypes::kManifest);
  if (!platformWriter.Write(setDir + "/" + platform)) Fail("cannot write the platform bundle");
  std::string platformSidecar = "ManifestFileVersion: 0\nAssetBundleManifest:\n  AssetBundleInfos:\n";
  int index = 0;
  for (auto& name : bundleNames) {
    platformSidecar += "    Info_" + std::to_string(index++) + ":\n      Name: " + name + "\n      Dependencies: {";
    auto& deps = plans[name].dependencies;
    // Writes the dependencies as one line, for two of them "Dependency_0: a, Dependency_1: b". The
    // std::string in the middle makes the + join text, since two literals can't be added.
    for (size_t i = 0; i < deps.size(); ++i) platformSidecar += (i ? ", " : "") + std::string("Dependency_") + std::to_string(i) + ": " + deps[i];
    platformSidecar += "}\n";
  }
  engine::Files::WriteAtomic(setDir + "/" + platform + ".manifest", platformSidecar);
  engine::Files::WriteAtomic(parentDir + "/Terminator.txt", setFolder + "\n");

  json settings = content.value("settings", json::object());
  // Written back even when content.json has no such list, so the settings always have the key, if
  // need be with an empty array.
  settings["defaultAssetBundles"] = defaults;
  // The items every player owns from the start: those of the bundles content.json names, in order.
  json defaultContent = json::array();
  for (const auto& bundle : content.value("defaultContentBundles", std::vector<std::string>{})) {
    if (!plans.count(bundle)) Fail("defaultContentBundles names " + bundle + ", which is not a bundle");
    // Keeps the order of the bundle names and, within a bundle, that of its items. A bundle named
    // twice would list its items twice.
    for (auto& item : items)
      if (item->bundle == bundle) defaultContent.push_back(item->record["myGuid"]);
  }
  settings["defaultContent"] = defaultContent;
  engine::Files::WriteAtomic(options.data + "/content_settings.json", settings.dump(2) + "\n");
  if (failed) return 1;

  // Interface pictures: art/ui/icons/*.svg as the built-in sprites "Icons/<name>" (white symbols,
  // tinted where they are shown), art/ui/pictures/*.svg as "Pictures/<name>" (coloured pictures
  // for empty screens) and art/ui/town/*.svg as "Town/<name>" (the hub's buildings), rendered at
  // about twice the size they are mostly shown at.
  for (auto [folder, resource, pixels] : {std::tuple<const char*, const char*, int>{"icons", "Icons", 128},
                                          std::tuple<const char*, const char*, int>{"pictures", "Pictures", 320},
                                          std::tuple<const char*, const char*, int>{"town", "Town", 640}}) {
    std::string source = options.assets + "/art/ui/" + folder;
    std::string target = options.data + "/Resources/" + resource;
    // Removed before the test for the source folder, so pictures whose drawings are gone disappear
    // from the app's resources too.
    fs::remove_all(target, ec);
    if (!engine::Files::IsDirectory(source)) continue;
    engine::Files::CreateDirectories(target);
    std::vector<std::string> names = engine::Files::List(source);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // Five characters are the least for a name plus ".svg". The size test must come first, as
      // for shorter names size() - 4 could wrap round and compare would throw.
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".svg") != 0) continue;
      auto doc = Svg(std::string("art/ui/") + folder + "/" + name);
      if (!doc) continue;
      // Makes the longer side the wanted number of pixels: a drawing of 256 x 128 with 128 pixels
      // gets scale 0.5 and becomes 128 x 64.
      double scale = pixels / std::max(doc->width(), doc->height());
      auto image = doc->Render(scale);
      if (!image) {
        Fail("cannot render art/ui/" + std::string(folder) + "/" + name);
        continue;
      }
      std::string png = target + "/" + name.substr(0, name.size() - 4) + ".png";
      if (!engine::Files::WriteAtomic(png, std::string(image->png.begin(), image->png.end()))) Fail("cannot write " + png);
    }
  }
  if (failed) return 1;

  // Marketing pictures: marketing/*.svg as "Marketing/<name>.png" in the content storage, where the
  // messages of marketing/messages.json name them (their imageId); the card shows them at about 500 px.
  {
    std::string source = options.assets + "/marketing";
    std::string target = options.server + "/Marketing";
    // The server folder was emptied earlier in this run, so the pictures must be made after that
    // step or they would be deleted with it.
    fs::remove_all(target, ec);
    if (engine::Files::IsDirectory(source)) {
      engine::Files::CreateDirectories(target);
      std::vector<std::string> names = engine::Files::List(source);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".svg") != 0) continue;
        auto doc = Svg("marketing/" + name);
        if (!doc) continue;
        // The longer side becomes 1000 pixels, twice the size at which the card shows it.
        auto image = doc->Render(1000.0 / std::max(doc->width(), doc->height()));
        std::string png = target + "/" + name.substr(0, name.size() - 4) + ".png";
        if (!image) Fail("cannot render marketing/" + name);
        else if (!engine::Files::WriteAtomic(png, std::string(image->png.begin(), image->png.end()))) Fail("cannot write " + png);
      }
    }
  }
  if (failed) return 1;

  // The hash file, made by the generator component in a headless engine as any build step would.
  {
    engine::TestWorld world;
    auto* object = engine::GameObject::Create("HashFileGenerator");
    auto* generator = object->AddComponent<HashFileGenerator>();
    bool done = false;
    // Must run after the set folder's bundles are written, as it works on that folder, and before
    // the Debug copy, so that the copy includes its result. done is captured by reference and has
    // to outlive the wait.
    generator->Generate(setDir, platform, [&done] { done = true; });
    world.FramesUntil([&done] { return done; }, 300);
    // The wait can end without the callback having run, so the flag is tested again.
    if (!done) Fail("the hash file generator did not finish");
  }
  if (failed) return 1;
  // Debug builds ask for the Debug tree: the same release.
  {
    std::string debugParent = options.server + "/" + base + "/Debug/" + platform + "/" + unique;
    engine::Files::CreateDirectories(debugParent);
    // Copies Terminator.txt and the set folder together, so both trees name and hold the same set.
    // Errors come back in ec instead of as an exception.
    fs::copy(parentDir, debugParent, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) Fail("cannot copy the release to " + debugParent + ": " + ec.message());
    // The keys use the lower-case form of platform and server folder piece: "Android" and "pomzee"
    // give "release_android_pomzee_currentDirectory". The folders on disk keep their original
    // case.
    std::string lower = platform + "_" + unique;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    json titleData = json::object();
    titleData["release_" + lower + "_currentDirectory"] = setFolder;
    titleData["debug_" + lower + "_currentDirectory"] = setFolder;
    engine::Files::WriteAtomic(options.server + "/title_data.json", titleData.dump(2) + "\n");
  }
  if (failed) return 1;
  std::printf("content-builder: %zu bundles (%zu shipped), %zu catalogue items, set %s\n", bundleNames.size(), defaults.size(),
              items.size(), setFolder.c_str());
  return 0;
}

}  // namespace

// Exit codes: 2 for missing arguments, otherwise whatever Run returns.
int main(int argc, char** argv) {
  Options options;
  // Reads options as pairs of key and value. A last key without a value is not looked at, and an
  // unknown key is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--assets") options.assets = argv[i + 1];
    else if (key == "--data") options.data = argv[i + 1];
    else if (key == "--server") options.server = argv[i + 1];
    else if (key == "--scratch") options.scratch = argv[i + 1];
    else if (key == "--soundfont") options.soundFont = argv[i + 1];
  }
  if (options.assets.empty() || options.data.empty() || options.server.empty()) {
    std::fprintf(stderr, "usage: pomzee-content-builder --assets DIR --data DIR --server DIR [--scratch DIR] [--soundfont SF2]\n");
    return 2;
  }
  // The default lies beside the server folder and not inside it, because Run deletes the server
  // folder while the scratch folder is still in use.
  if (options.scratch.empty()) options.scratch = options.server + ".scratch";
  engine::Files::CreateDirectories(options.scratch);
  // Messages below warnings stay off stderr, so the builder's own errors are easier to see.
  engine::Log::SetStderrThreshold(engine::LogType::Warning);
  return Builder(options).Run();
}
