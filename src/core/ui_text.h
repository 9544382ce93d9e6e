// Translated texts for code below the localization service (the loading overlay, the screen kit).
// BindText ties a label to a text id so that it shows the current language and follows a change of
// language; the localization service installs the binder when it registers. Without one (tools,
// engine-only tests) labels keep the text they were made with. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace engine::ui {
class Label;
}

using TextBinder = std::function<void(engine::ui::Label* aLabel, const std::string& aTextId)>;

// Installs the function that binds labels to text ids (an empty one removes it).
void SetTextBinder(TextBinder aBinder);
// Binds aLabel to aTextId through the installed binder; does nothing when there is none.
void BindText(engine::ui::Label* aLabel, const std::string& aTextId);

using TextLookup = std::function<std::string(const std::string& aTextId, const std::string& aFallback)>;
// Installs the function that reads a text in the current language (an empty one removes it).
void SetTextLookup(TextLookup aLookup);
// The text of aTextId in the current language; aFallback without a lookup or without the id.
std::string LookUpText(const std::string& aTextId, const std::string& aFallback);
