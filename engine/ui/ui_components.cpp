// The UI components as content: readers for object templates (field names as in the components)
// and the properties animation clips may drive (a fading canvas group, a sliding panel).
//
// Template fields, all optional:
//   "RectTransform"  "anchor": preset name ("TopLeft" … "StretchAll"); "anchorMin", "anchorMax",
//                    "pivot", "anchoredPosition", "sizeDelta": [x, y].
//   "Canvas"         "sortingOrder". "CanvasGroup": "alpha", "interactable", "blocksRaycasts",
//                    "ignoreParentGroups". "RectMask": none.
//   "Image"          "sprite", "color", "keepAspect", "cornerRadius", "outlineWidth", "outlineColor",
//                    "shadowOffset", "shadowColor", "raycastTarget".
//   "Label"          "text", "fontSize", "bold", "italic", "alignment" ("TopLeft" … "BottomRight"),
//                    "wrap", "richText", "bestFit", "minFontSize", "lineSpacing", "color",
//                    "shadowColor", "shadowOffset", "raycastTarget".
//   every widget     "interactable", "pressedScale", "targetGraphic": "@path".
//   "Toggle"         "isOn", "graphic": "@path".   "Slider": "minValue", "maxValue", "wholeNumbers",
//                    "value", "fillRect", "handleRect": "@path".   "ProgressBar": "value", "fillRect".
//   "ScrollRect"     "content", "viewport": "@path"; "horizontal", "vertical", "movementType"
//                    ("Elastic" | "Clamped" | "Unrestricted"), "elasticity", "inertia",
//                    "decelerationRate", "scrollSensitivity".
//   "LayoutGroup"    "axis" ("Horizontal" | "Vertical"), "padding": [left, top, right, bottom],
//                    "spacing", "childAlignment", "expandChildren", "spreadChildren", "fitContent".
//   "GridLayoutGroup" "padding", "cellSize", "spacing": [x, y], "columnCount", "childAlignment",
//                    "fitContent".   "LayoutElement": "preferredWidth", "preferredHeight", "ignoreLayout".
//   "InputField"     "text", "characterLimit", "textComponent", "placeholder", "caret": "@path".
//   "Dropdown"       "options": [text, …], "value", "captionText": "@path", "itemHeight",
//                    "maxVisibleItems".
// Animatable: "CanvasGroup" "alpha"; "Image"/"Label" "color.r|g|b|a"; "RectTransform"
// "anchoredPosition.x|y", "sizeDelta.x|y"; sprite keys on "Image".
#include <map>

#include "engine/templates/object_template.h"
#include "engine/render/texture.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_cache.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_module.h"

