// The flat table of element numbers against an ordered map of sets.
#include "formatting/element_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

uint64_t keyOf(int facet, int32_t number) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(facet)) << 32) |
         static_cast<uint32_t>(number);
}

// Inserts and erases at random over few keys (so keys share slots, lose
// their last slot and come back) give the lowest slot an ordered set gives.
TEST(NumberIndex, AgreesWithOrderedSetsUnderInsertAndErase) {
  std::mt19937 random(7);
  fmt::NumberIndex index;
  std::map<uint64_t, std::set<int>> reference;
  for (int step = 0; step < 200000; ++step) {
    const uint64_t key = keyOf(1 + static_cast<int>(random() % 3),
                               static_cast<int32_t>(random() % 50) + (step % 7 == 0 ? 70000 : 1));
    const int slot = 1 + static_cast<int>(random() % 40);
    if (random() % 3 == 0) {
      index.erase(key, slot);
      auto found = reference.find(key);
      if (found != reference.end()) {
        found->second.erase(slot);
        if (found->second.empty()) reference.erase(found);
      }
    } else {
      index.insert(key, slot);
      reference[key].insert(slot);
    }
    const uint64_t probe = keyOf(1 + static_cast<int>(random() % 3),
                                 static_cast<int32_t>(random() % 50) + 1);
    auto found = reference.find(probe);
    ASSERT_EQ(found == reference.end() ? 0 : *found->second.begin(), index.first(probe))
        << "step " << step;
    ASSERT_EQ(reference.size(), index.size());
  }
  index.clear();
  EXPECT_EQ(0, index.first(keyOf(1, 1)));
  EXPECT_EQ(0u, index.size());
}

// A million elements, numbers beyond 16 bits, each found again; taking
// every second one out leaves the others in place.
TEST(NumberIndex, HoldsAMillionElements) {
  constexpr int kCount = 1000000;
  fmt::NumberIndex index;
  for (int slot = 1; slot <= kCount; ++slot) {
    index.insert(keyOf(1 + slot % 3, 100000 + slot), slot);
  }
  EXPECT_EQ(static_cast<size_t>(kCount), index.size());
  for (int slot = 1; slot <= kCount; ++slot) {
    ASSERT_EQ(slot, index.first(keyOf(1 + slot % 3, 100000 + slot)));
  }
  EXPECT_EQ(0, index.first(keyOf(1, 100000)));
  for (int slot = 2; slot <= kCount; slot += 2) {
    index.erase(keyOf(1 + slot % 3, 100000 + slot), slot);
  }
  EXPECT_EQ(static_cast<size_t>(kCount / 2), index.size());
  for (int slot = 1; slot <= kCount; ++slot) {
    ASSERT_EQ(slot % 2 == 1 ? slot : 0, index.first(keyOf(1 + slot % 3, 100000 + slot)));
  }
}

}  // namespace
