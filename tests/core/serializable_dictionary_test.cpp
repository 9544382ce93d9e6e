/*
 * Checks a hash dictionary that keeps its entries in numbered slots, together with its prime
 * sizes, its enumerator and its JSON form. Entries are listed in slot order and a removal puts its
 * slot on a free list, so many checks compare key order to see which slot an entry took. A version
 * number changes with the contents and lets a running enumerator notice it. The stored form
 * carries slots, free list and version, and loading checks them before the dictionary may be used.
 */
#include "support/app_world.h"
#include "core/serializable_dictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/serializable_dictionary_json.h"
#include "core/object_dictionaries.h"
#include "core/system_language.h"
#include "engine/test_world.h"

namespace {

using StringIntDictionary = SerializableDictionary<std::string, int>;

std::string Key(int aIndex) {
  std::string key = "k";
  key += std::to_string(aIndex);
  return key;
}

// Walks the dictionary with a range-for, so it tests the iterators rather than Keys().
std::vector<std::string> EnumeratedKeys(const StringIntDictionary& aDictionary) {
  std::vector<std::string> out;
  for (const auto& [key, value] : aDictionary) out.push_back(key);
  return out;
}

// Keys that compare equal must also hash equal, or a lookup would search the wrong bucket. Both
// methods therefore go through Lower: "Hello" and "HELLO" are both hashed as "hello".
struct CaseInsensitive : EqualityComparer<std::string> {
  static std::string Lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be, hence the cast to unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  bool Equals(const std::string& a, const std::string& b) const override { return Lower(a) == Lower(b); }
  int GetHashCode(const std::string& a) const override { return HashString(Lower(a)); }
};

}  // namespace

// GetPrime gives the first suitable prime at or above its argument, so 8 gives 11 and a number
// that is in the table gives itself.
TEST(HashHelpers, PrimesAndGrowth) {
  EXPECT_EQ(HashHelpers::GetPrime(0), 3);
  EXPECT_EQ(HashHelpers::GetPrime(8), 11);
  EXPECT_EQ(HashHelpers::GetPrime(7199369), 7199369);
  EXPECT_THROW(HashHelpers::GetPrime(-1), ArgumentError);
  try {
    HashHelpers::GetPrime(-5);
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "min < 0");
  }
  // Beyond the table: the first prime from there whose n - 1 is not a multiple of 101.
  int beyond = HashHelpers::GetPrime(7199370);
  EXPECT_GT(beyond, 7199369);
  EXPECT_TRUE(HashHelpers::IsPrime(beyond));
  EXPECT_NE((beyond - 1) % 101, 0);
  // Goes through the numbers that were passed over: none may be an odd prime that also meets the
  // rule on 101, or GetPrime has skipped a valid size.
  for (int n = 7199370; n < beyond; ++n) EXPECT_FALSE(HashHelpers::IsPrime(n) && n % 2 == 1 && (n - 1) % 101 != 0) << n;
  // 1 counts as prime, 2 is the only even prime.
  EXPECT_TRUE(HashHelpers::IsPrime(1));
  EXPECT_TRUE(HashHelpers::IsPrime(2));
  EXPECT_FALSE(HashHelpers::IsPrime(9));
  // Twice 1073741824 is 2^31, which does not fit an int, so the result stops at 2146435069. For 3
  // the double is 6 and the next prime is 7.
  EXPECT_EQ(HashHelpers::ExpandPrime(1073741824), 2146435069);
  EXPECT_EQ(HashHelpers::ExpandPrime(3), 7);

  StringIntDictionary d;
  EXPECT_EQ(d.Capacity(), 3);
  // Each pair is the number of entries that forces a growth and the capacity after it. The fourth
  // entry finds 3 slots full: twice 3 is 6, next prime 7. The eighth goes from 14 to 17 and the
  // eighteenth from 34 to 37.
  std::vector<std::pair<int, int>> growth{{4, 7}, {8, 17}, {18, 37}};
  int added = 0;
  for (auto [entries, capacity] : growth) {
    while (added < entries - 1) {
      d.Add(Key(added), added + 1);
      ++added;
    }
    int before = d.Capacity();
    d.Add(Key(added), added + 1);
    ++added;
    EXPECT_LT(before, capacity);
    EXPECT_EQ(d.Capacity(), capacity) << "after " << entries << " entries";
  }
  // Growing moves entries to other buckets, so each key is looked up again to show that none was
  // lost.
  for (int i = 0; i < added; ++i) EXPECT_EQ(d[Key(i)], i + 1);
}

