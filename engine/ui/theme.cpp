/*
 * Builds themed widgets from the parent object down: MakeObject creates a centred object, images
 * and labels are added to it or under it, and then the behaviour component is attached and its
 * references are pointed at those parts. Initial values and options go in last, because the
 * setters draw through these references. Colours and sizes are read from the one shared theme
 * while building, so SetTheme affects widgets built afterwards and leaves existing ones as they
 * are.
 */
#include "engine/ui/theme.h"

#include "engine/ui/button.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"

namespace engine::ui {
namespace {

// A function-local static is constructed on first use, so the theme is ready even when other
// static initialisers ask for it.
Theme& ThemeStore() {
  static Theme theme;
  return theme;
}

// The shade colours a button's solid drop shadow and, at 0.7 alpha, the shadow of its label.
struct StyleColors {
  Color face;
  Color shade;
  Color text;
};

StyleColors ColorsFor(ButtonStyle aStyle) {
  const Theme& t = CurrentTheme();
  switch (aStyle) {
    case ButtonStyle::Secondary: return {t.secondary, t.secondaryShade, t.textOnColor};
    case ButtonStyle::Accent: return {t.accent, t.accentShade, t.textOnColor};
    case ButtonStyle::Success: return {t.success, t.successShade, t.textOnColor};
    case ButtonStyle::Danger: return {t.danger, t.dangerShade, t.textOnColor};
    // Plain takes the panel colour as its face, so it uses the normal dark text colour rather than
    // textOnColor.
    case ButtonStyle::Plain: return {t.panel, t.fieldOutline, t.text};
    default: return {t.primary, t.primaryShade, t.textOnColor};
  }
}

GameObject* MakeObject(GameObject* aParent, const std::string& aName, Vector2 aSize) {
  auto* object = GameObject::Create(aName, aParent);
  RectOf(object)->Place(Anchor::Center, {}, aSize);
  return object;
}

// Raises each axis separately: with a minimum of 48, {30, 100} becomes {48, 100}.
Vector2 AtLeastTouch(Vector2 aSize) {
  float m = CurrentTheme().minTouchSize;
  return {std::max(aSize.x, m), std::max(aSize.y, m)};
}

void StyleField(Image* aImage) {
  const Theme& t = CurrentTheme();
  aImage->color = t.fieldBackground;
  // Slightly tighter corners than a button's: 24 gives 18.
  aImage->cornerRadius = t.cornerRadius * 0.75f;
  aImage->outlineWidth = 3;
  aImage->outlineColor = t.fieldOutline;
}

}  // namespace

const Theme& CurrentTheme() { return ThemeStore(); }
// Assigns into the same object, so a reference obtained earlier from CurrentTheme stays valid and
// shows the new values.
void SetTheme(const Theme& aTheme) { ThemeStore() = aTheme; }

Image* CreatePanel(GameObject* aParent, const std::string& aName, Vector2 aSize) {
  const Theme& t = CurrentTheme();
  auto* object = MakeObject(aParent, aName, aSize);
  auto* image = object->AddComponent<Image>();
  image->color = t.panel;
  image->cornerRadius = t.panelCornerRadius;
  image->shadowOffset = {0, 8};
  image->shadowColor = t.panelShadow;
  return image;
}

Label* CreateLabel(GameObject* aParent, const std::string& aName, const std::string& aText, float aFontSize) {
  const Theme& t = CurrentTheme();
  // Zero or a negative size means the body size. The box height follows from it: 30 gives 48.
  float size = aFontSize > 0 ? aFontSize : t.bodyFontSize;
  auto* object = MakeObject(aParent, aName, {400, size * 1.6f});
  auto* label = object->AddComponent<Label>();
  label->text = aText;
  label->fontSize = size;
  label->color = t.text;
  return label;
}

Label* CreateTitle(GameObject* aParent, const std::string& aName, const std::string& aText) {
  auto* label = CreateLabel(aParent, aName, aText, CurrentTheme().titleFontSize);
  label->bold = true;
  label->bestFit = true;
  label->minFontSize = 24;
  return label;
}

Button* CreateButton(GameObject* aParent, const std::string& aName, const std::string& aText, ButtonStyle aStyle, Vector2 aSize) {
  const Theme& t = CurrentTheme();
  StyleColors c = ColorsFor(aStyle);
  // Both axes must be positive for aSize to count: {300, 0} gives the theme's full 260 x 84, not a
  // 300 wide button.
  Vector2 size = AtLeastTouch(aSize.x > 0 && aSize.y > 0 ? aSize : t.buttonSize);
  auto* object = MakeObject(aParent, aName, size);
  auto* image = object->AddComponent<Image>();
  image->color = c.face;
  // Capped at half the height, where the ends are already full half circles: a theme radius of 40
  // on a 60 high button becomes 30.
  image->cornerRadius = std::min(t.cornerRadius, size.y / 2);
  image->shadowOffset = {0, t.shadowDepth};
  image->shadowColor = c.shade;
  // The plain face has the same colour as a panel, so the outline is what sets the button apart
  // when it lies on one.
  if (aStyle == ButtonStyle::Plain) {
    image->outlineWidth = 3;
    image->outlineColor = t.fieldOutline;
  }
  auto* button = object->AddComponent<Button>();
  button->targetGraphic.Reset(image);
  auto* label = CreateLabelObject(object, "Label", aText, t.buttonFontSize, c.text);
  RectOf(&label->gameObject())->Stretch(16, 4, 16, 4);
  label->bold = true;
  label->bestFit = true;
  label->minFontSize = 16;
  // For Plain the shade is the pale field outline colour, so its dark text goes without a shadow.
  if (aStyle != ButtonStyle::Plain) label->shadowColor = c.shade.WithAlpha(0.7f);
  return button;
}

Button* CreateRoundButton(GameObject* aParent, const std::string& aName, const std::string& aSymbol, ButtonStyle aStyle, float aDiameter) {
  // Clamped here, before CreateButton, so that d is the real size and the radius and font below
  // match it: 30 becomes 48, with a radius of 24.
  float d = std::max(aDiameter, CurrentTheme().minTouchSize);
  auto* button = CreateButton(aParent, aName, aSymbol, aStyle, {d, d});
  // Replaces the theme radius set by CreateButton: a 72 px button needs 36 to be round, not 24.
  if (auto* image = button->GetComponent<Image>()) image->cornerRadius = d / 2;
  if (auto* label = button->gameObject().GetComponentInChildren<Label>()) {
    // Narrower insets than a text button's: at 72 px the symbol gets 64 px of width instead of 40,
    // and its font becomes 36.
    RectOf(&label->gameObject())->Stretch(4, 4, 4, 4);
    label->fontSize = d * 0.5f;
  }
  return button;
}

Toggle* CreateToggle(GameObject* aParent, const std::string& aName, const std::string& aText, bool aOn) {
  const Theme& t = CurrentTheme();
  auto* object = MakeObject(aParent, aName, {360, 64});
  auto* hitArea = object->AddComponent<Image>();
  // An invisible image over the whole 360 x 64 row, so a tap beside the box also reaches the
  // toggle.
  hitArea->color = Color::Clear();
  auto* box = CreateImage(object, "Box", t.fieldBackground, 14);
  RectOf(&box->gameObject())->Place(Anchor::Left, {4, 0}, {56, 56});
  box->outlineWidth = 4;
  box->outlineColor = t.secondary;
  box->raycastTarget = false;
  // The check has its own object, so Toggle hides it by deactivating that object, and the tick
  // below it disappears too.
  auto* check = CreateImage(&box->gameObject(), "Checkmark", t.secondary, 10);
  RectOf(&check->gameObject())->Stretch(8, 8, 8, 8);
  check->raycastTarget = false;
  auto* tick = CreateLabelObject(&check->gameObject(), "Tick", "✓", 34, t.textOnColor);
  tick->bold = true;
  auto* label = CreateLabelObject(object, "Label", aText, t.bodyFontSize, t.text);
  // The box ends at 4 + 56 = 60, so starting at 76 leaves a gap of 16.
  RectOf(&label->gameObject())->Stretch(76, 0, 0, 0);
  label->alignment = TextAlign::Left;
  label->bestFit = true;
  label->minFontSize = 16;
  auto* toggle = object->AddComponent<Toggle>();
  // Set explicitly because the fallback in Selectable::Awake is the object's own graphic, which
  // here is the clear hit area.
  toggle->targetGraphic.Reset(box);
  toggle->graphic.Reset(check);
  toggle->pressedScale = 0.97f;
  // Must follow the graphic reference: LateUpdate does nothing without one, and the check would
  // not show the initial state yet.
  toggle->SetIsOnWithoutNotify(aOn);
  return toggle;
}

Slider* CreateSlider(GameObject* aParent, const std::string& aName, float aValue, float aWidth) {
  const Theme& t = CurrentTheme();
  constexpr float kHandle = 48;
  auto* object = MakeObject(aParent, aName, {aWidth, 64});
  auto* hitArea = object->AddComponent<Image>();
  hitArea->color = Color::Clear();
  auto* track = CreateImage(object, "Track", t.track, 10);
  auto* trackRect = RectOf(&track->gameObject());
  trackRect->SetAnchor(Anchor::StretchMiddle);
  // Leaves half a handle free at each end: a 360 wide slider gets a 312 wide track. The slide area
  // below is inset by 24 on each side and is 312 wide too, so the end of the fill and the centre
  // of the handle meet at every value.
  trackRect->sizeDelta = {-kHandle, 20};
  track->raycastTarget = false;
  auto* fill = CreateImage(&track->gameObject(), "Fill", t.primary, 10);
  fill->raycastTarget = false;
  // With no extra size, the fill's extent comes only from the anchors that Slider::LateUpdate
  // sets.
  RectOf(&fill->gameObject())->sizeDelta = {0, 0};
  auto* area = GameObject::Create("Handle Slide Area", object);
  auto* areaRect = RectOf(area);
  areaRect->Stretch(kHandle / 2, 0, kHandle / 2, 0);
  auto* handle = CreateImage(area, "Handle", t.panel, kHandle / 2);
  handle->outlineWidth = 6;
  handle->outlineColor = t.primary;
  handle->shadowOffset = {0, 3};
  handle->shadowColor = t.panelShadow;
  handle->raycastTarget = false;
  // The slider puts both handle anchors on one point, so sizeDelta is the handle's full size.
  RectOf(&handle->gameObject())->sizeDelta = {kHandle, kHandle};
  auto* slider = object->AddComponent<Slider>();
  slider->targetGraphic.Reset(handle);
  slider->fillRect.Reset(RectOf(&fill->gameObject()));
  slider->handleRect.Reset(RectOf(&handle->gameObject()));
  // The press scale acts on the whole slider object, not just the handle, so the track would
  // shrink under the finger.
  slider->pressedScale = 1;
  // The range is still the default 0..1 here, so 5 would be stored as 1. For another range, call
  // SetRange first and then set the value.
  slider->SetValueWithoutNotify(aValue);
  return slider;
}

ProgressBar* CreateProgressBar(GameObject* aParent, const std::string& aName, float aWidth) {
  const Theme& t = CurrentTheme();
  auto* object = MakeObject(aParent, aName, {aWidth, 36});
  auto* track = object->AddComponent<Image>();
  track->color = t.track;
  // Half of the 36 px height, which gives fully rounded ends.
  track->cornerRadius = 18;
  track->raycastTarget = false;
  auto* fill = CreateImage(object, "Fill", t.success, 18);
  fill->raycastTarget = false;
  auto* fillRect = RectOf(&fill->gameObject());
  // The fill's width comes from its anchors alone, which ProgressBar::LateUpdate sets from the
  // value.
  fillRect->sizeDelta = {0, 0};
  auto* bar = object->AddComponent<ProgressBar>();
  bar->fillRect.Reset(fillRect);
  return bar;
}

Dropdown* CreateDropdown(GameObject* aParent, const std::string& aName, const std::vector<std::string>& aOptions, float aWidth) {
  const Theme& t = CurrentTheme();
  auto* object = MakeObject(aParent, aName, {aWidth, t.fieldHeight});
  auto* image = object->AddComponent<Image>();
  StyleField(image);
  image->shadowOffset = {0, 4};
  image->shadowColor = t.fieldOutline;
  auto* caption = CreateLabelObject(object, "Label", "", t.bodyFontSize, t.text);
  // The 64 px on the right keep the caption clear of the arrow, which takes 40 px plus a 12 px
  // margin, with 12 px to spare.
  RectOf(&caption->gameObject())->Stretch(22, 4, 64, 4);
  caption->alignment = TextAlign::Left;
  caption->bestFit = true;
  caption->minFontSize = 16;
  caption->wrap = false;
  auto* arrowBack = CreateImage(object, "Arrow", t.secondary, 18);
  RectOf(&arrowBack->gameObject())->Place(Anchor::Right, {-12, 0}, {40, 40});
  arrowBack->raycastTarget = false;
  auto* arrow = CreateLabelObject(&arrowBack->gameObject(), "Symbol", "▼", 20, t.textOnColor);
  (void)arrow;
  auto* dropdown = object->AddComponent<Dropdown>();
  dropdown->targetGraphic.Reset(image);
  dropdown->captionText.Reset(caption);
  dropdown->pressedScale = 0.97f;
  // Called once the caption is wired, so the dropdown already has its label when the options
  // arrive.
  dropdown->SetOptions(aOptions);
  return dropdown;
}

InputField* CreateInputField(GameObject* aParent, const std::string& aName, const std::string& aPlaceholder, float aWidth) {
  const Theme& t = CurrentTheme();
  auto* object = MakeObject(aParent, aName, {aWidth, t.fieldHeight});
  auto* image = object->AddComponent<Image>();
  StyleField(image);
  auto* area = GameObject::Create("Text Area", object);
  RectOf(area)->Stretch(22, 6, 22, 6);
  // Clips the placeholder, text and caret, which are all children of this area, so long input
  // doesn't run over the field's border.
  area->AddComponent<RectMask>();
  auto* placeholder = CreateLabelObject(area, "Placeholder", aPlaceholder, t.bodyFontSize, t.textMuted);
  placeholder->alignment = TextAlign::Left;
  placeholder->italic = true;
  placeholder->wrap = false;
  placeholder->bestFit = true;
  placeholder->minFontSize = 16;
  auto* text = CreateLabelObject(area, "Text", "", t.bodyFontSize, t.text);
  auto* caret = CreateImage(area, "Caret", t.secondary, 1.5f);
  caret->raycastTarget = false;
  auto* field = object->AddComponent<InputField>();
  field->targetGraphic.Reset(image);
  field->textComponent.Reset(text);
  field->placeholder.Reset(placeholder);
  field->caret.Reset(caret);
  field->pressedScale = 1;
  field->focusedOutlineColor = t.secondary;
  // A lighter press tint than the default 0.80 grey, and no shrinking, so the field stays steady
  // while it is tapped and edited.
  field->colors.pressed = {0.95f, 0.95f, 0.95f, 1};
  field->LateUpdate();
  return field;
}

InputField* CreateTextArea(GameObject* aParent, const std::string& aName, const std::string& aPlaceholder, Vector2 aSize) {
  auto* field = CreateInputField(aParent, aName, aPlaceholder, aSize.x);
  // CreateInputField takes only a width and uses the theme's field height, so the requested height
  // is applied here. The anchors are a single point, so sizeDelta is the full size.
  RectOf(&field->gameObject())->sizeDelta = AtLeastTouch(aSize);
  field->multiLine = true;
  // The text area isn't kept by the field, so it is reached as the parent of the text, and its
  // vertical insets grow from 6 to 14.
  if (auto* area = field->textComponent ? field->textComponent->GetComponent<RectTransform>()->ParentRect() : nullptr)
    area->Stretch(22, 14, 22, 14);
  // Undoes the single-line setup from CreateInputField: the hint now starts at the top left, wraps
  // and keeps its font size.
  if (auto* p = field->placeholder.get()) {
    p->alignment = TextAlign::TopLeft;
    p->wrap = true;
    p->bestFit = false;
  }
  // Run again because the layout and the multiLine flag changed after the call inside
  // CreateInputField.
  field->LateUpdate();
  return field;
}

ScrollRect* CreateScrollView(GameObject* aParent, const std::string& aName, Vector2 aSize, bool aVertical) {
  const Theme& t = CurrentTheme();
  auto* object = MakeObject(aParent, aName, aSize);
  auto* background = object->AddComponent<Image>();
  // Opaque (the track mixed into the panel colour) rather than translucent: cheaper to draw.
  background->color = Color::Lerp(t.panel, t.track, 0.6f);
  background->cornerRadius = t.cornerRadius;
  auto* viewport = GameObject::Create("Viewport", object);
  RectOf(viewport)->Stretch(8, 8, 8, 8);
  // The mask sits on the inset viewport, not on the background, so items are cut off 8 px inside
  // the rounded edge.
  viewport->AddComponent<RectMask>();
  auto* content = GameObject::Create("Content", viewport);
  auto* contentRect = RectOf(content);
  LayoutGroup* group = nullptr;
  if (aVertical) {
    contentRect->SetAnchor(Anchor::StretchTop);
    // Across the scroll direction the content matches the viewport. Along it the size starts at
    // zero and comes from the layout group, through fitContent below.
    contentRect->sizeDelta = {0, 0};
    group = AddColumn(content, 12);
  } else {
    contentRect->SetAnchor(Anchor::StretchLeft);
    contentRect->sizeDelta = {0, 0};
    group = AddRow(content, 12);
  }
  group->padding = {8, 8, 8, 8};
  group->expandChildren = true;
  group->fitContent = true;
  auto* scroll = object->AddComponent<ScrollRect>();
  scroll->content.Reset(contentRect);
  scroll->viewport.Reset(RectOf(viewport));
  // Both axes are set because ScrollRect starts out vertical: a horizontal strip would otherwise
  // scroll both ways.
  scroll->vertical = aVertical;
  scroll->horizontal = !aVertical;
  return scroll;
}

}  // namespace engine::ui
