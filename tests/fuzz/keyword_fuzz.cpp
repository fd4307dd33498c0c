// Fuzz target: a random Keyword file through Phase 2. Each input is written
// to a file and read the way the driver reads it: readKeywordLine,
// splitLine, processKeywordLine, then the checks that follow the last line.
// A fault is an ordinary outcome (run::RunStop is caught); a crash, a
// sanitizer report, an escaping exception or a block table that the walk
// could not follow safely is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "run/fault.h"
#include "run/keyword_reader.h"
#include "run/run_state.h"
#include "keywords/keyword_lines.h"
#include "keywords/keyword_table.h"
#include "keywords/line_split.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

std::string gDir;
std::string gPath;

void removeFolder() {
  std::string command = "rm -rf '" + gDir + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "block table broken: %s\n", what);
    std::abort();
  }
}

// The block table must let the walk jump only onto stored lines (or just
// past the last one), and every jump line must be the kind the walk expects.
void checkBlockTable(const run::RunState& state) {
  const int size = static_cast<int>(state.program.lines.size());
  auto keywordAt = [&](int position) {
    return state.program.lines[static_cast<size_t>(position - 1)].keyword;
  };
  require(state.program.blockCount >= 0 && state.program.blockCount <= run::kBlockLimit,
          "block count");
  for (int b = 1; b <= state.program.blockCount; ++b) {
    const run::Block& block = state.program.blocks[static_cast<size_t>(b)];
    require(block.type == "DO" || block.type == "IF" || block.type == "ELSEIF", "type");
    require(block.body >= 2 && block.body <= size + 1, "body position");
    require(block.end >= block.body && block.end <= size + 1, "end position");
    const run::StoredLine& opening = state.program.lines[static_cast<size_t>(block.body - 2)];
    require(opening.blockAtBody == b, "opening line names its block");
    if (block.type == "DO") {
      require(opening.keyword == run::kDo, "$DO opening line");
      require(block.elseAt == 0, "loop with an else part");
      require(block.end > block.body && keywordAt(block.end - 1) == run::kAgain,
              "loop ends after its $AGAIN");
    } else {
      require(opening.keyword == run::kIf, "$IF opening line");
      if (block.elseAt != 0) {
        require(block.elseAt > block.body && block.elseAt <= block.end, "else position");
        int k = keywordAt(block.elseAt - 1);
        require(k == run::kElse || k == run::kElseIf, "else part after an $ELSE line");
      }
    }
  }
  run::Fields again;
  for (int p = 1; p <= size; ++p) {
    const run::StoredLine& line = state.program.lines[static_cast<size_t>(p - 1)];
    // the fields kept with a stored line are those its text splits into
    require(keywords::splitLine(line.text, false, again), "stored text splits");
    platform::toUpperAscii(again.name);
    require(again.name == line.fields.name && again.values == line.fields.values,
            "stored fields match the stored text");
    if (line.keyword == run::kDo || line.keyword == run::kIf) {
      require(line.blockAtBody >= 1 && line.blockAtBody <= state.program.blockCount,
              "opening line without a block");
    }
  }
}

void phaseTwo(run::RunState& state) {
  platform::LineReader file;
  file.open(gPath, false);
  std::string line;
  for (;;) {
    run::readKeywordLine(file, state.reading.lastKeywordLine, line, state.reading.keywordLine);
    if (line.empty()) break;
    if (!keywords::splitLine(line, false, state.reading.fields))
      return;  // over 255 values: a fault
    if (state.reading.fields.count() <= 0 && state.reading.fields.name.empty()) continue;
    keywords::processSplitLine(state);
  }
  if (state.program.lines.empty() || state.program.openBlocks != 0) return;  // faults after Phase 2
  checkBlockTable(state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/korvant-keyword-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) std::abort();
  gDir = dir;
  gPath = gDir + "/k.key";
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(gPath.c_str(), "wb");
  if (!out) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  auto state = std::make_unique<run::RunState>();
  state->console.capture = true;
  try {
    phaseTwo(*state);
  } catch (const run::RunStop& stop) {
    // a fault report is an ordinary end; it must be printable
    if (stop.kind == run::RunStop::kFault) (void)run::faultReportText(stop.report);
  }
  return 0;
}
