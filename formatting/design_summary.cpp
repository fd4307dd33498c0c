// What the design counts of the second pass come to.
#include "formatting/design_summary.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text.h"

namespace fmt {

namespace {

/// A plain decimal number (optional sign, digits, optional fraction), read
/// as its value; false for any other text.
bool decimalValue(const std::string& text, double& value) {
  // The sign is skipped only once and the scan must reach the end of the text, so "-3", "+.5" and
  // "5." count as numbers while "", "-", ".", "1e3" and " 3" do not.
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    ++i;
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      digits = true;
    }
  }
  if (!digits || i != text.size()) return false;
  // The text has been checked by now, so strtod never meets the hex, exponent, "inf" or "nan"
  // forms it would also take. On false, value is left as it was.
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

/// Numbers by value (equal values by text), then the other texts by their codes.
bool categoryBefore(const std::pair<std::string, int64_t>& x,
                    const std::pair<std::string, int64_t>& y) {
  double vx = 0, vy = 0;
  const bool nx = decimalValue(x.first, vx), ny = decimalValue(y.first, vy);
  // When just one of the two is a number, that one goes first. With the rules below, "9" comes
  // before "10", "2" before "2.0" (equal values, so by text), and both before "x".
  if (nx != ny) return nx;
  if (nx && vx != vy) return vx < vy;
  return x.first < y.first;
}

/// A warning line of the run (with the label warnings of the first pass).
// The warning's first line is counted as a warning; the subset lines
// after it go with it to standard error.
void printWarningLine(run::RunState& state, const std::string& line, bool first = false) {
  if (first) {
    state.console.warningLine(line);
  } else {
    state.console.printDiagnosticLine(line);
  }
}

}  // namespace

// The facet number indexes facetNames directly, with no shift and no range check. A name that is
// blank, or only a pair of quotes, falls back to its number, such as "facet 3".
std::string facetName(const run::Settings& settings, int facet) {
  const std::string& name = settings.facetNames[static_cast<size_t>(facet)];
  std::string trimmedName = platform::trimmed(name);
  // The size test keeps a lone quote mark from being taken for both ends of a pair. Trimming comes
  // first, so spaces inside the quotes stay.
  if (trimmedName.size() >= 2 && trimmedName.front() == '"' && trimmedName.back() == '"') {
    trimmedName = trimmedName.substr(1, trimmedName.size() - 2);
  }
  return trimmedName.empty() ? "facet " + std::to_string(facet) : trimmedName;
}

// Gives "2-5 Essay" for element 5 of facet 2, or just "2-5" when it has no label.
std::string elementName(const DesignElement& element) {
  std::string name = std::to_string(element.facet) + "-" + std::to_string(element.number);
  if (!element.label.empty()) name += " " + element.label;
  return name;
}

// Takes only a whole or half value that is not negative, which is all summarizeFacet's median can
// be: 4.0 gives "4" and 5.5 gives "5.5". Any other fraction would also be written as ".5".
std::string medianText(double median) {
  const int64_t whole = static_cast<int64_t>(median);
  if (static_cast<double>(whole) == median) return std::to_string(whole);
  return std::to_string(whole) + ".5";
}

