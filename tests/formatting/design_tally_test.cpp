// The design counts and what they come to: subsets, counts, categories,
// the JSON members and the transcript lines.
#include "formatting/design_summary.h"
#include "formatting/design_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

/// An index of facets with elements numbered 1..n (labels "L<n>" for facet 1).
std::shared_ptr<const fmt::DesignIndex> indexOf(const std::vector<int>& elements,
                                                int mapA = 0, int mapB = 0) {
  auto index = std::make_shared<fmt::DesignIndex>();
  index->facets = static_cast<int>(elements.size());
  index->facet.resize(elements.size() + 1);
  for (size_t f = 1; f <= elements.size(); ++f) {
    fmt::DesignIndex::Facet& facet = index->facet[f];
    facet.byNumber.assign(static_cast<size_t>(elements[f - 1]) + 1, 0);
    for (int n = 1; n <= elements[f - 1]; ++n) {
      facet.numbers.push_back(n);
      static std::deque<std::string> texts;  // the labels stay for every test
      texts.push_back(f == 1 ? "L" + std::to_string(n) : "");
      facet.labels.push_back(&texts.back());
      facet.byNumber[static_cast<size_t>(n)] = n;
    }
  }
  index->mapFacetA = mapA;
  index->mapFacetB = mapB;
  return index;
}

run::Settings settingsWithNames(std::vector<std::string> names) {
  run::Settings settings;
  for (size_t f = 0; f < names.size(); ++f) settings.facetNames[f + 1] = names[f];
  return settings;
}

std::string transcript(const fmt::DesignSummary& summary) {
  run::RunState state;
  state.console.capture = true;
  fmt::printDesignLines(state, summary);
  return state.console.captured;
}

struct Rating {
  std::vector<int32_t> elements;
  std::string text;
  int64_t times;
};

// Two panels of raters (1-2 with examinees 1-2, 3 with examinee 3), both
// on the same two items; examinee 4 and rater 4 never rated.
std::vector<Rating> twoPanels() {
  std::vector<Rating> ratings;
  for (int32_t item = 1; item <= 2; ++item) {
    ratings.push_back({{1, 1, item}, "3", 1});
    ratings.push_back({{1, 2, item}, "4", 1});
    ratings.push_back({{2, 2, item}, "2", 2});
    ratings.push_back({{3, 3, item}, "10", 1});
  }
  return ratings;
}

TEST(DesignTally, JsonMembersOfTwoPanels) {
  fmt::DesignTally tally(indexOf({4, 4, 2}), false);
  for (const Rating& r : twoPanels()) tally.add(r.elements.data(), r.text, r.times);
  const fmt::DesignSummary summary =
      fmt::summarizeDesign(tally, settingsWithNames({"Raters", "", "Items"}));
  EXPECT_EQ(fmt::designSummaryMembers(summary),
            "  \"subsets\": {\"count\": 2, \"pairs\": [\n"
            "    {\"facets\": [1, 2], \"sizes\": [4, 2]},\n"
            "    {\"facets\": [1, 3], \"sizes\": [5]},\n"
            "    {\"facets\": [2, 3], \"sizes\": [5]}]},\n"
            "  \"neverRated\": [{\"facet\": 1, \"count\": 1}, {\"facet\": 2, \"count\": 1}, "
            "{\"facet\": 3, \"count\": 0}],\n"
            "  \"ratingsPerElement\": [{\"facet\": 1, \"least\": 2, \"median\": 4, \"most\": 4}, "
            "{\"facet\": 2, \"least\": 2, \"median\": 2, \"most\": 6}, "
            "{\"facet\": 3, \"least\": 5, \"median\": 5, \"most\": 5}],\n"
            "  \"categories\": {\"moreThan1000\": false, \"counts\": [{\"text\": \"2\", "
            "\"count\": 4}, {\"text\": \"3\", \"count\": 2}, {\"text\": \"4\", \"count\": 2}, "
            "{\"text\": \"10\", \"count\": 2}]}");
  EXPECT_EQ(transcript(summary),
            "Warning: Raters and facet 2 fall into 2 subsets that share no rating; their "
            "measures cannot be compared across subsets\n"
            "  Subset 2: 2 elements: 1-3 L3, 2-3\n"
            "Elements never rated: 1 of Raters, 1 of facet 2\n"
            "Rating categories: 2 (4), 3 (2), 4 (2), 10 (2)\n");
}

