// Aggregate<T>: a ring of the last aAccuracy values (at least one slot); Add overwrites the oldest.
// AggregateVector3 sums its slots, for smoothing a motion over the last frames.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/math.h"

namespace Utilities {

template <typename T>
class Aggregate {
 public:
  explicit Aggregate(int aAccuracy = 1) : cachedData(static_cast<size_t>(std::max(aAccuracy, 1)), T{}) {}
  void Add(const T& aValue) {
    cachedData[static_cast<size_t>(index)] = aValue;
    index = (index + 1) % static_cast<int>(cachedData.size());
  }
  void Clear() { std::fill(cachedData.begin(), cachedData.end(), T{}); }

  std::vector<T> cachedData;
  int index = 0;
};

class AggregateVector3 : public Aggregate<engine::Vector3> {
 public:
  using Aggregate::Aggregate;
  engine::Vector3 GetAggregate() const {
    engine::Vector3 sum;
    for (const auto& v : cachedData) sum += v;
    return sum;
  }
};

}  // namespace Utilities
