// SerializableDictionary against std::unordered_map: building a table of N keys and looking every key
// up, for string keys (FNV-1a against std::hash) and int keys. Both run in the same binary and run.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/serializable_dictionary.h"

namespace {

// The keys share a 13-character prefix and differ only in the number, e.g. i = 2 gives
// content_item_15838, so hashing and comparing must get through the common part first. They are
// all distinct, because each i gives a different multiple.
std::vector<std::string> MakeKeys(int aCount) {
  std::vector<std::string> keys;
  keys.reserve(aCount);
  for (int i = 0; i < aCount; ++i) keys.push_back("content_item_" + std::to_string(i * 7919));
  return keys;
}

// Keys are made outside the timed loop but the table inside it, so each iteration pays for growing
// from empty and for destroying the table, not for building strings.
void BM_SerializableDictionary_StringInsert(benchmark::State& state) {
  auto keys = MakeKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SerializableDictionary<std::string, int> d;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[i], i);
    // Uses the result, so the compiler can't drop the inserts as dead work.
    benchmark::DoNotOptimize(d.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reserves nothing, so rehashing while the map grows is part of the time.
void BM_UnorderedMap_StringInsert(benchmark::State& state) {
  auto keys = MakeKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, int> d;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.emplace(keys[i], i);
    benchmark::DoNotOptimize(d.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The table is filled once before timing. Every key looked up is present, so the cost of a miss
// isn't measured.
void BM_SerializableDictionary_StringLookup(benchmark::State& state) {
  auto keys = MakeKeys(static_cast<int>(state.range(0)));
  SerializableDictionary<std::string, int> d;
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[i], i);
  for (auto _ : state) {
    int64_t sum = 0;
    int value = 0;
    for (const auto& k : keys)
      if (d.TryGetValue(k, value)) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedMap_StringLookup(benchmark::State& state) {
  auto keys = MakeKeys(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, int> d;
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.emplace(keys[i], i);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& k : keys) {
      // find leaves the map unchanged, whereas operator[] would insert an entry for an absent key.
      auto it = d.find(k);
      if (it != d.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Fills and reads a fresh table in each iteration, so one reported item is an insert plus a
// lookup. Keys are spaced by 31: 0, 31, 62 and so on.
void BM_SerializableDictionary_IntInsertLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    IntIntDictionary d;
    for (int i = 0; i < n; ++i) d.Set(i * 31, i);
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += d.Get(i * 31, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_UnorderedMap_IntInsertLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::unordered_map<int, int> d;
    for (int i = 0; i < n; ++i) d[i * 31] = i;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
      auto it = d.find(i * 31);
      // Falls back to 0 as the Get(key, 0) of the other benchmark does, to keep the two loops
      // doing the same work.
      sum += it != d.end() ? it->second : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

// Each pair must keep the same sizes, or its two results can't be compared.
BENCHMARK(BM_SerializableDictionary_StringInsert)->Arg(64)->Arg(4096);
BENCHMARK(BM_UnorderedMap_StringInsert)->Arg(64)->Arg(4096);
BENCHMARK(BM_SerializableDictionary_StringLookup)->Arg(64)->Arg(4096);
BENCHMARK(BM_UnorderedMap_StringLookup)->Arg(64)->Arg(4096);
BENCHMARK(BM_SerializableDictionary_IntInsertLookup)->Arg(64)->Arg(4096);
BENCHMARK(BM_UnorderedMap_IntInsertLookup)->Arg(64)->Arg(4096);
