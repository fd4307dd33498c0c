// The design of the ratings, counted while the second pass writes them:
// which elements the ratings link, how often each element and each rating
// text occurs, and how often each pair of elements of two facets meets.
#ifndef KORVANT_FORMATTING_DESIGN_TALLY_H_
#define KORVANT_FORMATTING_DESIGN_TALLY_H_

#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formatting/element_table.h"
#include "run/run_state.h"

namespace fmt {

/// Distinct rating texts counted; beyond them only "more than" is known.
constexpr size_t kMostCategories = 1000;
/// The pair counts of two facets are kept while each has at most this many elements.
constexpr int kPairMapSide = 200;

/// The elements of each facet as the label file lists them, settled before
/// the second pass and read, never changed, by every tally of the pass
/// (the workers' too). An element is known here by its place in its facet.
struct DesignIndex {
  struct Facet {
    std::vector<int32_t> numbers;     ///< place -> element number
    /// place -> label text, in the element table's store (which the second
    /// pass only reads, so the texts stay where they are)
    std::vector<const std::string*> labels;
    std::vector<int32_t> byNumber;    ///< number -> place + 1 (0: none), when numbers are few
    std::unordered_map<int32_t, int32_t> sparse;  ///< number -> place, otherwise
    /// The place of an element number; -1 when the facet has no such element.
    int32_t find(int32_t number) const;
  };
  int facets = 0;
  std::vector<Facet> facet;  ///< entry f for facet f (1..facets)
  /// The two facets whose pair counts are kept (0: none): the first two
  /// with more than one element, when neither has more than kPairMapSide.
  int mapFacetA = 0, mapFacetB = 0;
  /// The memory a tally of this index takes at first, in bytes.
  size_t tallyBytes() const;
};

/// The index of the elements in the table, after Phase 5 has numbered them.
std::shared_ptr<const DesignIndex> makeDesignIndex(const ElementTable& table, int facets);

/// The counts of the ratings one thread has seen. Tallies of several
/// threads merge into the tally of the whole pass, whatever their order.
class DesignTally {
 public:
  /// `extras`: an element the index does not know is counted all the same
  /// (the run's own tally); without it such a rating is not for this tally
  /// (a worker, whose group the applying thread then runs).
  DesignTally(std::shared_ptr<const DesignIndex> index, bool extras);

  const DesignIndex& index() const { return *index_; }
  /// Every element of a rating (facets 1..n as elements[0..n-1]) is known,
  /// or this tally takes unknown ones.
  bool canTake(const int32_t* elements) const;
  /// canTake for the element `number` of facet f alone.
  bool canTakeElement(int f, int32_t number) const {
    return extras_ || number == 0 || knownPlace(f, number) >= 0;
  }
  /// Counts a rating `times` times, its element of facet f being
  /// current(f). An element number 0 stands for no element of that facet;
  /// an element this tally cannot take counts as none.
  template <class Current>
  void addRating(const Current& current, std::string_view rating, int64_t times);
  /// addRating for a `current` that gives a reference into an array of the
  /// elements of facets 0..kFacetLimit (kFourInHand: the run's table's).
  template <bool kFourInHand, class Current>
  void addRatingOf(const Current& current, std::string_view rating, int64_t times);
  /// addRating with the elements of facets 1..n in elements[0..n-1].
  void add(const int32_t* elements, std::string_view rating, int64_t times) {
    addRating([elements](int f) { return elements[f - 1]; }, rating, times);
  }
  /// A rating counted since the last call held an element this tally
  /// cannot take, which it counted as none; such an element in hand is let
  /// go, so that the next rating that holds it tells it again. (Only a
  /// rating whose element moves looks its element up.)
  bool takeUnknownMet() {
    if (!unknownMet_) return false;
    unknownMet_ = false;
    for (int f = 1; f <= index_->facets; ++f) {
      const size_t fs = static_cast<size_t>(f);
      if (lastPlace_[fs] < 0) lastNumber_[fs] = 0;
    }
    return true;
  }
  /// Takes the counts of a rating out again, as add counted them (an
  /// element this tally cannot take counted as none); the links it made
  /// stay: the same rating, counted again elsewhere, makes the same links.
  void forget(const int32_t* elements, std::string_view rating, int64_t times);
  /// Adds the counts and links of another tally of the same index.
  void mergeFrom(DesignTally& other);
  /// Writes the ratings of the elements in hand into their counts (the
  /// counts below are read after it).
  void flush();

