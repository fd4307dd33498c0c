// Acting on a keyword line: classification, assignments, storing, and the
// duplicate notice of once-only keywords.
#ifndef KORVANT_KEYWORDS_KEYWORD_LINES_H_
#define KORVANT_KEYWORDS_KEYWORD_LINES_H_

#include <string>

#include "run/run_state.h"

namespace keywords {

/// Acts on the line in `state.reading.fields` (split in plain mode), whose name in
/// capitals is `state.reading.keywordName` (slot 0 already emptied): runs
/// the keyword's setup action, or checks, stores and evaluates an
/// assignment. Faults end the run.
void processKeywordLine(run::RunState& state);

/// Acts on the line just split into `state.reading.fields`, as the command line and
/// the Keyword file hand their lines over: its name in capitals becomes the
/// current keyword name, slot 0 is emptied, then processKeywordLine.
void processSplitLine(run::RunState& state);

/// Appends the current line in stored form (current keyword name, "=",
/// values joined by ",") to the format program, together with its name
/// and values as the walk uses them.
void storeFormatLine(run::RunState& state);

/// As storeFormatLine with the values of `fields` (the handler's line).
void storeFormatLine(run::RunState& state, const run::Fields& fields);

/// For a once-only keyword: true when it may take effect (and marks it);
/// false after printing the duplicate notice.
bool takeOnceOnly(run::RunState& state, int keyword);

/// Ends the run on the keyword line being read: the fault shows `text`
/// with the marker under `column` (1-based; 0: no marker).
[[noreturn]] void keywordFault(run::RunState& state, std::string message, std::string text,
                               int column);

/// As keywordFault, showing the whole keyword line without a marker.
[[noreturn]] void keywordLineFault(run::RunState& state, std::string message);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_KEYWORD_LINES_H_
