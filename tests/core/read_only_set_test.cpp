/*
 * Checks a read-only view over a std::unordered_set and the copying of a key and value pair. The
 * view answers from the set it was made from, so that set must outlive it; its writing calls throw
 * and leave the set as it was.
 */
#include "core/read_only_set.h"

#include <gtest/gtest.h>

#include <set>

#include "core/serializable_pair.h"

TEST(ReadOnlySet, ForwardsQueriesAndRefusesWrites) {
  std::unordered_set<int> set{1, 2, 3};
  auto view = SetExtensionMethods::AsReadOnly(set);
  EXPECT_TRUE(view.IsReadOnly());
  EXPECT_EQ(view.Count(), 3);
  EXPECT_TRUE(view.Contains(2));
  // Repeats count once: same holds four numbers but equals the set {1, 2, 3}, so the view is not a
  // proper superset of it.
  std::vector<int> two{1, 2}, same{3, 2, 1, 1}, more{1, 2, 3, 4}, other{9, 3};
  EXPECT_TRUE(view.IsSupersetOf(two));
  EXPECT_TRUE(view.IsProperSupersetOf(two));
  EXPECT_FALSE(view.IsProperSupersetOf(same));
  EXPECT_TRUE(view.SetEquals(same));
  EXPECT_TRUE(view.IsSubsetOf(more));
  EXPECT_TRUE(view.IsProperSubsetOf(more));
  EXPECT_FALSE(view.IsSubsetOf(two));
  EXPECT_TRUE(view.Overlaps(other));
  EXPECT_FALSE(view.Overlaps(std::vector<int>{7}));
  std::vector<int> out(4, 0);
  view.CopyTo(&out, 1);
  // An unordered set promises no order, so the copied part is compared as a multiset.
  EXPECT_EQ(std::multiset<int>(out.begin() + 1, out.end()), (std::multiset<int>{1, 2, 3}));
  // From index 2 the four slots have room for two of the three elements.
  EXPECT_THROW(view.CopyTo(&out, 2), ArgumentError);

  set.insert(4);
  EXPECT_TRUE(view.Contains(4)) << "a view, not a copy";

  std::vector<std::function<void()>> writes{
      [&] { view.Add(5); },       [&] { view.Remove(1); },        [&] { view.Clear(); },
      [&] { view.UnionWith(two); }, [&] { view.IntersectWith(two); }, [&] { view.ExceptWith(two); },
      [&] { view.SymmetricExceptWith(two); }};
  for (auto& write : writes) {
    try {
      write();
      ADD_FAILURE();
    } catch (const NotSupportedError& e) {
      EXPECT_STREQ(e.what(), "Set is a read only set.");
    }
  }
  EXPECT_EQ(set.size(), 4u);
}

TEST(SerializablePair, AssignCopiesBothFields) {
  StringLongtPair a("bundle", 1234567890123LL);
  StringLongtPair b;
  b.Assign(a);
  EXPECT_EQ(b.GetFirst(), "bundle");
  EXPECT_EQ(b.GetSecond(), 1234567890123LL);
  b.second = 1;
  EXPECT_EQ(a.GetSecond(), 1234567890123LL);
}
