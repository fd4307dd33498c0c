// Setup keyword actions, run while the command line and Keyword file are read.
#ifndef KORVANT_KEYWORDS_SETUP_ACTIONS_H_
#define KORVANT_KEYWORDS_SETUP_ACTIONS_H_

#include <string>

#include "run/run_state.h"
#include "run/keyword_numbers.h"

namespace keywords {

/// Every setup-time handler: the run state and the split line.
using SetupHandler = void (*)(run::RunState& state, const run::Fields& fields);

/// One row of the setup-time table: the keyword and its handler.
struct SetupRow {
  run::KeywordNumber keyword;
  SetupHandler handler;
};

/// Setup-time handlers indexed by keyword number (row 0 has none).
extern const SetupRow kSetupHandlers[run::kKeywordRows + 1];

/// A keyword value used as a text: "$U(" value ")" evaluated without a
/// record; when that fails, the value as written. An empty value is the
/// fault "Expected format is: keyword = value".
std::string stringValue(run::RunState& state, const std::string& value);

/// Value 1 used as a 16-bit number ("$I(" value ")"); faults end the run.
int integerValue(run::RunState& state, const run::Fields& fields);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_SETUP_ACTIONS_H_
