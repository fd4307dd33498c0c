// The summary of a run as one JSON object (--summary FILE).
#ifndef KORVANT_DRIVER_SUMMARY_H_
#define KORVANT_DRIVER_SUMMARY_H_

#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace driver {

/// How the run ended, as the summary tells it.
struct RunOutcome {
  enum Status { kOk, kFault, kBreak } status = kOk;
  int exitStatus = 0;
  std::string faultMessage;   ///< kFault: the message (the first line of a failure)
  int64_t faultLine = 0;      ///< kFault: the line number the report gave; 0: none
  bool labelsWritten = false;   ///< the label specification file took its name
  bool ratingsWritten = false;  ///< the ratings file took its name
  double seconds = 0;         ///< wall-clock time of the run
};

/// The summary text: one JSON object and a line end. Texts are 8-bit, so
/// every byte from 128 on is written as the character of that code.
std::string summaryText(const run::RunState& state, const RunOutcome& outcome);

/// True when the summary file `name` is one of the files the run reads or
/// writes (the Keyword file, an input, an output, KORVANT.$$$), which it
/// must not replace.
bool summaryIsRunFile(const run::RunState& state, const std::string& name);

/// Writes the summary to the file `name` (replaced whole, never left half
/// written) or, for "-", to standard output. False, with the reason in
/// `failure`, when it cannot be written.
bool writeSummary(const std::string& name, const std::string& text, std::string& failure);

}  // namespace driver

#endif  // KORVANT_DRIVER_SUMMARY_H_
