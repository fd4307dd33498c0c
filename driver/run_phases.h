// The run: start-up, the six phases in order, and the end of the run.
#ifndef KORVANT_DRIVER_RUN_PHASES_H_
#define KORVANT_DRIVER_RUN_PHASES_H_

#include <string>

#include "run/run_state.h"

namespace driver {

/// Runs the whole job for one command-line tail (the arguments joined by
/// single blanks). Prints everything on `state.console` and returns the
/// exit status: 0 after a normal end, 1 after a fault or an operating-system
/// failure, 130 after a break.
int runKorvant(run::RunState& state, const std::string& commandTail);

/// The banner line printed first in every run, e.g. for `korvant --version`.
const char* bannerText();

/// The file check before a file is read: a name with "*" or "?", or one
/// that matches no file, is a fault showing only the message. Returns the
/// name as found on disk (driver/file_names.h tells how).
std::string checkFile(run::RunState& state, const std::string& name,
                      const run::NameOrigin& origin);

/// As checkFile for a name whose file was found before (`found`, empty
/// when none was).
std::string checkFoundFile(run::RunState& state, const std::string& name,
                           const std::string& found);

}  // namespace driver

#endif  // KORVANT_DRIVER_RUN_PHASES_H_
