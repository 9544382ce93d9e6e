// SerializableDictionary<K, V>: a hash map whose whole state is plain arrays and integers, so a table
// filled in when content is authored (audio channels, clip databases, per-language texts, animation
// lengths) is stored with the scene and works as soon as it is loaded.
//
// It behaves as a generic dictionary (unique keys, insert, replace, remove, lookup, enumeration in
// slot order) with chained buckets kept in index arrays: _Buckets (head slot per bucket), _HashCodes
// (per slot, hash with the sign bit cleared, -1 when free), _Next (chain link, or the next free slot),
// _Count (slots ever used), _Version, _FreeList, _FreeCount, _Keys, _Values. The capacity is always a
// prime from HashHelpers' table, growing 3 -> 7 -> 17 -> 37 -> ...
//
// C++ reserves names that start with an underscore and a capital letter, so the members drop the
// underscore (buckets, hashCodes, ...); the stored form keeps the authored names (StoredForm and the
// JSON of serializable_dictionary_json.h).
//
// Hash codes of string keys are 32-bit FNV-1a over the key's UTF-8 bytes (HashString). Stored tables
// carry hash codes made by it; FromStoredForm recomputes them anyway, so a table authored with another
// hash still finds its keys.
//
// Misuse raises the errors of collection_errors.h (duplicate Add, missing key with operator[],
// changes during enumeration, bad CopyTo arguments, null pointer keys). Not synchronised: main thread.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/collection_errors.h"

namespace HashHelpers {

inline constexpr int kPrimeCount = 72;
extern const int kPrimes[kPrimeCount];
// The largest capacity a table grows to.
inline constexpr int kMaxPrimeArrayLength = 2146435069;
// Primes found beyond the table avoid n - 1 being a multiple of this.
inline constexpr int kHashPrime = 101;

// Even numbers other than 2 are not prime; 1 counts as prime.
bool IsPrime(int aCandidate);
// The first table prime >= aMin, else the first suitable prime beyond; raises ArgumentError "min < 0".
int GetPrime(int aMin);
// The capacity after aOldSize slots are full.
int ExpandPrime(int aOldSize);

}  // namespace HashHelpers

// 32-bit FNV-1a over the bytes of the text: the hash code of string keys in stored tables.
inline int HashString(std::string_view aText) {
  uint32_t h = 2166136261u;
  for (unsigned char c : aText) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int>(h);
}

// The default hash code of a key: the value itself for 32-bit integers and enumerations, FNV-1a for
// text, the bit pattern folded to 32 bits otherwise.
template <typename K>
int DefaultHashCode(const K& aKey) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return HashString(std::string_view(aKey));
  } else if constexpr (std::is_enum_v<K>) {
    return DefaultHashCode(static_cast<std::underlying_type_t<K>>(aKey));
  } else if constexpr (std::is_integral_v<K>) {
    if constexpr (sizeof(K) <= 4) {
      return static_cast<int>(static_cast<int64_t>(aKey));
    } else {
      uint64_t bits = static_cast<uint64_t>(aKey);
      return static_cast<int>(static_cast<uint32_t>(bits ^ (bits >> 32)));
    }
  } else if constexpr (std::is_same_v<K, float>) {
    return aKey == 0.0f ? 0 : std::bit_cast<int>(aKey);
  } else if constexpr (std::is_same_v<K, double>) {
    return aKey == 0.0 ? 0 : DefaultHashCode(std::bit_cast<int64_t>(aKey));
  } else if constexpr (std::is_pointer_v<K>) {
    return DefaultHashCode(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aKey)));
  } else {
    return DefaultHashCode(static_cast<uint64_t>(std::hash<K>{}(aKey)));
  }
}

