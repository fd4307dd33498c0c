// The second pass: writing the ratings file (Phase 6).
#include "driver/ratings_phase.h"

#include <cmath>
#include <string>

#include "run/data_reader.h"
#include "run/run_support.h"
#include "formatting/format_walker.h"
#include "formatting/rating_writer.h"

namespace driver {

void runRatingsPhase(run::RunState& state) {
  platform::Console& con = state.console;
  con.printLineNow("Phase 6: Writing formatted $Output file \"" +
                   run::trimmed(state.outputFileName) + "\"..");
  if (state.outputsShared) {
    state.specOutput.writeLine("Data =");  // the data section of the shared file
  } else {
    // the label file is complete; it takes its name with the ratings file
    state.labelOutput.swap(state.specOutput);
    state.specOutput.create(platform::pathForCreating(run::trimmed(state.outputFileName)));
  }
  if (!state.ratingSeen) return;

  state.firstPass = false;
  state.vstack.clear();
  state.input.close();
  run::openInputFile(state);

  con.print(">");
  int64_t position = 1;
  run::readDataRecord(state);
  if (state.inputAtEnd) {
    run::raiseFault(state, "Data failure: second pass", state.inputFileName, 0, state.linesRead);
  }
  const float total = static_cast<float>(state.inputTotal);
  while (!state.inputAtEnd) {
    ++state.groupsRead;
    fmt::runFormatProgram(state);
    run::readDataRecord(state);
    // bar columns filled so far, rounded half to even
    int64_t p = 77;
    if (total > 0) {
      p = static_cast<int64_t>(
          std::nearbyint(static_cast<float>(state.linesRead) / total * 77.0f));
    }
    if (p >= position) {
      con.print(std::string(static_cast<size_t>(p - position + 1), '='));
      con.flush();
      position = p + 1;
    }
  }
  con.printLine("<");
  // a file cut or grown during this pass reads to another end than before
  if (state.linesRead != state.firstPassLines) run::inputChanged(state);
  fmt::writeRating(state, "", 1);
}

}  // namespace driver