TEST(DesignTally, JsonTextsEscapedAndNoPairs) {
  fmt::DesignTally tally(indexOf({1, 1}), false);
  const int32_t e[] = {1, 1};
  tally.add(e, "a\"b\\", 1);
  tally.add(e, std::string("x\x01", 2), 1);
  const fmt::DesignSummary summary = fmt::summarizeDesign(tally, run::Settings());
  const std::string json = fmt::designSummaryMembers(summary);
  EXPECT_NE(json.find("\"subsets\": {\"count\": 1, \"pairs\": []}"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"text\": \"a\\\"b\\\\\", \"count\": 1}"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"text\": \"x\\u0001\", \"count\": 1}"), std::string::npos) << json;
  EXPECT_EQ(transcript(summary).substr(0, 18), "Linked subsets: 1\n");
}

// Tallies of parts of the ratings, merged in any order, come to what one
// tally of them all comes to; so do ratings taken out again and counted
// elsewhere.
TEST(DesignTally, MergedPartsEqualOneTally) {
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    auto index = indexOf({6, 9, 3}, 1, 2);
    std::vector<Rating> ratings;
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      ratings.push_back({{static_cast<int32_t>(random() % 7), static_cast<int32_t>(1 + random() % 9),
                          static_cast<int32_t>(1 + random() % 3)},
                         std::to_string(random() % 5), static_cast<int64_t>(1 + random() % 2)});
    }
    fmt::DesignTally whole(index, false);
    for (const Rating& r : ratings) whole.add(r.elements.data(), r.text, r.times);
    std::vector<std::unique_ptr<fmt::DesignTally>> parts;
    for (int p = 0; p < 3; ++p) parts.push_back(std::make_unique<fmt::DesignTally>(index, false));
    fmt::DesignTally own(index, true);
    for (const Rating& r : ratings) {
      fmt::DesignTally& part = *parts[random() % 3];
      part.add(r.elements.data(), r.text, r.times);
      if (random() % 5 == 0) {  // counted by a worker, then run again by the run's own thread
        own.forget(r.elements.data(), r.text, r.times);
        own.add(r.elements.data(), r.text, r.times);
      }
    }
    for (size_t p = parts.size(); p-- > 0;) own.mergeFrom(*parts[p]);
    const run::Settings settings;
    const fmt::DesignSummary a = fmt::summarizeDesign(whole, settings);
    const fmt::DesignSummary b = fmt::summarizeDesign(own, settings);
    EXPECT_EQ(fmt::designSummaryMembers(a), fmt::designSummaryMembers(b)) << round;
    EXPECT_EQ(transcript(a), transcript(b)) << round;
    EXPECT_EQ(a.mapCounts, b.mapCounts) << round;
    ASSERT_EQ(a.pairs.size(), b.pairs.size());
    for (size_t p = 0; p < a.pairs.size(); ++p) {
      ASSERT_EQ(a.pairs[p].subsets.size(), b.pairs[p].subsets.size());
      for (size_t s = 0; s < a.pairs[p].subsets.size(); ++s) {
        ASSERT_EQ(a.pairs[p].subsets[s].size, b.pairs[p].subsets[s].size);
        ASSERT_EQ(a.pairs[p].subsets[s].first.size(), b.pairs[p].subsets[s].first.size());
        for (size_t e = 0; e < a.pairs[p].subsets[s].first.size(); ++e) {
          EXPECT_EQ(fmt::elementName(a.pairs[p].subsets[s].first[e]),
                    fmt::elementName(b.pairs[p].subsets[s].first[e]));
        }
      }
    }
  }
}