// The text of a key in error messages: the text itself, a number's digits, or an enumeration's
// name when a ToString overload for it exists (found by argument-dependent lookup).
template <typename K>
std::string KeyText(const K& aKey) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return std::string(std::string_view(aKey));
  } else if constexpr (requires { { ToString(aKey) } -> std::convertible_to<std::string>; }) {
    return ToString(aKey);
  } else if constexpr (std::is_enum_v<K>) {
    return std::to_string(static_cast<long long>(aKey));
  } else if constexpr (std::is_arithmetic_v<K>) {
    return std::to_string(aKey);
  } else {
    return "(key)";
  }
}

// An equality comparer of keys, for dictionaries that compare keys another way (for example without
// regard to case). Hash codes must agree with Equals.
template <typename K>
class EqualityComparer {
 public:
  virtual ~EqualityComparer() = default;
  virtual bool Equals(const K& aA, const K& aB) const = 0;
  virtual int GetHashCode(const K& aKey) const = 0;
};

template <typename K, typename V>
class SerializableDictionary {
 public:
  using KeyValuePair = std::pair<K, V>;
  using ComparerPtr = std::shared_ptr<const EqualityComparer<K>>;

  // The stored form, field for field, in the stored order (_Buckets ... _Values).
  struct StoredForm {
    std::vector<int> buckets;
    std::vector<int> hashCodes;
    std::vector<int> next;
    int count = 0;
    int version = 0;
    int freeList = -1;
    int freeCount = 0;
    std::vector<K> keys;
    std::vector<V> values;
  };

  // Walks the live slots in slot order. Advancing after the dictionary changed raises
  // InvalidOperationError "Enumerator version {0} != Dictionary version {1}".
  class Enumerator {
   public:
    explicit Enumerator(const SerializableDictionary* aDictionary)
        : dictionary(aDictionary), version(aDictionary->version) {}
    bool MoveNext() {
      CheckVersion();
      while (index < dictionary->count) {
        int slot = index++;
        if (dictionary->hashCodes[slot] >= 0) {
          current = KeyValuePair(dictionary->keys[slot], dictionary->values[slot]);
          return true;
        }
      }
      index = dictionary->count + 1;
      current = KeyValuePair();
      return false;
    }
    const KeyValuePair& Current() const { return current; }
    void Reset() {
      CheckVersion();
      index = 0;
      current = KeyValuePair();
    }

   private:
    void CheckVersion() const {
      if (version != dictionary->version)
        throw InvalidOperationError("Enumerator version " + std::to_string(version) + " != Dictionary version " +
                                    std::to_string(dictionary->version));
    }
    const SerializableDictionary* dictionary;
    int version;
    int index = 0;
    KeyValuePair current;
  };

  // Range-for over the live pairs, with the enumerator's version guard.
  class Iterator {
   public:
    using value_type = KeyValuePair;
    using difference_type = std::ptrdiff_t;
    explicit Iterator(const SerializableDictionary* aDictionary) : enumerator(aDictionary) { Advance(); }
    const KeyValuePair& operator*() const { return enumerator.Current(); }
    const KeyValuePair* operator->() const { return &enumerator.Current(); }
    Iterator& operator++() {
      Advance();
      return *this;
    }
    bool operator==(std::default_sentinel_t) const { return atEnd; }

   private:
    void Advance() { atEnd = !enumerator.MoveNext(); }
    Enumerator enumerator;
    bool atEnd = true;
  };

  SerializableDictionary() : SerializableDictionary(0, nullptr) {}
  explicit SerializableDictionary(int aCapacity) : SerializableDictionary(aCapacity, nullptr) {}
  explicit SerializableDictionary(ComparerPtr aComparer) : SerializableDictionary(0, std::move(aComparer)) {}
  SerializableDictionary(int aCapacity, ComparerPtr aComparer) : comparer(std::move(aComparer)) {
    if (aCapacity < 0) throw ArgumentOutOfRangeError("capacity");
    Initialize(aCapacity);
  }
  // Sized for the source's count, then every pair added with Add (a duplicate raises Add's error).
  // aDictionary is any map of pairs (this type, std::map, std::unordered_map); none raises "dictionary".
  template <typename Map>
  explicit SerializableDictionary(const Map* aDictionary, ComparerPtr aComparer = nullptr)
      : comparer(std::move(aComparer)) {
    if (!aDictionary) throw ArgumentNullError("dictionary");
    Initialize(static_cast<int>(std::size(*aDictionary)));
    for (const auto& [key, value] : *aDictionary) Add(key, value);
  }
  SerializableDictionary(const SerializableDictionary&) = default;
  SerializableDictionary& operator=(const SerializableDictionary&) = default;
  SerializableDictionary(SerializableDictionary&&) noexcept = default;
  SerializableDictionary& operator=(SerializableDictionary&&) noexcept = default;
  virtual ~SerializableDictionary() = default;

