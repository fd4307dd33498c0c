// The fault report: layout of the report block and the ways a run stops.
#include "run/fault.h"

namespace run {

// Each way of stopping early fills a RunStop with its kind and what that kind needs, then throws
// it, so the stack unwinds to the catcher, which can get the report text and exit status from the
// two functions at the end.
void reportFault(FaultReport report) {
  RunStop stop;
  stop.kind = RunStop::kFault;
  stop.report = std::move(report);
  throw stop;
}

void reportBreak() {
  RunStop stop;
  stop.kind = RunStop::kBreak;
  throw stop;
}

void reportPlatformFailure(std::string line) {
  RunStop stop;
  stop.kind = RunStop::kPlatform;
  stop.platformLine = std::move(line);
  throw stop;
}

std::string faultReportText(const FaultReport& r) {
  std::string out = "\n";
  if (!r.variables.empty()) {
    out += "Current variable assignments:\n";
    for (const auto& [name, value] : r.variables) {
      out += name;
      out += " = ";
      out += value;
      out += '\n';
    }
    out += '\n';
  }
  out += r.message;
  if (r.lineNumber >= 1) {
    // the number carries its sign blank
    out += "  (in line ";
    out += std::to_string(r.lineNumber);
    out += ')';
  }
  out += '\n';
  if (!r.text.empty()) {
    if (r.column >= 1) {
      // Column 3 gives two blanks, so the "v" stands over the third character of the text below
      // it.
      out.append(static_cast<size_t>(r.column - 1), ' ');
      out += "v\n";
      out += r.text;
      out += '\n';
    } else {
      out += "in: ";
      out += r.text;
      out += '\n';
    }
  }
  // A line equal to the offending text has just been printed, so it is not repeated.
  if (!r.keywordLine.empty() && r.keywordLine != r.text) {
    out += "Last keyword line: ";
    out += r.keywordLine;
    out += '\n';
  }
  if (!r.dataLine.empty() && r.dataLine != r.text) {
    out += "   Last data line: ";
    out += r.dataLine;
    out += '\n';
  }
  return out;
}

int exitStatusFor(const RunStop& stop) {
  // 130 follows the shell convention for SIGINT: 128 plus signal number 2.
  return stop.kind == RunStop::kBreak ? 130 : 1;
}

}  // namespace run
