// SerializablePair<T1, T2>: a storable two-field pair (content can store plain records but not
// std::pair). StringLongtPair is the bundle hash record (bundle name, decimal hash).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

template <typename T1, typename T2>
class SerializablePair {
 public:
  SerializablePair() = default;
  SerializablePair(T1 aFirst, T2 aSecond) : first(std::move(aFirst)), second(std::move(aSecond)) {}
  virtual ~SerializablePair() = default;

  const T1& GetFirst() const { return first; }
  const T2& GetSecond() const { return second; }
  // Copies both fields from another pair.
  void Assign(const SerializablePair& aOther) {
    first = aOther.first;
    second = aOther.second;
  }
  bool operator==(const SerializablePair& aOther) const { return first == aOther.first && second == aOther.second; }

  T1 first{};
  T2 second{};
};

class StringLongtPair : public SerializablePair<std::string, int64_t> {
 public:
  using SerializablePair::SerializablePair;
};
