// The design of the ratings, counted while the second pass writes them:
// which elements the ratings link, how often each element and each rating
// text occurs, and how often each pair of elements of two facets meets.
#ifndef KORVANT_FORMATTING_DESIGN_TALLY_H_
#define KORVANT_FORMATTING_DESIGN_TALLY_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "run/run_state.h"

namespace fmt {

class ElementTable;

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
    std::vector<std::string> labels;  ///< place -> label text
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
  /// Counts a rating `times` times. An element number 0 stands for no
  /// element of that facet. A rating this tally cannot take is left out.
  void add(const int32_t* elements, std::string_view rating, int64_t times);
  /// Takes the counts of a rating out again (the links it made stay: the
  /// same rating, counted again elsewhere, makes the same links).
  void forget(const int32_t* elements, std::string_view rating, int64_t times);
  /// Adds the counts and links of another tally of the same index.
  void mergeFrom(const DesignTally& other);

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
  };
  int32_t placeOf(int f, int32_t number);
  int32_t knownPlace(int f, int32_t number) const;
  void count(const int32_t* elements, std::string_view rating, int64_t times, bool link);
  Links& links(int a, int b) {
    return links_[static_cast<size_t>((a - 1) * index_->facets + (b - 1))];
  }
  const Links& links(int a, int b) const {
    return links_[static_cast<size_t>((a - 1) * index_->facets + (b - 1))];
  }
  static int32_t findRoot(Links& l, int32_t node);
  static int32_t findRootConst(const Links& l, int32_t node);
  static void unite(Links& l, int32_t x, int32_t y);

  std::shared_ptr<const DesignIndex> index_;
  bool extras_;
  std::vector<std::vector<int64_t>> counts_;       ///< facet -> place -> ratings
  std::vector<std::vector<int32_t>> extraNumbers_;  ///< facet -> numbers met beyond the index
  std::vector<std::unordered_map<int32_t, int32_t>> extraPlaces_;  ///< and their places
  std::vector<Links> links_;                       ///< (a - 1) * facets + (b - 1), a < b
  std::array<int32_t, run::kFacetLimit + 1> last_{};  ///< places of the last rating (-2: none)
  std::array<int32_t, run::kFacetLimit + 1> places_{};
  std::array<int64_t, 256> single_{};  ///< one-character rating texts
  std::unordered_map<std::string, int64_t> longer_;
  bool moreCategories_ = false;
  std::vector<int64_t> pairCounts_;
  bool pairCountsDropped_ = false;
};

/// The run's tally of the second pass and the index the workers share.
struct Design {
  std::shared_ptr<const DesignIndex> index;
  std::unique_ptr<DesignTally> tally;
};

/// Starts the tally of the second pass (after Phase 5).
void startDesignTally(run::RunState& state);

/// Counts a rating of the second pass with the current elements (the run's
/// own thread; nothing before startDesignTally).
void tallyRating(run::RunState& state, std::string_view rating, int64_t times);

/// The elements of facets 1..n of the rating request, as the run's tally reads them.
inline const int32_t* requestElements(const run::GroupLog& log,
                                      const run::GroupLog::RatingRequest& request) {
  return log.elements.data() + request.firstElement;
}

}  // namespace fmt

#endif  // KORVANT_FORMATTING_DESIGN_TALLY_H_