  // The value under the key; KeyNotFoundError (the key's text) when missing.
  virtual const V& operator[](const K& aKey) const {
    int i = FindIndex(aKey);
    if (i < 0) throw KeyNotFoundError(KeyText(aKey));
    return values[i];
  }
  // Inserts or replaces.
  virtual void Set(const K& aKey, V aValue) { Insert(aKey, std::move(aValue), false); }
  virtual std::vector<K> Keys() const {
    std::vector<K> out;
    out.reserve(Count());
    for (int i = 0; i < count; ++i)
      if (hashCodes[i] >= 0) out.push_back(keys[i]);
    return out;
  }
  virtual std::vector<V> Values() const {
    std::vector<V> out;
    out.reserve(Count());
    for (int i = 0; i < count; ++i)
      if (hashCodes[i] >= 0) out.push_back(values[i]);
    return out;
  }
  virtual bool ContainsKey(const K& aKey) const { return FindIndex(aKey) >= 0; }
  // Inserts; ArgumentError "Key already exists: " + key when present.
  virtual void Add(const K& aKey, V aValue) { Insert(aKey, std::move(aValue), true); }
  virtual bool Remove(const K& aKey) {
    CheckKey(aKey);
    if (buckets.empty()) return false;
    int h = Hash(aKey);
    int bucket = h % static_cast<int>(buckets.size());
    int previous = -1;
    for (int i = buckets[bucket]; i >= 0; previous = i, i = next[i]) {
      if (hashCodes[i] == h && KeysEqual(keys[i], aKey)) {
        if (previous < 0)
          buckets[bucket] = next[i];
        else
          next[previous] = next[i];
        hashCodes[i] = -1;
        next[i] = freeList;
        keys[i] = K();
        values[i] = V();
        freeList = i;
        ++freeCount;
        ++version;
        return true;
      }
    }
    return false;
  }
  // The value, or V() when absent; never raises except for a null pointer key.
  virtual bool TryGetValue(const K& aKey, V& aValue) const {
    int i = FindIndex(aKey);
    if (i >= 0) {
      aValue = values[i];
      return true;
    }
    aValue = V();
    return false;
  }
  virtual int Count() const { return count - freeCount; }
  virtual bool IsReadOnly() const { return false; }
  virtual void Add(const KeyValuePair& aPair) { Add(aPair.first, aPair.second); }
  virtual void Clear() {
    if (count <= 0) return;
    std::fill(buckets.begin(), buckets.end(), -1);
    for (int i = 0; i < count; ++i) {
      hashCodes[i] = -1;
      next[i] = -1;
      keys[i] = K();
      values[i] = V();
    }
    freeList = -1;
    freeCount = 0;
    count = 0;
    ++version;
  }
  // The key is present and its value equals the pair's.
  virtual bool Contains(const KeyValuePair& aPair) const {
    int i = FindIndex(aPair.first);
    return i >= 0 && values[i] == aPair.second;
  }
  // Writes the live pairs in slot order from aIndex; the array keeps its length.
  virtual void CopyTo(std::vector<KeyValuePair>* aArray, int aIndex) const {
    if (!aArray) throw ArgumentNullError("array");
    int length = static_cast<int>(aArray->size());
    if (aIndex < 0 || aIndex > length)
      throw ArgumentOutOfRangeError("index = " + std::to_string(aIndex) + " array.Length = " + std::to_string(length));
    if (length - aIndex < Count())
      throw ArgumentError("The number of elements in the dictionary (" + std::to_string(Count()) +
                          ") is greater than the available space from index to the end of the destination array " +
                          std::to_string(length) + ".");
    for (int i = 0; i < count; ++i)
      if (hashCodes[i] >= 0) (*aArray)[aIndex++] = KeyValuePair(keys[i], values[i]);
  }
  // Removes by key only.
  virtual bool Remove(const KeyValuePair& aPair) { return Remove(aPair.first); }
  virtual Enumerator GetEnumerator() const { return Enumerator(this); }

