// Finding the files that the names of a run lead to.
#include "driver/file_names.h"

#include "platform/files.h"
#include "platform/typed_paths.h"
#include "run/run_support.h"

namespace driver {

namespace {

// The typed name followed part by part; ambiguity stops the run.
platform::TypedMatch followTyped(run::RunState& state, const std::string& name,
                                 const run::NameOrigin& origin, std::string& path) {
  // The path is filled in by the search and the kind of match is returned beside it, because the
  // two callers use them differently. The fault names the whole name, not the part that was
  // ambiguous.
  const platform::TypedMatch match =
      platform::findTypedPath(name, run::trimmed(origin.letters), path);
  if (match == platform::TypedMatch::kAmbiguous) {
    run::raiseFileFault(state, "More than one file matches " + name);
  }
  return match;
}

bool hasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

}  // namespace

std::string existingFile(run::RunState& state, const std::string& name,
                         const run::NameOrigin& origin) {
  const std::string wanted = run::trimmed(name);
  // Answered before any search of the disk.
  if (wanted.empty() || hasWildcard(wanted)) return "";
  if (!origin.typed) return platform::findExistingFile(wanted);
  std::string path;
  // The path counts only with a full match here, whereas fileToCreate uses whatever path the
  // search left.
  return followTyped(state, wanted, origin, path) == platform::TypedMatch::kFound ? path : "";
}

std::string fileToCreate(run::RunState& state, const std::string& name,
                         const run::NameOrigin& origin) {
  const std::string wanted = run::trimmed(name);
  // Only a typed name that is not blank is followed part by part.
  if (!origin.typed || wanted.empty()) return platform::pathForCreating(wanted);
  std::string path;
  followTyped(state, wanted, origin, path);
  return path.empty() ? wanted : path;  // a missing folder: creating fails on the name
}

// The inputs are looked up before the outputs, so an ambiguous input name is the one reported
// first. The report's name carries no origin and is not followed as a typed name; when it is empty
// its path stays empty, which means no report.
void findRunFiles(run::RunState& state) {
  run::Settings& s = state.settings;
  s.inputPath = existingFile(state, s.inputFileName, s.inputOrigin);
  s.specInputPath = existingFile(state, s.specInputFileName, s.specInputOrigin);
  s.outputPath = fileToCreate(state, s.outputFileName, s.outputOrigin);
  s.specOutputPath = fileToCreate(state, s.specOutputFileName, s.specOutputOrigin);
  s.reportPath =
      s.reportFileName.empty() ? std::string() : platform::pathForCreating(run::trimmed(s.reportFileName));
}

}  // namespace driver
