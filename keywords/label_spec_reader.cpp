// Reading an earlier label specification file ($SPINPUT) in Phase 3.
#include "keywords/label_spec_reader.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "run/fault.h"
#include "run/keyword_reader.h"
#include "run/run_support.h"
#include "expressions/number_text.h"
#include "formatting/element_table.h"
#include "keywords/line_split.h"
#include "platform/text.h"

namespace keywords {

namespace {

/// Where the reader stands: outside a labels section, before a facet
/// heading (after "Labels =" or a "*" line), or among a facet's elements.
enum class Section { kOutside, kHeading, kElements };

/// What the reader keeps from line to line.
struct Reader {
  run::RunState& state;
  std::string raw;      ///< the line as read, comment kept, tabs turned
  std::string cleaned;  ///< without comment, trimmed
  run::Fields line;  ///< the line split in label-file mode
  run::Fields element;  ///< the values handed to defineElement
  Section section = Section::kOutside;
  int facet = 0;  ///< facet of the current heading
};

/// A fault of a label file line: the line as shown text and as keyword
/// line (so it is printed once), no variables and no data line.
[[noreturn]] void lineFault(const Reader& r, std::string message) {
  run::FaultReport report;
  report.keywordLine = r.raw;
  report.message = std::move(message);
  report.column = 0;
  report.text = r.raw;
  report.lineNumber = r.state.reading.specInputLine;
  run::reportFault(std::move(report));
}

bool isStarLine(const run::Fields& line) {
  return line.name.empty() && line.count() >= 1 && line.value(1) == "*";
}

/// A heading or an element line: no name, a value 1 other than "*".
bool isFacetLine(const run::Fields& line) {
  return line.name.empty() && line.count() >= 1 && line.value(1) != "*";
}

/// "n,label,..." after "Labels =" or "*": the facet the next lines belong to.
void takeHeading(Reader& r) {
  int facet = std::abs(run::toInteger16(r.line.value(1)));
  if (facet > run::kFacetLimit) {
    // facetNames has no slot above 255. A heading of facet 0 only names
    // slot 0, which is never written; its element lines are refused by
    // defineElement as any facet below 1 is.
    lineFault(r, "Facet number outside range 1 thru" + expr::signedText(run::kFacetLimit) +
                     ":" + r.line.value(1));
  }
  r.facet = facet;
  std::string& name = r.state.settings.facetNames[static_cast<size_t>(facet)];
  int count = r.line.count();
  if (name.empty()) {
    for (int i = 2; i <= count; ++i) {
      if (i > 2) name += ',';
      name += r.line.value(i);
    }
  }
  // A label of its own from $FL wins; it only takes the further fields,
  // and only when it has none.
  if (name.find(',') == std::string::npos) {
    for (int i = 3; i <= count; ++i) {
      name += ',';
      name += r.line.value(i);
    }
  }
}

/// "number,label,..." of the current facet: defined as a $LABEL line with
/// the facet in front and every value quoted, so each is taken as written.
void takeElement(Reader& r) {
  int count = r.line.count();
  r.element.name.clear();
  r.element.values.resize(static_cast<size_t>(count) + 1);
  r.element.values[0] = std::to_string(r.facet);
  for (int i = 1; i <= count; ++i) {
    std::string& value = r.element.values[static_cast<size_t>(i)];
    value.assign(1, '"');
    value += r.line.value(i);
    value += '"';
  }
  r.state.reading.lastKeywordLine = r.raw;  // what defineElement's reports show as keyword line
  fmt::defineElement(r.state, r.element, run::kFacetLimit, r.state.reading.specInputLine, r.raw);
}

/// A line outside a labels section, by the first letter of its name.
/// Returns false when reading stops here ("Data =" without a value).
bool takeNamedLine(Reader& r) {
  char kind = r.line.name.empty() ? '\0' : r.line.name[0];
  kind = platform::upperAscii(kind);
  switch (kind) {
    case 'F':
      if (r.state.settings.facetCount == 0) {  // else $FACETS has set it: dropped
        run::writeHeadLine(r.state, r.raw);
        int count = run::toInteger16(r.line.value(1));
        r.state.settings.facetCount = count;
        if (count < 1 || count > run::kFacetLimit) {
          lineFault(r, "Valid facet range is 1 thru" + expr::signedText(run::kFacetLimit) +
                           ".  You specified" + expr::signedText(count));
        }
      }
      return true;
    // A "Models =" line is copied with the model lines that follow it: the
    // block then reaches the new file whole, and no default block is added
    // behind its orphaned model lines.
    case 'D':
      return !r.line.value(1).empty();  // "Data = name" is dropped
    case 'L':
      r.section = Section::kHeading;
      return true;
    default:
      run::writeHeadLine(r.state, r.raw);
      return true;
  }
}

}  // namespace

void readSpecInput(run::RunState& state, platform::LineReader& file) {
  Reader r{state, {}, {}, {}, {}, Section::kOutside, 0};
  // Element lines stand in for the keyword line while they are defined.
  std::string keptKeywordLine = std::move(state.reading.lastKeywordLine);
  for (;;) {
    run::readKeywordLine(file, r.raw, r.cleaned, state.reading.specInputLine);
    if (r.cleaned.empty()) break;  // end of the file
    if (!splitLine(r.cleaned, true, r.line)) {
      lineFault(r, "More than 255 values in one line");
    }
    if (r.section != Section::kOutside) {
      if (isStarLine(r.line)) {
        r.section = Section::kHeading;
        continue;
      }
      if (isFacetLine(r.line)) {
        if (r.section == Section::kHeading) {
          takeHeading(r);
          r.section = Section::kElements;
        } else {
          takeElement(r);
        }
        continue;
      }
      r.section = Section::kOutside;  // a named line ends the section
    }
    if (!takeNamedLine(r)) break;
  }
  state.reading.lastKeywordLine = std::move(keptKeywordLine);
  file.close();
}

}  // namespace keywords