  // What the summary reads.
  /// Elements of facet f this tally knows: the index's, then those met here.
  int elementsOf(int f) const { return static_cast<int>(counts_[static_cast<size_t>(f)].size()); }
  int64_t ratingsOf(int f, int place) const {
    return counts_[static_cast<size_t>(f)][static_cast<size_t>(place)];
  }
  int32_t numberOf(int f, int place) const;
  /// The label of an element ("" for one the index does not know).
  const std::string& labelOf(int f, int place) const;
  /// The representative of an element of facet a (side 0) or b (side 1)
  /// among the elements the ratings link in the pair a < b.
  int64_t rootOf(int a, int b, int side, int place) const;
  /// The rating texts with their counts, in no order (zero counts included).
  std::vector<std::pair<std::string, int64_t>> categories() const;
  bool moreCategories() const { return moreCategories_; }
  /// The pair counts of mapFacetA x mapFacetB, row by row (empty: not kept).
  const std::vector<int64_t>& pairCounts() const { return pairCounts_; }

 private:
  struct Links {  // union-find over the elements of facets a and b
    std::vector<int32_t> parentA, parentB;  ///< v >= 0: place v of a; v < 0: place ~v of b
    std::vector<uint8_t> rankA, rankB;      ///< of the roots: the height of their trees
    /// Bit pa * side + pb: the pair of places is linked already (empty: not kept).
    std::vector<uint64_t> seen;
    size_t side = 0;
    /// Places (below 64) of facet a / b known to be in one subset of the
    /// pair, and an element of the other facet known to be in it (its node
    /// + 1 as unsigned; 0: none).
    uint64_t unitedA = 0, unitedB = 0;
    uint64_t unitedAWith = 0, unitedBWith = 0;
  };
  int32_t placeOf(int f, int32_t number);
  int32_t knownPlace(int f, int32_t number) const;
  /// placeOf, the index's numbers looked up first (-1 for number 0).
  int32_t lookUp(int f, int32_t number);
  /// The facets in changed_[0..changed) have another element than the rating before.
  void moveFacets(int changed);
  /// moveFacets for one facet, the usual case: the facet that moved last
  /// time moves again, the others stay (a loop over items).
  void moveOne(int f);
  /// Links the new place of facet f with every other facet's element in hand.
  void linkAll(int f, int32_t place);
  /// The links the next move of facet f makes, with every other facet's element as in hand.
  void prepareFastLinks(int f);
  void countLongerText(std::string_view rating, int64_t times);
  void link(int a, int b, int32_t pa, int32_t pb);
  /// The pair a < b: pairs in order (1, 2), (1, 3) .. (1, n), (2, 3) ..
  static size_t pairIndex(int a, int b, int facets) {
    return static_cast<size_t>((a - 1) * (2 * facets - a) / 2 + (b - a - 1));
  }
  Links& links(int a, int b) {
    return links_[static_cast<size_t>(pairRow_[static_cast<size_t>(a)] + b)];
  }
  const Links& links(int a, int b) const {
    return links_[static_cast<size_t>(pairRow_[static_cast<size_t>(a)] + b)];
  }
  static int32_t findRoot(Links& l, int32_t node);
  static int32_t findRootConst(const Links& l, int32_t node);
  static void unite(Links& l, int32_t x, int32_t y);

