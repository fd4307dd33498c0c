// The summary of a run as one JSON object.
#include "driver/summary.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "formatting/element_table.h"
#include "platform/files.h"
#include "run/run_support.h"

namespace driver {

namespace {

std::string jsonNumber(int64_t n) { return std::to_string(n); }
std::string jsonBool(bool b) { return b ? "true" : "false"; }

/// An object of members written in the order they are added.
class JsonObject {
 public:
  JsonObject& add(const char* name, std::string value) {
    members_.emplace_back(name, std::move(value));
    return *this;
  }
  /// Members written elsewhere, as text: each "\"name\": value", one a
  /// line, separated by ",\n" and indented by two blanks.
  JsonObject& addWritten(const std::string& members) {
    members_.emplace_back(std::string(), run::trimmed(members));
    return *this;
  }
  /// On one line ("{...}"), or one member a line indented by `indent`.
  std::string text(int indent = -1) const {
    if (members_.empty()) return "{}";
    std::string out = "{";
    const std::string lead = indent < 0 ? " " : "\n" + std::string(static_cast<size_t>(indent + 2), ' ');
    for (size_t i = 0; i < members_.size(); ++i) {
      out += lead;
      if (!members_[i].first.empty()) out += platform::jsonString(members_[i].first) + ": ";
      out += members_[i].second;
      if (i + 1 < members_.size()) out += ',';
    }
    out += indent < 0 ? " }" : "\n" + std::string(static_cast<size_t>(indent), ' ') + "}";
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

const char* statusName(RunOutcome::Status status) {
  switch (status) {
    case RunOutcome::kOk:
      return "ok";
    case RunOutcome::kFault:
      return "fault";
    case RunOutcome::kBreak:
      return "break";
  }
  return "ok";
}

std::string faultMember(const run::RunState& state, const RunOutcome& outcome) {
  if (outcome.status != RunOutcome::kFault) return "null";
  return JsonObject()
      .add("message", platform::jsonString(outcome.faultMessage))
      .add("file", state.place.file.empty() ? "null" : platform::jsonString(state.place.file))
      .add("line", outcome.faultLine >= 1 ? jsonNumber(outcome.faultLine) : "null")
      .add("phase", jsonNumber(state.place.phase))
      .text();
}

std::string output(const std::string& name, bool written) {
  return JsonObject()
      .add("name", name.empty() ? "null" : platform::jsonString(name))
      .add("written", jsonBool(written))
      .text();
}

// One object for each facet: its elements, and those with a label.
std::string facetsMember(const run::RunState& state) {
  const int facets = state.settings.facetCount;
  if (facets < 1) return "[]";
  std::vector<int64_t> elements(static_cast<size_t>(facets) + 1, 0);
  std::vector<int64_t> labelled(elements.size(), 0);
  const fmt::ElementTable& table = *state.elements;
  for (int slot = 1; slot <= table.count(); ++slot) {
    const int facet = table.facetOf(slot);
    if (facet < 1 || facet > facets) continue;
    ++elements[static_cast<size_t>(facet)];
    if (!table.labelText(table.recordOf(slot)).empty()) ++labelled[static_cast<size_t>(facet)];
  }
  std::string out = "[";
  for (int f = 1; f <= facets; ++f) {
    const size_t at = static_cast<size_t>(f);
    out += "\n    " + JsonObject()
                          .add("facet", jsonNumber(f))
                          .add("name", platform::jsonString(run::trimmed(state.settings.facetNames[at])))
                          .add("elements", jsonNumber(elements[at]))
                          .add("labelled", jsonNumber(labelled[at]))
                          .text();
    if (f < facets) out += ',';
  }
  return out + "\n  ]";
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

// Every member of the summary is assembled here, in this order.
std::string summaryText(const run::RunState& state, const RunOutcome& outcome) {
  const run::Settings& settings = state.settings;
  JsonObject summary;
  summary.add("status", platform::jsonString(statusName(outcome.status)))
      .add("exit", jsonNumber(outcome.exitStatus))
      .add("fault", faultMember(state, outcome))
      .add("input", JsonObject()
                        .add("name", settings.inputFileName.empty()
                                         ? "null"
                                         : platform::jsonString(run::trimmed(settings.inputFileName)))
                        .add("lines", jsonNumber(state.pass.linesRead))
                        .add("lineGroups", jsonNumber(state.pass.groupsRead))
                        .text())
      .add("outputs",
           JsonObject()
               .add("labels", output(run::trimmed(settings.specOutputFileName), outcome.labelsWritten))
               .add("ratings", output(run::trimmed(settings.outputFileName), outcome.ratingsWritten))
               .text(2))
      .add("ratings", jsonNumber(state.ratings.ratingCount))
      .add("dataLines", jsonNumber(state.ratings.dataLineCount))
      .add("facets", facetsMember(state))
      .add("warnings", jsonNumber(state.console.warnings))
      .add("notices", jsonNumber(state.console.notices))
      .add("threads", jsonNumber(state.pass.threadsUsed))
      .add("seconds", secondsText(outcome.seconds))
      .add("consoleWriteFailed", jsonBool(state.console.writeFailed));
  // what the ratings show of the design: null where no ratings were written
  if (!state.designSummaryMembers.empty()) {
    summary.addWritten(state.designSummaryMembers);
  } else {
    summary.add("subsets", "null")
        .add("neverRated", "null")
        .add("ratingsPerElement", "null")
        .add("categories", "null");
  }
  return summary.text(0) + "\n";
}

bool summaryIsRunFile(const run::RunState& state, const std::string& name) {
  if (name == "-") return false;
  const run::Settings& s = state.settings;
  const std::string summary = platform::pathForCreating(run::trimmed(name));
  // Each name with the file the run found for it; a run that stopped
  // before its files were found has only the names, looked up here.
  const std::string none;  // the Keyword file's path is not kept
  const struct {
    const std::string& name;
    const std::string& path;
  } files[] = {{s.keywordFileName, none},  {s.inputFileName, s.inputPath},
               {s.specInputFileName, s.specInputPath}, {s.outputFileName, s.outputPath},
               {s.specOutputFileName, s.specOutputPath}, {s.reportFileName, s.reportPath}};
  for (const auto& file : files) {
    const std::string trimmed = run::trimmed(file.name);
    if (trimmed.empty()) continue;
    std::string found = file.path;
    if (found.empty()) found = platform::findExistingFile(trimmed);
    if (platform::sameOutputFile(summary, found.empty() ? platform::pathForCreating(trimmed) : found))
      return true;
  }
  return platform::sameOutputFile(summary, "KORVANT.$$$");
}

bool writeSummary(const std::string& name, const std::string& text, std::string& failure) {
  if (name == "-") {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(1, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = std::string("cannot write the summary to standard output: ") +
                  std::strerror(n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }
  try {
    platform::TextWriter file;
    file.create(platform::pathForCreating(name));
    file.writeText(text);
    file.close();
  } catch (const platform::SystemFailure& fail) {
    failure = fail.what();
    return false;
  }
  return true;
}

}  // namespace driver
