/*
 * Loads sprites by name from three resource folders and puts icons on buttons and images. The
 * lookups share one helper that returns null for a missing picture, and the two setters then leave
 * their target unchanged.
 */
#include "core/ui_icons.h"

#include <set>

#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/render/texture.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"

namespace UiIcons {
namespace {
std::shared_ptr<engine::Sprite> Find(const std::string& aName) {
  auto sprite = engine::Resources::Load<engine::Sprite>(aName);
  if (!sprite) {
    // Kept for the whole run, so a name asked for repeatedly is logged once; the name includes its
    // folder.
    static std::set<std::string> warned;
    if (warned.insert(aName).second) engine::Log::Warning("UiIcons: the picture " + aName + " was not shipped.");
  }
  return sprite;
}
}  // namespace

std::shared_ptr<engine::Sprite> Icon(const std::string& aName) { return Find("Icons/" + aName); }
std::shared_ptr<engine::Sprite> Picture(const std::string& aName) { return Find("Pictures/" + aName); }
std::shared_ptr<engine::Sprite> TownPicture(const std::string& aName) { return Find("Town/" + aName); }

engine::ui::Image* SetButtonIcon(engine::ui::Button* aButton, const std::string& aIcon, engine::Color aTint, IconPlacement aPlacement) {
  using namespace engine::ui;
  if (!aButton) return nullptr;
  auto sprite = Icon(aIcon);
  if (!sprite) return nullptr;
  auto* labelTransform = aButton->gameObject().transform.Find("Label");
  Label* label = labelTransform ? labelTransform->gameObject().GetComponent<Label>() : nullptr;
  RectTransform* rect = RectOf(&aButton->gameObject());
  engine::Vector2 size = rect ? rect->sizeDelta : engine::Vector2{84, 84};
  Image* icon = nullptr;
  // An "Icon" child from an earlier call is reused, so setting another icon swaps the picture
  // rather than stacking a second one.
  if (auto* existing = aButton->gameObject().transform.Find("Icon")) icon = existing->gameObject().GetComponent<Image>();
  if (!icon) icon = CreateImage(&aButton->gameObject(), "Icon", engine::Color::White());
  icon->sprite = sprite;
  icon->keepAspect = true;
  icon->raycastTarget = false;
  // A tint with zero alpha stands for "take the label's colour", or white without a label.
  icon->color = aTint.a > 0 ? aTint : (label ? label->color : engine::Color::White());
  bool round = std::abs(size.x - size.y) < 1;
  // Width and height less than 1 apart count as round, and this wins over the requested placement.
  // Clearing the text below also makes later calls on that button take this branch.
  if (round || !label || label->text.empty()) {
    // A symbol button: the picture in the middle, the symbol text gone.
    float side = std::min(size.x, size.y) * 0.62f;
    RectOf(&icon->gameObject())->Place(Anchor::Center, {0, 0}, {side, side});
    if (label) label->text.clear();
  } else if (aPlacement == IconPlacement::Above) {
    float side = size.y * 0.46f;
    RectOf(&icon->gameObject())->Place(Anchor::Top, {0, size.y * 0.08f}, {side, side});
    RectOf(&label->gameObject())->Place(Anchor::StretchBottom, {0, -size.y * 0.06f}, {-16, size.y * 0.38f});
    label->wrap = false;
    label->bestFit = true;
    label->fontSize = size.y * 0.32f;
  } else {
    // Both sizes grow with the height up to a cap: at height 100, 62 is cut to 56 and 22 to 20, so
    // the words start at 20 + 56 + 8 = 84.
    float side = std::min(size.y * 0.62f, 56.0f);
    float inset = std::min(size.y * 0.22f, 20.0f);
    RectOf(&icon->gameObject())->Place(Anchor::Left, {inset, 0}, {side, side});
    // The words keep to the right of the picture.
    RectOf(&label->gameObject())->Stretch(inset + side + 8, 4, 14, 4);
  }
  return icon;
}

// Unlike SetButtonIcon, applies the tint as given, so zero alpha makes the image invisible; size
// and position stay untouched.
bool SetIconPicture(engine::ui::Image* aImage, const std::string& aIcon, engine::Color aTint) {
  if (!aImage) return false;
  auto sprite = Icon(aIcon);
  if (!sprite) return false;
  aImage->sprite = sprite;
  aImage->keepAspect = true;
  aImage->color = aTint;
  return true;
}
}  // namespace UiIcons