namespace {

// Here place is the element's position in the tally, counted from 0, while numberOf gives the
// number that is shown to the user.
DesignElement designElement(DesignTally& tally, int f, int place) {
  return DesignElement{f, tally.numberOf(f, place), tally.labelOf(f, place),
                       tally.ratingsOf(f, place)};
}

/// Facet f's elements: how many, the least rated, and the spread of the ratings per element.
FacetDesign summarizeFacet(DesignTally& tally, const run::Settings& settings, int f) {
  FacetDesign facet;
  facet.name = facetName(settings, f);
  facet.elements = tally.elementsOf(f);
  std::vector<int64_t> counts;
  std::vector<int32_t> places;
  for (int p = 0; p < tally.elementsOf(f); ++p) {
    places.push_back(p);
    // Elements without ratings stay out of counts, so least, median and most describe rated
    // elements alone: ratings of 0, 2, 5 and 9 give 2, 5 and 9. They do stay in places, and so
    // head the lowest list.
    if (tally.ratingsOf(f, p) > 0) counts.push_back(tally.ratingsOf(f, p));
  }
  // the least rated first, in label-file order among equals
  const size_t listed = std::min(places.size(), kElementsListed);
  // Only the first few places are needed in order. partial_sort is not stable, so the comparison
  // itself must settle ties by place.
  std::partial_sort(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(listed),
                    places.end(), [&tally, f](int32_t x, int32_t y) {
                      const int64_t cx = tally.ratingsOf(f, x), cy = tally.ratingsOf(f, y);
                      return cx != cy ? cx < cy : x < y;
                    });
  for (size_t k = 0; k < listed; ++k) facet.lowest.push_back(designElement(tally, f, places[k]));
  facet.rated = static_cast<int>(counts.size());
  facet.neverRated = facet.elements - facet.rated;
  if (!counts.empty()) {
    std::sort(counts.begin(), counts.end());
    const size_t n = counts.size();
    facet.least = counts.front();
    facet.most = counts.back();
    // An even count takes the mean of the two middle values: for 2, 4, 7, 9 that is (4 + 7) / 2 =
    // 5.5.
    facet.median = n % 2 == 1 ? static_cast<double>(counts[n / 2])
                              : (static_cast<double>(counts[n / 2 - 1]) +
                                 static_cast<double>(counts[n / 2])) / 2.0;
  }
  return facet;
}

/// The subsets that facets a and b link, the largest first.
PairSubsets linkedSubsets(DesignTally& tally, int a, int b) {
  PairSubsets pair;
  pair.a = a;
  pair.b = b;
  // the subset of each root, in the order the subsets are first met
  std::vector<int32_t> subsetOfA(static_cast<size_t>(tally.elementsOf(a)), -1);
  // Two tables are needed because a subset's root can lie in either facet. An entry of -1 means
  // that no subset has been made for that root yet.
  std::vector<int32_t> subsetOfB(static_cast<size_t>(tally.elementsOf(b)), -1);
  for (int side = 0; side < 2; ++side) {
    const int f = side == 0 ? a : b;
    for (int p = 0; p < tally.elementsOf(f); ++p) {
      // Elements never rated join no subset, so the sizes count rated elements only.
      if (tally.ratingsOf(f, p) <= 0) continue;
      const int64_t root = tally.rootOf(a, b, side, p);
      // A root of 0 or more is a place in facet a; a negative one is the complement of a place in
      // facet b, so -1 means place 0 and -3 means place 2. The reference lets the new index below
      // be stored in the right table.
      int32_t& subset = root >= 0 ? subsetOfA[static_cast<size_t>(root)]
                                  : subsetOfB[static_cast<size_t>(~root)];
      if (subset < 0) {
        subset = static_cast<int32_t>(pair.subsets.size());
        pair.subsets.emplace_back();
      }
      // Taken only after emplace_back, which may move the vector's contents and leave an earlier
      // reference dangling.
      Subset& s = pair.subsets[static_cast<size_t>(subset)];
      ++s.size;
      // The size counts every member, but the list stops at kElementsListed. Facet a is walked
      // first, so its elements come before those of b and may fill the list.
      if (s.first.size() < kElementsListed) s.first.push_back(designElement(tally, f, p));
    }
  }
  // Subsets of equal size keep the order they were met in. The indexes in the two tables no longer
  // hold after this sort.
  std::stable_sort(pair.subsets.begin(), pair.subsets.end(),
                   [](const Subset& x, const Subset& y) { return x.size > y.size; });
  return pair;
}

}  // namespace

DesignSummary summarizeDesign(DesignTally& tally, const run::Settings& settings) {
  // Comes before anything is read from the tally, as all the counts below depend on it.
  tally.flush();
  DesignSummary summary;
  const int facets = tally.index().facets;
  summary.facets = facets;
  // One slot more than there are facets, so that facet numbers index it directly; slot 0 stays
  // unused.
  summary.facet.resize(static_cast<size_t>(facets) + 1);
  for (int f = 1; f <= facets; ++f) {
    summary.facet[static_cast<size_t>(f)] = summarizeFacet(tally, settings, f);
  }
  for (int a = 1; a <= facets; ++a) {
    // Reads the rated counts set by the loop above, so every facet must be summarized first. A
    // facet with fewer than two rated elements enters no pair.
    if (summary.facet[static_cast<size_t>(a)].rated <= 1) continue;
    for (int b = a + 1; b <= facets; ++b) {
      if (summary.facet[static_cast<size_t>(b)].rated <= 1) continue;
      PairSubsets pair = linkedSubsets(tally, a, b);
      // Keeps the largest count of any pair, not a sum: pairs with 1, 3 and 2 subsets give 3. It
      // must be read before pair is moved from.
      summary.subsetCount = std::max(summary.subsetCount, pair.subsets.size());
      summary.pairs.push_back(std::move(pair));
    }
  }
  summary.categories = tally.categories();
  std::sort(summary.categories.begin(), summary.categories.end(), categoryBefore);
  // Past the limit the list is emptied rather than cut short, so readers must check moreCategories
  // before taking an empty list to mean no categories.
  summary.moreCategories = tally.moreCategories() || summary.categories.size() > kMostCategories;
  if (summary.moreCategories) summary.categories.clear();
  if (!tally.pairCounts().empty()) {
    summary.mapA = tally.index().mapFacetA;
    summary.mapB = tally.index().mapFacetB;
    // Rows and columns take in every element, rated or not, so an element's place in the tally is
    // also its row or column index.
    for (int p = 0; p < tally.elementsOf(summary.mapA); ++p) {
      summary.mapRows.push_back(designElement(tally, summary.mapA, p));
    }
    for (int p = 0; p < tally.elementsOf(summary.mapB); ++p) {
      summary.mapColumns.push_back(designElement(tally, summary.mapB, p));
    }
    summary.mapCounts = tally.pairCounts();
  }
  return summary;
}

