// VirtualCurrency: the guarded integer behind the player's coins (PersistentGameData::coins).
//
// The value stays within [Min, Max]. Adding and subtracting clamp instead of failing, and an overflow
// saturates with a log line; SetValue (used when a save is applied) refuses a value out of range.
// Every change is announced: OnValueChanged for any non-zero request or a SetValue to a different
// value, OnValueAdded / OnValueSpent with the amount requested (not the change made). The currency
// never refuses a spend: callers check Value first. Sums are computed in 64 bits, so no amount (not
// even the most negative int) overflows on the way. Main thread only.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/events.h"

using VirtualCurrencyEvent = engine::Event<int>;

class VirtualCurrency {
 public:
  virtual ~VirtualCurrency() = default;

  virtual int Max() const { return maxValue; }
  virtual int Min() const { return minValue; }
  // Sets the amount absolutely; false (nothing changes, no event) when outside [Min, Max].
  virtual bool SetValue(int aAmount);
  // Adds a signed amount, clamped into [Min, Max]; always true.
  virtual bool AddValue(int aAmount);
  // AddValue of the negated amount.
  virtual bool SubtractValue(int aAmount);
  int Value() const { return value; }

  int maxValue = INT_MAX;
  int minValue = 0;
  int value = 0;
  engine::Event<> OnValueChanged;
  VirtualCurrencyEvent OnValueAdded;
  VirtualCurrencyEvent OnValueSpent;

 protected:
  bool Change(int64_t aAmount);
};
