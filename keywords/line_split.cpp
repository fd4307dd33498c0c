// Splitting an instruction line into its name and values.
#include "keywords/line_split.h"

#include <string>

#include "platform/text.h"

namespace keywords {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// Copies line[from, to) into `out` with tabs outside quotes turned into
/// blanks, then trims blanks at both ends. Every piece starts outside
/// quotes, since cuts are only made outside them.
void takePiece(std::string_view line, size_t from, size_t to, std::string& out) {
  out.clear();
  bool inQuote = false;
  for (size_t i = from; i < to; ++i) {
    char c = line[i];
    if (c == '"') inQuote = !inQuote;
    out.push_back(c == '\t' && !inQuote ? ' ' : c);
  }
  platform::trimBlanksInPlace(out);
}

/// The line with every quoted text masked by "x" (a quote left open masks
/// to the end and gets a closing quote), tabs outside quotes turned into
/// blanks, trimmed: the name of a line that holds neither "=" nor ",".
void takeMaskedName(std::string_view line, std::string& out) {
  out = platform::quoteMask(line, platform::OpenQuote::kRunsToEnd);
  for (char& c : out) {
    if (c == '\t') c = ' ';  // the mask holds only the tabs outside quotes
  }
  platform::trimBlanksInPlace(out);
}

/// First non-blank character outside the blanks and tabs that lead the line
/// (a leading quote counts as itself); 0 when the line is blank.
char firstMaskChar(std::string_view line) {
  for (char c : line) {
    if (!isBlank(c)) return c;
  }
  return 0;
}

/// Cuts line[from, end) at every separator outside quotes (","; in
/// label-file mode "=" too) into `out.values`, reusing its slots. When
/// `nameFirst` is set the first piece goes to `out.name`. Returns the
/// number of values kept after trailing empty ones are dropped.
size_t cutValues(std::string_view line, size_t from, bool equalsCuts, bool nameFirst,
                 run::Fields& out) {
  size_t count = 0;
  size_t kept = 0;
  bool inQuote = false;
  size_t start = from;
  bool wantName = nameFirst;
  for (size_t i = from; i <= line.size(); ++i) {
    bool cut = i == line.size();
    if (!cut) {
      char c = line[i];
      if (c == '"') {
        inQuote = !inQuote;
      } else if (!inQuote && (c == ',' || (equalsCuts && c == '='))) {
        cut = true;
      }
    }
    if (!cut) continue;
    if (wantName) {
      takePiece(line, start, i, out.name);
      wantName = false;
    } else {
      if (count == out.values.size()) out.values.emplace_back();
      std::string& slot = out.values[count];
      takePiece(line, start, i, slot);
      ++count;
      if (!slot.empty()) kept = count;
    }
    start = i + 1;
  }
  return kept;
}

}  // namespace

bool splitLine(std::string_view line, bool labelFileMode, run::Fields& out) {
  out.name.clear();
  size_t kept = 0;
  if (labelFileMode) {
    char first = firstMaskChar(line);
    const char capital = platform::upperAscii(first);
    bool nameFirst = capital >= 'A' && capital <= 'Z';
    if (!line.empty()) kept = cutValues(line, 0, true, nameFirst, out);
  } else {
    // the first "=" and "," outside quotes decide where the name ends
    size_t equals = kNone;
    size_t comma = kNone;
    bool inQuote = false;
    for (size_t i = 0; i < line.size() && (equals == kNone || comma == kNone); ++i) {
      char c = line[i];
      if (c == '"') {
        inQuote = !inQuote;
      } else if (!inQuote) {
        if (c == '=' && equals == kNone) equals = i;
        if (c == ',' && comma == kNone) comma = i;
      }
    }
    if (equals == kNone && comma == kNone) {
      char first = firstMaskChar(line);
      if (first != 0 && !(first >= '0' && first <= '9')) {
        takeMaskedName(line, out.name);
      } else if (!line.empty()) {
        kept = cutValues(line, 0, false, false, out);
      }
    } else if (equals != kNone && (comma == kNone || comma > equals)) {
      takePiece(line, 0, equals, out.name);
      if (equals + 1 < line.size()) kept = cutValues(line, equals + 1, false, false, out);
    } else {
      kept = cutValues(line, 0, false, false, out);
    }
  }
  if (kept > static_cast<size_t>(run::kValueLimit)) {
    out.values.resize(run::kValueLimit + 1);
    return false;
  }
  out.values.resize(kept);
  return true;
}

}  // namespace keywords
