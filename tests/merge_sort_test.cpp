// Merge sort of pointer arrays: ascending order against std::stable_sort, and
// the fixed order it gives equal elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/MergeSort.h"

namespace {

struct Item {
  int key;
  char tag;
};

bool lessKey(void* a, void* b) { return static_cast<Item*>(a)->key < static_cast<Item*>(b)->key; }

std::string sortedTags(std::vector<Item>& items) {
  std::vector<void*> a, scratch(items.size());
  for (Item& it : items) a.push_back(&it);
  MergeSort(a.data(), scratch.data(), 0, static_cast<long>(a.size()) - 1, lessKey, 1);
  std::string tags;
  for (void* p : a) tags += static_cast<Item*>(p)->tag;
  return tags;
}

TEST(MergeSort, TieOrderIsFixed) {
  // Hand-traced from the merge: on a tie the right run's element comes first.
  // Four equal elements: the halves become b a and d c; the merge sees b a and
  // the reversed right run c d, takes d and c from the right, then a and b.
  struct Case {
    std::vector<Item> items;
    const char* order;
  };
  const std::vector<Case> cases = {
      {{{1, 'x'}, {1, 'y'}}, "yx"},
      {{{1, 'x'}, {1, 'y'}, {1, 'z'}}, "zxy"},
      {{{1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}}, "dcab"},
      {{{2, 'a'}, {1, 'b'}, {2, 'c'}}, "bca"},
      {{{5, 'a'}}, "a"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.order);
    EXPECT_EQ(c.order, sortedTags(c.items));
  }
}

TEST(MergeSort, AgreesWithStdSortOnKeys) {
  std::mt19937 rng(12345);
  for (int n : {0, 1, 2, 3, 7, 64, 1000, 1023}) {
    for (int range : {3, 1000000}) {
      SCOPED_TRACE(n);
      std::uniform_int_distribution<int> dist(0, range);
      std::vector<Item> items(n);
      for (int i = 0; i < n; ++i) items[i] = {dist(rng), static_cast<char>(i)};
      std::vector<void*> a, scratch(n + 1);
      for (Item& it : items) a.push_back(&it);
      MergeSort(a.data(), scratch.data(), 0, n - 1, lessKey, 1);
      std::vector<int> keys, expected;
      for (Item& it : items) expected.push_back(it.key);
      std::sort(expected.begin(), expected.end());
      for (void* p : a) keys.push_back(static_cast<Item*>(p)->key);
      EXPECT_EQ(expected, keys);
      // A permutation: every element appears once.
      std::vector<void*> sortedPtrs(a);
      std::sort(sortedPtrs.begin(), sortedPtrs.end());
      EXPECT_EQ(sortedPtrs.end(), std::adjacent_find(sortedPtrs.begin(), sortedPtrs.end()));
    }
  }
}

TEST(MergeSort, SortsOnlyTheGivenRange) {
  std::vector<Item> items = {{9, 'p'}, {3, 'q'}, {2, 'r'}, {1, 's'}, {0, 't'}};
  std::vector<void*> a, scratch(items.size());
  for (Item& it : items) a.push_back(&it);
  MergeSort(a.data(), scratch.data(), 1, 3, lessKey, 1);
  std::string tags;
  for (void* p : a) tags += static_cast<Item*>(p)->tag;
  EXPECT_EQ("psrqt", tags);
}

}  // namespace