TEST(SerializableDictionary, InsertReplaceLookupRemove) {
  StringIntDictionary d;
  d.Add("a", 1);
  d.Set("b", 2);
  d.Set("a", 10);
  EXPECT_EQ(d.Count(), 2);
  EXPECT_EQ(d["a"], 10);
  EXPECT_EQ(d.Get("zz", -7), -7);
  // A failed TryGetValue overwrites the output with the default value, so the 99 does not survive;
  // callers can't keep a fallback in it and use Get for that.
  int v = 99;
  EXPECT_FALSE(d.TryGetValue("zz", v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(d.TryGetValue("b", v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(d.Contains({"b", 2}));
  EXPECT_FALSE(d.Contains({"b", 3}));
  EXPECT_TRUE(d.ContainsValue(10));
  EXPECT_FALSE(d.ContainsValue(1));
  EXPECT_TRUE(d.Remove(StringIntDictionary::KeyValuePair{"b", 12345}));  // by key only
  EXPECT_FALSE(d.Remove("b"));
  EXPECT_FALSE(d.ContainsKey("b"));
  EXPECT_FALSE(d.IsReadOnly());

  try {
    d.Add("a", 3);
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Key already exists: a");
  }
  try {
    (void)d["missing"];
    FAIL();
  } catch (const KeyNotFoundError& e) {
    EXPECT_STREQ(e.what(), "missing");
  }
  EXPECT_THROW(StringIntDictionary(-1), ArgumentOutOfRangeError);
  // The typed null pointer selects the constructor that copies from a map, which must refuse it.
  const std::map<std::string, int>* none = nullptr;
  EXPECT_THROW(StringIntDictionary{none}, ArgumentNullError);

  // The message of a duplicate key shows an enum key by its name, not its number.
  SerializableDictionary<SystemLanguage, std::string> languages;
  languages.Add(SystemLanguage::English, "Hello");
  try {
    languages.Add(SystemLanguage::English, "Hi");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Key already exists: English");
  }

  // A pointer key can be null, and lookups must refuse it just as Add does, not merely report it
  // as absent.
  SerializableDictionary<const char*, int> pointers;
  EXPECT_THROW(pointers.Add(nullptr, 1), ArgumentNullError);
  EXPECT_THROW((void)pointers.ContainsKey(nullptr), ArgumentNullError);
}

TEST(SerializableDictionary, FreedSlotsAreReusedInSlotOrder) {
  StringIntDictionary d;
  d.Add("one", 1);
  d.Add("two", 2);
  d.Add("three", 3);
  d.Remove("one");
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(d.Values(), (std::vector<int>{2, 3}));
  // The entries took slots 0, 1 and 2. Removing "one" frees slot 0 and "four" takes it, so "four"
  // is listed first although it was added last. The free list is then empty, which is stored as
  // -1.
  d.Add("four", 4);
  EXPECT_EQ(EnumeratedKeys(d), (std::vector<std::string>{"four", "two", "three"}));
  auto stored = d.ToStoredForm();
  EXPECT_EQ(stored.count, 3);
  EXPECT_EQ(stored.freeCount, 0);
  EXPECT_EQ(stored.freeList, -1);

  // Two frees are taken back last-freed first.
  d.Remove("two");
  d.Remove("three");
  // The slots freed were 1 and then 2, so "five" gets slot 2 and "six" gets slot 1, giving the
  // order four, six, five.
  d.Add("five", 5);
  d.Add("six", 6);
  EXPECT_EQ(EnumeratedKeys(d), (std::vector<std::string>{"four", "six", "five"}));
}

TEST(SerializableDictionary, EnumeratorGuardsAgainstChanges) {
  StringIntDictionary d;
  d.Add("a", 1);
  d.Add("b", 2);
  auto e = d.GetEnumerator();
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current().first, "a");
  // Read before the change, because the error message quotes the version the enumerator started
  // with beside the present one.
  int versionAtStart = d.Version();
  d.Set("c", 3);
  try {
    e.MoveNext();
    FAIL();
  } catch (const InvalidOperationError& err) {
    EXPECT_EQ(std::string(err.what()), "Enumerator version " + std::to_string(versionAtStart) +
                                           " != Dictionary version " + std::to_string(d.Version()));
  }
  // Reset checks the version too, so an enumerator that has gone stale can't be revived; a new one
  // is needed.
  EXPECT_THROW(e.Reset(), InvalidOperationError);

  auto fresh = d.GetEnumerator();
  int seen = 0;
  while (fresh.MoveNext()) ++seen;
  EXPECT_EQ(seen, 3);
  // Past the last entry MoveNext keeps returning false and Current gives a default pair, until
  // Reset starts again from the first slot.
  EXPECT_FALSE(fresh.MoveNext());
  EXPECT_EQ(fresh.Current().first, "");
  fresh.Reset();
  EXPECT_TRUE(fresh.MoveNext());

  // The range-for has the same guard: "a" is in the first slot, and after "b" is removed there the
  // step to the next entry throws.
  EXPECT_THROW(
      {
        for (const auto& pair : d)
          if (pair.first == "a") d.Remove("b");
      },
      InvalidOperationError);
}

TEST(SerializableDictionary, ClearKeepsVersionWhenEmpty) {
  StringIntDictionary d;
  int v = d.Version();
  // Clearing an empty dictionary changes nothing, so it leaves the version alone. With an entry in
  // it, Add and Clear must each raise the version, hence more than v + 1 below.
  d.Clear();
  EXPECT_EQ(d.Version(), v);
  d.Add("x", 1);
  d.Clear();
  EXPECT_GT(d.Version(), v + 1);
  EXPECT_EQ(d.Count(), 0);
  EXPECT_FALSE(d.ContainsKey("x"));
  d.Add("x", 2);
  EXPECT_EQ(d["x"], 2);
}

TEST(SerializableDictionary, CopyToChecksItsArguments) {
  StringIntDictionary d;
  d.Add("a", 1);
  d.Add("b", 2);
  std::vector<StringIntDictionary::KeyValuePair> array(3);
  d.CopyTo(&array, 1);
  EXPECT_EQ(array[1], (StringIntDictionary::KeyValuePair{"a", 1}));
  EXPECT_EQ(array[2], (StringIntDictionary::KeyValuePair{"b", 2}));

  struct Case {
    std::vector<StringIntDictionary::KeyValuePair>* array;
    int index;
    std::string message;
  };
  // The array has 3 places and the dictionary 2 entries. Index 4 lies beyond the end, while index
  // 2 is valid but leaves one place. That last message quotes the whole length, 3, and not the
  // space left.
  std::vector<Case> cases{
      {nullptr, 0, "array"},
      {&array, -1, "index = -1 array.Length = 3"},
      {&array, 4, "index = 4 array.Length = 3"},
      {&array, 2,
       "The number of elements in the dictionary (2) is greater than the available space from index to the end of "
       "the destination array 3."},
  };
  for (const auto& c : cases) {
    try {
      d.CopyTo(c.array, c.index);
      ADD_FAILURE() << c.message;
    } catch (const std::exception& e) {
      // The expected message is a std::string, so this compares text and not pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(SerializableDictionary, CopiesFromOtherMapsAndComparers) {
  std::map<std::string, int> source{{"x", 1}, {"y", 2}};
  StringIntDictionary copy(&source);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy["y"], 2);
  auto standard = copy.AsDictionary();
  EXPECT_EQ(standard.size(), 2u);
  EXPECT_EQ(standard.at("x"), 1);

  StringIntDictionary folded(std::make_shared<CaseInsensitive>());
  folded.Add("Hello", 1);
  EXPECT_TRUE(folded.ContainsKey("HELLO"));
  EXPECT_THROW(folded.Add("hello", 2), ArgumentError);
  // std::map keeps "A" and "a" apart, but under this comparer they are one key, so the copy fails
  // on the second.
  std::map<std::string, int> clash{{"A", 1}, {"a", 2}};
  EXPECT_THROW(StringIntDictionary(&clash, std::make_shared<CaseInsensitive>()), ArgumentError);
}

TEST(SerializableDictionary, StoredFormRoundTripsAndIsChecked) {
  StringIntDictionary d;
  for (int i = 0; i < 10; ++i) d.Add("key" + std::to_string(i), i);
  d.Remove("key3");
  d.Remove("key7");
  auto json = StoredFormToJson(d);
  std::vector<std::string> keyOrder;
  // The order of the fields is part of the format; ordered_json keeps them in the order they were
  // written.
  for (auto it = json.begin(); it != json.end(); ++it) keyOrder.push_back(it.key());
  EXPECT_EQ(keyOrder, (std::vector<std::string>{"_Buckets", "_HashCodes", "_Next", "_Count", "_Version", "_FreeList",
                                                "_FreeCount", "_Keys", "_Values"}));

  // Authored with another hash: the loader recomputes every code, keeps slots and free list.
  for (auto& h : json["_HashCodes"])
    if (h.get<int>() >= 0) h = static_cast<int>((h.get<int64_t>() * 7 + 1) & 0x7FFFFFFF);
  StringIntDictionary loaded;
  ASSERT_TRUE(StoredFormFromJson(json, loaded));
  EXPECT_EQ(loaded.Count(), 8);
  EXPECT_EQ(loaded.Keys(), d.Keys());
  // The codes in the JSON were altered above, so these lookups work only if loading has replaced
  // them with its own.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9}) EXPECT_EQ(loaded["key" + std::to_string(i)], i);
  // Both dictionaries add the same key. Equal key order afterwards means that the loaded free list
  // handed out the same slot as the original's.
  loaded.Add("new", 100);
  d.Add("new", 100);
  EXPECT_EQ(loaded.Keys(), d.Keys());

  struct Damage {
    const char* what;
    std::function<void(nlohmann::ordered_json&)> apply;
  };
  // Two entries were removed and "new" reused one slot, so d still has one free slot. The cases
  // need it: a free count of 0 is then wrong, and the loop case can point the head of the free
  // list at itself.
  std::vector<Damage> damages{
      {"short array", [](auto& j) { j["_Next"].erase(j["_Next"].begin()); }},
      {"count too big", [](auto& j) { j["_Count"] = 1000; }},
      {"free list loops", [](nlohmann::ordered_json& j) { j["_Next"][j["_FreeList"].get<int>()] = j["_FreeList"]; }},
      {"free count wrong", [](auto& j) { j["_FreeCount"] = 0; }},
      {"duplicate key", [](auto& j) { j["_Keys"][1] = j["_Keys"][0]; }},
      {"missing field", [](auto& j) { j.erase("_Values"); }},
      {"wrong type", [](auto& j) { j["_Keys"] = 5; }},
  };
  for (const auto& damage : damages) {
    auto bad = StoredFormToJson(d);
    damage.apply(bad);
    StringIntDictionary target;
    // The old entry shows that a refused load empties the target instead of leaving old or
    // half-read data, and the later Add shows that it stays usable.
    target.Add("stale", 1);
    EXPECT_FALSE(StoredFormFromJson(bad, target)) << damage.what;
    EXPECT_EQ(target.Count(), 0) << damage.what;
    target.Add("works", 2);
    EXPECT_EQ(target["works"], 2) << damage.what;
  }
}

TEST(SerializableDictionary, ObjectValuesReadAsNoneOnceDestroyed) {
  AppWorld world;
  StringObjectDictionary objects;
  auto* stage = engine::GameObject::Create("stage");
  objects.Add("stage", engine::Ref<engine::GameObject>(stage));
  EXPECT_EQ(objects["stage"].get(), stage);
  EXPECT_TRUE(objects.ContainsValue(engine::Ref<engine::GameObject>(stage)));
  engine::Destroy(stage);
  world.Frames(1);
  // The dictionary does not own the object: its entry stays after the object is destroyed, and the
  // reference in it then reads as null. Callers must check the value even when the key is present.
  EXPECT_TRUE(objects.ContainsKey("stage"));
  EXPECT_EQ(objects["stage"].get(), nullptr);

  LanguageStringDictionary texts;
  texts.Set(SystemLanguage::Spanish, "Hola");
  EXPECT_EQ(texts.Get(SystemLanguage::Portuguese, "?"), "?");
  EXPECT_EQ(texts[SystemLanguage::Spanish], "Hola");
}
