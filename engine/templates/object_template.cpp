/*
 * Turns JSON descriptions into live game objects and loads the assets they name. Instantiate walks
 * a template's tree with BuildNode, which creates each object, sets its transform and passes each
 * component's JSON, wrapped in ComponentFields, to the reader registered for its type. References
 * between objects are queued in an InstantiateContext and set once the whole tree exists. Assets
 * are looked up by type and name in the template's own resolver or, without one, in the shared
 * Resources table that LoadFolder fills. Component readers must be registered before a template is
 * instantiated, since unknown types are skipped with a warning.
 */
#include "engine/templates/object_template.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "engine/anim/anim_json_internal.h"
#include "engine/log.h"
#include "engine/render/texture.h"

namespace engine {

using nlohmann::ordered_json;

// Object references waiting for the whole tree of one instantiation.
class InstantiateContext {
 public:
  GameObject* root = nullptr;
  std::vector<std::pair<std::string, std::function<void(GameObject*)>>> pending;
  // Calls each queued setter once, with null when its path finds nothing, so a setter must accept
  // null. An empty path, written "@" in the JSON, means the root itself; "@Body" is looked up as
  // "Body" from the root.
  void Resolve() {
    for (auto& [path, set] : pending) {
      GameObject* target = nullptr;
      if (root) {
        if (path.empty()) {
          target = root;
        } else if (Transform* t = root->transform.Find(path)) {
          target = &t->gameObject();
        }
      }
      if (!target) Log::Warning("Instantiate: " + (root ? root->name : std::string("?")) + " has no object \"@" + path + "\".");
      set(target);
    }
    pending.clear();
  }
};

// ---- AssetTable --------------------------------------------------------------------------------

void AssetTable::AddAsset(std::type_index aType, const std::string& aName, std::shared_ptr<void> aAsset) {
  // Adding the same type and name again replaces the earlier asset. Different types can share a
  // name, which lets a picture be both a Texture and a Sprite.
  assets[{aType, aName}] = std::move(aAsset);
}

void AssetTable::AddFallback(std::shared_ptr<const AssetResolver> aFallback) {
  // The table itself is refused because FindAsset asks its fallbacks in turn, and a missing name
  // would then recurse without end.
  if (aFallback && aFallback.get() != this) fallbacks.push_back(std::move(aFallback));
}

// The table's own assets win over the fallbacks, which are asked in the order they were added. The
// type must match exactly, as the result is an untyped pointer that the caller casts back.
std::shared_ptr<void> AssetTable::FindAsset(std::type_index aType, const std::string& aName) const {
  auto it = assets.find({aType, aName});
  if (it != assets.end()) return it->second;
  for (auto& f : fallbacks)
    if (auto found = f->FindAsset(aType, aName)) return found;
  return nullptr;
}

// Lists this table's own names only; assets reachable through fallbacks are not included.
std::vector<std::string> AssetTable::NamesOf(std::type_index aType) const {
  std::vector<std::string> out;
  for (auto& [key, value] : assets)
    if (key.first == aType) out.push_back(key.second);
  return out;
}

void AssetTable::Clear() {
  assets.clear();
  fallbacks.clear();
}

// ---- ComponentFields ---------------------------------------------------------------------------

namespace {
// Static because ComponentFields keeps a pointer to its node; a temporary empty object would leave
// that pointer dangling.
const ordered_json& EmptyObject() {
  static const ordered_json empty = ordered_json::object();
  return empty;
}

// Takes "#RRGGBB" or "#RRGGBBAA" and leaves aColor untouched on failure. "#FF8000" runs the loop
// three times and gives 255, 128, 0, with alpha staying at its preset 255.
bool ParseHexColor(const std::string& aText, Color& aColor) {
  if (aText.size() != 7 && aText.size() != 9) return false;
  if (aText[0] != '#') return false;
  unsigned value[4] = {0, 0, 0, 255};
  for (size_t i = 0; i * 2 + 1 < aText.size(); ++i) {
    std::string pair = aText.substr(1 + i * 2, 2);
    char* end = nullptr;
    value[i] = static_cast<unsigned>(std::strtoul(pair.c_str(), &end, 16));
    if (!end || *end) return false;
  }
  aColor = Color::FromBytes(value[0], value[1], value[2], value[3]);
  return true;
}

// A list is taken as float channels without scaling, unlike the bytes of the hex form, and its
// alpha is 1 when only three numbers are given.
bool ReadColor(const ordered_json& j, Color& aColor) {
  if (j.is_string()) return ParseHexColor(j.get<std::string>(), aColor);
  if (!j.is_array() || j.size() < 3) return false;
  for (auto& v : j)
    if (!v.is_number()) return false;
  aColor = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.0f};
  return true;
}
}  // namespace

