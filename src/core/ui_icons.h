// The app's interface pictures: small white symbols drawn as SVG under assets/art/ui and turned into
// the built-in sprites "Icons/<name>" by the content builder, larger coloured pictures for empty
// screens ("Pictures/<name>") and the hub's buildings ("Town/<name>"). Buttons carry one beside their label so that a child who cannot read
// yet knows them by sight. A missing picture leaves the button as it was (one warning per name).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/math.h"

namespace engine {
class Sprite;
namespace ui {
class Button;
class Image;
}  // namespace ui
}  // namespace engine

namespace UiIcons {
// "Icons/" + aName; none (warned once) when it was not shipped.
std::shared_ptr<engine::Sprite> Icon(const std::string& aName);
// "Pictures/" + aName, the same way.
std::shared_ptr<engine::Sprite> Picture(const std::string& aName);
// "Town/" + aName (the hub's buildings), the same way.
std::shared_ptr<engine::Sprite> TownPicture(const std::string& aName);

// Where a wide button's icon goes: left of its words, or above them (rows of narrow buttons, whose
// words then keep to one line).
enum class IconPlacement { Beside, Above };

// Puts the icon in front of the button's label: beside or above the words on a wide button, alone in
// the middle of a round one (whose symbol it replaces). aTint colours the white symbol; a tint with
// zero alpha takes the label's own colour. The icon's image (named "Icon"), or none when missing.
engine::ui::Image* SetButtonIcon(engine::ui::Button* aButton, const std::string& aIcon, engine::Color aTint = engine::Color{0, 0, 0, 0},
                                 IconPlacement aPlacement = IconPlacement::Beside);
// Shows the icon in an image, tinted.
bool SetIconPicture(engine::ui::Image* aImage, const std::string& aIcon, engine::Color aTint = engine::Color::White());
}  // namespace UiIcons