// Ratings as a format program makes them (lines of a rater and an
// examinee, a loop over some items, now and then a line left out or an
// element 0): the subsets of every pair, elements in order, are those of
// a plain search over the ratings.
TEST(DesignTally, SubsetsOfLoopsAgainstASearch) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    const int raters = 2 + static_cast<int>(random() % 6);
    const int examinees = 2 + static_cast<int>(random() % 12);
    const int items = 1 + static_cast<int>(random() % 70);  // beyond 64 too
    fmt::DesignTally tally(indexOf({raters, examinees, items}), false);
    std::vector<std::vector<int32_t>> ratings;
    const int lines = 1 + static_cast<int>(random() % 25);
    for (int line = 0; line < lines; ++line) {
      const int32_t r = static_cast<int32_t>(1 + random() % raters);
      const int32_t e = static_cast<int32_t>(random() % 9 == 0 ? 0 : 1 + random() % examinees);
      for (int32_t i = 1; i <= items; ++i) {
        if (random() % 4 == 0) continue;  // an item left out
        ratings.push_back({r, e, i});
        tally.add(ratings.back().data(), "1", 1);
      }
    }
    const fmt::DesignSummary summary = fmt::summarizeDesign(tally, run::Settings());
    const int sizes[] = {0, raters, examinees, items};
    for (const fmt::PairSubsets& pair : summary.pairs) {
      // the search: elements (facet, number) joined by the ratings that name both
      std::vector<std::vector<int>> next(static_cast<size_t>(sizes[pair.a] + sizes[pair.b] + 2));
      auto node = [&](int side, int32_t number) {
        return side == 0 ? number : sizes[pair.a] + number;
      };
      std::vector<bool> rated(next.size(), false);
      for (const auto& el : ratings) {
        const int32_t x = el[static_cast<size_t>(pair.a - 1)], y = el[static_cast<size_t>(pair.b - 1)];
        if (x == 0 || y == 0) {
          if (x != 0) rated[static_cast<size_t>(node(0, x))] = true;
          if (y != 0) rated[static_cast<size_t>(node(1, y))] = true;
          continue;
        }
        next[static_cast<size_t>(node(0, x))].push_back(node(1, y));
        next[static_cast<size_t>(node(1, y))].push_back(node(0, x));
        rated[static_cast<size_t>(node(0, x))] = rated[static_cast<size_t>(node(1, y))] = true;
      }
      std::vector<int> component(next.size(), -1);
      std::vector<size_t> sizesFound;
      for (size_t start = 1; start < next.size(); ++start) {
        if (!rated[start] || component[start] >= 0) continue;
        std::vector<int> stack{static_cast<int>(start)};
        component[start] = static_cast<int>(sizesFound.size());
        size_t size = 0;
        while (!stack.empty()) {
          const int n = stack.back();
          stack.pop_back();
          ++size;
          for (int m : next[static_cast<size_t>(n)]) {
            if (component[static_cast<size_t>(m)] < 0) {
              component[static_cast<size_t>(m)] = component[start];
              stack.push_back(m);
            }
          }
        }
        sizesFound.push_back(size);
      }
      std::stable_sort(sizesFound.begin(), sizesFound.end(), std::greater<size_t>());
      ASSERT_EQ(pair.subsets.size(), sizesFound.size()) << round;
      for (size_t k = 0; k < sizesFound.size(); ++k) {
        EXPECT_EQ(pair.subsets[k].size, sizesFound[k]) << round;
        // every element listed with a subset is in one component with its first
        const fmt::Subset& subset = pair.subsets[k];
        const auto at = [&](const fmt::DesignElement& e) {
          return component[static_cast<size_t>(node(e.facet == pair.a ? 0 : 1, e.number))];
        };
        for (const fmt::DesignElement& e : subset.first) EXPECT_EQ(at(e), at(subset.first[0])) << round;
      }
    }
  }
}

