// The second pass: writing the ratings file (Phase 6).
#include "driver/ratings_phase.h"

#include <cmath>
#include <string>

#include "driver/data_pass.h"
#include "formatting/design_tally.h"
#include "formatting/rating_writer.h"
#include "run/data_reader.h"
#include "run/run_support.h"

namespace driver {

void runRatingsPhase(run::RunState& state) {
  platform::Console& con = state.console;
  con.printLineNow("Phase 6: Writing formatted $Output file \"" +
                   run::trimmed(state.settings.outputFileName) + "\"..");
  if (state.channels.outputsShared) {
    state.channels.specOutput.writeLine("Data =");  // the data section of the shared file
  } else {
    // the label file is complete; it takes its name with the ratings file
    state.channels.labelOutput.swap(state.channels.specOutput);
    state.channels.specOutput.create(state.settings.outputPath);
  }
  if (!state.program.ratingSeen) return;
  fmt::startDesignTally(state);  // the design is counted as the ratings are written

  state.pass.firstPass = false;
  state.vstack.clear();
  state.channels.input.close();

  // the progress bar: 77 columns for the lines found by the counting pass
  int64_t position = 1;
  const float total = static_cast<float>(state.pass.inputTotal);
  PassProgress bar;
  bar.opened = [&con] { con.print(">"); };
  bar.advanced = [&] {
    // bar columns filled so far, rounded half to even
    int64_t p = 77;
    if (total > 0) {
      p = static_cast<int64_t>(
          std::nearbyint(static_cast<float>(state.pass.linesRead) / total * 77.0f));
    }
    if (p >= position) {
      con.print(std::string(static_cast<size_t>(p - position + 1), '='));
      con.flush();
      position = p + 1;
    }
  };
  if (!runDataPass(state, bar)) {
    run::raiseFault(state, "Data failure: second pass", state.settings.inputFileName, 0,
                    state.pass.linesRead);
  }
  con.printLine("<");
  // a file cut or grown during this pass reads to another end than before
  if (state.pass.linesRead != state.pass.firstPassLines) run::inputChanged(state);
  fmt::writeRating(state, "", 1);
}

}  // namespace driver
