// The app's look: one shared theme (colours, corner radii, sizes) and builders that make themed
// widgets in code, so every screen reads as the same friendly children's app. Touch targets are at
// least minTouchSize logical px; buttons are rounded "candy" shapes with a solid shadow and shrink
// while pressed.
//
// Builders put the new object under aParent (a canvas or a panel) centred with a default size; the
// caller then places it with RectTransform::Place. Texts are shown as given (rich text allowed).
#pragma once

#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace engine::ui {

class Button;
class Dropdown;
class Image;
class InputField;
class Label;
class ProgressBar;
class ScrollRect;
class Slider;
class Toggle;

// Every face colour carries white text at a contrast of at least 4.5:1, and the text colours do the
// same on the panels and the background, so labels stay readable for young and tired eyes alike.
struct Theme {
  Color background = Color::FromBytes(0xFF, 0xF4, 0xE0);
  Color panel = Color::FromBytes(0xFF, 0xFF, 0xFF);
  Color panelShadow{0.35f, 0.22f, 0.10f, 0.18f};
  Color primary = Color::FromBytes(0xC4, 0x50, 0x00);
  Color primaryShade = Color::FromBytes(0x8A, 0x38, 0x00);
  Color secondary = Color::FromBytes(0x0B, 0x77, 0xC2);
  Color secondaryShade = Color::FromBytes(0x07, 0x55, 0x8C);
  Color accent = Color::FromBytes(0x7A, 0x45, 0xE6);
  Color accentShade = Color::FromBytes(0x5A, 0x2D, 0xB8);
  Color success = Color::FromBytes(0x2D, 0x85, 0x38);
  Color successShade = Color::FromBytes(0x1E, 0x5C, 0x26);
  Color danger = Color::FromBytes(0xCC, 0x2E, 0x48);
  Color dangerShade = Color::FromBytes(0x96, 0x20, 0x34);
  Color text = Color::FromBytes(0x3D, 0x2C, 0x4F);
  Color textMuted = Color::FromBytes(0x6E, 0x5C, 0x78);
  Color textOnColor = Color::White();
  Color track = Color::FromBytes(0xEF, 0xE3, 0xD3);
  Color fieldBackground = Color::FromBytes(0xFF, 0xFD, 0xF8);
  Color fieldOutline = Color::FromBytes(0xE6, 0xD2, 0xB8);
  Color highlight = Color::FromBytes(0xFF, 0xEB, 0xD6);

  float cornerRadius = 24;
  float panelCornerRadius = 32;
  float shadowDepth = 6;
  float minTouchSize = 48;
  Vector2 buttonSize{260, 84};
  float bodyFontSize = 30;
  float buttonFontSize = 34;
  float titleFontSize = 48;
  float fieldHeight = 72;
};

const Theme& CurrentTheme();
void SetTheme(const Theme& aTheme);

enum class ButtonStyle { Primary, Secondary, Accent, Success, Danger, Plain };

// A rounded white card with a soft shadow.
Image* CreatePanel(GameObject* aParent, const std::string& aName, Vector2 aSize);
Label* CreateLabel(GameObject* aParent, const std::string& aName, const std::string& aText, float aFontSize = 0);
Label* CreateTitle(GameObject* aParent, const std::string& aName, const std::string& aText);
// aSize zero: the theme's button size. The label is a child named "Label".
Button* CreateButton(GameObject* aParent, const std::string& aName, const std::string& aText,
                     ButtonStyle aStyle = ButtonStyle::Primary, Vector2 aSize = {});
// A round button with a symbol (close, arrows): aDiameter at least the minimum touch size.
Button* CreateRoundButton(GameObject* aParent, const std::string& aName, const std::string& aSymbol,
                          ButtonStyle aStyle = ButtonStyle::Secondary, float aDiameter = 72);
Toggle* CreateToggle(GameObject* aParent, const std::string& aName, const std::string& aText, bool aOn = false);
Slider* CreateSlider(GameObject* aParent, const std::string& aName, float aValue = 0, float aWidth = 360);
ProgressBar* CreateProgressBar(GameObject* aParent, const std::string& aName, float aWidth = 360);
Dropdown* CreateDropdown(GameObject* aParent, const std::string& aName, const std::vector<std::string>& aOptions,
                         float aWidth = 300);
InputField* CreateInputField(GameObject* aParent, const std::string& aName, const std::string& aPlaceholder,
                             float aWidth = 400);
// A multi-line text box (a message body): wrapped text, Return starts a new line.
InputField* CreateTextArea(GameObject* aParent, const std::string& aName, const std::string& aPlaceholder, Vector2 aSize);
// A scroll view with a masked viewport; its content has a column (vertical) or row (horizontal)
// layout that fits its children. Add items under scrollRect->content->gameObject().
ScrollRect* CreateScrollView(GameObject* aParent, const std::string& aName, Vector2 aSize, bool aVertical = true);

}  // namespace engine::ui