TEST(DesignTally, CategoriesInOrderAndTheirLimit) {
  struct Case {
    const char* name;
    int distinct;  // texts "t0".. beside the numbers
    bool more;
  };
  for (const Case& c : {Case{"1,000 texts counted", 1000 - 5, false},
                        Case{"1,001 texts are more", 1001 - 5, true}}) {
    fmt::DesignTally tally(indexOf({1}), false);
    const int32_t e[] = {1};
    for (const char* text : {"10", "9", "-1", "2.5", "NA"}) tally.add(e, text, 1);
    for (int i = 0; i < c.distinct; ++i) tally.add(e, "t" + std::to_string(i), 1);
    fmt::DesignSummary summary = fmt::summarizeDesign(tally, run::Settings());
    EXPECT_EQ(summary.moreCategories, c.more) << c.name;
    if (!c.more) {
      ASSERT_GE(summary.categories.size(), 5u);
      EXPECT_EQ(summary.categories[0].first, "-1");
      EXPECT_EQ(summary.categories[1].first, "2.5");
      EXPECT_EQ(summary.categories[2].first, "9");
      EXPECT_EQ(summary.categories[3].first, "10");
      EXPECT_EQ(summary.categories[4].first, "NA");
      EXPECT_EQ(summary.categories.size(), 1000u) << c.name;
    }
    // more than 20 categories: no transcript line
    EXPECT_EQ(transcript(summary).find("Rating categories"), std::string::npos) << c.name;
  }
}

// Eight subsets: five are listed after the largest, then how many more;
// a subset of more than ten elements shows its first ten.
TEST(DesignTally, SubsetsListedAfterTheLargest) {
  fmt::DesignTally tally(indexOf({8, 20}), false);
  for (int32_t e = 1; e <= 12; ++e) {
    const int32_t elements[] = {1, e};
    tally.add(elements, "1", 1);
  }
  for (int32_t r = 2; r <= 8; ++r) {
    const int32_t elements[] = {r, 12 + r};
    tally.add(elements, "1", 1);
  }
  const fmt::DesignSummary summary = fmt::summarizeDesign(tally, run::Settings());
  EXPECT_EQ(summary.subsetCount, 8u);
  EXPECT_EQ(transcript(summary),
            "Warning: facet 1 and facet 2 fall into 8 subsets that share no rating; their "
            "measures cannot be compared across subsets\n"
            "  Subset 2: 2 elements: 1-2 L2, 2-14\n"
            "  Subset 3: 2 elements: 1-3 L3, 2-15\n"
            "  Subset 4: 2 elements: 1-4 L4, 2-16\n"
            "  Subset 5: 2 elements: 1-5 L5, 2-17\n"
            "  Subset 6: 2 elements: 1-6 L6, 2-18\n"
            "  and 2 more subsets\n"
            "Elements never rated: 1 of facet 2\n"
            "Rating categories: 1 (19)\n");
  ASSERT_EQ(summary.pairs.size(), 1u);
  EXPECT_EQ(summary.pairs[0].subsets[0].size, 13u);
}

// An element the label file does not list: the run's own tally counts it
// (and gives up the pair counts of its facet); a worker's cannot take it.
TEST(DesignTally, ElementsBeyondTheIndex) {
  auto index = indexOf({2, 2}, 1, 2);
  fmt::DesignTally worker(index, false);
  fmt::DesignTally own(index, true);
  const int32_t known[] = {1, 2};
  const int32_t unknown[] = {9, 2};
  EXPECT_TRUE(worker.canTake(known));
  EXPECT_FALSE(worker.canTake(unknown));
  own.add(known, "1", 1);
  EXPECT_FALSE(own.pairCounts().empty());
  own.add(unknown, "2", 3);
  EXPECT_TRUE(own.pairCounts().empty());
  const fmt::DesignSummary summary = fmt::summarizeDesign(own, run::Settings());
  EXPECT_EQ(summary.facet[1].elements, 3);
  EXPECT_EQ(summary.facet[1].rated, 2);
  EXPECT_EQ(summary.facet[1].most, 3);
  EXPECT_EQ(summary.facet[1].median, 2.0);  // counts 1 and 3
  EXPECT_EQ(fmt::medianText(3.5), "3.5");
  // rater 9 and rater 1 share examinee 2: one subset
  EXPECT_EQ(summary.subsetCount, 1u);
}