// Holds a pointer to aJson, so the JSON must outlive this object. Anything but an object is
// replaced by the empty object, so later lookups find no key and give defaults instead of failing.
ComponentFields::ComponentFields(const ordered_json& aJson, const AssetResolver* aAssets, std::string aContext,
                                 InstantiateContext* aInstantiate)
    : node(aJson.is_object() ? &aJson : &EmptyObject()), assets(aAssets), where(std::move(aContext)), instantiate(aInstantiate) {}

const ordered_json* ComponentFields::Find(const std::string& aKey) const {
  auto it = node->find(aKey);
  return it == node->end() ? nullptr : &*it;
}

bool ComponentFields::Has(const std::string& aKey) const { return Find(aKey) != nullptr; }

void ComponentFields::Warn(const std::string& aMessage) const { Log::Warning(where + ": " + aMessage); }

void ComponentFields::MissingAsset(const std::string& aKey, const std::string& aName) const {
  Warn("\"" + aKey + "\" names the missing asset \"" + aName + "\".");
}

// The pattern of the single-value readers: a missing key gives the default silently, while a value
// of the wrong type gives the default and a warning.
float ComponentFields::Float(const std::string& aKey, float aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  if (j->is_number()) return j->get<float>();
  Warn("\"" + aKey + "\" is not a number.");
  return aDefault;
}

int ComponentFields::Int(const std::string& aKey, int aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  if (j->is_number_integer()) return j->get<int>();
  // Fractions are rounded to the nearest whole number with halves away from zero: 2.5 gives 3 and
  // -2.5 gives -3.
  if (j->is_number()) return static_cast<int>(std::lround(j->get<double>()));
  Warn("\"" + aKey + "\" is not a whole number.");
  return aDefault;
}

bool ComponentFields::Bool(const std::string& aKey, bool aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  if (j->is_boolean()) return j->get<bool>();
  Warn("\"" + aKey + "\" is not true or false.");
  return aDefault;
}

std::string ComponentFields::String(const std::string& aKey, const std::string& aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  if (j->is_string()) return j->get<std::string>();
  Warn("\"" + aKey + "\" is not a string.");
  return aDefault;
}

Vector2 ComponentFields::Vec2(const std::string& aKey, Vector2 aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  if (j->is_array() && j->size() >= 2 && (*j)[0].is_number() && (*j)[1].is_number())
    return {(*j)[0].get<float>(), (*j)[1].get<float>()};
  Warn("\"" + aKey + "\" is not [x, y].");
  return aDefault;
}

Vector3 ComponentFields::Vec3(const std::string& aKey, Vector3 aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  // Two numbers are enough and z becomes 0, whatever aDefault holds. One element that is not a
  // number rejects the whole list.
  if (j->is_array() && j->size() >= 2 && std::all_of(j->begin(), j->end(), [](auto& v) { return v.is_number(); }))
    return {(*j)[0].get<float>(), (*j)[1].get<float>(), j->size() > 2 ? (*j)[2].get<float>() : 0.0f};
  Warn("\"" + aKey + "\" is not [x, y, z].");
  return aDefault;
}

Color ComponentFields::GetColor(const std::string& aKey, Color aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  Color c;
  if (ReadColor(*j, c)) return c;
  Warn("\"" + aKey + "\" is not a colour.");
  return aDefault;
}

