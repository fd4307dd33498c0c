// The check of a Keyword file without a run (--check): what it would do.
#ifndef KORVANT_DRIVER_KEYWORD_CHECK_H_
#define KORVANT_DRIVER_KEYWORD_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"

namespace driver {

/// Appends to `names` (in capitals, each once) the variable names that
/// evaluating `expression` may read: operands that are neither character
/// fields, numbers nor expression-commands, also inside groups and command
/// arguments.
void collectVariableNames(std::string_view expression, std::vector<std::string>& names);

/// The variables that some line of the format program reads before any
/// line (that one included) assigns them, in the order first read. The
/// values that are taken as written when they do not evaluate (further
/// fields of $LABEL, labels of $FL) are not counted.
std::vector<std::string> namesReadBeforeAssigned(const std::vector<run::StoredLine>& program);

/// The summary of a check that found no fault: the facets, the outputs,
/// the number of format lines and a warning for each variable read before
/// it is assigned.
void printCheckSummary(run::RunState& state);

}  // namespace driver

#endif  // KORVANT_DRIVER_KEYWORD_CHECK_H_