// Element 0 names no element: it is counted for no one and links nothing.
TEST(DesignTally, ElementZeroIsNoElement) {
  fmt::DesignTally tally(indexOf({2, 2}), false);
  const int32_t a[] = {1, 1}, b[] = {2, 0}, c[] = {2, 2};
  tally.add(a, "1", 1);
  tally.add(b, "1", 1);
  tally.add(c, "1", 1);
  const fmt::DesignSummary summary = fmt::summarizeDesign(tally, run::Settings());
  EXPECT_EQ(summary.subsetCount, 2u);
  EXPECT_EQ(summary.facet[2].lowest[0].ratings, 1);
  EXPECT_EQ(summary.facet[1].lowest[1].ratings, 2);  // rater 2: with examinee 0 and 2
}

}  // namespace

// The run's tally reads the elements in hand from the table of every facet
// (the entries beyond the run's facets hold whatever they hold): in the
// order of a format program's lines, with items beyond 64, an item named
// twice, elements 0 and elements the index does not know, it counts what a
// tally given the same ratings one by one in another order counts.
TEST(DesignTally, ElementsInHandCountAsTheRatingsInAnyOrder) {
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    const int facets = 2 + round % 4;  // 2..5: four and fewer compared at once, five one by one
    std::vector<int> sizes;
    for (int f = 1; f <= facets; ++f) {
      sizes.push_back(f == facets ? 1 + static_cast<int>(random() % 70)
                                  : 1 + static_cast<int>(random() % 8));
    }
    const bool map = round % 7 == 0 && facets >= 2;
    auto index = map ? indexOf(sizes, 1, 2) : indexOf(sizes);
    fmt::DesignTally inHand(index, true);
    std::array<int32_t, run::kFacetLimit + 1> table{};
    std::vector<Rating> ratings;
    const int lines = 1 + static_cast<int>(random() % 30);
    for (int line = 0; line < lines; ++line) {
      for (int f = 1; f < facets; ++f) {
        if (line > 0 && random() % 3 == 0) continue;  // the element of the line before
        const int32_t n = static_cast<int32_t>(random() % 11);  // 0: none, beyond: unknown
        table[static_cast<size_t>(f)] = n <= sizes[static_cast<size_t>(f - 1)] + 1 ? n : 1;
      }
      const int items = sizes.back();
      for (int32_t i = 1; i <= items + 1; ++i) {
        if (random() % 4 == 0) continue;  // an item left out
        table[static_cast<size_t>(facets)] = i;
        const int twice = random() % 9 == 0 ? 2 : 1;
        for (int t = 0; t < twice; ++t) {
          for (size_t g = static_cast<size_t>(facets) + 1; g < table.size(); ++g) {
            table[g] = static_cast<int32_t>(random() % 5) - 1;
          }
          Rating rating{std::vector<int32_t>(table.begin() + 1, table.begin() + 1 + facets),
                        random() % 6 == 0 ? "10" : std::to_string(1 + random() % 4),
                        static_cast<int64_t>(1 + random() % 2)};
          const int32_t* in = table.data();
          inHand.addRatingOf<true>([in](int f) -> const int32_t& { return in[f]; }, rating.text,
                                   rating.times);
          ratings.push_back(rating);
        }
      }
    }
    std::shuffle(ratings.begin(), ratings.end(), random);
    fmt::DesignTally shuffled(index, true);
    for (const Rating& r : ratings) shuffled.add(r.elements.data(), r.text, r.times);
    const run::Settings settings;
    const fmt::DesignSummary a = fmt::summarizeDesign(inHand, settings);
    const fmt::DesignSummary b = fmt::summarizeDesign(shuffled, settings);
    EXPECT_EQ(fmt::designSummaryMembers(a), fmt::designSummaryMembers(b)) << round;
    EXPECT_EQ(transcript(a), transcript(b)) << round;
    EXPECT_EQ(a.mapCounts, b.mapCounts) << round;
    ASSERT_EQ(a.pairs.size(), b.pairs.size()) << round;
    for (size_t p = 0; p < a.pairs.size(); ++p) {
      ASSERT_EQ(a.pairs[p].subsets.size(), b.pairs[p].subsets.size()) << round;
      for (size_t s = 0; s < a.pairs[p].subsets.size(); ++s) {
        EXPECT_EQ(a.pairs[p].subsets[s].size, b.pairs[p].subsets[s].size) << round;
      }
    }
    for (int f = 1; f <= facets; ++f) {  // every element's count, by number
      std::vector<std::pair<int32_t, int64_t>> x, y;
      for (int p = 0; p < inHand.elementsOf(f); ++p) {
        x.emplace_back(inHand.numberOf(f, p), inHand.ratingsOf(f, p));
      }
      for (int p = 0; p < shuffled.elementsOf(f); ++p) {
        y.emplace_back(shuffled.numberOf(f, p), shuffled.ratingsOf(f, p));
      }
      std::sort(x.begin(), x.end());
      std::sort(y.begin(), y.end());
      EXPECT_EQ(x, y) << round << " facet " << f;
    }
  }
}

