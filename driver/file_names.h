// Finding the files that the names of a run lead to.
#ifndef KORVANT_DRIVER_FILE_NAMES_H_
#define KORVANT_DRIVER_FILE_NAMES_H_

#include <string>

#include "run/run_state.h"

namespace driver {

/// The file a name of an input finds, or empty when it finds none (a name
/// with "*" or "?" finds none here). A typed name is followed part by part
/// in any letter case, and more than one match of a part stops the run:
/// "More than one file matches " + name. A name from the Keyword file is
/// taken as written, else found in any letter case.
std::string existingFile(run::RunState& state, const std::string& name,
                         const run::NameOrigin& origin);

/// The path an output of that name is created under: an existing file it
/// finds as existingFile finds it, else its folders found so and its last
/// part with the letters as typed (a name from the Keyword file: as
/// written).
std::string fileToCreate(run::RunState& state, const std::string& name,
                         const run::NameOrigin& origin);

/// Finds, once, the files of the $Input, $Spinput, $Output and $Spoutput
/// names (settings' paths), after the Keyword file is read and the output
/// names are completed.
void findRunFiles(run::RunState& state);

}  // namespace driver

#endif  // KORVANT_DRIVER_FILE_NAMES_H_
