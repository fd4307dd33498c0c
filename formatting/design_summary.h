// What the design counts of the second pass come to: linked subsets,
// elements never rated, ratings per element, rating categories, and the
// pair counts of two facets; as transcript lines and as JSON members.
#ifndef KORVANT_FORMATTING_DESIGN_SUMMARY_H_
#define KORVANT_FORMATTING_DESIGN_SUMMARY_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formatting/design_tally.h"
#include "run/run_state.h"

namespace fmt {

/// Subsets listed after the largest, and elements shown of each.
constexpr int kSubsetsShown = 5;
constexpr int kElementsShown = 10;
/// Categories the transcript lists (more: no line).
constexpr size_t kCategoriesListed = 20;
/// Elements the summary keeps of each subset and of each facet's least rated.
constexpr size_t kElementsListed = 100;

struct DesignElement {
  int facet = 0;
  int32_t number = 0;
  std::string label;
  int64_t ratings = 0;
};

struct FacetDesign {
  std::string name;      ///< the facet's label, or "facet N"
  int elements = 0;      ///< listed in the label file or met in the ratings
  int rated = 0;         ///< with at least one rating
  int neverRated = 0;    ///< listed, never rated
  int64_t least = 0, most = 0;  ///< ratings of the rated elements (0 when none)
  double median = 0;     ///< the middle count, or the mean of the two middle ones
  /// The least rated elements (kElementsListed at most) with their ratings,
  /// the lowest count first, then in label-file order.
  std::vector<DesignElement> lowest;
};

/// A subset of linked elements: how many, and the first kElementsListed
/// (facet a's in label-file order, then facet b's).
struct Subset {
  size_t size = 0;
  std::vector<DesignElement> first;
};

/// A pair of facets, both with more than one rated element, and the
/// subsets of their rated elements that the ratings link, largest first
/// (equal sizes in the order their first elements come).
struct PairSubsets {
  int a = 0, b = 0;
  std::vector<Subset> subsets;
};

struct DesignSummary {
  int facets = 0;
  std::vector<FacetDesign> facet;  ///< entry f for facet f (1..facets)
  std::vector<PairSubsets> pairs;
  /// The most subsets of any pair; 1 when every pair is linked.
  size_t subsetCount = 1;
  /// Rating texts with their counts: numbers by value first, then other texts.
  std::vector<std::pair<std::string, int64_t>> categories;
  bool moreCategories = false;  ///< more than kMostCategories distinct texts
  /// The pair counts (facets mapA x mapB, rows by the elements of mapA); empty: not kept.
  int mapA = 0, mapB = 0;
  std::vector<DesignElement> mapRows, mapColumns;
  std::vector<int64_t> mapCounts;
};

/// The facet's label (`$FL`), or "facet N" without one.
std::string facetName(const run::Settings& settings, int facet);

/// "1-3 Carla": facet, element number and label ("1-3" without a label).
std::string elementName(const DesignElement& element);

/// The summary of the tally (whose running counts it writes out first).
DesignSummary summarizeDesign(DesignTally& tally, const run::Settings& settings);

/// The transcript lines after the run's summary: "Linked subsets: 1", or a
/// warning for each pair in subsets with its smaller subsets; the elements
/// never rated; the rating categories (when at most 20).
void printDesignLines(run::RunState& state, const DesignSummary& summary);

/// The members "subsets", "neverRated", "ratingsPerElement" and
/// "categories" of the run's JSON summary, as text to put inside its
/// object: four members separated by ",\n", each indented by two blanks,
/// with no comma before the first or after the last. For three facets
/// (raters 1 to 4, examinees 1 to 4, items 1 and 2), raters 1 and 2 on
/// examinees 1 and 2, rater 3 on examinee 3, and ratings "3", "4", "2"
/// (twice) and "10":
///
///   "subsets": {"count": 2, "pairs": [
///     {"facets": [1, 2], "sizes": [4, 2]},
///     {"facets": [1, 3], "sizes": [5]},
///     {"facets": [2, 3], "sizes": [5]}]},
///   "neverRated": [{"facet": 1, "count": 1}, {"facet": 2, "count": 1}, {"facet": 3, "count": 0}],
///   "ratingsPerElement": [{"facet": 1, "least": 2, "median": 4, "most": 4}, {"facet": 2, "least": 2, "median": 2, "most": 6}, {"facet": 3, "least": 5, "median": 5, "most": 5}],
///   "categories": {"moreThan1000": false, "counts": [{"text": "2", "count": 4}, {"text": "3", "count": 2}, {"text": "4", "count": 2}, {"text": "10", "count": 2}]}
///
/// (the last three members each on one line). "subsets": "count" is the
/// most subsets of any pair (1: every pair linked, also when no pair has
/// two facets of more than one rated element), and "pairs" lists each such
/// pair (facet numbers, lower first) with its subsets' sizes in elements,
/// largest first; a pair with one size is linked. "neverRated" and
/// "ratingsPerElement" have one entry per facet in facet order: elements
/// listed in the label file and never rated; the least, median and most
/// ratings (replications counted) of the rated elements, 0 for a facet
/// with none, a median between two counts written with ".5".
/// "categories" lists each distinct rating text with its count, numbers
/// in order of value first, then other texts by their character codes;
/// with more than 1,000 distinct texts "moreThan1000" is true and
/// "counts" is empty. Texts are JSON strings: quotes and backslashes
/// escaped, codes below 32 and bytes from 127 on as \u00XX, as in the rest
/// of the summary.
std::string designSummaryMembers(const DesignSummary& summary);

/// A count or median as the transcript and the JSON write it: "8", "7.5".
std::string medianText(double median);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_DESIGN_SUMMARY_H_