  std::shared_ptr<const DesignIndex> index_;
  bool extras_;
  std::vector<std::vector<int64_t>> counts_;       ///< facet -> place -> ratings
  std::vector<std::vector<int32_t>> extraNumbers_;  ///< facet -> numbers met beyond the index
  std::vector<std::unordered_map<int32_t, int32_t>> extraPlaces_;  ///< and their places
  std::vector<Links> links_;                       ///< pairIndex(a, b), a < b
  std::array<int32_t, run::kFacetLimit + 1> pairRow_{};  ///< pairIndex(a, b) - b
  // The ratings of each facet's element in hand are counted as a run: the
  // ratings counted since it came (total_ - since_), written into counts_
  // when the element changes and by flush(). Only the facet that moves
  // (the one of a loop over items, most of the time) does any work.
  std::array<int32_t, run::kFacetLimit + 1> lastNumber_{};  ///< element number in hand
  std::array<int32_t, run::kFacetLimit + 1> lastPlace_{};   ///< its place (-1: none)
  std::array<int64_t, run::kFacetLimit + 1> since_{};
  std::array<int, run::kFacetLimit + 1> changed_{};
  std::array<uint32_t, run::kFacetLimit + 1> movedAt_{};    ///< moveFacets call that moved f
  uint32_t moves_ = 0;
  int64_t total_ = 0;      ///< ratings counted
  int64_t pairSince_ = 0;  ///< the pair counts' run, as since_
  std::array<int32_t, run::kFacetLimit + 1> places_{};      ///< forget's places
  /// The index's places by number of facet f (DesignIndex::Facet::byNumber), for moveOne.
  std::array<const int32_t*, run::kFacetLimit + 1> dense_{};
  /// A link of the facet in hand with the element in hand of another
  /// facet: the pair's bit of place p is base + p * stride.
  struct FastLink {
    Links* links = nullptr;
    size_t base = 0, stride = 0;
    int32_t otherNode = 0;  ///< the other element's node
    bool movingIsA = false;
    int other = 0;  ///< the other facet
    /// The pair's unitedA and unitedAWith (unitedB.. when the fast facet is b),
    /// and what the second holds once the other element is united with them.
    uint64_t* united = nullptr;
    uint64_t* unitedWith = nullptr;
    uint64_t withKey = 0;
  };
  /// moveFacets when the fast facet moves with others to elements of the
  /// index, every facet keeping an element in hand (a new line); false,
  /// having changed nothing, otherwise.
  bool moveWithFast(int changed);
  int fastFacet_ = 0;  ///< the facet the fast links are for (0: none)
  /// Places (below 64) the fast facet took in this run of the other
  /// facets' elements, linked with them when the run ends (closeRun).
  uint64_t runMask_ = 0;
  void closeRun();
  std::vector<FastLink> fastLinks_;
  std::array<uint32_t, run::kFacetLimit + 1> denseSize_{};
  /// The lanes of facets 1-2 and 3-4 in two elements read as one word: all
  /// bits for a facet of the run other than the fast one, none otherwise.
  uint64_t otherLanes12_ = 0, otherLanes34_ = 0;
  void setFastFacet(int f);
  uint64_t facetBits_ = 0;  ///< bits 1..facets, while there are fewer than 64 facets
  int64_t* fastCounts_ = nullptr;  ///< counts_ of the fast facet, while it is set
  std::array<int64_t, 256> single_{};  ///< one-character rating texts
  std::unordered_map<std::string, int64_t> longer_;
  bool moreCategories_ = false;
  std::vector<int64_t> pairCounts_;
  bool pairCountsDropped_ = false;
  bool unknownMet_ = false;  ///< see takeUnknownMet
};

template <class Current>
inline void DesignTally::addRating(const Current& current, std::string_view rating,
                                   int64_t times) {
  addRatingOf<false>(current, rating, times);
}

template <bool kFourInHand, class Current>
inline void DesignTally::addRatingOf(const Current& current, std::string_view rating,
                                     int64_t times) {
  if (rating.size() == 1) {
    single_[static_cast<unsigned char>(rating[0])] += times;
  } else {
    countLongerText(rating, times);
  }
  const int facets = index_->facets;
  int changed = 0;
  bool counted = false;  // changed_ filled
  if constexpr (kFourInHand) {
    if (facets <= 4) {
      // the usual counts of facets: facets 1-2 and 3-4 compared two at a time
      const int32_t* in = &current(0);
      uint64_t now12, now34, last12, last34;
      std::memcpy(&now12, in + 1, 8);
      std::memcpy(&now34, in + 3, 8);
      std::memcpy(&last12, &lastNumber_[1], 8);
      std::memcpy(&last34, &lastNumber_[3], 8);
      const uint64_t moved12 = now12 ^ last12, moved34 = now34 ^ last34;
      if (((moved12 & otherLanes12_) | (moved34 & otherLanes34_)) == 0) {
        // no facet but the fast one has moved: the usual rating, the facet of
        // the loop taking another element of the index (moveOne without its call)
        const size_t fs = static_cast<size_t>(fastFacet_);
        const int32_t number = in[fs];
        if (fs == 0 || number == lastNumber_[fs]) {
          total_ += times;
          return;
        }
        lastNumber_[fs] = number;
        if (static_cast<uint32_t>(number) < denseSize_[fs]) {
          const int32_t place = dense_[fs][number] - 1;
          if (static_cast<uint32_t>(place) < 64) {
            const int32_t old = lastPlace_[fs];
            if (old >= 0) fastCounts_[old] += total_ - since_[fs];
            since_[fs] = total_;
            lastPlace_[fs] = place;
            runMask_ |= uint64_t{1} << place;
            total_ += times;
            return;
          }
        }
        moveOne(fastFacet_);
        total_ += times;
        return;
      }
      for (int f = 1; f <= facets; ++f) {
        if (in[f] != lastNumber_[static_cast<size_t>(f)]) {
          lastNumber_[static_cast<size_t>(f)] = in[f];
          changed_[static_cast<size_t>(changed++)] = f;
        }
      }
      counted = true;
    }
  }
  if (!counted) {
    for (int f = 1; f <= facets; ++f) {
      const int32_t number = current(f);
      if (number != lastNumber_[static_cast<size_t>(f)]) {
        lastNumber_[static_cast<size_t>(f)] = number;
        changed_[static_cast<size_t>(changed++)] = f;
      }
    }
  }
  if (changed == 1) {
    // The usual rating: the facet of the loop takes another element of the
    // index, the others stay (moveOne without its call).
    const int f = changed_[0];
    const size_t fs = static_cast<size_t>(f);
    const int32_t number = lastNumber_[fs];
    if (f == fastFacet_ && static_cast<uint32_t>(number) < denseSize_[fs]) {
      const int32_t place = dense_[fs][number] - 1;
      if (place >= 0 && place < 64) {
        const int32_t old = lastPlace_[fs];
        if (old >= 0) counts_[fs][static_cast<size_t>(old)] += total_ - since_[fs];
        since_[fs] = total_;
        lastPlace_[fs] = place;
        runMask_ |= uint64_t{1} << place;
        total_ += times;
        return;
      }
    }
    moveOne(f);
  } else if (changed != 0) {
    moveFacets(changed);
  }
  total_ += times;
}

/// The run's tally of the second pass and the index the workers share.
struct Design {
  std::shared_ptr<const DesignIndex> index;
  std::unique_ptr<DesignTally> tally;
};

/// Starts the tally of the second pass (after Phase 5).
void startDesignTally(run::RunState& state);

/// Counts a rating of the second pass with the current elements (the run's
/// own thread; nothing before startDesignTally).
inline void tallyRating(run::RunState& state, std::string_view rating, int64_t times) {
  Design* design = state.design.get();
  if (design == nullptr) return;
  const ElementTable& table = *state.elements;
  const int32_t* in = table.currentElements();
  design->tally->addRatingOf<true>([in](int f) -> const int32_t& { return in[f]; }, rating, times);
}

/// The elements of facets 1..n of the rating request, as the run's tally reads them.
inline const int32_t* requestElements(const run::GroupLog& log,
                                      const run::GroupLog::RatingRequest& request) {
  return log.elements.data() + request.firstElement;
}

}  // namespace fmt

#endif  // KORVANT_FORMATTING_DESIGN_TALLY_H_
