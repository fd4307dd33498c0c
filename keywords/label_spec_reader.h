// Reading an earlier label specification file ($SPINPUT) in Phase 3.
#ifndef KORVANT_KEYWORDS_LABEL_SPEC_READER_H_
#define KORVANT_KEYWORDS_LABEL_SPEC_READER_H_

#include "run/run_state.h"
#include "platform/files.h"

namespace keywords {

/// Reads `file` (already open) to its end or its "Data =" line: seeds the
/// facet count, facet labels and elements, copies other lines to the head
/// text. Counts physical lines in `state.reading.specInputLine`. Closes the file.
void readSpecInput(run::RunState& state, platform::LineReader& file);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_LABEL_SPEC_READER_H_
