#include "core/ui_text.h"

namespace {
TextBinder& Binder() {
  static TextBinder binder;
  return binder;
}
}  // namespace

void SetTextBinder(TextBinder aBinder) { Binder() = std::move(aBinder); }

void BindText(engine::ui::Label* aLabel, const std::string& aTextId) {
  if (aLabel && Binder()) Binder()(aLabel, aTextId);
}
