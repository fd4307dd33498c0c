// Phase 5: the label specification file: head text, models, sorted labels.
#include "driver/label_phase.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "formatting/element_table.h"
#include "platform/files.h"
#include "platform/text.h"
#include "run/data_reader.h"
#include "run/run_support.h"
#include "run/test_pause.h"

namespace driver {

namespace {

const char kHeadFileName[] = "KORVANT.$$$";

// Writes a line of the label specification file to channel 2, noting a
// line that begins with "M" (then no default model block is added).
void writeSpecLine(run::RunState& state, std::string_view line) {
  const std::string_view text = platform::trimBlanks(line);
  if (!text.empty() && platform::upperAscii(text[0]) == 'M') {
    state.channels.modelsSeen = true;
  }
  state.channels.specOutput.writeLine(line);
}

}  // namespace

void runLabelPhase(run::RunState& state) {
  platform::Console& con = state.console;
  con.printEmptyLine();
  con.printLineNow("Phase 5: Writing to $Spoutput file \"" +
                   run::trimmed(state.settings.specOutputFileName) + "\"..");
  run::pauseAt(state, run::TestPause::kLabelPhase);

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

  fmt::ElementTable& table = *state.elements;
  table.orderAndNumber();

  writeSpecLine(state, "Labels =");
  int previous = 0;
  platform::TextWriter& out = state.channels.specOutput;
  for (int k = 1; k <= table.count(); ++k) {
    if ((k & 0xFFFF) == 0) run::checkBreak(state);
    const int slot = table.slotInOrder(k);
    int facet = table.facetOf(slot);
    if (facet <= 0) continue;
    if (facet != previous) {
      for (int f = previous + 1; f <= facet; ++f) {
        if (f != 1) writeSpecLine(state, "*");
        writeSpecLine(state,
                      std::to_string(f) + "," + state.settings.facetNames[static_cast<size_t>(f)]);
      }
      previous = facet;
    }
    // "number=label" and the label's extra text, written in place (a line
    // that begins with a number is no models line)
    char digits[16];
    const std::string_view number(
        digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits,
                                                  table.numberOf(slot)).ptr - digits));
    const int record = table.recordOf(slot);
    const std::string& label = table.labelText(record);
    const std::string& extra = table.labelExtra(record);
    const std::string_view shown = label == number ? std::string_view() : std::string_view(label);
    char* at = out.lineSpace(number.size() + 1 + shown.size() + extra.size() + 2);
    std::memcpy(at, number.data(), number.size());
    at += number.size();
    *at++ = '=';
    if (!shown.empty()) std::memcpy(at, shown.data(), shown.size());
    at += shown.size();
    if (!extra.empty()) std::memcpy(at, extra.data(), extra.size());
    out.endLine(at + extra.size());
  }
  writeSpecLine(state, "*");
}

}  // namespace driver
