// The run: start-up, the six phases in order, and the end of the run.
#include "driver/run_phases.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "driver/arguments.h"
#include "driver/data_pass.h"
#include "driver/design_report.h"
#include "driver/keyword_check.h"
#include "driver/label_phase.h"
#include "driver/parallel_pass.h"
#include "driver/ratings_phase.h"
#include "expressions/number_text.h"
#include "formatting/design_summary.h"
#include "formatting/element_table.h"
#include "keywords/keyword_lines.h"
#include "keywords/label_spec_reader.h"
#include "keywords/line_split.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "run/data_reader.h"
#include "run/fault.h"
#include "run/keyword_reader.h"
#include "run/run_support.h"

namespace driver {

namespace {

const char kBanner[] = "KORVANT Version No. 1.40";
const char kMakersNotice[] = "Formats raw observations into label and rating files for many-facet analysis";
const char kHeadFileName[] = "KORVANT.$$$";

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string inputIsHeadFile(const std::string& name) {
  return "Input file is the temporary file KORVANT.$$$: " + name;
}

std::string quoted(const std::string& name) { return "\"" + run::trimmed(name) + "\".."; }

void eraseLeadingBlanks(std::string& text, std::string& mask) {
  size_t n = mask.find_first_not_of(' ');
  if (n == std::string::npos) n = mask.size();
  text.erase(0, n);
  mask.erase(0, n);
}

// Splits a keyword line or word; more than 255 values is a fault.
void splitOrFault(run::RunState& state, const std::string& line, const std::string& shown) {
  if (!keywords::splitLine(line, false, state.reading.fields)) {
    run::raiseFault(state, "More than 255 values in one line", shown, 0, state.reading.keywordLine);
  }
}


// ---------------------------------------------------------------- start-up

/// KORVANT_MAX_ELEMENTS, when set, is the element capacity the run starts
/// from in place of 32000; the free memory may still lower it.
void takeElementCapacity(run::RunState& state) {
  std::string given;
  if (!platform::environmentValue("KORVANT_MAX_ELEMENTS", given)) return;
  int64_t capacity = 0;
  if (!platform::readWholeNumber(given, run::kMostElements, capacity)) {
    // the highest number is run::kMostElements
    run::raiseFileFault(
        state, "KORVANT_MAX_ELEMENTS must be a whole number from 1 to 1000000000: " + given);
  }
  state.elements->setCapacity(static_cast<int>(capacity));
}

void startUp(run::RunState& state) {
  state.console.printLine(kBanner);
  state.console.printLine(kMakersNotice);
  takeElementCapacity(state);
  takeThreadSettings(state);
  state.console.printEmptyLine();
  state.console.printLine("Phase 1: Examining the DOS command line..");
}

// ---------------------------------------------------------------- Phase 1

void readCommandLine(run::RunState& state, const std::string& tail) {
  std::string text = " ";
  size_t lead = tail.find_first_not_of(' ');
  for (size_t i = (lead == std::string::npos ? tail.size() : lead); i < tail.size(); ++i) {
    text += platform::upperAscii(tail[i]);
  }
  // a quote left open runs to the end, where it is closed
  bool leftOpen = false;
  std::string mask = platform::quoteMask(text, platform::OpenQuote::kRunsToEnd, &leftOpen);
  if (leftOpen) text += '"';
  size_t comment = mask.find(';');
  if (comment != std::string::npos) {
    text.erase(comment);
    mask.erase(comment);
  }
  text += ' ';
  mask += ' ';
  eraseLeadingBlanks(text, mask);

  int fileNames = 0;
  while (!mask.empty()) {
    size_t blank = mask.find(' ');
    std::string word = text.substr(0, blank);
    std::string maskedWord = mask.substr(0, blank);
    text.erase(0, blank);
    mask.erase(0, blank);
    eraseLeadingBlanks(text, mask);
    if (maskedWord.find_first_of("=,") != std::string::npos) {
      state.reading.lastKeywordLine = text;
      splitOrFault(state, word, word);
      if (state.reading.fields.name.empty()) {
        run::raiseFault(state, "No keyword before = sign in command line", text,
                        state.evaluation.faultColumn, state.reading.keywordLine);
      }
      keywords::processSplitLine(state);
    } else if (fileNames == 0) {
      state.settings.keywordFileName = unquotedFileName(word);
      ++fileNames;
    } else if (fileNames == 1) {
      state.settings.outputFileName = unquotedFileName(word);
      ++fileNames;
    } else {
      run::raiseFault(state, "Missing equals (=) sign in command line", text,
                      state.evaluation.faultColumn, state.reading.keywordLine);
    }
  }
}

void obtainKeywordFile(run::RunState& state) {
  platform::Console& con = state.console;
  std::string name = run::trimmed(state.settings.keywordFileName);
  if (state.settings.checkOnly) {  // a check asks nothing: the Keyword file must be named and there
    if (name.empty()) run::raiseFileFault(state, "No Keyword file name given");
    con.printLine("Keyword file name: " + name);
    if (!platform::anyFileMatches(name)) run::raiseFileFault(state, "File not found: " + name);
    state.settings.keywordFileName = name;
    return;
  }
  if (!name.empty()) {
    con.printLine("Keyword file name: " + name);
    if (!platform::anyFileMatches(name)) {
      con.printLine("Keyword file not found, please re-enter:");
      name.clear();
    }
  }
  while (name.empty()) {
    con.printEmptyLine();
    con.print("Keyword file name:");
    con.flush();
    std::string reply;
    bool got = platform::readReplyLine(reply);
    if (platform::breakRequested()) run::reportBreak();
    if (!got) run::raiseFileFault(state, "No Keyword file name given");
    name = unquotedFileName(run::trimmed(reply));
    if (!name.empty() && !platform::anyFileMatches(name)) {
      con.printLine("Keyword file not found, please re-enter:");
      name.clear();
    }
  }
  state.settings.keywordFileName = name;
}

// ---------------------------------------------------------------- Phase 2

void openHeadText(run::RunState& state) {
  switch (state.channels.headLock.acquire(kHeadFileName)) {
    case platform::HeadLock::kLocked:
      break;
    case platform::HeadLock::kInUse:
      run::raiseFileFault(state, "KORVANT.$$$ is in use by another run in this directory");
    case platform::HeadLock::kSymbolicLink:
      run::raiseFileFault(state,
                          "Cannot use the temporary file KORVANT.$$$: it is a symbolic link");
    case platform::HeadLock::kNotRegular:
      run::raiseFileFault(state,
                          "Cannot use the temporary file KORVANT.$$$: it is not a regular file");
    case platform::HeadLock::kManyLinks:
      run::raiseFileFault(state,
                          "Cannot use the temporary file KORVANT.$$$: it has more than one link");
  }
  // written through the locked descriptor, never reopened by name
  int fd = ::dup(state.channels.headLock.descriptor());
  if (fd < 0) {
    run::raiseFileFault(
        state, std::string("Cannot use the temporary file KORVANT.$$$: ") + std::strerror(errno));
  }
  state.channels.headText.adopt(fd, kHeadFileName);
  state.channels.headText.writeLine(std::string("; ") + kBanner);
  state.channels.headText.writeLine("; Run on " + platform::dateTimeText());
  state.channels.headText.writeLine("; from Keyword file: " +
                                    run::trimmed(state.settings.keywordFileName));
  for (const std::string& line : state.channels.heldHeadLines)
    state.channels.headText.writeLine(line);
  state.channels.heldHeadLines.clear();
}

void readKeywordFile(run::RunState& state) {
  platform::Console& con = state.console;
  con.printEmptyLine();
  con.printLineNow("Phase 2: Processing keywords from " + quoted(state.settings.keywordFileName));
  std::string path = checkFile(state, state.settings.keywordFileName);
  if (platform::sameFile(path, kHeadFileName)) {
    run::raiseFileFault(state, inputIsHeadFile(state.settings.keywordFileName));
  }
  platform::LineReader file;
  file.open(path, false);
  if (!state.settings.checkOnly) openHeadText(state);
  std::string line;
  for (;;) {
    run::readKeywordLine(file, state.reading.lastKeywordLine, line, state.reading.keywordLine);
    if (line.empty()) break;  // the end of the file
    splitOrFault(state, line, state.reading.lastKeywordLine);
    // a line of only "=", "," and blanks carries nothing: go on reading
    if (state.reading.fields.count() <= 0 && state.reading.fields.name.empty()) continue;
    keywords::processSplitLine(state);
  }
  file.close();
}

void checkKeywords(run::RunState& state) {
  const std::string shown = state.settings.keywordFileName;
  if (state.program.lines.empty()) {
    run::raiseFault(state, "No format keywords", shown, state.evaluation.faultColumn,
                    state.reading.keywordLine);
  }
  if (state.program.openBlocks != 0) {
    run::raiseFault(
        state,
        "Not enough $AGAIN and $ENDIF keywords by" + expr::signedText(state.program.openBlocks),
        shown, state.evaluation.faultColumn, state.reading.keywordLine);
  }
  if (!state.program.ratingSeen) {
    state.console.printEmptyLine();
    state.console.printLine("No $RATING= found.  Labels= will be output, but no data");
  }
  if (state.settings.specOutputFileName.empty())
    state.settings.specOutputFileName = state.settings.outputFileName;
  if (state.settings.outputFileName.empty())
    state.settings.outputFileName = state.settings.specOutputFileName;
  if (state.settings.outputFileName.empty()) {
    run::raiseFault(state, "No valid $OUTPUT keyword", shown, state.evaluation.faultColumn,
                    state.reading.keywordLine);
  }
  // Creating an output file empties it: never when it is one of the inputs.
  // Input names are found without regard to letter case, so an output is
  // also refused when its name would find an input, or when, once created,
  // it would be found in place of an input that is named like it.
  const std::string inputs[] = {state.settings.keywordFileName, state.settings.inputFileName,
                                state.settings.specInputFileName};
  for (const std::string* output :
       {&state.settings.outputFileName, &state.settings.specOutputFileName,
        &state.settings.reportFileName}) {
    if (output->empty()) continue;  // no report asked for
    const std::string outputName = platform::pathForCreating(run::trimmed(*output));  // as created
    const std::string outputFound = platform::findExistingFile(outputName);
    // The head text is copied into the label file and then deleted: an
    // output of that name would vanish with it.
    if (platform::sameFile(outputName, kHeadFileName) ||
        (!outputFound.empty() && platform::sameFile(outputFound, kHeadFileName)) ||
        sameNameIgnoringCase(run::trimmed(*output), kHeadFileName)) {
      run::raiseFault(state,
                      std::string("Output file is the temporary file ") + kHeadFileName + ": " +
                          *output,
                      shown, 0, state.reading.keywordLine);
    }
    for (const std::string& input : inputs) {
      if (input.empty()) continue;
      const std::string found = platform::findExistingFile(run::trimmed(input));
      bool same = sameNameIgnoringCase(run::trimmed(*output), run::trimmed(input));
      if (!found.empty()) {
        same = same || platform::sameFile(outputName, found) ||
               (!outputFound.empty() && platform::sameFile(outputFound, found));
      }
      if (same) {
        run::raiseFault(state, "Output file is also an input file: " + *output, shown, 0,
                        state.reading.keywordLine);
      }
    }
  }
  // The report takes its name after the outputs: it must not replace one.
  const std::string& report = state.settings.reportFileName;
  if (!report.empty()) {
    const std::string reportName = platform::pathForCreating(run::trimmed(report));
    for (const std::string* output :
         {&state.settings.outputFileName, &state.settings.specOutputFileName}) {
      const std::string outputName = platform::pathForCreating(run::trimmed(*output));
      if (sameNameIgnoringCase(run::trimmed(report), run::trimmed(*output)) ||
          reportName == outputName || platform::sameFile(reportName, outputName)) {
        run::raiseFault(state, "Report file is also an output file: " + report, shown, 0,
                        state.reading.keywordLine);
      }
    }
  }
  // The head text is this run's own file: it is no input (it exists now,
  // so any name that finds it is the same file).
  for (const std::string* input :
       {&state.settings.inputFileName, &state.settings.specInputFileName}) {
    if (input->empty()) continue;
    const std::string found = platform::findExistingFile(run::trimmed(*input));
    if (!found.empty() && platform::sameFile(found, kHeadFileName)) {
      run::raiseFault(state, inputIsHeadFile(*input), shown, 0, state.reading.keywordLine);
    }
  }
  // Two spellings of one file are one output, as when the names are equal.
  state.channels.outputsShared =
      state.settings.specOutputFileName == state.settings.outputFileName ||
      platform::sameOutputFile(
          platform::pathForCreating(run::trimmed(state.settings.specOutputFileName)),
          platform::pathForCreating(run::trimmed(state.settings.outputFileName)));
}

void sizeElementArrays(run::RunState& state) {
  state.vstack.clear();
  int64_t available = platform::availableMemoryBytes();
  if (available >= 0) {
    double n = std::nearbyint(static_cast<double>(available - 64000) / 10.0);
    if (n > 1000 && state.elements->capacity() > n) {
      state.elements->setCapacity(static_cast<int>(n));
    }
  }
  state.console.printLine("Maximum number of elements processable =" +
                          expr::signedText(state.elements->capacity()));
  fmt::createElementArrays(state);
}

void openLabelFile(run::RunState& state) {
  std::string kind = state.channels.outputsShared ? "$Output+$Spoutput" : "$Spoutput";
  state.console.printEmptyLine();
  state.console.printLineNow("Opening the " + kind +
                             " file: " + quoted(state.settings.specOutputFileName));
  state.channels.specOutput.create(
      platform::pathForCreating(run::trimmed(state.settings.specOutputFileName)));
  // the report's file too, so that a report that cannot be written stops the run here
  if (!state.settings.reportFileName.empty()) {
    state.channels.report.create(
        platform::pathForCreating(run::trimmed(state.settings.reportFileName)));
  }
  state.vstack.clear();
  state.reading.specInputLine = 0;
}

// ---------------------------------------------------------------- Phase 3

void prepareInput(run::RunState& state) {
  platform::Console& con = state.console;
  if (!state.settings.specInputFileName.empty()) {
    con.printEmptyLine();
    con.printLineNow("Phase 3: Reading $Spinput file " + quoted(state.settings.specInputFileName));
    std::string path = checkFile(state, state.settings.specInputFileName);
    platform::LineReader file;
    file.open(path, false);
    keywords::readSpecInput(state, file);
  } else {
    state.settings.skipInputLabels = false;
  }
  if (state.settings.facetCount < 1) {
    run::raiseFault(state, "No valid $Facets=? keyword", state.settings.keywordFileName,
                    state.evaluation.faultColumn, state.reading.keywordLine);
  }
  if (!state.channels.outputsShared) {
    run::writeHeadLine(state, "Data file = " + state.settings.outputFileName);
  }
  con.printEmptyLine();
  con.printLineNow("Opening the $Input file: " + quoted(state.settings.inputFileName));
  checkFile(state, state.settings.inputFileName);
  run::openInputFile(state);
  run::lineEndCheck(state);
  run::countingPass(state);
  state.pass.firstPassLines = state.pass.inputTotal;  // when Phase 4 is skipped
  state.channels.input.close();
  state.vstack.clear();
  for (int f = 1; f <= state.settings.facetCount; ++f)
    state.elements->setCurrentElement(f, -1);
}

// ---------------------------------------------------------------- Phase 4

void firstPass(run::RunState& state) {
  if (state.settings.skipInputLabels) return;
  state.console.printEmptyLine();
  state.console.printLineNow("Phase 4: Reading labels from Input file " +
                             quoted(state.settings.inputFileName));
  runDataPass(state);
  state.pass.firstPassLines = state.pass.linesRead;
  state.settings.warningLevel = 0;
}

// ---------------------------------------------------------------- end

void endOfRun(run::RunState& state) {
  state.channels.input.close();
  fmt::DesignSummary design;
  if (state.design != nullptr) {
    design = fmt::summarizeDesign(*state.design->tally, state.settings);
  }
  if (!state.settings.reportFileName.empty()) {
    writeDesignReport(state, state.design != nullptr ? &design : nullptr);
  }
  // The outputs are complete: only now, once both are written out, they
  // replace the files of their names. (The console goes out first, for an
  // output that is the console itself.)
  state.console.flush();
  state.channels.labelOutput.finish();
  state.channels.specOutput.finish();
  state.channels.labelOutput.publish();
  state.channels.specOutput.publish();
  state.channels.report.publish();
  platform::Console& con = state.console;
  con.printLine("Input file lines:" + expr::printedNumber(state.pass.linesRead));
  con.printLine("Input file line groups:" + expr::printedNumber(state.pass.groupsRead));
  con.printLine("Label specifications written to $Spoutput file: " +
                state.settings.specOutputFileName);
  con.printLine("Formatted ratings written to $Output file: " + state.settings.outputFileName);
  con.printLine("Number of ratings =" + expr::printedNumber(state.ratings.ratingCount) +
                " Lines of data =" + expr::printedNumber(state.ratings.dataLineCount));
  if (state.design != nullptr) fmt::printDesignLines(state, design);
}

// A check fails as the run would when an output cannot be created because
// its folder is missing.
void checkOutputFolder(const std::string& name) {
  const std::string path = platform::pathForCreating(run::trimmed(name));
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (!platform::isDirectory(folder)) {
    run::reportPlatformFailure("Cannot create file \"" + path + "\": No such file or directory");
  }
}

// The rest of a check, after the checks that follow Phase 2, in the order
// the run meets them: the files it would create and read must be possible,
// and the facets known. Nothing is written.
void checkWithoutRun(run::RunState& state) {
  state.vstack.clear();  // as the run does before it sizes the element arrays
  checkOutputFolder(state.settings.specOutputFileName);
  if (!state.settings.specInputFileName.empty()) {
    checkFile(state, state.settings.specInputFileName);
  } else if (state.settings.facetCount < 1) {
    run::raiseFault(state, "No valid $Facets=? keyword", state.settings.keywordFileName,
                    state.evaluation.faultColumn, state.reading.keywordLine);
  }
  checkFile(state, state.settings.inputFileName);
  checkOutputFolder(state.settings.outputFileName);
  printCheckSummary(state);
}

void runPhases(run::RunState& state, const std::string& tail) {
  startUp(state);
  readCommandLine(state, tail);
  obtainKeywordFile(state);
  readKeywordFile(state);
  checkKeywords(state);
  if (state.settings.checkOnly) {
    checkWithoutRun(state);
    return;
  }
  sizeElementArrays(state);
  openLabelFile(state);
  prepareInput(state);
  firstPass(state);
  runLabelPhase(state);
  runRatingsPhase(state);
  endOfRun(state);
}

}  // namespace

std::string checkFile(run::RunState& state, const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) {
    run::raiseFileFault(state, "File name contains * or ?: " + name);
  }
  std::string found = platform::findExistingFile(run::trimmed(name));
  // the search finds files, not folders
  if (found.empty() || platform::isDirectory(found)) {
    run::raiseFileFault(state, "File not found: " + name);
  }
  return found;
}

