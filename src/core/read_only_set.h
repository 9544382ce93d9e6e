// ReadOnlySet<T>: a read-only view of a set, made by SetExtensionMethods::AsReadOnly.
//
// Queries forward to the wrapped set, so the view shows later changes made through the set itself;
// every write raises NotSupportedError "Set is a read only set.". The view holds a pointer: it must
// not outlive the set it wraps. Main thread only.
#pragma once

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/collection_errors.h"

template <typename T, typename Set = std::unordered_set<T>>
class ReadOnlySet {
 public:
  explicit ReadOnlySet(const Set& aSet) : set(&aSet) {}

  auto begin() const { return set->begin(); }
  auto end() const { return set->end(); }
  bool Contains(const T& aItem) const { return set->count(aItem) > 0; }
  // Writes the items from aIndex on; the array keeps its length.
  void CopyTo(std::vector<T>* aArray, int aIndex) const {
    if (!aArray) throw ArgumentNullError("array");
    int length = static_cast<int>(aArray->size());
    if (aIndex < 0 || aIndex > length)
      throw ArgumentOutOfRangeError("index = " + std::to_string(aIndex) + " array.Length = " + std::to_string(length));
    if (length - aIndex < Count()) throw ArgumentError("Destination array is not long enough.");
    std::copy(set->begin(), set->end(), aArray->begin() + aIndex);
  }
  int Count() const { return static_cast<int>(set->size()); }
  bool IsReadOnly() const { return true; }

  // Comparisons with any range of items (duplicates in it count once).
  template <typename Range>
  bool IsSubsetOf(const Range& aOther) const {
    Set other(std::begin(aOther), std::end(aOther));
    return std::all_of(set->begin(), set->end(), [&](const T& x) { return other.count(x) > 0; });
  }
  template <typename Range>
  bool IsSupersetOf(const Range& aOther) const {
    return std::all_of(std::begin(aOther), std::end(aOther), [&](const T& x) { return Contains(x); });
  }
  template <typename Range>
  bool IsProperSubsetOf(const Range& aOther) const {
    Set other(std::begin(aOther), std::end(aOther));
    return other.size() > set->size() && IsSubsetOf(other);
  }
  template <typename Range>
  bool IsProperSupersetOf(const Range& aOther) const {
    Set other(std::begin(aOther), std::end(aOther));
    return set->size() > other.size() && IsSupersetOf(other);
  }
  template <typename Range>
  bool Overlaps(const Range& aOther) const {
    return std::any_of(std::begin(aOther), std::end(aOther), [&](const T& x) { return Contains(x); });
  }
  template <typename Range>
  bool SetEquals(const Range& aOther) const {
    Set other(std::begin(aOther), std::end(aOther));
    return other.size() == set->size() && IsSupersetOf(other);
  }

  [[noreturn]] bool Add(const T&) { Refuse(); }
  [[noreturn]] bool Remove(const T&) { Refuse(); }
  [[noreturn]] void Clear() { Refuse(); }
  template <typename Range>
  [[noreturn]] void UnionWith(const Range&) { Refuse(); }
  template <typename Range>
  [[noreturn]] void IntersectWith(const Range&) { Refuse(); }
  template <typename Range>
  [[noreturn]] void ExceptWith(const Range&) { Refuse(); }
  template <typename Range>
  [[noreturn]] void SymmetricExceptWith(const Range&) { Refuse(); }

 private:
  [[noreturn]] static void Refuse() { throw NotSupportedError("Set is a read only set."); }
  const Set* set;
};

namespace SetExtensionMethods {

template <typename Set>
ReadOnlySet<typename Set::value_type, Set> AsReadOnly(const Set& aSet) {
  return ReadOnlySet<typename Set::value_type, Set>(aSet);
}

}  // namespace SetExtensionMethods
