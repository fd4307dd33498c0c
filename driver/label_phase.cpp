// Phase 5: the label specification file: head text, models, sorted labels.
#include "driver/label_phase.h"

#include <unistd.h>

#include <cmath>
#include <string>

#include "formatting/element_table.h"
#include "platform/files.h"
#include "platform/text.h"
#include "run/run_support.h"

namespace driver {

namespace {

const char kHeadFileName[] = "KORVANT.$$$";

// True when entry y must move behind entry x.
bool comesAfter(const run::RunState& state, int y, int x) {
  int fy = state.elementFacet[static_cast<size_t>(y)];
  int fx = state.elementFacet[static_cast<size_t>(x)];
  if (fy > fx) return true;
  if (fy != fx) return false;
  int32_t ny = state.elementNumber[static_cast<size_t>(y)];
  int32_t nx = state.elementNumber[static_cast<size_t>(x)];
  if (ny == nx) {
    const std::string& ly = fmt::readLabelText(state, state.elementLabelRecord[static_cast<size_t>(y)]);
    const std::string& lx = fmt::readLabelText(state, state.elementLabelRecord[static_cast<size_t>(x)]);
    return ly.compare(lx) > 0;  // by character codes; a proper prefix is smaller
  }
  return nx != 0 && (ny == 0 || ny > nx);
}

// Writes a line of the label specification file to channel 2, noting a
// line that begins with "M" (then no default model block is added).
void writeSpecLine(run::RunState& state, std::string_view line) {
  const std::string_view text = platform::trimBlanks(line);
  if (!text.empty() && platform::upperAscii(text[0]) == 'M') {
    state.channels.modelsSeen = true;
  }
  state.channels.specOutput.writeLine(line);
}

// Sorts elementOrder[1..elementCount] (Shell sort, Knuth's gaps).
void sortElements(run::RunState& state) {
  int n = state.elementCount;
  // Knuth's gaps 1, 4, 13, 40, ...: the largest below n, worked out in
  // single precision
  float k = std::floor(std::log(2.0f * static_cast<float>(n) + 0.1f) / std::log(3.0f));
  int gap = static_cast<int>(std::pow(3.0f, k) / 2.0f);
  std::vector<int>& order = state.elementOrder;
  for (; gap >= 1; gap /= 3) {
    for (int i = gap + 1; i <= n; ++i) {
      int x = order[static_cast<size_t>(i)];
      int j = i - gap;
      while (j >= 1) {
        int y = order[static_cast<size_t>(j)];
        if (!comesAfter(state, y, x)) break;
        order[static_cast<size_t>(j + gap)] = y;
        j -= gap;
      }
      order[static_cast<size_t>(j + gap)] = x;
    }
  }
}

}  // namespace

void runLabelPhase(run::RunState& state) {
  platform::Console& con = state.console;
  con.printEmptyLine();
  con.printLineNow("Phase 5: Writing to $Spoutput file \"" +
                   run::trimmed(state.settings.specOutputFileName) + "\"..");

  state.channels.headText.close();
  if (!platform::fileExists(kHeadFileName)) {
    run::raiseFileFault(state, std::string("File not found: ") + kHeadFileName);
  }
  {
    // read through the locked descriptor: the file this run wrote
    platform::LineReader head;
    head.adopt(::dup(state.channels.headLock.descriptor()), kHeadFileName, false);
    std::string line;
    while (head.readLine(line)) writeSpecLine(state, line);
  }
  // The file stays, locked, until the end of the run, so that no other
  // run starts in this folder while this one still writes its outputs.
  state.channels.headCopied = true;

  if (!state.channels.modelsSeen) {
    writeSpecLine(state, "Models =");
    std::string model;
    for (int f = 0; f < state.settings.facetCount; ++f) model += "?,";
    model += "R";
    writeSpecLine(state, model);
    writeSpecLine(state, "*");
    writeSpecLine(state, "; Positive = 1");
    writeSpecLine(state, "; Noncenter = 1");
  }

  for (int i = state.elementCount; i >= 1; --i) state.elementOrder[static_cast<size_t>(i)] = i;
  sortElements(state);

  writeSpecLine(state, "Labels =");
  int previous = 0;
  int32_t highest = 0;
  std::string line;
  for (int k = 1; k <= state.elementCount; ++k) {
    size_t j = static_cast<size_t>(state.elementOrder[static_cast<size_t>(k)]);
    int facet = state.elementFacet[j];
    if (facet <= 0) continue;
    if (facet != previous) {
      highest = 0;
      for (int f = previous + 1; f <= facet; ++f) {
        if (f != 1) writeSpecLine(state, "*");
        writeSpecLine(state,
                      std::to_string(f) + "," + state.settings.facetNames[static_cast<size_t>(f)]);
      }
      previous = facet;
    }
    int32_t e = state.elementNumber[j];
    if (e == 0) {
      ++highest;
      e = highest;
      state.elementNumber[j] = e;
    } else if (e > highest) {
      highest = e;
    }
    std::string number = std::to_string(e);
    const std::string& label = fmt::readLabelText(state, state.elementLabelRecord[j]);
    line = number;
    line += '=';
    if (label != number) line += label;
    line += fmt::readLabelExtra(state, state.elementLabelRecord[j]);
    writeSpecLine(state, line);
  }
  writeSpecLine(state, "*");
}

}  // namespace driver