const char* bannerText() { return kBanner; }

namespace {

// After the run, however it ended: outputs not yet given their names are
// removed (nothing is left that looks like a result), the head text goes
// once Phase 5 has copied it, and the lock is given up last.
void endRun(run::RunState& state) {
  for (platform::TextWriter* output :
       {&state.channels.labelOutput, &state.channels.specOutput, &state.channels.report,
        &state.channels.headText}) {
    try {
      output->discard();
    } catch (...) {  // a file written directly that cannot take its last bytes
    }
  }
  if (state.channels.headCopied) platform::deleteFile(kHeadFileName);
  state.channels.headCopied = false;
  state.channels.headLock.release();
}

}  // namespace

int runKorvant(run::RunState& state, const std::string& commandTail) {
  platform::Console& con = state.console;
  int status = 0;
  try {
    runPhases(state, commandTail);
  } catch (const run::RunStop& stop) {
    switch (stop.kind) {
      case run::RunStop::kFault:
        con.print(run::faultReportText(stop.report));
        break;
      case run::RunStop::kBreak:
        con.printEmptyLine();
        con.printLine("*Break*");
        break;
      case run::RunStop::kPlatform:
        if (!con.atLineStart) con.printEmptyLine();
        con.printLine(stop.platformLine);
        break;
    }
    status = run::exitStatusFor(stop);
  } catch (const platform::Interrupted&) {
    con.printEmptyLine();
    con.printLine("*Break*");
    status = 130;
  } catch (const platform::SystemFailure& failure) {
    if (!con.atLineStart) con.printEmptyLine();
    con.printLine(failure.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    if (!con.atLineStart) con.printEmptyLine();
    con.printLine("Out of memory: the run cannot go on");
    status = 1;
  }
  endRun(state);
  con.flush();
  return status;
}

}  // namespace driver
