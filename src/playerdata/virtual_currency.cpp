#include "playerdata/virtual_currency.h"

#include <algorithm>

#include "engine/log.h"

bool VirtualCurrency::SetValue(int aAmount) {
  if (aAmount > Max() || aAmount < Min()) return false;
  const int previous = value;
  value = std::clamp(aAmount, Min(), Max());
  if (value != previous) OnValueChanged.Invoke();
  return true;
}

bool VirtualCurrency::AddValue(int aAmount) { return Change(aAmount); }

bool VirtualCurrency::SubtractValue(int aAmount) { return Change(-static_cast<int64_t>(aAmount)); }

bool VirtualCurrency::Change(int64_t aAmount) {
  int64_t result = static_cast<int64_t>(value) + aAmount;
  if (result > INT_MAX || result < INT_MIN) {
    engine::Log::Warning("[Virtual Currency] - Overflow detected!");
    result = aAmount > 0 ? Max() : Min();
  }
  // A misconfigured range (Min above Max) keeps Min, as the clamp order below does.
  value = static_cast<int>(std::max<int64_t>(std::min<int64_t>(result, Max()), Min()));
  if (aAmount == 0) return true;
  OnValueChanged.Invoke();
  // The event carries an int: the one amount beyond it (negating the most negative int) is reported
  // as the largest int.
  if (aAmount >= 1)
    OnValueAdded.Invoke(static_cast<int>(std::min<int64_t>(aAmount, INT_MAX)));
  else
    OnValueSpent.Invoke(static_cast<int>(std::min<int64_t>(-aAmount, INT_MAX)));
  return true;
}
