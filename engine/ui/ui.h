// The UI in one include: canvases and groups, rectangles, graphics and labels, widgets, layouts, the
// event system and the theme's builders. Screens include this; engine code includes the single headers.
//
// A screen in brief:
//   Canvas* canvas = ui::CreateCanvas("Settings Canvas", 10);        // over the world, order 10
//   Image* panel = ui::CreatePanel(&canvas->gameObject(), "Panel", {640, 480});
//   ui::RectOf(&panel->gameObject())->Place(ui::Anchor::Center, {0, 0}, {640, 480});
//   Button* close = ui::CreateRoundButton(&panel->gameObject(), "Close", "✕", ui::ButtonStyle::Danger);
//   ui::RectOf(&close->gameObject())->Place(ui::Anchor::TopRight, {-16, 16}, {72, 72});
//   close->onClick.AddListener(engine::OwnerToken(this), [this] { CloseMenu(); });
// Stage code asks ui::EventSystem::IsPointerOverUI(fingerId) before treating a touch as its own.
#pragma once

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "engine/ui/theme.h"
#include "engine/ui/toggle.h"