void printDesignLines(run::RunState& state, const DesignSummary& summary) {
  platform::Console& con = state.console;
  // As subsetCount is the maximum over the pairs, 1 means that no pair is split; a higher count is
  // reported by the warnings below instead.
  if (summary.subsetCount == 1) con.printLine("Linked subsets: 1");
  for (const PairSubsets& pair : summary.pairs) {
    if (pair.subsets.size() <= 1) continue;
    printWarningLine(state,
                     "Warning: " + summary.facet[static_cast<size_t>(pair.a)].name + " and " +
                         summary.facet[static_cast<size_t>(pair.b)].name + " fall into " +
                         std::to_string(pair.subsets.size()) +
                         " subsets that share no rating; their measures cannot be "
                         "compared across subsets",
                     true);
    // The largest subset, at index 0, is not listed, hence the extra 1. If kSubsetsShown were 5, a
    // pair with 8 subsets would list subsets 2 to 6 and then "and 2 more subsets".
    const size_t shown = std::min(pair.subsets.size(), static_cast<size_t>(kSubsetsShown) + 1);
    for (size_t s = 1; s < shown; ++s) {
      const Subset& subset = pair.subsets[s];
      std::string line = "  Subset " + std::to_string(s + 1) + ": " +
                         std::to_string(subset.size) +
                         (subset.size == 1 ? " element: " : " elements: ");
      for (size_t e = 0; e < subset.first.size() && e < static_cast<size_t>(kElementsShown); ++e) {
        if (e > 0) line += ", ";
        line += elementName(subset.first[e]);
      }
      // Tests the full size, not the length of the stored list, which may have been cut.
      if (subset.size > static_cast<size_t>(kElementsShown)) line += ", ...";
      printWarningLine(state, line);
    }
    if (pair.subsets.size() > shown) {
      printWarningLine(state, "  and " + std::to_string(pair.subsets.size() - shown) +
                                  " more subsets");
    }
  }
  std::string never;
  for (int f = 1; f <= summary.facets; ++f) {
    const FacetDesign& facet = summary.facet[static_cast<size_t>(f)];
    if (facet.neverRated == 0) continue;
    if (!never.empty()) never += ", ";
    never += std::to_string(facet.neverRated) + " of " + facet.name;
  }
  if (!never.empty()) con.printLine("Elements never rated: " + never);
  // A list longer than kCategoriesListed is left out altogether, not shortened.
  if (!summary.moreCategories && !summary.categories.empty() &&
      summary.categories.size() <= kCategoriesListed) {
    std::string line = "Rating categories: ";
    for (size_t c = 0; c < summary.categories.size(); ++c) {
      if (c > 0) line += ", ";
      line += summary.categories[c].first + " (" + std::to_string(summary.categories[c].second) +
              ")";
    }
    con.printLine(line);
  }
}

// Returns bare JSON members, without the enclosing braces or a trailing comma; the caller has to
// supply what goes around them.
std::string designSummaryMembers(const DesignSummary& summary) {
  std::string out = "  \"subsets\": {\"count\": " + std::to_string(summary.subsetCount) +
                    ", \"pairs\": [";
  for (size_t i = 0; i < summary.pairs.size(); ++i) {
    const PairSubsets& pair = summary.pairs[i];
    out += "\n    {\"facets\": [" + std::to_string(pair.a) + ", " + std::to_string(pair.b) +
           "], \"sizes\": [";
    for (size_t s = 0; s < pair.subsets.size(); ++s) {
      if (s > 0) out += ", ";
      out += std::to_string(pair.subsets[s].size);
    }
    out += "]}";
    if (i + 1 < summary.pairs.size()) out += ",";
  }
  out += "]},\n  \"neverRated\": [";
  for (int f = 1; f <= summary.facets; ++f) {
    if (f > 1) out += ", ";
    out += "{\"facet\": " + std::to_string(f) + ", \"count\": " +
           std::to_string(summary.facet[static_cast<size_t>(f)].neverRated) + "}";
  }
  out += "],\n  \"ratingsPerElement\": [";
  for (int f = 1; f <= summary.facets; ++f) {
    const FacetDesign& facet = summary.facet[static_cast<size_t>(f)];
    if (f > 1) out += ", ";
    // A facet with no rated element still gets an entry, with the values FacetDesign starts with.
    out += "{\"facet\": " + std::to_string(f) + ", \"least\": " + std::to_string(facet.least) +
           ", \"median\": " + medianText(facet.median) + ", \"most\": " +
           std::to_string(facet.most) + "}";
  }
  // The 1000 is fixed text in the key, while the flag follows kMostCategories, so the two must be
  // changed together.
  out += "],\n  \"categories\": {\"moreThan1000\": ";
  out += summary.moreCategories ? "true" : "false";
  out += ", \"counts\": [";
  for (size_t c = 0; c < summary.categories.size(); ++c) {
    if (c > 0) out += ", ";
    // Category texts are written as JSON strings even when they are numbers, which keeps "2" and
    // "2.0" apart.
    out += "{\"text\": " + platform::jsonString(summary.categories[c].first) + ", \"count\": " +
           std::to_string(summary.categories[c].second) + "}";
  }
  out += "]}";
  return out;
}

}  // namespace fmt
