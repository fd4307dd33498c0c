// The design report: one HTML page of the design the ratings make.
#include "driver/design_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "run/run_support.h"

namespace driver {

namespace {

// Makes text fit for element content and for attributes in double quotes. Single quotes stay as
// they are, so an attribute that takes this text must be written with double quotes. Control
// characters, line breaks among them, become blanks; the cast to unsigned keeps bytes of 128 and
// above, as in UTF-8 letters, from counting as negative and being blanked too.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) < 32) {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string number(int64_t n) {
  // digits in groups of three, as a reader counts them
  std::string digits = std::to_string(n < 0 ? -n : n);
  // A comma goes in wherever a multiple of three digits is left. 1234567 gets one before the 2
  // (six left) and one before the 5 (three left), giving 1,234,567. The minus sign is added at the
  // end so that it does not count as a digit.
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Pasted as it stands into the page's style element. The class names here are the ones the
// functions below write into their markup, so a class must be renamed in both places.
const char kStyle[] = R"(
:root { --ink: #1d2330; --muted: #5b6475; --line: #d5d9e0; --accent: #2f5d9e; --warn: #9a3b00; }
* { box-sizing: border-box; }
body { margin: 0 auto; padding: 1.5rem 2rem 3rem; max-width: 62rem; color: var(--ink);
  font: 15px/1.45 system-ui, "Segoe UI", "DejaVu Sans", sans-serif; background: #fff; }
h1 { font-size: 1.6rem; margin: 0 0 .2rem; }
h2 { font-size: 1.2rem; margin: 2rem 0 .6rem; padding-bottom: .2rem; border-bottom: 2px solid var(--line); }
h3 { font-size: 1rem; margin: 1.2rem 0 .3rem; }
p { margin: .4rem 0; }
.sub, .note { color: var(--muted); }
.note { font-size: .9rem; }
table { border-collapse: collapse; margin: .4rem 0 .8rem; }
th, td { padding: .2rem .7rem .2rem 0; text-align: left; vertical-align: top; border-bottom: 1px solid var(--line); }
th { font-weight: 600; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
.figures th { font-weight: normal; color: var(--muted); padding-right: 1.5rem; }
.figures td { font-weight: 600; }
.ok { padding: .5rem .8rem; border-left: 4px solid #3c8d4f; background: #eef7f0; }
.warn { padding: .5rem .8rem; border-left: 4px solid var(--warn); background: #fdf1e8; margin: .6rem 0; }
.warn p:first-child { font-weight: 600; color: var(--warn); }
tr.never td { color: var(--warn); }
.chart, .heat { overflow-x: auto; }
svg text { font: 12px system-ui, "DejaVu Sans", sans-serif; fill: var(--ink); }
.cols { display: flex; flex-wrap: wrap; gap: 0 2.5rem; }
.cols > div { flex: 1 1 17rem; max-width: 21rem; }
.cols p { font-size: .9rem; }
@page { size: A4; margin: 14mm; }
@media print {
  body { padding: 0; max-width: none; font-size: 10.5pt; }
  h2 { break-after: avoid; }
  .warn, .ok, table, svg { break-inside: avoid; }
  .chart, .heat { overflow: visible; }
  svg { max-width: 100%; height: auto; }
}
)";

// Works from the run's state alone, so it can be written even when there is no design. The row
// helper escapes both of its texts; callers hand it plain text, since markup would be shown
// literally.
void figures(std::string& out, const run::RunState& state) {
  auto row = [&out](const std::string& name, const std::string& value) {
    out += "<tr><th>" + escaped(name) + "</th><td>" + escaped(value) + "</td></tr>\n";
  };
  out += "<section id=\"run\"><h2>The run</h2>\n<table class=\"figures\">\n";
  row("Input file", run::trimmed(state.settings.inputFileName));
  row("Input file lines", number(state.pass.linesRead));
  row("Input file line groups", number(state.pass.groupsRead));
  row("Number of ratings", number(state.ratings.ratingCount));
  row("Lines of data", number(state.ratings.dataLineCount));
  row("Label specifications written to", state.settings.specOutputFileName);
  row("Formatted ratings written to", state.settings.outputFileName);
  out += "</table></section>\n";
}

void subsets(std::string& out, const fmt::DesignSummary& design) {
  out += "<section id=\"subsets\"><h2>Linked subsets</h2>\n";
  // The good news hangs on subsetCount alone, while the warnings below come from each pair's own
  // list of subsets.
  if (design.subsetCount == 1) {
    out += "<p class=\"ok\">Linked subsets: 1. Every pair of facets with more than one rated "
           "element is linked by its ratings.</p>\n";
  }
  // Writes one warning box for each pair that falls into two or more subsets; a pair with one
  // subset or none is passed over.
  for (const fmt::PairSubsets& pair : design.pairs) {
    if (pair.subsets.size() <= 1) continue;
    // The facet numbers of a pair index design.facet directly. Facets count from 1, as the loop in
    // facets() shows.
    const std::string& a = design.facet[static_cast<size_t>(pair.a)].name;
    const std::string& b = design.facet[static_cast<size_t>(pair.b)].name;
    out += "<div class=\"warn\"><p>Warning: " + escaped(a) + " and " + escaped(b) +
           " fall into " + std::to_string(pair.subsets.size()) +
           " subsets that share no rating; their measures cannot be compared across "
           "subsets</p>\n<table><tr><th>Subset</th><th class=\"n\">Elements</th>"
           "<th>Facet-number label</th></tr>\n";
    // The first subset is marked as the largest without comparing sizes, so the list must arrive
    // with the largest subset first.
    for (size_t s = 0; s < pair.subsets.size(); ++s) {
      const fmt::Subset& subset = pair.subsets[s];
      std::string names;
      // Two limits hold: the names the summary kept in first, and the report's own 100 rows. The
      // count column still gives the full size, so a subset of 250 elements shows 250, at most 100
      // names and then the dots.
      for (size_t e = 0; e < subset.first.size() && e < kReportRows; ++e) {
        if (e > 0) names += ", ";
        names += fmt::elementName(subset.first[e]);
      }
      if (subset.size > kReportRows) names += ", ...";
      out += "<tr><td>" + std::to_string(s + 1) + (s == 0 ? " (largest)" : "") +
             "</td><td class=\"n\">" + std::to_string(subset.size) + "</td><td>" +
             escaped(names) + "</td></tr>\n";
    }
    out += "</table></div>\n";
  }
  out += "<p class=\"note\">Two elements are linked when one rating names both, and through "
         "chains of such ratings. A pair of facets in several subsets cannot be put on one "
         "scale: adding a constant to one subset's elements of the one facet and taking it "
         "from the same subset's elements of the other changes no expected rating. One subset "
         "for every pair is a check the data must pass, not a proof that every model can be "
         "estimated.</p>\n</section>\n";
}

void categories(std::string& out, const fmt::DesignSummary& design) {
  out += "<section id=\"categories\"><h2>Rating categories</h2>\n";
  // With too many distinct texts no chart is drawn. Each early return in this function closes the
  // section itself, so that the sections after it do not end up nested inside.
  if (design.moreCategories) {
    out += "<p>More than 1,000 categories: the ratings hold more than 1,000 distinct texts.</p>"
           "\n</section>\n";
    return;
  }
  if (design.categories.empty()) {
    out += "<p>No ratings.</p>\n</section>\n";
    return;
  }
  // Starts at 1, not 0, because the bar widths are divided by it.
  int64_t most = 1;
  size_t widest = 1;
  for (const auto& c : design.categories) {
    most = std::max(most, c.second);
    widest = std::max(widest, c.first.size());
  }
  const size_t shown = std::min(design.categories.size(), kReportBars);
  // Allows 8 pixels a character for at most 16 characters, plus 12 of margin. A longest text of 5
  // characters gives 5 * 8 + 12 = 52.
  const int labelWidth = static_cast<int>(std::min<size_t>(widest, 16)) * 8 + 12;
  const int barWidth = 520, rowHeight = 22;
  // The 90 pixels to the right of the longest bar hold its count. With labels of 52 pixels the
  // drawing is 52 + 520 + 90 = 662 wide.
  const int width = labelWidth + barWidth + 90;
  const int height = static_cast<int>(shown) * rowHeight + 8;
  out += "<p>" + std::to_string(design.categories.size()) +
         " distinct rating texts, numbers in order of value first.</p>\n<div class=\"chart\">"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\" role=\"img\" aria-label=\"Rating categories\">\n";
  for (size_t i = 0; i < shown; ++i) {
    const auto& c = design.categories[i];
    const int y = static_cast<int>(i) * rowHeight + 4;
    // The commonest category fills all 520 pixels and the others are in proportion. A count of 1
    // against 2,000 comes to 0.26, which the cast cuts to 0, so the minimum of 1 keeps the bar
    // visible.
    const int w = std::max(1, static_cast<int>(static_cast<double>(c.second) /
                                               static_cast<double>(most) * barWidth));
    // Fifteen characters and the "~" make 16, the most the label column has room for. The full
    // text stays readable in the bar's title.
    std::string text = c.first.size() > 16 ? c.first.substr(0, 15) + "~" : c.first;
    out += "<text x=\"" + std::to_string(labelWidth - 8) + "\" y=\"" + std::to_string(y + 15) +
           "\" text-anchor=\"end\">" + escaped(text) + "</text><rect x=\"" +
           std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(rowHeight - 6) +
           "\" fill=\"#2f5d9e\"><title>" + escaped(c.first) + ": " + number(c.second) +
           "</title></rect><text x=\"" + std::to_string(labelWidth + w + 6) + "\" y=\"" +
           std::to_string(y + 15) + "\">" + number(c.second) + "</text>\n";
  }
  out += "</svg></div>\n";
  if (shown < design.categories.size()) {
    out += "<p class=\"note\">The first " + std::to_string(shown) + " of " +
           std::to_string(design.categories.size()) + " categories are drawn.</p>\n";
  }
  out += "</section>\n";
}

void facets(std::string& out, const fmt::DesignSummary& design) {
  out += "<section id=\"elements\"><h2>Ratings per element</h2>\n<div class=\"cols\">\n";
  for (int f = 1; f <= design.facets; ++f) {
    const fmt::FacetDesign& facet = design.facet[static_cast<size_t>(f)];
    out += "<div><h3>" + std::to_string(f) + ". " + escaped(facet.name) + "</h3>\n<p>" +
           number(facet.elements) + " elements, " + number(facet.rated) + " rated, " +
           number(facet.neverRated) + " never rated. Ratings per element: least " +
           number(facet.least) + ", median " + fmt::medianText(facet.median) + ", most " +
           number(facet.most) + ".</p>\n<table><tr><th class=\"n\">Element</th><th>Label</th>"
           "<th class=\"n\">Ratings</th></tr>\n";
    // The rows are printed in the order of facet.lowest, which is not sorted here, so the summary
    // must supply it with the least rated first.
    for (size_t e = 0; e < facet.lowest.size() && e < kReportRows; ++e) {
      const fmt::DesignElement& element = facet.lowest[e];
      // An element without a rating gets the class that the style sheet prints in the warning
      // colour.
      out += std::string(element.ratings == 0 ? "<tr class=\"never\">" : "<tr>") +
             "<td class=\"n\">" + std::to_string(element.number) + "</td><td>" +
             escaped(element.label) + "</td><td class=\"n\">" + number(element.ratings) +
             "</td></tr>\n";
    }
    out += "</table>\n";
    // Tells the reader that the table is a part of the facet: the list of lowest elements is
    // shorter than the count of all elements.
    if (static_cast<size_t>(facet.elements) > facet.lowest.size()) {
      out += "<p class=\"note\">The " + std::to_string(facet.lowest.size()) + " least rated of " +
             number(facet.elements) + " elements.</p>\n";
    }
    out += "</div>\n";
  }
  out += "</div></section>\n";
}

void heatMap(std::string& out, const fmt::DesignSummary& design) {
  // Without pair counts the whole section is left out, heading included.
  if (design.mapCounts.empty()) return;
  const std::string& rows = design.facet[static_cast<size_t>(design.mapA)].name;
  const std::string& columns = design.facet[static_cast<size_t>(design.mapB)].name;
  const size_t nr = design.mapRows.size(), nc = design.mapColumns.size();
  // As with the bars, starting at 1 keeps the division for the shades from dividing by zero when
  // no pair has a rating.
  int64_t most = 1;
  for (int64_t n : design.mapCounts) most = std::max(most, n);
  // Gives the axis label, at most 18 characters: a longer one keeps its first 17 and ends in "~".
  // The same helper measures and draws the labels, so the margins match what is printed.
  auto shortName = [](const fmt::DesignElement& e) {
    std::string name = std::to_string(e.number);
    if (!e.label.empty()) name += " " + e.label;
    return name.size() > 18 ? name.substr(0, 17) + "~" : name;
  };
  size_t longestRow = 1, longestColumn = 1;
  for (const auto& e : design.mapRows) longestRow = std::max(longestRow, shortName(e).size());
  for (const auto& e : design.mapColumns) longestColumn = std::max(longestColumn, shortName(e).size());
  // Shares 640 pixels among the columns and holds the result between 6 and 26. Ten columns would
  // get 64 and are held to 26; 40 get 16; 200 would get 3 and are raised to 6, which makes the map
  // 1,200 pixels wide and leaves it to scroll. The inner maximum avoids a division by zero.
  const int cell = static_cast<int>(std::max<size_t>(6, std::min<size_t>(26, 640 / std::max<size_t>(nc, 1))));
  // Allows 7 pixels a character and 10 of margin, so the longest label of 18 characters needs 136.
  const int left = static_cast<int>(longestRow) * 7 + 10;
  const int top = static_cast<int>(longestColumn) * 7 + 10;
  const int width = left + cell * static_cast<int>(nc) + 10;
  const int height = top + cell * static_cast<int>(nr) + 10;
  const bool labels = cell >= 10;  // smaller cells leave no room for a label per line
  out += "<section id=\"pairs\"><h2>Ratings of each pair: " + escaped(rows) + " by " +
         escaped(columns) + "</h2>\n<p>Each cell counts the ratings that name both elements; "
         "an empty cell is a pair never rated together (darkest: " + number(most) +
         ").</p>\n<div class=\"heat\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(width) + " " + std::to_string(height) +
         "\" role=\"img\" aria-label=\"Pair counts\">\n";
  // Two pixels less than the cell, so that labels on neighbouring lines do not touch: a cell of 10
  // gives 8, one of 26 the full 12.
  const int fontSize = std::min(12, cell - 2);
  if (labels) {
    for (size_t r = 0; r < nr; ++r) {
      out += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" +
             std::to_string(top + static_cast<int>(r) * cell + cell / 2 + fontSize / 2 - 1) +
             "\" text-anchor=\"end\" style=\"font-size:" + std::to_string(fontSize) + "px\">" +
             escaped(shortName(design.mapRows[r])) + "</text>\n";
    }
    for (size_t c = 0; c < nc; ++c) {
      // The text is turned about this point and runs upward from just above the map. The baseline
      // sits right of the column's middle by about half the letter height, which centres the
      // letters: for a cell of 26 and a font of 12 the offset is 13 + 6 - 1 = 18.
      const int x = left + static_cast<int>(c) * cell + cell / 2 + fontSize / 2 - 1;
      out += "<text transform=\"translate(" + std::to_string(x) + "," + std::to_string(top - 6) +
             ") rotate(-90)\" style=\"font-size:" + std::to_string(fontSize) + "px\">" +
             escaped(shortName(design.mapColumns[c])) + "</text>\n";
    }
  }
  for (size_t r = 0; r < nr; ++r) {
    for (size_t c = 0; c < nc; ++c) {
      // The counts lie row by row in one vector, nc to a row, so it must hold nr * nc of them.
      const int64_t n = design.mapCounts[r * nc + c];
      std::string fill = "#f4f5f7";
      if (n > 0) {
        // from a pale to a deep blue as the count grows
        const double share = static_cast<double>(n) / static_cast<double>(most);
        char colour[8];
        // A count above 0 has a share of at most 1, so each channel stays within two hex digits
        // and the text fits the 8 characters with its end mark. The highest count gives 30, 72 and
        // 155, which is #1e489b; a share near 0 comes close to #dce8fa.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x",
                      static_cast<int>(220 - share * 190), static_cast<int>(232 - share * 160),
                      static_cast<int>(250 - share * 95));
        fill = colour;
      }
      const int x = left + static_cast<int>(c) * cell, y = top + static_cast<int>(r) * cell;
      // Drawing each square one pixel smaller than its cell leaves the thin gap that separates the
      // squares. The title names both elements in full, also where the map is too dense for
      // labels.
      out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(cell - 1) + "\" height=\"" + std::to_string(cell - 1) +
             "\" fill=\"" + fill + "\"><title>" + escaped(fmt::elementName(design.mapRows[r])) +
             " with " + escaped(fmt::elementName(design.mapColumns[c])) + ": " + number(n) +
             "</title></rect>";
      // Cells of 20 pixels and more, which means up to 32 columns, also print their count. Above
      // half of the highest count the square is dark enough to need white digits.
      if (n > 0 && cell >= 20) {
        out += "<text x=\"" + std::to_string(x + cell / 2) + "\" y=\"" +
               std::to_string(y + cell / 2 + 4) + "\" text-anchor=\"middle\" style=\"font-size:" +
               std::to_string(std::min(11, cell / 2)) + "px;fill:" +
               (static_cast<double>(n) / static_cast<double>(most) > 0.5 ? "#fff" : "#1d2330") +
               "\">" + std::to_string(n) + "</text>";
      }
      out += "\n";
    }
  }
  out += "</svg></div></section>\n";
}

}  // namespace

// Builds the page as one string, each section function appending to it in the order of the page.
// Only the figures do without a design; the other four sections dereference it, which is why the
// null test encloses them all.
std::string designReportPage(const run::RunState& state, const fmt::DesignSummary* design) {
  const std::string keywordFile = run::trimmed(state.settings.keywordFileName);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Design report: " + escaped(keywordFile) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>Design report</h1>\n<p class=\"sub\">KORVANT, Keyword file " +
      escaped(keywordFile) + "</p>\n";
  figures(out, state);
  if (design == nullptr) {
    out += "<p>The Keyword file holds no $RATING: the run wrote no ratings.</p>\n";
  } else {
    subsets(out, *design);
    categories(out, *design);
    facets(out, *design);
    heatMap(out, *design);
  }
  out += "</body>\n</html>\n";
  return out;
}

void writeDesignReport(run::RunState& state, const fmt::DesignSummary* design) {
  platform::TextWriter& report = state.channels.report;  // created with the label file
  // The page is complete in memory before its first byte goes to the report.
  report.writeText(designReportPage(state, design));
  report.finish();
}

}  // namespace driver
