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

struct Theme {
  Color background = Color::FromBytes(0xFF, 0xF4, 0xE0);
  Color panel = Color::FromBytes(0xFF, 0xFF, 0xFF);
  Color panelShadow{0.35f, 0.22f, 0.10f, 0.18f};
  Color primary = Color::FromBytes(0xFF, 0x8A, 0x3D);
  Color primaryShade = Color::FromBytes(0xD9, 0x64, 0x1C);
  Color secondary = Color::FromBytes(0x3F, 0xA9, 0xF5);
  Color secondaryShade = Color::FromBytes(0x23, 0x7F, 0xC4);
  Color accent = Color::FromBytes(0x9B, 0x6B, 0xFF);
  Color accentShade = Color::FromBytes(0x74, 0x47, 0xD6);
  Color success = Color::FromBytes(0x4C, 0xC2, 0x5A);
  Color successShade = Color::FromBytes(0x2F, 0x96, 0x3D);
  Color danger = Color::FromBytes(0xFF, 0x5A, 0x6E);
  Color dangerShade = Color::FromBytes(0xD0, 0x35, 0x4B);
  Color text = Color::FromBytes(0x3D, 0x2C, 0x4F);
  Color textMuted = Color::FromBytes(0x8C, 0x7A, 0x96);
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
