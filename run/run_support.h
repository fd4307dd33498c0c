// Services every subsystem uses on the run state: evaluation against the
// run's variables and record, faults with the run's context, head lines.
#ifndef KORVANT_RUN_RUN_SUPPORT_H_
#define KORVANT_RUN_RUN_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "run/run_state.h"

namespace run {

/// Evaluates `text` against the Vstack, `lastDataLine` and the counters.
/// Sets `dependsOnRecord`; on failure sets `faultMessage` and `faultColumn`
/// and returns false, on success clears them and returns true. A stopped
/// evaluation (an integer out of range, a quoted field that cannot be read)
/// ends the run with the stop's report and never returns; so do the other
/// evaluations below.
bool evaluateInRun(RunState& state, std::string_view text, std::string& value);

/// evaluateInRun giving a view of the value: valid until the next evaluation
/// or the next change of a variable, for callers that only read it.
bool evaluateViewInRun(RunState& state, std::string_view text, std::string_view& value,
                       expr::EvalSite* site = nullptr);

/// As evaluateInRun with an empty data record (while keywords are read).
bool evaluateWithoutRecord(RunState& state, std::string_view text, std::string& value);

/// evaluateInRun of wrapValue(command, value).
bool evaluateWrappedInRun(RunState& state, char command, std::string_view value,
                          std::string& result);

/// evaluateWrappedInRun giving a view of the value: valid until the next
/// evaluation or the next change of a variable, for callers that only read it.
bool evaluateWrappedViewInRun(RunState& state, char command, std::string_view value,
                              std::string_view& result, expr::EvalSite* site = nullptr);

/// At the start of a pass over the $Input file: a data field that $N or
/// $I read as an expression (12-3 gives 9) is named in a notice, the first
/// time in the run, when the evaluation that read it ends.
void beginDataPass(RunState& state);

/// Prints a notice that a run gives once (after an empty line), unless
/// `given` (one of `notices`) says it has been given; then sets `given`.
/// A worker records it with its group, and the applying thread gives it
/// there unless an earlier group has.
void giveNoticeOnce(RunState& state, std::atomic<bool>& given, std::string_view line);

/// The text as a 16-bit integer (expr::tryInteger16). Outside
/// -32768..32767 the run ends with "Integer not between 32767 and -32768"
/// and the text after "in: ", and nothing else in the report.
int toInteger16(std::string_view text);

/// As toInteger16 for -2147483648..2147483647 ("Integer not between
/// 2147483647 and -2147483648").
int32_t toInteger32(std::string_view text);

/// Ends the run with a fault report that carries the Vstack,
/// `lastKeywordLine` and `lastDataLine` of the run. Never returns.
[[noreturn]] void raiseFault(RunState& state, std::string message, std::string text,
                             int column, int64_t lineNumber);

/// As raiseFault, without the last keyword line and data line (file checks).
[[noreturn]] void raiseFileFault(RunState& state, std::string message);

/// Writes one line to the head text "KORVANT.$$$"; before that file is
/// created (the command line and the Keyword file are read first) the
/// line is held and written right after its three heading lines.
void writeHeadLine(RunState& state, std::string_view line);

/// Where a file name that a setup keyword has just taken came from: a
/// command-line word gives a typed name, with the letters as typed where
/// the name stands in the word's values; a Keyword file line gives a name
/// taken as written.
NameOrigin originOfName(const RunState& state, const std::string& name);

/// The text without blanks at either end (the platform text helper).
using platform::trimmed;

/// Wraps a keyword value: "$U(" / "$I(" / "$N(" + value + ")".
std::string wrapValue(char command, std::string_view value);

}  // namespace run

#endif  // KORVANT_RUN_RUN_SUPPORT_H_