// A worker counts a group's ratings as they come and learns from the tally
// whether each element was one it knows; a group with an element it does
// not know is taken out again, and the tally then holds what a tally given
// only the other groups holds. An unknown element met again in the next
// group, in hand still, is told again.
TEST(DesignTally, GroupsWithUnknownElementsTakenOutAgain) {
  using Rating = std::array<int32_t, 2>;
  struct Group {
    std::vector<Rating> ratings;
    bool known;
  };
  const std::vector<std::vector<Group>> cases = {
      {{{{1, 1}, {1, 2}}, true}, {{{9, 1}, {9, 2}}, false}, {{{2, 1}}, true}},
      // the unknown element stays in hand into the next group
      {{{{1, 1}, {9, 1}}, false}, {{{9, 2}}, false}, {{{1, 2}, {2, 2}}, true}},
      // unknown in the other facet, in the middle of a group
      {{{{1, 1}, {1, 7}, {2, 1}}, false}, {{{2, 2}, {1, 2}}, true}},
      // element 0 is no element, and is no unknown one
      {{{{1, 0}, {2, 2}}, true}, {{{2, 0}, {0, 1}}, true}},
  };
  auto index = indexOf({2, 2}, 1, 2);
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    fmt::DesignTally worker(index, false), expected(index, false);
    for (const Group& group : cases[c]) {
      bool known = true;
      size_t added = 0;
      for (const Rating& r : group.ratings) {
        worker.add(r.data(), r[0] == 1 ? "1" : "22", 2);
        ++added;
        if (worker.takeUnknownMet()) {
          known = false;
          break;
        }
      }
      EXPECT_EQ(known, group.known);
      if (!known) {
        for (size_t i = 0; i < added; ++i) {
          const Rating& r = group.ratings[i];
          worker.forget(r.data(), r[0] == 1 ? "1" : "22", 2);
        }
        continue;
      }
      for (const Rating& r : group.ratings) expected.add(r.data(), r[0] == 1 ? "1" : "22", 2);
    }
    worker.flush();
    expected.flush();
    for (int f = 1; f <= 2; ++f) {
      ASSERT_EQ(worker.elementsOf(f), expected.elementsOf(f));
      for (int p = 0; p < worker.elementsOf(f); ++p) {
        EXPECT_EQ(worker.ratingsOf(f, p), expected.ratingsOf(f, p)) << "facet " << f << " place " << p;
      }
    }
    EXPECT_EQ(worker.pairCounts(), expected.pairCounts());
    auto sorted = [](std::vector<std::pair<std::string, int64_t>> v) {
      v.erase(std::remove_if(v.begin(), v.end(), [](const auto& e) { return e.second == 0; }),
              v.end());
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(worker.categories()), sorted(expected.categories()));
  }
}