  // The value, or aDefaultValue when the key is absent.
  V Get(const K& aKey, const V& aDefaultValue) const {
    int i = FindIndex(aKey);
    return i >= 0 ? values[i] : aDefaultValue;
  }
  // A linear scan of the live slots.
  bool ContainsValue(const V& aValue) const {
    for (int i = 0; i < count; ++i)
      if (hashCodes[i] >= 0 && values[i] == aValue) return true;
    return false;
  }
  // A new standard dictionary holding the same pairs.
  template <typename Hash = std::hash<K>>
  std::unordered_map<K, V, Hash> AsDictionary() const {
    std::unordered_map<K, V, Hash> out;
    out.reserve(Count());
    for (int i = 0; i < count; ++i)
      if (hashCodes[i] >= 0) out.emplace(keys[i], values[i]);
    return out;
  }

  Iterator begin() const { return Iterator(this); }
  std::default_sentinel_t end() const { return {}; }

  int Capacity() const { return static_cast<int>(buckets.size()); }
  int Version() const { return version; }
  const ComparerPtr& Comparer() const { return comparer; }

  StoredForm ToStoredForm() const { return {buckets, hashCodes, next, count, version, freeList, freeCount, keys, values}; }
  // Takes a stored table as loaded from content. The slots, their order and the free list are kept;
  // every hash code is recomputed with this dictionary's comparer and the chains rebuilt. A table
  // whose arrays do not fit together, or that holds a key twice, is refused (false) and this
  // dictionary is left empty.
  bool FromStoredForm(StoredForm aStored);

 private:
  int Hash(const K& aKey) const {
    int h = comparer ? comparer->GetHashCode(aKey) : DefaultHashCode(aKey);
    return h & 0x7FFFFFFF;
  }
  bool KeysEqual(const K& aA, const K& aB) const { return comparer ? comparer->Equals(aA, aB) : aA == aB; }
  static void CheckKey(const K& aKey) {
    if constexpr (std::is_pointer_v<K>)
      if (aKey == nullptr) throw ArgumentNullError("key");
  }
  void Initialize(int aCapacity) {
    int size = HashHelpers::GetPrime(aCapacity);
    buckets.assign(size, -1);
    hashCodes.assign(size, -1);
    next.assign(size, -1);
    keys.assign(size, K());
    values.assign(size, V());
    count = 0;
    freeList = -1;
    freeCount = 0;
  }
  int FindIndex(const K& aKey) const {
    CheckKey(aKey);
    if (buckets.empty()) return -1;
    int h = Hash(aKey);
    for (int i = buckets[h % static_cast<int>(buckets.size())]; i >= 0; i = next[i])
      if (hashCodes[i] == h && KeysEqual(keys[i], aKey)) return i;
    return -1;
  }
  void Insert(const K& aKey, V aValue, bool aAdd) {
    CheckKey(aKey);
    if (buckets.empty()) Initialize(0);
    int h = Hash(aKey);
    int bucket = h % static_cast<int>(buckets.size());
    for (int i = buckets[bucket]; i >= 0; i = next[i]) {
      if (hashCodes[i] == h && KeysEqual(keys[i], aKey)) {
        if (aAdd) throw ArgumentError("Key already exists: " + KeyText(aKey));
        values[i] = std::move(aValue);
        ++version;
        return;
      }
    }
    int slot;
    if (freeCount > 0) {
      slot = freeList;
      freeList = next[slot];
      --freeCount;
    } else {
      if (count == static_cast<int>(buckets.size())) {
        Resize(HashHelpers::ExpandPrime(count));
        bucket = h % static_cast<int>(buckets.size());
      }
      slot = count++;
    }
    hashCodes[slot] = h;
    next[slot] = buckets[bucket];
    keys[slot] = aKey;
    values[slot] = std::move(aValue);
    buckets[bucket] = slot;
    ++version;
  }
  void Resize(int aNewSize) {
    hashCodes.resize(aNewSize, -1);
    next.resize(aNewSize, -1);
    keys.resize(aNewSize);
    values.resize(aNewSize);
    buckets.assign(aNewSize, -1);
    RebuildChains();
  }
  // Links every used slot into its bucket, in ascending slot order (later slots head the chain).
  void RebuildChains() {
    int size = static_cast<int>(buckets.size());
    for (int i = 0; i < count; ++i) {
      if (hashCodes[i] < 0) continue;
      int bucket = hashCodes[i] % size;
      next[i] = buckets[bucket];
      buckets[bucket] = i;
    }
  }

