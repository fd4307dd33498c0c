// The fault report: the one way a run ends when something is wrong.
#ifndef KORVANT_RUN_FAULT_H_
#define KORVANT_RUN_FAULT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace run {

/// The seven inputs of the fault report, in report order.
struct FaultReport {
  /// Variables in store order (name, value); empty: no listing.
  std::vector<std::pair<std::string, std::string>> variables;
  std::string keywordLine;  ///< last keyword line, or empty
  std::string dataLine;     ///< last data line, or empty
  std::string message;      ///< never empty
  int column = 0;           ///< 1-based column in `text`; 0 or less: none
  std::string text;         ///< offending text, or empty
  int64_t lineNumber = 0;   ///< 0 or less: no "(in line" part
};

/// How a run stops early. Thrown only by the procedures below and caught
/// only by the phase runner (driver/run_phases.cpp) and test harnesses.
struct RunStop {
  enum Kind { kFault, kBreak, kPlatform } kind = kFault;
  FaultReport report;        ///< kFault
  std::string platformLine;  ///< kPlatform: one line naming the file and the reason
};

/// Ends the run with the fault report. Never returns.
[[noreturn]] void reportFault(FaultReport report);

/// Ends the run after Ctrl+C ("*Break*"). Never returns.
[[noreturn]] void reportBreak();

/// Ends the run after an operating-system failure that no rule handles.
[[noreturn]] void reportPlatformFailure(std::string line);

/// The console text of a fault report, byte for byte (lines end with LF).
std::string faultReportText(const FaultReport& report);

/// Exit status for each way of stopping: fault 1, platform failure 1, break 130.
int exitStatusFor(const RunStop& stop);

}  // namespace run

#endif  // KORVANT_RUN_FAULT_H_