namespace engine::ui {
namespace {

// Turns a template's enum name into its value by an exact, case-sensitive lookup in aNames. There
// are three outcomes: an absent key gives aDefault silently, a known name gives its value, and an
// unknown name gives aDefault after a warning. For example, "alignment": "center" does not match
// "Center", so it warns and the label keeps the alignment it had.
template <typename E>
E Named(const ComponentFields& aFields, const std::string& aKey, const std::map<std::string, E>& aNames, E aDefault) {
  // Checked first because fields are optional: without this, a missing key would go through the
  // lookup as if it were a name and could end in the warning.
  if (!aFields.Has(aKey)) return aDefault;
  std::string name = aFields.String(aKey);
  auto it = aNames.find(name);
  if (it != aNames.end()) return it->second;
  aFields.Warn("unknown " + aKey + " \"" + name + "\"");
  return aDefault;
}

// One table for the labels and both layout groups, so the nine names mean the same in each. It is
// built on the first call and lives until the program ends, which is why a reference to it can be
// handed out.
const std::map<std::string, TextAlign>& AlignNames() {
  static const std::map<std::string, TextAlign> names = {
      {"TopLeft", TextAlign::TopLeft}, {"Top", TextAlign::Top},       {"TopRight", TextAlign::TopRight},
      {"Left", TextAlign::Left},       {"Center", TextAlign::Center}, {"Right", TextAlign::Right},
      {"BottomLeft", TextAlign::BottomLeft}, {"Bottom", TextAlign::Bottom}, {"BottomRight", TextAlign::BottomRight}};
  return names;
}

// Takes the padding whole or not at all: four numbers replace it in the order left, top, right,
// bottom. [24, 20] warns and keeps aDefault, while an empty list keeps it without a warning.
Padding ReadPadding(const ComponentFields& f, Padding aDefault) {
  auto v = f.Floats("padding");
  if (v.size() == 4) return {v[0], v[1], v[2], v[3]};
  if (!v.empty()) f.Warn("padding needs four numbers");
  return aDefault;
}

// Reads what Image and Label have in common. As in the readers below, the component's current
// value is passed as the default, so a field the template leaves out keeps what the component
// already holds.
void ReadGraphic(Graphic& g, const ComponentFields& f) {
  g.color = f.GetColor("color", g.color);
  g.raycastTarget = f.Bool("raycastTarget", g.raycastTarget);
}

// The fields shared by Button, Toggle, Slider, InputField and Dropdown; each of their readers
// calls this first and then reads its own.
void ReadSelectable(Selectable& s, const ComponentFields& f) {
  s.interactable = f.Bool("interactable", s.interactable);
  s.pressedScale = f.Float("pressedScale", s.pressedScale);
  // The callback gets a copy of this pointer and refers to no local of the reader, so it does not
  // depend on the reader still running. It does need the component to be alive when it is called.
  // The other reference fields below follow the same pattern.
  auto* self = &s;
  f.ComponentReference<Graphic>("targetGraphic", [self](Graphic* g) { self->targetGraphic.Reset(g); });
}

// Registers the four colour channels as separate float properties, so a clip can fade "color.a"
// alone and leave the tint as it is. T needs an accessible color with r, g, b and a; the setters
// write straight into it.
template <typename T>
void RegisterColor(const std::string& aType) {
  ComponentRegistry::RegisterFloatProperty<T>(aType, "color.r", [](T& c) { return c.color.r; }, [](T& c, float v) { c.color.r = v; });
  ComponentRegistry::RegisterFloatProperty<T>(aType, "color.g", [](T& c) { return c.color.g; }, [](T& c, float v) { c.color.g = v; });
  ComponentRegistry::RegisterFloatProperty<T>(aType, "color.b", [](T& c) { return c.color.b; }, [](T& c, float v) { c.color.b = v; });
  ComponentRegistry::RegisterFloatProperty<T>(aType, "color.a", [](T& c) { return c.color.a; }, [](T& c, float v) { c.color.a = v; });
}

}  // namespace

// Fills the registry in two parts: first a reader for each component type, then the properties
// that clips may drive. InitUiModule calls it during start-up. The strings are the names that
// templates and clips use, so changing one breaks the content that refers to it. Inside a reader
// the order of lines can matter: limits and lists are read before the values that depend on them.
void RegisterUiComponents() {
  // Reads the preset first and the single fields after it, so that a template can start from a
  // preset and adjust parts of it.
  ComponentRegistry::Register<RectTransform>("RectTransform", [](RectTransform& r, const ComponentFields& f) {
    static const std::map<std::string, Anchor> presets = {
        {"TopLeft", Anchor::TopLeft}, {"Top", Anchor::Top}, {"TopRight", Anchor::TopRight}, {"Left", Anchor::Left},
        {"Center", Anchor::Center}, {"Right", Anchor::Right}, {"BottomLeft", Anchor::BottomLeft}, {"Bottom", Anchor::Bottom},
        {"BottomRight", Anchor::BottomRight}, {"StretchTop", Anchor::StretchTop}, {"StretchMiddle", Anchor::StretchMiddle},
        {"StretchBottom", Anchor::StretchBottom}, {"StretchLeft", Anchor::StretchLeft}, {"StretchCenter", Anchor::StretchCenter},
        {"StretchRight", Anchor::StretchRight}, {"StretchAll", Anchor::StretchAll}};
    // The check is needed because Named would return Center for a missing key, and SetAnchor would
    // then overwrite the anchors the rectangle already has. A misspelt preset still ends up as
    // Center, after the warning.
    if (f.Has("anchor")) r.SetAnchor(Named(f, "anchor", presets, Anchor::Center));
    // From here on the defaults are read after SetAnchor, so they are the preset's results where
    // it set them. With "anchor": "TopLeft" and "sizeDelta": [200, 50], the anchors stay those of
    // the preset and only the size is replaced. Moving the preset below these lines would let it
    // undo explicit anchors.
    r.anchorMin = f.Vec2("anchorMin", r.anchorMin);
    r.anchorMax = f.Vec2("anchorMax", r.anchorMax);
    r.pivot = f.Vec2("pivot", r.pivot);
    r.anchoredPosition = f.Vec2("anchoredPosition", r.anchoredPosition);
    r.sizeDelta = f.Vec2("sizeDelta", r.sizeDelta);
  });
  ComponentRegistry::Register<Canvas>("Canvas", [](Canvas& c, const ComponentFields& f) { c.sortingOrder = f.Int("sortingOrder", c.sortingOrder); });
  ComponentRegistry::Register<CanvasGroup>("CanvasGroup", [](CanvasGroup& g, const ComponentFields& f) {
    g.alpha = f.Float("alpha", g.alpha);
    g.interactable = f.Bool("interactable", g.interactable);
    g.blocksRaycasts = f.Bool("blocksRaycasts", g.blocksRaycasts);
    g.ignoreParentGroups = f.Bool("ignoreParentGroups", g.ignoreParentGroups);
  });
  // RectMask and DrawCache have no template fields, so they pass nullptr in place of a reader;
  // registering them still makes their names known to the registry.
  ComponentRegistry::Register<RectMask>("RectMask", nullptr);
  ComponentRegistry::Register<DrawCache>("DrawCache", nullptr);
  ComponentRegistry::Register<Image>("Image", [](Image& i, const ComponentFields& f) {
    ReadGraphic(i, f);
    // Asset takes no default, unlike the other getters used here, so the check is what keeps the
    // present sprite when the field is missing.
    if (f.Has("sprite")) i.sprite = f.Asset<Sprite>("sprite");
    i.keepAspect = f.Bool("keepAspect", i.keepAspect);
    i.cornerRadius = f.Float("cornerRadius", i.cornerRadius);
    i.outlineWidth = f.Float("outlineWidth", i.outlineWidth);
    i.outlineColor = f.GetColor("outlineColor", i.outlineColor);
    i.shadowOffset = f.Vec2("shadowOffset", i.shadowOffset);
    i.shadowColor = f.GetColor("shadowColor", i.shadowColor);
  });
  // The colour and raycastTarget come from ReadGraphic; the rest is the label's own. An unknown
  // "alignment" falls back to the current one, not to a fixed value.
  ComponentRegistry::Register<Label>("Label", [](Label& l, const ComponentFields& f) {
    ReadGraphic(l, f);
    l.text = f.String("text", l.text);
    l.fontSize = f.Float("fontSize", l.fontSize);
    l.bold = f.Bool("bold", l.bold);
    l.italic = f.Bool("italic", l.italic);
    l.alignment = Named(f, "alignment", AlignNames(), l.alignment);
    l.wrap = f.Bool("wrap", l.wrap);
    l.richText = f.Bool("richText", l.richText);
    l.bestFit = f.Bool("bestFit", l.bestFit);
    l.minFontSize = f.Float("minFontSize", l.minFontSize);
    l.lineSpacing = f.Float("lineSpacing", l.lineSpacing);
    l.shadowColor = f.GetColor("shadowColor", l.shadowColor);
    l.shadowOffset = f.Vec2("shadowOffset", l.shadowOffset);
  });
  // A button has no template fields beyond the shared ones; what a click does is attached in code
  // through onClick.
  ComponentRegistry::Register<Button>("Button", [](Button& b, const ComponentFields& f) { ReadSelectable(b, f); });
  ComponentRegistry::Register<Toggle>("Toggle", [](Toggle& t, const ComponentFields& f) {
    ReadSelectable(t, f);
    // Set without notifying, so that loading a template does not look like a click to listeners of
    // onValueChanged.
    t.SetIsOnWithoutNotify(f.Bool("isOn", t.IsOn()));
    auto* self = &t;
    // The state was set above, possibly before the check graphic was known. Setting it to its own
    // value again applies it to the graphic that has just been attached, still without firing the
    // event.
    f.ComponentReference<Graphic>("graphic", [self](Graphic* g) {
      self->graphic.Reset(g);
      self->SetIsOnWithoutNotify(self->IsOn());
    });
  });
  // The limits and wholeNumbers are stored before the value, so the value setter works with the
  // template's range. With "minValue": 0, "maxValue": 10 and "value": 7, setting the value first
  // would confront 7 with whatever range the slider had before.
  ComponentRegistry::Register<Slider>("Slider", [](Slider& s, const ComponentFields& f) {
    ReadSelectable(s, f);
    s.minValue = f.Float("minValue", s.minValue);
    s.maxValue = f.Float("maxValue", s.maxValue);
    s.wholeNumbers = f.Bool("wholeNumbers", s.wholeNumbers);
    s.SetValueWithoutNotify(f.Float("value", s.value()));
    auto* self = &s;
    f.ComponentReference<RectTransform>("fillRect", [self](RectTransform* r) { self->fillRect.Reset(r); });
    f.ComponentReference<RectTransform>("handleRect", [self](RectTransform* r) { self->handleRect.Reset(r); });
  });
  // Reads just the value and the fill rectangle; the shared widget fields are not read for a
  // progress bar.
  ComponentRegistry::Register<ProgressBar>("ProgressBar", [](ProgressBar& p, const ComponentFields& f) {
    p.SetValue(f.Float("value", p.value()));
    auto* self = &p;
    f.ComponentReference<RectTransform>("fillRect", [self](RectTransform* r) { self->fillRect.Reset(r); });
  });
  // An unknown "movementType" warns and keeps the current one. The content and viewport are
  // separate references, each attached by its own callback.
  ComponentRegistry::Register<ScrollRect>("ScrollRect", [](ScrollRect& s, const ComponentFields& f) {
    static const std::map<std::string, MovementType> movement = {
        {"Elastic", MovementType::Elastic}, {"Clamped", MovementType::Clamped}, {"Unrestricted", MovementType::Unrestricted}};
    s.horizontal = f.Bool("horizontal", s.horizontal);
    s.vertical = f.Bool("vertical", s.vertical);
    s.movementType = Named(f, "movementType", movement, s.movementType);
    s.elasticity = f.Float("elasticity", s.elasticity);
    s.inertia = f.Bool("inertia", s.inertia);
    s.decelerationRate = f.Float("decelerationRate", s.decelerationRate);
    s.scrollSensitivity = f.Float("scrollSensitivity", s.scrollSensitivity);
    auto* self = &s;
    f.ComponentReference<RectTransform>("content", [self](RectTransform* r) { self->content.Reset(r); });
    f.ComponentReference<RectTransform>("viewport", [self](RectTransform* r) { self->viewport.Reset(r); });
  });
  // Spacing is a single number here because the children run along one axis; the grid below reads
  // a pair under the same key.
  ComponentRegistry::Register<LayoutGroup>("LayoutGroup", [](LayoutGroup& g, const ComponentFields& f) {
    static const std::map<std::string, LayoutAxis> axes = {{"Horizontal", LayoutAxis::Horizontal}, {"Vertical", LayoutAxis::Vertical}};
    g.axis = Named(f, "axis", axes, g.axis);
    g.padding = ReadPadding(f, g.padding);
    g.spacing = f.Float("spacing", g.spacing);
    g.childAlignment = Named(f, "childAlignment", AlignNames(), g.childAlignment);
    g.expandChildren = f.Bool("expandChildren", g.expandChildren);
    g.spreadChildren = f.Bool("spreadChildren", g.spreadChildren);
    g.fitContent = f.Bool("fitContent", g.fitContent);
  });
  // Both "cellSize" and "spacing" are [x, y] pairs. The padding follows the same four-number rule
  // as in LayoutGroup.
  ComponentRegistry::Register<GridLayoutGroup>("GridLayoutGroup", [](GridLayoutGroup& g, const ComponentFields& f) {
    g.padding = ReadPadding(f, g.padding);
    g.cellSize = f.Vec2("cellSize", g.cellSize);
    g.spacing = f.Vec2("spacing", g.spacing);
    g.columnCount = f.Int("columnCount", g.columnCount);
    g.childAlignment = Named(f, "childAlignment", AlignNames(), g.childAlignment);
    g.fitContent = f.Bool("fitContent", g.fitContent);
  });
  ComponentRegistry::Register<LayoutElement>("LayoutElement", [](LayoutElement& e, const ComponentFields& f) {
    e.preferredWidth = f.Float("preferredWidth", e.preferredWidth);
    e.preferredHeight = f.Float("preferredHeight", e.preferredHeight);
    e.ignoreLayout = f.Bool("ignoreLayout", e.ignoreLayout);
  });
  ComponentRegistry::Register<InputField>("InputField", [](InputField& i, const ComponentFields& f) {
    ReadSelectable(i, f);
    // Read before the text, so that the limit is already in place when the text setter runs.
    i.characterLimit = f.Int("characterLimit", i.characterLimit);
    i.SetTextWithoutNotify(f.String("text", i.text()));
    auto* self = &i;
    f.ComponentReference<Label>("textComponent", [self](Label* l) { self->textComponent.Reset(l); });
    f.ComponentReference<Label>("placeholder", [self](Label* l) { self->placeholder.Reset(l); });
    f.ComponentReference<Graphic>("caret", [self](Graphic* g) { self->caret.Reset(g); });
  });
  ComponentRegistry::Register<Dropdown>("Dropdown", [](Dropdown& d, const ComponentFields& f) {
    ReadSelectable(d, f);
    d.itemHeight = f.Float("itemHeight", d.itemHeight);
    d.maxVisibleItems = f.Int("maxVisibleItems", d.maxVisibleItems);
    // Options come before the value because the value is an index into them, counted from 0: with
    // ["A", "B", "C"], "value": 2 means "C". The check keeps options that are already there when
    // the template names none.
    if (f.Has("options")) d.SetOptions(f.Strings("options"));
    d.SetValueWithoutNotify(f.Int("value", d.value()));
    auto* self = &d;
    // The value was set above, when the caption may not have been attached yet, so the shown text
    // is refreshed as soon as the label is known.
    f.ComponentReference<Label>("captionText", [self](Label* l) {
      self->captionText.Reset(l);
      self->RefreshShownValue();
    });
  });

  // A property is a getter and setter pair under a component type and a name. The setter writes
  // the field directly, so a fade changes the group's alpha and leaves its interactable and
  // blocksRaycasts flags alone.
  ComponentRegistry::RegisterFloatProperty<CanvasGroup>(
      "CanvasGroup", "alpha", [](CanvasGroup& g) { return g.alpha; }, [](CanvasGroup& g, float v) { g.alpha = v; });
  RegisterColor<Image>("Image");
  RegisterColor<Label>("Label");
  // Sprite keys are addressed by the component type alone, with no property name. The shared
  // pointer arrives by value and is moved into the image, which then shares ownership of the
  // sprite.
  ComponentRegistry::RegisterSpriteProperty<Image>("Image", [](Image& i, std::shared_ptr<Sprite> s) { i.sprite = std::move(s); });
  // The position is split by axis, so a panel can slide along x while its y stays under the
  // control of layout code or another curve.
  ComponentRegistry::RegisterFloatProperty<RectTransform>(
      "RectTransform", "anchoredPosition.x", [](RectTransform& r) { return r.anchoredPosition.x; },
      [](RectTransform& r, float v) { r.anchoredPosition.x = v; });
  ComponentRegistry::RegisterFloatProperty<RectTransform>(
      "RectTransform", "anchoredPosition.y", [](RectTransform& r) { return r.anchoredPosition.y; },
      [](RectTransform& r, float v) { r.anchoredPosition.y = v; });
  // The size is split in the same way. It is sizeDelta that is driven, so on a stretched axis the
  // value is relative to the anchors and not the final width or height.
  ComponentRegistry::RegisterFloatProperty<RectTransform>(
      "RectTransform", "sizeDelta.x", [](RectTransform& r) { return r.sizeDelta.x; }, [](RectTransform& r, float v) { r.sizeDelta.x = v; });
  ComponentRegistry::RegisterFloatProperty<RectTransform>(
      "RectTransform", "sizeDelta.y", [](RectTransform& r) { return r.sizeDelta.y; }, [](RectTransform& r, float v) { r.sizeDelta.y = v; });
}

}  // namespace engine::ui