  std::vector<int> buckets;
  std::vector<int> hashCodes;
  std::vector<int> next;
  int count = 0;
  int version = 0;
  int freeList = -1;
  int freeCount = 0;
  std::vector<K> keys;
  std::vector<V> values;
  ComparerPtr comparer;
};

template <typename K, typename V>
bool SerializableDictionary<K, V>::FromStoredForm(StoredForm aStored) {
  auto refuse = [this] {
    Initialize(0);
    ++version;
    return false;
  };
  const size_t size = aStored.buckets.size();
  bool fits = size > 0 && aStored.hashCodes.size() == size && aStored.next.size() == size &&
              aStored.keys.size() == size && aStored.values.size() == size && aStored.count >= 0 &&
              static_cast<size_t>(aStored.count) <= size && aStored.freeCount >= 0 &&
              aStored.freeCount <= aStored.count;
  if (!fits) return refuse();
  // The free list must visit exactly the free slots below count, each once.
  std::vector<bool> isFree(aStored.count, false);
  int freeSeen = 0;
  for (int i = aStored.freeList; i != -1; i = aStored.next[i]) {
    if (i < 0 || i >= aStored.count || isFree[i] || aStored.hashCodes[i] >= 0 || ++freeSeen > aStored.freeCount)
      return refuse();
    isFree[i] = true;
  }
  if (freeSeen != aStored.freeCount) return refuse();
  for (int i = 0; i < aStored.count; ++i)
    if (!isFree[i] && aStored.hashCodes[i] < 0) return refuse();

  buckets = std::move(aStored.buckets);
  hashCodes = std::move(aStored.hashCodes);
  next = std::move(aStored.next);
  count = aStored.count;
  version = aStored.version;
  freeList = aStored.freeList;
  freeCount = aStored.freeCount;
  keys = std::move(aStored.keys);
  values = std::move(aStored.values);
  std::fill(buckets.begin(), buckets.end(), -1);
  for (int i = 0; i < count; ++i) {
    if (isFree[i]) continue;
    int h = Hash(keys[i]);
    int bucket = h % static_cast<int>(size);
    for (int j = buckets[bucket]; j >= 0; j = next[j])
      if (hashCodes[j] == h && KeysEqual(keys[j], keys[i])) return refuse();
    hashCodes[i] = h;
    next[i] = buckets[bucket];
    buckets[bucket] = i;
  }
  return true;
}

// Fixed-type kinds the content stores. The kinds whose values are widgets, pictures or audio records
// live beside those types.
class IntIntDictionary : public SerializableDictionary<int, int> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class StringStringDictionary : public SerializableDictionary<std::string, std::string> {
 public:
  using SerializableDictionary::SerializableDictionary;
};
