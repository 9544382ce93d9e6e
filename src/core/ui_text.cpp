/*
 * Keeps two replaceable functions in function-local statics, built on first use so that an early
 * installer finds them ready; an empty one is tested for and not called.
 */
#include "core/ui_text.h"

namespace {
TextBinder& Binder() {
  static TextBinder binder;
  return binder;
}
TextLookup& Lookup() {
  static TextLookup lookup;
  return lookup;
}
}  // namespace

void SetTextLookup(TextLookup aLookup) { Lookup() = std::move(aLookup); }

std::string LookUpText(const std::string& aTextId, const std::string& aFallback) {
  return Lookup() ? Lookup()(aTextId, aFallback) : aFallback;
}

void SetTextBinder(TextBinder aBinder) { Binder() = std::move(aBinder); }

void BindText(engine::ui::Label* aLabel, const std::string& aTextId) {
  if (aLabel && Binder()) Binder()(aLabel, aTextId);
}