// Elements that are not numbers are dropped without a warning, so later ones move up: [1, "x", 3]
// gives 1, 3. Callers that rely on positions should check the size.
std::vector<float> ComponentFields::Floats(const std::string& aKey) const {
  std::vector<float> out;
  auto* j = Find(aKey);
  if (!j) return out;
  if (!j->is_array()) {
    Warn("\"" + aKey + "\" is not a list of numbers.");
    return out;
  }
  for (auto& v : *j)
    if (v.is_number()) out.push_back(v.get<float>());
  return out;
}

std::vector<std::string> ComponentFields::Strings(const std::string& aKey) const {
  std::vector<std::string> out;
  auto* j = Find(aKey);
  if (!j) return out;
  if (!j->is_array()) {
    Warn("\"" + aKey + "\" is not a list of strings.");
    return out;
  }
  for (auto& v : *j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

std::vector<Vector2> ComponentFields::Vec2s(const std::string& aKey) const {
  std::vector<Vector2> out;
  auto* j = Find(aKey);
  if (!j) return out;
  if (!j->is_array()) {
    Warn("\"" + aKey + "\" is not a list of points.");
    return out;
  }
  for (auto& p : *j)
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
      out.push_back({p[0].get<float>(), p[1].get<float>()});
  return out;
}

// A plain number is shorthand for a constant curve. Otherwise each key is a pair of numbers,
// malformed keys are dropped, and sorting afterwards lets the file list them in any order.
AnimationCurve ComponentFields::Curve(const std::string& aKey) const {
  AnimationCurve curve;
  auto* j = Find(aKey);
  if (!j) return curve;
  if (j->is_number()) return AnimationCurve::Constant(j->get<float>());
  if (!j->is_array()) {
    Warn("\"" + aKey + "\" is not a curve.");
    return curve;
  }
  for (auto& k : *j)
    if (k.is_array() && k.size() >= 2 && k[0].is_number() && k[1].is_number())
      curve.keys.push_back({k[0].get<float>(), k[1].get<float>()});
  curve.SortKeys();
  return curve;
}

// The default is used only when the key is missing or is not an object; an object without either
// list gives a gradient with no keys. Colour keys get alpha 1 because transparency comes from the
// separate "alphas" list.
Gradient ComponentFields::GetGradient(const std::string& aKey, const Gradient& aDefault) const {
  auto* j = Find(aKey);
  if (!j) return aDefault;
  if (!j->is_object()) {
    Warn("\"" + aKey + "\" is not a gradient.");
    return aDefault;
  }
  Gradient g;
  if (auto it = j->find("colors"); it != j->end() && it->is_array())
    for (auto& k : *it)
      if (k.is_array() && k.size() >= 4)
        g.colorKeys.push_back({k[0].get<float>(), {k[1].get<float>(), k[2].get<float>(), k[3].get<float>(), 1}});
  if (auto it = j->find("alphas"); it != j->end() && it->is_array())
    for (auto& k : *it)
      if (k.is_array() && k.size() >= 2) g.alphaKeys.push_back({k[0].get<float>(), k[1].get<float>()});
  return g;
}

// A missing key gives fields over the empty object, so callers can read nested settings without
// checking first. The key is appended to the warning context, and the instantiation is passed on
// so that nested object references work too.
ComponentFields ComponentFields::Object(const std::string& aKey) const {
  auto* j = Find(aKey);
  return ComponentFields(j ? *j : EmptyObject(), assets, where + "." + aKey, instantiate);
}

// Returns an empty list, without a warning, when the key is missing or not a list, and skips
// elements that are not objects.
std::vector<ComponentFields> ComponentFields::Objects(const std::string& aKey) const {
  std::vector<ComponentFields> out;
  auto* j = Find(aKey);
  if (!j || !j->is_array()) return out;
  for (auto& item : *j)
    if (item.is_object()) out.emplace_back(item, assets, where + "." + aKey, instantiate);
  return out;
}

// Does not call aSet now: the target may be a child that has not been built yet, so the setter
// waits for InstantiateContext::Resolve. It is dropped when the text is empty, lacks the "@", or
// no instantiation is under way.
void ComponentFields::ObjectReference(const std::string& aKey, std::function<void(GameObject*)> aSet) const {
  std::string text = String(aKey);
  if (text.empty() || !instantiate) return;
  if (text[0] != '@') {
    Warn("\"" + aKey + "\" is not an object reference (\"@path\").");
    return;
  }
  instantiate->pending.emplace_back(text.substr(1), std::move(aSet));
}

// ---- ComponentRegistry -------------------------------------------------------------------------

namespace {
// spriteProperties is keyed by component type alone, so a type can have one sprite property,
// whereas float properties are keyed by type and property name.
struct RegistryState {
  std::unordered_map<std::string, ComponentReader> readers;
  std::unordered_map<std::type_index, std::string> typeNames;
  std::unordered_map<std::string, std::vector<std::function<bool(Component&, const MethodArgument&)>>> methods;
  std::map<std::pair<std::string, std::string>, FloatProperty> floatProperties;
  std::unordered_map<std::string, std::function<void(Component&, std::shared_ptr<Sprite>)>> spriteProperties;
};
// Created on first use, so registrations made during static initialisation work whatever order the
// source files start in.
RegistryState& Registry() {
  static RegistryState state;
  return state;
}
}  // namespace

// Fills both directions: the JSON name leads to the reader, and the C++ type leads back to the
// name for TypeNameOf. Registering again replaces the earlier entry.
void ComponentRegistry::RegisterReader(const std::string& aType, std::type_index aCppType, ComponentReader aReader) {
  Registry().readers[aType] = std::move(aReader);
  Registry().typeNames.insert_or_assign(aCppType, aType);
}

bool ComponentRegistry::IsRegistered(const std::string& aType) { return Registry().readers.count(aType) > 0; }

std::string ComponentRegistry::TypeNameOf(const Component& aComponent) {
  // typeid gives the object's actual class, so a subclass that was not registered itself yields an
  // empty name, not that of its base.
  auto it = Registry().typeNames.find(std::type_index(typeid(aComponent)));
  return it == Registry().typeNames.end() ? std::string() : it->second;
}

Component* ComponentRegistry::Read(GameObject& aObject, const ComponentFields& aFields) {
  std::string type = aFields.String("type");
  auto it = Registry().readers.find(type);
  if (it == Registry().readers.end()) {
    aFields.Warn("unknown component type \"" + type + "\"; skipped.");
    return nullptr;
  }
  Component* component = it->second(aObject, aFields);
  // Applied after the reader has filled in the component, and only when the key is present, so
  // otherwise the state left by the reader stands.
  if (component && aFields.Has("enabled")) component->SetEnabled(aFields.Bool("enabled", true));
  return component;
}

// Several calls can share one method name; SendMessage tries them in the order they were added.
void ComponentRegistry::AddMethod(const std::string& aMethod, std::function<bool(Component&, const MethodArgument&)> aCall) {
  Registry().methods[aMethod].push_back(std::move(aCall));
}

int ComponentRegistry::SendMessage(GameObject& aObject, const std::string& aMethod, const MethodArgument& aArgument) {
  auto it = Registry().methods.find(aMethod);
  if (it == Registry().methods.end()) return 0;
  // Also copied, so a handler that registers another call for this method cannot invalidate the
  // loop below.
  auto calls = it->second;
  int called = 0;
  // A copy: a method may add or remove components.
  std::vector<Ref<Component>> targets;
  for (auto& c : aObject.components()) targets.emplace_back(c.get());
  for (auto& ref : targets) {
    Component* c = ref.get();
    // Checked just before each call, because an earlier handler may have destroyed or disabled
    // this component.
    if (!c || !c->enabled()) continue;
    for (auto& call : calls)
      if (call(*c, aArgument)) {
        called++;
        break;
      }
  }
  return called;
}

void ComponentRegistry::AddFloatProperty(const std::string& aType, const std::string& aProperty, FloatProperty aAccess) {
  Registry().floatProperties[{aType, aProperty}] = std::move(aAccess);
}

void ComponentRegistry::AddSpriteProperty(const std::string& aType, std::function<void(Component&, std::shared_ptr<Sprite>)> aSet) {
  Registry().spriteProperties[aType] = std::move(aSet);
}

// Returns the first live component whose registered name equals aType, or null; an object with two
// of the same type exposes only the first.
Component* ComponentRegistry::FindPropertyTarget(GameObject& aObject, const std::string& aType) {
  for (auto& c : aObject.components())
    if (!c->IsDestroyed() && TypeNameOf(*c) == aType) return c.get();
  return nullptr;
}

// The pointer leads into the map itself and stays valid as more properties are added, because map
// nodes do not move. Registering the same pair again changes what it points to.
const FloatProperty* ComponentRegistry::FindFloatProperty(const std::string& aType, const std::string& aProperty) {
  auto it = Registry().floatProperties.find({aType, aProperty});
  return it == Registry().floatProperties.end() ? nullptr : &it->second;
}

const std::function<void(Component&, std::shared_ptr<Sprite>)>* ComponentRegistry::FindSpriteProperty(const std::string& aType) {
  auto it = Registry().spriteProperties.find(aType);
  return it == Registry().spriteProperties.end() ? nullptr : &it->second;
}

// ---- ObjectTemplate and Instantiate ------------------------------------------------------------

ObjectTemplate::ObjectTemplate() : root(std::make_unique<ordered_json>()) {}
// Defined here, where ordered_json is a complete type, as deleting the root requires.
ObjectTemplate::~ObjectTemplate() = default;

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(const std::string& aJson, const std::string& aName,
                                                         std::shared_ptr<const AssetResolver> aAssets) {
  // With exceptions turned off, broken JSON comes back as a discarded value, so bad text ends in
  // an error message and a null result.
  auto parsed = ordered_json::parse(aJson, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    Log::Error("ObjectTemplate: " + aName + " is not a JSON object.");
    return nullptr;
  }
  std::shared_ptr<ObjectTemplate> t(new ObjectTemplate());
  t->templateName = aName;
  *t->root = std::move(parsed);
  t->resolver = std::move(aAssets);
  return t;
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::LoadFile(const std::string& aPath, std::shared_ptr<const AssetResolver> aAssets) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) {
    Log::Error("ObjectTemplate: cannot read " + aPath + ".");
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string stem = std::filesystem::path(aPath).filename().string();
  // Cuts at the first dot, not the last, so "door.template.json" is named "door".
  if (auto dot = stem.find('.'); dot != std::string::npos) stem = stem.substr(0, dot);
  return FromJson(text.str(), stem, std::move(aAssets));
}

std::string ObjectTemplate::ToJson() const { return root->dump(2); }

namespace {

// Unlike ComponentFields::Vec3, a missing z comes from the default: "scale": [2, 3] gives (2, 3,
// 1), which keeps the object from being flattened.
Vector3 ReadVec3(const ordered_json& aNode, const char* aKey, Vector3 aDefault, const std::string& aWhere) {
  auto it = aNode.find(aKey);
  if (it == aNode.end()) return aDefault;
  if (it->is_array() && it->size() >= 2 && std::all_of(it->begin(), it->end(), [](auto& v) { return v.is_number(); }))
    return {(*it)[0].get<float>(), (*it)[1].get<float>(), it->size() > 2 ? (*it)[2].get<float>() : aDefault.z};
  Log::Warning(aWhere + ": \"" + aKey + "\" is not [x, y, z].");
  return aDefault;
}

GameObject* BuildNode(const ordered_json& aNode, GameObject* aParent, const AssetResolver* aAssets,
                      const std::string& aTemplateName, InstantiateContext& aContext, int aDepth) {
  // The root has depth 0, so a node at depth 65 is refused together with everything below it,
  // which bounds the recursion. Its parent is still kept.
  if (aDepth > 64) {
    Log::Error("Instantiate: " + aTemplateName + " nests deeper than 64 levels; the rest is left out.");
    return nullptr;
  }
  // An unnamed node takes the template's name, and this applies to children as well as the root.
  std::string name = aTemplateName;
  if (auto it = aNode.find("name"); it != aNode.end() && it->is_string()) name = it->get<std::string>();
  GameObject* object = GameObject::Create(name, aParent);
  std::string where = aTemplateName + "/" + name;
  if (auto it = aNode.find("tag"); it != aNode.end() && it->is_string()) object->tag = it->get<std::string>();
  // The transform is set before the components are read, so readers already see the object's local
  // placement.
  object->transform.localPosition = ReadVec3(aNode, "position", {}, where);
  object->transform.localEulerAngles = ReadVec3(aNode, "euler", {}, where);
  object->transform.localScale = ReadVec3(aNode, "scale", {1, 1, 1}, where);
  // The first object created becomes the root, from which reference paths are resolved.
  if (!aContext.root) aContext.root = object;
  if (auto it = aNode.find("components"); it != aNode.end()) {
    if (!it->is_array()) {
      Log::Warning(where + ": \"components\" is not a list.");
    } else {
      for (auto& c : *it) {
        if (!c.is_object()) continue;
        auto type = c.find("type");
        ComponentFields fields(c, aAssets, where + " " + (type != c.end() && type->is_string() ? type->get<std::string>() : "?"),
                               &aContext);
        // Components are read before the children are built, so a reader cannot look up child
        // objects here and has to use ObjectReference.
        ComponentRegistry::Read(*object, fields);
      }
    }
  }
  if (auto it = aNode.find("children"); it != aNode.end() && it->is_array())
    for (auto& child : *it)
      if (child.is_object()) BuildNode(child, object, aAssets, aTemplateName, aContext, aDepth + 1);
  // Done last, so the object is switched off only after its components and its whole subtree have
  // been created.
  if (auto it = aNode.find("active"); it != aNode.end() && it->is_boolean() && !it->get<bool>()) object->SetActive(false);
  return object;
}

}  // namespace

GameObject* Instantiate(const ObjectTemplate* aTemplate, GameObject* aParent) {
  if (!aTemplate) {
    Log::Error("Instantiate: no template.");
    return nullptr;
  }
  const AssetResolver* assets = aTemplate->assets() ? aTemplate->assets().get() : Resources::table().get();
  InstantiateContext context;
  GameObject* root = nullptr;
  {
    ConstructionScope scope;
    root = BuildNode(aTemplate->json(), aParent, assets, aTemplate->name(), context, 0);
    // Resolved while the ConstructionScope is still open, so the references are in place before
    // the scope ends.
    context.Resolve();
  }
  return root;
}

GameObject* Instantiate(const std::shared_ptr<ObjectTemplate>& aTemplate, GameObject* aParent) {
  return Instantiate(aTemplate.get(), aParent);
}

GameObject* Instantiate(const std::shared_ptr<ObjectTemplate>& aTemplate, Vector3 aWorldPosition, GameObject* aParent) {
  GameObject* object = Instantiate(aTemplate.get(), aParent);
  // Replaces the root position given in the template, but only after construction, so component
  // readers still saw the template's own.
  if (object) object->transform.SetPosition(aWorldPosition);
  return object;
}

// ---- Resources ---------------------------------------------------------------------------------

namespace render_internal {
void AddBuiltInResources(AssetTable& aTable);
}

std::shared_ptr<AssetTable> Resources::table() {
  static std::shared_ptr<AssetTable> table = [] {
    auto t = std::make_shared<AssetTable>();
    render_internal::AddBuiltInResources(*t);
    return t;
  }();
  return table;
}

// Empties the existing table instead of making a new one, since templates loaded by LoadFolder
// hold it as their resolver and must keep seeing the current assets.
void Resources::Reset() {
  table()->Clear();
  render_internal::AddBuiltInResources(*table());
}

// Sorts the files by kind first and then loads pictures and texts, clips, controllers and
// templates in that order, because clips and controllers receive the table while being parsed and
// may look up what was loaded before. Returns the number of files loaded, or 0 when the folder
// does not exist.
int Resources::LoadFolder(const std::string& aFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(aFolder, ec)) return 0;
  auto table = Resources::table();
  std::vector<fs::path> clips, controllers, templates, others;
  for (auto it = fs::recursive_directory_iterator(aFolder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string file = it->path().filename().string();
    // The name must be longer than the suffix, so a file called just ".clip.json" does not count
    // as a clip.
    auto ends = [&](const std::string& s) { return file.size() > s.size() && file.compare(file.size() - s.size(), s.size(), s) == 0; };
    if (ends(".sprite.json")) continue;  // read with its picture
    if (ends(".clip.json")) clips.push_back(it->path());
    else if (ends(".controller.json")) controllers.push_back(it->path());
    else if (ends(".template.json")) templates.push_back(it->path());
    else others.push_back(it->path());
  }
  // The name is the path below aFolder without anything from the file name's first dot on. For
  // "ui/door.clip.json" the file name has 14 characters and its dot is at 4, so 10 are cut and
  // "ui/door" remains.
  auto assetName = [&](const fs::path& aPath) {
    std::string relative = fs::relative(aPath, aFolder, ec).generic_string();
    std::string file = aPath.filename().string();
    size_t dot = file.find('.');
    return relative.substr(0, relative.size() - (dot == std::string::npos ? 0 : file.size() - dot));
  };
  auto readText = [](const fs::path& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  int count = 0;
  for (auto& p : others) {
    std::string ext = p.extension().string();
    std::string name = assetName(p);
    if (ext == ".png") {
      if (auto texture = Texture::LoadImageFile(p.string())) {
        texture->name = name;
        table->Add<Texture>(name, texture);
        auto sprite = Sprite::FromTexture(texture, 100, name);
        // Optional settings beside the picture: "x.sprite.json" with "pivot" [x, y] (0..1 from the
        // bottom-left), "pixelsPerUnit" and "rect" [x, y, w, h] in pixels from the top-left.
        fs::path settingsPath = p;
        settingsPath.replace_extension(".sprite.json");
        if (fs::exists(settingsPath, ec)) {
          auto settings = ordered_json::parse(readText(settingsPath), nullptr, false);
          if (settings.is_object()) {
            ComponentFields f(settings, nullptr, settingsPath.string());
            sprite->pivot = f.Vec2("pivot", sprite->pivot);
            float ppu = f.Float("pixelsPerUnit", sprite->pixelsPerUnit);
            // Zero and negative values are ignored and the sprite keeps its current scale.
            sprite->pixelsPerUnit = ppu > 0 ? ppu : sprite->pixelsPerUnit;
            std::vector<float> rect = f.Floats("rect");
            // Needs exactly four numbers; otherwise the sprite keeps the rectangle it got from its
            // texture.
            if (rect.size() == 4) sprite->rect = {rect[0], rect[1], rect[2], rect[3]};
          } else {
            Log::Warning("Resources: " + settingsPath.string() + " is not a JSON object.");
          }
        }
        table->Add<Sprite>(name, sprite);
        // The texture and the sprite share one name but count as one file.
        count++;
      }
    } else if (ext == ".txt" || ext == ".xml" || ext == ".json") {
      table->Add<TextAsset>(name, std::make_shared<TextAsset>(TextAsset{name, readText(p)}));
      count++;
    }
  }
  for (auto& p : clips)
    if (auto clip = AnimationClip::FromJson(readText(p), table.get(), p.string())) {
      // A name given in the file is kept on the clip, but the table key is always the path-based
      // name, so lookups do not depend on the file's contents.
      if (clip->name.empty()) clip->name = assetName(p);
      table->Add<AnimationClip>(assetName(p), clip);
      count++;
    }
  for (auto& p : controllers)
    if (auto controller = AnimatorController::FromJson(readText(p), table.get(), p.string())) {
      if (controller->name.empty()) controller->name = assetName(p);
      table->Add<AnimatorController>(assetName(p), controller);
      count++;
    }
  for (auto& p : templates)
    if (auto t = ObjectTemplate::FromJson(readText(p), assetName(p), table)) {
      table->Add<ObjectTemplate>(assetName(p), t);
      count++;
    }
  return count;
}

}  // namespace engine
