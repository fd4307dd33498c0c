// Splitting an instruction line into its name and values.
#ifndef KORVANT_KEYWORDS_LINE_SPLIT_H_
#define KORVANT_KEYWORDS_LINE_SPLIT_H_

#include <string_view>

#include "run/run_state.h"

namespace keywords {

/// Fills `out` from one line. Plain mode: the name is the text before the
/// first "=" (when no "," comes before it); label-file mode (`labelFileMode`):
/// every "=" counts as ",", and the first item is the name when the line
/// begins with a letter. "=" and "," inside double quotes never split; tabs
/// outside quotes become blanks; values are trimmed; trailing empty values
/// are dropped. The name keeps its letter case. Returns false (and leaves
/// `out` with the first 256 values) when the line holds more than 255 values.
bool splitLine(std::string_view line, bool labelFileMode, run::Fields& out);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_LINE_SPLIT_H_
