// The design of the ratings, counted while the second pass writes them.
#include "formatting/design_tally.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formatting/element_table.h"

namespace run {
// Counts ratings per element, per rating text and per pair of elements, and finds which elements
// the ratings link into subsets. An index shared by tallies gives each listed element a place, and
// every count and link is kept by place. Counting is lazy: when a facet's element changes, the
// ratings since its last change go to the element left behind, so flush() must run before counts
// or subsets are read. Links are a union-find forest for each pair of facets. Runs in which one
// facet (the fast facet) moves while the others stand still are gathered in a bit mask and linked
// when the run closes.
void DesignDeleter::operator()(fmt::Design* design) const { delete design; }
}  // namespace run

namespace fmt {

namespace {
/// The element number of a facet before the first rating: none is this low.
constexpr int32_t kNoRating = INT32_MIN;
// labelOf() returns a reference, so the empty label needs an object that outlives the call.
const std::string kNoLabel;
}  // namespace

// Turns an element number into its 0-based place, or -1. The dense table holds place + 1 so that 0
// can mean "not listed": a stored 3 gives place 2. With both tables empty the dense branch runs
// and its size test gives -1.
int32_t DesignIndex::Facet::find(int32_t number) const {
  if (number <= 0) return -1;
  if (!byNumber.empty() || sparse.empty()) {
    const size_t n = static_cast<size_t>(number);
    return n < byNumber.size() ? byNumber[n] - 1 : -1;
  }
  auto it = sparse.find(number);
  return it == sparse.end() ? -1 : it->second;
}

// Estimates the memory of one tally from the index alone: 8 bytes for each count, 5 for each link
// node (a 4-byte parent and a 1-byte rank), 144 fixed for each pair, and the bit table where the
// constructor makes one. Two facets of 100 and 200 elements give 2400 + 1644 + 2500 = 6544 bytes.
// The pair count matrix is not included.
size_t DesignIndex::tallyBytes() const {
  size_t bytes = 0;
  for (int f = 1; f <= facets; ++f) bytes += facet[static_cast<size_t>(f)].numbers.size() * 8;
  for (int a = 1; a <= facets; ++a) {
    for (int b = a + 1; b <= facets; ++b) {
      const size_t na = facet[static_cast<size_t>(a)].numbers.size();
      const size_t nb = facet[static_cast<size_t>(b)].numbers.size();
      bytes += (na + nb) * 5 + 144;
      if (na * nb <= (size_t{1} << 20)) bytes += na * nb / 8;
    }
  }
  return bytes;
}

// Places follow the table's order, so place 0 is the facet's first element there. Entries with a
// facet out of range or a number of 0 or less are left out.
std::shared_ptr<const DesignIndex> makeDesignIndex(const ElementTable& table, int facets) {
  auto index = std::make_shared<DesignIndex>();
  index->facets = facets;
  index->facet.resize(static_cast<size_t>(facets) + 1);
  for (int k = 1; k <= table.count(); ++k) {
    const int slot = table.slotInOrder(k);
    const int f = table.facetOf(slot);
    const int32_t number = table.numberOf(slot);
    if (f < 1 || f > facets || number <= 0) continue;
    DesignIndex::Facet& facet = index->facet[static_cast<size_t>(f)];
    facet.numbers.push_back(number);
    // The address of the table's own label is kept, not a copy, so the table must outlive the
    // index and every tally that uses it.
    facet.labels.push_back(&table.labelText(table.recordOf(slot)));
  }
  for (int f = 1; f <= facets; ++f) {
    DesignIndex::Facet& facet = index->facet[static_cast<size_t>(f)];
    int32_t highest = 0;
    for (int32_t n : facet.numbers) highest = std::max(highest, n);
    // numbers as places while they are not much more than the elements
    const bool dense = static_cast<int64_t>(highest) <=
                       4 * static_cast<int64_t>(facet.numbers.size()) + 65536;
    // With 10 elements the dense table is used up to a highest number of 65576 (4 * 10 + 65536);
    // from 65577 on the hash map takes over. Slot 0 stays 0, as numbers start at 1.
    if (dense) facet.byNumber.assign(static_cast<size_t>(highest) + 1, 0);
    for (size_t p = 0; p < facet.numbers.size(); ++p) {
      const int32_t n = facet.numbers[p];
      if (dense) {
        int32_t& at = facet.byNumber[static_cast<size_t>(n)];
        if (at == 0) at = static_cast<int32_t>(p) + 1;  // a number twice: the first
      } else {
        // emplace leaves an existing entry alone, so here too a number listed twice keeps its
        // first place.
        facet.sparse.emplace(n, static_cast<int32_t>(p));
      }
    }
    // Size 1 means that the facet has no elements. Cleared, it gives a denseSize_ of 0, and every
    // direct lookup falls through.
    if (dense && facet.byNumber.size() == 1) facet.byNumber.clear();
  }
  // The pair counts are for the first two facets with more than one listed element. If there are
  // no two such facets, or either is larger than kPairMapSide, both numbers become 0, which means
  // no pair counts.
  for (int f = 1; f <= facets; ++f) {
    if (index->facet[static_cast<size_t>(f)].numbers.size() <= 1) continue;
    if (index->mapFacetA == 0) {
      index->mapFacetA = f;
    } else {
      index->mapFacetB = f;
      break;
    }
  }
  if (index->mapFacetB == 0 ||
      index->facet[static_cast<size_t>(index->mapFacetA)].numbers.size() > kPairMapSide ||
      index->facet[static_cast<size_t>(index->mapFacetB)].numbers.size() > kPairMapSide) {
    index->mapFacetA = index->mapFacetB = 0;
  }
  return index;
}

// Sets up zero counts and, for every pair a < b, a forest in which each element is its own root.
// With extras, elements missing from the index are added as they are met; without, they get no
// place.
DesignTally::DesignTally(std::shared_ptr<const DesignIndex> index, bool extras)
    : index_(std::move(index)), extras_(extras) {
  const int facets = index_->facets;
  counts_.resize(static_cast<size_t>(facets) + 1);
  extraNumbers_.resize(static_cast<size_t>(facets) + 1);
  extraPlaces_.resize(static_cast<size_t>(facets) + 1);
  for (int f = 1; f <= facets; ++f) {
    counts_[static_cast<size_t>(f)].assign(index_->facet[static_cast<size_t>(f)].numbers.size(), 0);
  }
  links_.resize(static_cast<size_t>(facets) * static_cast<size_t>(std::max(facets - 1, 0)) / 2);
  for (int a = 1; a <= facets; ++a) {
    pairRow_[static_cast<size_t>(a)] =
        static_cast<int32_t>(pairIndex(a, a + 1, facets)) - (a + 1);
  }
  for (int a = 1; a <= facets; ++a) {
    for (int b = a + 1; b <= facets; ++b) {
      Links& l = links(a, b);
      l.parentA.resize(counts_[static_cast<size_t>(a)].size());
      l.parentB.resize(counts_[static_cast<size_t>(b)].size());
      for (size_t i = 0; i < l.parentA.size(); ++i) l.parentA[i] = static_cast<int32_t>(i);
      // Both facets of a pair share one int32_t node space: place i of facet a is node i, place i
      // of facet b is ~i. Place 0 of b is thus -1 and place 3 is -4, and the sign tells which
      // parent array to use.
      for (size_t i = 0; i < l.parentB.size(); ++i) l.parentB[i] = ~static_cast<int32_t>(i);
      l.rankA.assign(l.parentA.size(), 0);
      l.rankB.assign(l.parentB.size(), 0);
      // the pairs linked already, while their bits take at most 128 kB
      const size_t bits = l.parentA.size() * l.parentB.size();
      if (bits <= (size_t{1} << 20)) {
        l.side = l.parentB.size();
        l.seen.assign((bits + 63) / 64, 0);
      }
    }
  }
  for (int f = 1; f <= facets; ++f) {
    const std::vector<int32_t>& byNumber = index_->facet[static_cast<size_t>(f)].byNumber;
    // These raw pointers stay good because index_ shares ownership of the index and its tables are
    // const.
    dense_[static_cast<size_t>(f)] = byNumber.data();
    denseSize_[static_cast<size_t>(f)] = static_cast<uint32_t>(byNumber.size());
  }
  lastNumber_.fill(kNoRating);
  setFastFacet(0);
  lastPlace_.fill(-1);
  if (facets < 64) {
    // Bit f stands for facet f. From 64 facets on the mask stays 0, which makes moveWithFast()
    // refuse, so that moveFacets() does the work.
    for (int f = 1; f <= facets; ++f) facetBits_ |= uint64_t{1} << f;
  }
  if (index_->mapFacetA != 0) {
    // A matrix by rows: the cell for places a and b is a * (elements of mapFacetB) + b.
    pairCounts_.assign(counts_[static_cast<size_t>(index_->mapFacetA)].size() *
                           counts_[static_cast<size_t>(index_->mapFacetB)].size(),
                       0);
  }
}

int32_t DesignTally::knownPlace(int f, int32_t number) const {
  const int32_t place = index_->facet[static_cast<size_t>(f)].find(number);
  if (place >= 0 || !extras_) return place;
  const auto& extra = extraPlaces_[static_cast<size_t>(f)];
  auto it = extra.find(number);
  return it == extra.end() ? -1 : it->second;
}

// Returns the place of a number, adding the element when extras are on. New elements follow the
// index's own: with 20 listed, the first extra gets place 20. Adding one touches every pair the
// facet is in, and it drops the pair counts if the facet is one of the mapped two.
int32_t DesignTally::placeOf(int f, int32_t number) {
  int32_t place = knownPlace(f, number);
  if (place >= 0 || !extras_) return place;
  // an element the label file does not list: counted from here on
  const size_t fs = static_cast<size_t>(f);
  place = static_cast<int32_t>(counts_[fs].size());
  extraPlaces_[fs].emplace(number, place);
  extraNumbers_[fs].push_back(number);
  // Growing this array can move it while fastCounts_ points into it, which is a further reason to
  // reset the fast facet below.
  counts_[fs].push_back(0);
  for (int g = 1; g <= index_->facets; ++g) {
    if (g < f) {
      links(g, f).parentB.push_back(~place);
      links(g, f).rankB.push_back(0);
    }
    if (g > f) {
      links(f, g).parentA.push_back(place);
      links(f, g).rankA.push_back(0);
    }
    if (g != f) links(std::min(f, g), std::max(f, g)).seen.clear();  // its bits no longer fit
  }
  setFastFacet(0);  // the links' bits and places have changed
  if (f == index_->mapFacetA || f == index_->mapFacetB) {
    pairCountsDropped_ = true;
    pairCounts_.clear();
  }
  return place;
}

// Tells whether every element of a rating has a place, without changing anything. Number 0 stands
// for no element in that facet and passes.
bool DesignTally::canTake(const int32_t* elements) const {
  if (extras_) return true;
  for (int f = 1; f <= index_->facets; ++f) {
    const int32_t number = elements[f - 1];
    if (number != 0 && knownPlace(f, number) < 0) return false;
  }
  return true;
}

// Finds the root of a node, which is the node that is its own parent, and shortens the path on the
// way. Use findRootConst() where the forest must not change.
inline int32_t DesignTally::findRoot(Links& l, int32_t node) {
  for (;;) {
    int32_t& up = node >= 0 ? l.parentA[static_cast<size_t>(node)]
                            : l.parentB[static_cast<size_t>(~node)];
    if (up == node) return node;
    const int32_t above = up >= 0 ? l.parentA[static_cast<size_t>(up)]
                                  : l.parentB[static_cast<size_t>(~up)];
    up = above;  // halves the path
    node = above;
  }
}

int32_t DesignTally::findRootConst(const Links& l, int32_t node) {
  for (;;) {
    const int32_t up = node >= 0 ? l.parentA[static_cast<size_t>(node)]
                                 : l.parentB[static_cast<size_t>(~node)];
    if (up == node) return node;
    node = up;
  }
}

// Joins the subsets of two nodes; nothing happens if they share a root already. A root of rank r
// has at least 2^r nodes below it or at it, so a one-byte rank cannot overflow with int32_t
// places.
inline void DesignTally::unite(Links& l, int32_t x, int32_t y) {
  x = findRoot(l, x);
  y = findRoot(l, y);
  if (x == y) return;
  // the lower tree goes under the higher, so that no path grows long
  uint8_t& rx = x >= 0 ? l.rankA[static_cast<size_t>(x)] : l.rankB[static_cast<size_t>(~x)];
  uint8_t& ry = y >= 0 ? l.rankA[static_cast<size_t>(y)] : l.rankB[static_cast<size_t>(~y)];
  if (rx < ry) {
    std::swap(x, y);
  } else if (rx == ry) {
    ++rx;
  }
  int32_t& up = y >= 0 ? l.parentA[static_cast<size_t>(y)] : l.parentB[static_cast<size_t>(~y)];
  up = x;
}

// Counts a rating text that is not a single character; those are counted in single_ by their
// character code. The distinct texts of both kinds are counted only when a new text comes. Once
// the limit is passed new texts are dropped, while texts already held go on being counted.
void DesignTally::countLongerText(std::string_view rating, int64_t times) {
  auto it = longer_.find(std::string(rating));
  if (it != longer_.end()) {
    it->second += times;
    return;
  }
  if (moreCategories_) return;
  size_t distinct = longer_.size();
  for (int64_t n : single_) distinct += n != 0 ? 1 : 0;
  if (distinct < kMostCategories + 1) {
    longer_.emplace(std::string(rating), times);
  } else {
    moreCategories_ = true;
  }
}

// Links place pa of facet a with place pb of facet b, where a < b. The bit table spares the search
// for roots on a repeated pair: with side 50, places 2 and 30 give bit 130, which is bit 2 of word
// 2. An empty table means that unite() runs each time.
inline void DesignTally::link(int a, int b, int32_t pa, int32_t pb) {
  Links& l = links(a, b);
  if (!l.seen.empty()) {
    const size_t bit = static_cast<size_t>(pa) * l.side + static_cast<size_t>(pb);
    uint64_t& word = l.seen[bit >> 6];
    const uint64_t mask = uint64_t{1} << (bit & 63);
    if ((word & mask) != 0) return;
    word |= mask;
  }
  unite(l, pa, ~pb);
}

// A shorter way through a move in which the fast facet changes together with others. All tests
// come before the first change, so a false return leaves the tally as it was and moveFacets() can
// start afresh.
inline bool DesignTally::moveWithFast(int changed) {
  const int fast = fastFacet_;
  if (fast == 0 || facetBits_ == 0 || !pairCounts_.empty()) return false;
  std::array<int32_t, 64> place;
  uint64_t moved = 0;
  for (int i = 0; i < changed; ++i) {
    const size_t c = static_cast<size_t>(changed_[static_cast<size_t>(i)]);
    const int32_t number = lastNumber_[c];
    // A facet that had no element has no entry in fastLinks_ to update, so such a move takes the
    // general way. The unsigned comparison also turns negative numbers away.
    if (lastPlace_[c] < 0 || static_cast<uint32_t>(number) >= denseSize_[c]) return false;
    place[c] = dense_[c][number] - 1;
    if (place[c] < 0) return false;
    moved |= uint64_t{1} << c;
  }
  const size_t fs = static_cast<size_t>(fast);
  // runMask_ has 64 bits, so the fast facet's place must be below 64.
  if ((moved >> fs & 1) == 0 || place[fs] >= 64) return false;
  closeRun();  // with the elements in hand before this move
  const int64_t t = total_;
  for (int i = 0; i < changed; ++i) {
    const size_t c = static_cast<size_t>(changed_[static_cast<size_t>(i)]);
    counts_[c][static_cast<size_t>(lastPlace_[c])] += t - since_[c];
    since_[c] = t;
    lastPlace_[c] = place[c];
  }
  // Links of the facets that moved, but for the fast facet's, which are left
  // to the run of elements it starts now; a pair of facets of which neither
  // moved was linked by the rating before, one of which both moved is linked
  // once, from the first.
  for (uint64_t rest = moved & ~(uint64_t{1} << fs); rest != 0; rest &= rest - 1) {
    const int c = __builtin_ctzll(rest);
    const int32_t pc = place[static_cast<size_t>(c)];
    const uint64_t below = (uint64_t{1} << c) - 1;
    // Take facets 1 to 4 with 4 fast and 1, 2 and 4 moved. Facet 1 is linked with 2 and 3, facet 2
    // with 3 only, as the pair 1-2 is done; facet 4 waits for the run to close.
    uint64_t others = facetBits_ & ~(uint64_t{1} << c) & ~(uint64_t{1} << fs) & ~(moved & below);
    for (; others != 0; others &= others - 1) {
      const int d = __builtin_ctzll(others);
      const int32_t pd = lastPlace_[static_cast<size_t>(d)];
      if (pd < 0) continue;
      if (c < d) {
        link(c, d, pc, pd);
      } else {
        link(d, c, pd, pc);
      }
    }
  }
  for (FastLink& link : fastLinks_) {  // the other facets' elements in hand now
    if ((moved >> link.other & 1) == 0) continue;
    const int32_t pd = lastPlace_[static_cast<size_t>(link.other)];
    const size_t row = static_cast<size_t>(pd);
    link.base = link.movingIsA ? row : row * link.links->side;
    link.otherNode = link.movingIsA ? ~pd : pd;
    link.withKey = static_cast<uint64_t>(static_cast<uint32_t>(link.otherNode)) + 1;
  }
  runMask_ |= uint64_t{1} << place[fs];
  return true;
}

// The general way for a move of one or more facets listed in changed_: close the run, write out
// the running counts, look up the new places, link the pairs that are new, then make the earlier
// fast facet fast again.
void DesignTally::moveFacets(int changed) {
  if (moveWithFast(changed)) return;
  closeRun();  // with the elements in hand before this move
  const int fastBefore = fastFacet_;
  setFastFacet(0);
  const int facets = index_->facets;
  const int64_t t = total_;
  ++moves_;
  const int mapA = pairCounts_.empty() ? 0 : index_->mapFacetA;
  const int mapB = pairCounts_.empty() ? 0 : index_->mapFacetB;
  bool mapMoved = false;
  for (int i = 0; i < changed; ++i) {
    const int f = changed_[static_cast<size_t>(i)];
    mapMoved = mapMoved || f == mapA || f == mapB;
  }
  // The ratings since pairSince_ belong to the old pair, so this must precede the loop that
  // replaces lastPlace_. That loop can also add an element, which would change the row width or
  // clear the matrix.
  if (mapMoved) {
    const int32_t a = lastPlace_[static_cast<size_t>(mapA)];
    const int32_t b = lastPlace_[static_cast<size_t>(mapB)];
    if (a >= 0 && b >= 0) {
      pairCounts_[static_cast<size_t>(a) * counts_[static_cast<size_t>(mapB)].size() +
                  static_cast<size_t>(b)] += t - pairSince_;
    }
    pairSince_ = t;
  }
  for (int i = 0; i < changed; ++i) {
    const int f = changed_[static_cast<size_t>(i)];
    const size_t fs = static_cast<size_t>(f);
    if (lastPlace_[fs] >= 0) counts_[fs][static_cast<size_t>(lastPlace_[fs])] += t - since_[fs];
    since_[fs] = t;
    lastPlace_[fs] = lookUp(f, lastNumber_[fs]);
    // The stamp marks the facets of this move, so a pair in which both moved is linked once only.
    movedAt_[fs] = moves_;
  }
  // The facet that moved alone before will most likely do so again: when it
  // moved too, its links are left to the run of elements it starts now.
  int deferred = 0;
  // A mapped facet cannot be deferred while pair counts are kept: prepareFastLinks() would set up
  // no links for its run to close with.
  if (fastBefore != 0 && fastBefore != mapA && fastBefore != mapB &&
      movedAt_[static_cast<size_t>(fastBefore)] == moves_) {
    const int32_t place = lastPlace_[static_cast<size_t>(fastBefore)];
    if (place >= 0 && place < 64) deferred = fastBefore;
  }
  // Links: a pair of facets of which neither moved was linked by the rating before.
  for (int i = 0; i < changed; ++i) {
    const int c = changed_[static_cast<size_t>(i)];
    const int32_t pc = lastPlace_[static_cast<size_t>(c)];
    if (pc < 0 || c == deferred) continue;
    for (int d = 1; d <= facets; ++d) {
      const int32_t pd = lastPlace_[static_cast<size_t>(d)];
      if (d == c || pd < 0 || d == deferred) continue;
      if (d < c && movedAt_[static_cast<size_t>(d)] == moves_) continue;  // linked from d
      if (c < d) {
        link(c, d, pc, pd);
      } else {
        link(d, c, pd, pc);
      }
    }
  }
  if (fastBefore != 0 && fastFacet_ == 0) prepareFastLinks(fastBefore);
  if (deferred != 0) {
    // Set only after prepareFastLinks(), which begins by closing any open run.
    runMask_ |= uint64_t{1} << lastPlace_[static_cast<size_t>(deferred)];
  }
}

// Links all fast-facet places gathered in runMask_ with the elements that stood still. The other
// elements come from fastLinks_, not lastPlace_, so the run closes correctly even after lastPlace_
// has moved on.
void DesignTally::closeRun() {
  const uint64_t mask = runMask_;
  if (mask == 0) return;
  runMask_ = 0;
  for (const FastLink& link : fastLinks_) {
    uint64_t& united = *link.united;
    uint64_t& unitedWith = *link.unitedWith;
    // united holds places known to lie in one subset. If it covers the whole mask, linking any one
    // of them with the other element brings in all, and unitedWith remembers that element to skip
    // a repeat.
    if ((mask & ~united) == 0) {
      // all of them in one subset already: one link takes the other element
      // there, unless it is there from the run before (a rater's next line)
      if (unitedWith != link.withKey) {
        const int32_t place = __builtin_ctzll(mask);
        unite(*link.links, link.movingIsA ? place : ~place, link.otherNode);
        unitedWith = link.withKey;
      }
      continue;
    }
    Links& l = *link.links;
    for (uint64_t rest = mask; rest != 0; rest &= rest - 1) {
      const int32_t place = __builtin_ctzll(rest);
      unite(l, link.movingIsA ? place : ~place, link.otherNode);
    }
    // With places 0 to 2 united (7), a run of 2 and 3 (12) overlaps at 2 and gives 15. A run of 4
    // and 5 (48) shares nothing with it, so the set starts again as 48.
    if ((united & mask) == 0) united = 0;  // another subset, perhaps
    united |= mask;
    unitedWith = link.withKey;
  }
}

// Makes f the fast facet and works out, for each other facet with an element in hand, what stays
// the same while only f moves. A mapped facet is refused while pair counts are kept, since each of
// its moves must write one out.
void DesignTally::prepareFastLinks(int f) {
  closeRun();
  fastLinks_.clear();
  setFastFacet(0);
  if (!pairCounts_.empty() && (f == index_->mapFacetA || f == index_->mapFacetB)) return;
  for (int d = 1; d <= index_->facets; ++d) {
    const int32_t pd = lastPlace_[static_cast<size_t>(d)];
    if (d == f || pd < 0) continue;
    FastLink link;
    link.movingIsA = f < d;
    link.links = link.movingIsA ? &links(f, d) : &links(d, f);
    const size_t side = link.links->side;
    // The bit of a pair is placeA * side + placeB, split here into base + place * stride. If f is
    // the pair's first facet, its place is multiplied by side; if it is the second, its place is
    // added as it is.
    link.base = link.movingIsA ? static_cast<size_t>(pd) : static_cast<size_t>(pd) * side;
    link.stride = link.movingIsA ? side : 1;
    link.otherNode = link.movingIsA ? ~pd : pd;
    link.other = d;
    link.united = link.movingIsA ? &link.links->unitedA : &link.links->unitedB;
    link.unitedWith = link.movingIsA ? &link.links->unitedAWith : &link.links->unitedBWith;
    // The key is the node's unsigned value plus 1 in 64 bits, so it is at least 1 and differs from
    // 0 for every node.
    link.withKey = static_cast<uint64_t>(static_cast<uint32_t>(link.otherNode)) + 1;
    fastLinks_.push_back(link);
  }
  fastCounts_ = counts_[static_cast<size_t>(f)].data();
  setFastFacet(f);
}

// Records the fast facet and builds the masks of facets 1 to 4: 0 for f and for facets that do not
// exist, -1 for the others. With three facets and f = 2 the lanes are -1, 0, -1, 0; with f = 0 no
// existing facet is left out.
void DesignTally::setFastFacet(int f) {
  fastFacet_ = f;
  std::array<int32_t, 5> lanes{};
  for (int g = 1; g <= std::min(index_->facets, 4); ++g) {
    lanes[static_cast<size_t>(g)] = g == f ? 0 : -1;
  }
  std::memcpy(&otherLanes12_, &lanes[1], 8);
  std::memcpy(&otherLanes34_, &lanes[3], 8);
}

// Tries the dense table first and goes to placeOf() only for numbers it does not hold. Number 0
// means no element and gives -1 without being taken as unknown.
inline int32_t DesignTally::lookUp(int f, int32_t number) {
  const size_t fs = static_cast<size_t>(f);
  const int32_t place =
      static_cast<uint32_t>(number) < denseSize_[fs] ? dense_[fs][number] - 1 : -1;
  if (place >= 0 || number == 0) return place;
  const int32_t found = placeOf(f, number);
  if (found < 0) unknownMet_ = true;  // (a tally without extras only)
  return found;
}

void DesignTally::linkAll(int f, int32_t place) {
  for (int d = 1; d <= index_->facets; ++d) {
    const int32_t pd = lastPlace_[static_cast<size_t>(d)];
    if (d == f || pd < 0) continue;
    if (f < d) {
      link(f, d, place, pd);
    } else {
      link(d, f, pd, place);
    }
  }
}

// Handles a rating in which only facet f changed. If f is already fast, its new place just joins
// the run; otherwise the run is closed, f is linked with all elements in hand, and f becomes the
// fast facet.
void DesignTally::moveOne(int f) {
  if (f != fastFacet_ && !pairCounts_.empty() &&
      (f == index_->mapFacetA || f == index_->mapFacetB)) {
    changed_[0] = f;
    moveFacets(1);
    return;
  }
  const size_t fs = static_cast<size_t>(f);
  const int64_t t = total_;
  const int32_t old = lastPlace_[fs];
  // If since_ is 100 and total_ is 104, the element left behind gets 4 ratings.
  if (old >= 0) counts_[fs][static_cast<size_t>(old)] += t - since_[fs];
  since_[fs] = t;
  const int32_t number = lastNumber_[fs];
  const int32_t place = lookUp(f, number);  // may take a new element
  lastPlace_[fs] = place;
  if (place < 0) return;
  if (f != fastFacet_) {  // another facet moved, or a new element changed the links' bits
    closeRun();
    linkAll(f, place);
    prepareFastLinks(f);
    return;
  }
  if (place < 64) {  // linked when the run of the other facets' elements ends
    runMask_ |= uint64_t{1} << place;
    return;
  }
  // Places from 64 on do not fit the run mask and are linked at once, by the same bits that link()
  // uses.
  for (const FastLink& link : fastLinks_) {
    Links& l = *link.links;
    if (!l.seen.empty()) {
      const size_t bit = link.base + static_cast<size_t>(place) * link.stride;
      uint64_t& word = l.seen[bit >> 6];
      const uint64_t mask = uint64_t{1} << (bit & 63);
      if ((word & mask) != 0) continue;
      word |= mask;
    }
    if (link.movingIsA) {
      unite(l, place, link.otherNode);
    } else {
      unite(l, link.otherNode, ~place);
    }
  }
}

// Closes the run and writes out all running counts. The starting points move up to total_, so a
// second call adds nothing.
void DesignTally::flush() {
  closeRun();
  const int64_t t = total_;
  for (int f = 1; f <= index_->facets; ++f) {
    const size_t fs = static_cast<size_t>(f);
    if (lastPlace_[fs] >= 0) counts_[fs][static_cast<size_t>(lastPlace_[fs])] += t - since_[fs];
    since_[fs] = t;
  }
  if (!pairCounts_.empty()) {
    const int32_t a = lastPlace_[static_cast<size_t>(index_->mapFacetA)];
    const int32_t b = lastPlace_[static_cast<size_t>(index_->mapFacetB)];
    if (a >= 0 && b >= 0) {
      pairCounts_[static_cast<size_t>(a) * counts_[static_cast<size_t>(index_->mapFacetB)].size() +
                  static_cast<size_t>(b)] += t - pairSince_;
    }
  }
  pairSince_ = t;
}

// Takes back the counts of a rating; times must be what was counted for it. Links stay, as a
// union-find forest cannot be split again. A text's entry may remain with count 0, which
// categories() leaves out.
void DesignTally::forget(const int32_t* elements, std::string_view rating, int64_t times) {
  flush();
  if (rating.size() == 1) {
    single_[static_cast<unsigned char>(rating[0])] -= times;
  } else {
    auto it = longer_.find(std::string(rating));
    if (it != longer_.end()) it->second -= times;
  }
  for (int f = 1; f <= index_->facets; ++f) {
    const int32_t number = elements[f - 1];
    const int32_t place = number == 0 ? -1 : knownPlace(f, number);
    places_[static_cast<size_t>(f)] = place;
    if (place >= 0) counts_[static_cast<size_t>(f)][static_cast<size_t>(place)] -= times;
  }
  if (!pairCounts_.empty()) {
    const int32_t a = places_[static_cast<size_t>(index_->mapFacetA)];
    const int32_t b = places_[static_cast<size_t>(index_->mapFacetB)];
    if (a >= 0 && b >= 0) {
      pairCounts_[static_cast<size_t>(a) * counts_[static_cast<size_t>(index_->mapFacetB)].size() +
                  static_cast<size_t>(b)] -= times;
    }
  }
}

// Adds another tally of the same index to this one; the other is changed only by its flush.
// Elements the index lacks are matched by number, as each tally gives them places in the order it
// met them.
void DesignTally::mergeFrom(DesignTally& other) {
  flush();
  other.flush();
  const int facets = index_->facets;
  // the other's elements by number, through this tally's places
  std::vector<std::vector<int32_t>> placeHere(static_cast<size_t>(facets) + 1);
  for (int f = 1; f <= facets; ++f) {
    std::vector<int32_t>& here = placeHere[static_cast<size_t>(f)];
    here.resize(static_cast<size_t>(other.elementsOf(f)));
    const int known = static_cast<int>(index_->facet[static_cast<size_t>(f)].numbers.size());
    for (int p = 0; p < other.elementsOf(f); ++p) {
      // the index's elements have the same places in every tally of it
      here[static_cast<size_t>(p)] = p < known ? p : placeOf(f, other.numberOf(f, p));
      if (here[static_cast<size_t>(p)] < 0) continue;
      counts_[static_cast<size_t>(f)][static_cast<size_t>(here[static_cast<size_t>(p)])] +=
          other.ratingsOf(f, p);
    }
  }
  for (int a = 1; a <= facets; ++a) {
    for (int b = a + 1; b <= facets; ++b) {
      const Links& from = other.links(a, b);
      Links& to = links(a, b);
      auto node = [&](int32_t v) {
        return v >= 0 ? placeHere[static_cast<size_t>(a)][static_cast<size_t>(v)]
                      : ~placeHere[static_cast<size_t>(b)][static_cast<size_t>(~v)];
      };
      for (size_t i = 0; i < from.parentA.size(); ++i) {
        const int32_t v = static_cast<int32_t>(i);
        const int32_t root = findRootConst(from, v);
        // Joining each node with its root in the other tally is enough to carry over whole
        // subsets. That root need not be a root here, since unite() looks up the roots itself.
        if (root != v) unite(to, node(v), node(root));
      }
      for (size_t i = 0; i < from.parentB.size(); ++i) {
        const int32_t v = ~static_cast<int32_t>(i);
        const int32_t root = findRootConst(from, v);
        if (root != v) unite(to, node(v), node(root));
      }
    }
  }
  for (size_t c = 0; c < single_.size(); ++c) single_[c] += other.single_[c];
  for (const auto& entry : other.longer_) {
    auto it = longer_.find(entry.first);
    if (it != longer_.end()) {
      it->second += entry.second;
    } else if (longer_.size() < kMostCategories + 1) {
      longer_.emplace(entry.first, entry.second);
    } else {
      moreCategories_ = true;
    }
  }
  moreCategories_ = moreCategories_ || other.moreCategories_;
  // If either tally has dropped its pair counts, the sum would lack ratings, so the result has
  // none.
  if (other.pairCountsDropped_) {
    pairCountsDropped_ = true;
    pairCounts_.clear();
  }
  if (!pairCounts_.empty() && other.pairCounts_.size() == pairCounts_.size()) {
    for (size_t i = 0; i < pairCounts_.size(); ++i) pairCounts_[i] += other.pairCounts_[i];
  }
}

// Places below the index's element count are read from the index, later ones from the extras.
int32_t DesignTally::numberOf(int f, int place) const {
  const DesignIndex::Facet& facet = index_->facet[static_cast<size_t>(f)];
  if (static_cast<size_t>(place) < facet.numbers.size()) {
    return facet.numbers[static_cast<size_t>(place)];
  }
  return extraNumbers_[static_cast<size_t>(f)][static_cast<size_t>(place) - facet.numbers.size()];
}

const std::string& DesignTally::labelOf(int f, int place) const {
  const DesignIndex::Facet& facet = index_->facet[static_cast<size_t>(f)];
  if (static_cast<size_t>(place) < facet.labels.size()) {
    return *facet.labels[static_cast<size_t>(place)];
  }
  return kNoLabel;
}

// Side 0 takes place as one of facet a, any other side as one of facet b. Two elements are in the
// same subset when their roots are equal; a root in facet b is negative. Links of an open run are
// not seen until flush().
int64_t DesignTally::rootOf(int a, int b, int side, int place) const {
  const int32_t root = findRootConst(links(a, b), side == 0 ? place : ~place);
  return root;
}

std::vector<std::pair<std::string, int64_t>> DesignTally::categories() const {
  std::vector<std::pair<std::string, int64_t>> all;
  for (size_t c = 0; c < single_.size(); ++c) {
    if (single_[c] != 0) all.emplace_back(std::string(1, static_cast<char>(c)), single_[c]);
  }
  for (const auto& entry : longer_) {
    if (entry.second != 0) all.push_back(entry);
  }
  return all;
}

// Starts the design for a run, with extras on so that unlisted elements are counted too.
// state.elements must be set by then and outlive the design, whose index points to its labels.
void startDesignTally(run::RunState& state) {
  auto design = std::unique_ptr<Design, run::DesignDeleter>(new Design);
  design->index = makeDesignIndex(*state.elements, state.settings.facetCount);
  design->tally = std::make_unique<DesignTally>(design->index, true);
  state.design = std::move(design);
}

}  // namespace fmt
