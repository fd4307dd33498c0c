// The run: start-up, the six phases in order, and the end of the run.
#include "driver/run_phases.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "driver/arguments.h"
#include "driver/data_pass.h"
#include "driver/file_names.h"
#include "driver/design_report.h"
#include "driver/keyword_check.h"
#include "driver/label_phase.h"
#include "driver/parallel_pass.h"
#include "driver/ratings_phase.h"
#include "driver/summary.h"
#include "expressions/number_text.h"
#include "formatting/design_summary.h"
#include "formatting/element_table.h"
#include "keywords/keyword_lines.h"
#include "keywords/label_spec_reader.h"
#include "keywords/line_split.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/typed_paths.h"
#include "run/data_reader.h"
#include "run/fault.h"
#include "run/keyword_reader.h"
#include "run/run_support.h"
#include "run/test_pause.h"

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

// A name longer than the system allows is no missing file.
void refuseLongName(run::RunState& state, const std::string& name) {
  if (platform::nameTooLong(run::trimmed(name))) {
    run::raiseFileFault(state, "File name too long: " + name);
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
  run::takeTestPause(state);
  state.console.printEmptyLine();
  state.console.printLine("Phase 1: Examining the DOS command line..");
}

// ---------------------------------------------------------------- Phase 1

void readCommandLine(run::RunState& state, const std::string& tail) {
  // `typed` keeps the letters as typed, place for place with `text`
  std::string typed = " ";
  size_t lead = tail.find_first_not_of(' ');
  typed.append(tail, lead == std::string::npos ? tail.size() : lead, std::string::npos);
  std::string text = typed;
  platform::toUpperAscii(text);
  // a quote left open runs to the end, where it is closed
  bool leftOpen = false;
  std::string mask = platform::quoteMask(text, platform::OpenQuote::kRunsToEnd, &leftOpen);
  if (leftOpen) {
    text += '"';
    typed += '"';
  }
  size_t comment = mask.find(';');
  if (comment != std::string::npos) {
    text.erase(comment);
    mask.erase(comment);
  }
  text += ' ';
  mask += ' ';
  size_t used = text.size();
  eraseLeadingBlanks(text, mask);
  used -= text.size();  // characters of `typed` cut off `text` so far

  int fileNames = 0;
  while (!mask.empty()) {
    size_t blank = mask.find(' ');
    std::string word = text.substr(0, blank);
    std::string typedWord = typed.substr(used, blank);
    std::string maskedWord = mask.substr(0, blank);
    used += text.size();
    text.erase(0, blank);
    mask.erase(0, blank);
    eraseLeadingBlanks(text, mask);
    used -= text.size();
    if (maskedWord.find_first_of("=,") != std::string::npos) {
      state.reading.lastKeywordLine = text;
      splitOrFault(state, word, word);
      if (state.reading.fields.name.empty()) {
        run::raiseFault(state, "No keyword before = sign in command line", text,
                        state.evaluation.faultColumn, state.reading.keywordLine);
      }
      state.reading.typedWord = typedWord;
      keywords::processSplitLine(state);
      state.reading.typedWord.clear();
    } else if (fileNames == 0) {
      state.settings.keywordFileName = unquotedFileName(word);
      state.settings.keywordFileOrigin = {true, unquotedFileName(typedWord)};
      ++fileNames;
    } else if (fileNames == 1) {
      state.settings.outputFileName = unquotedFileName(word);
      state.settings.outputOrigin = {true, unquotedFileName(typedWord)};
      ++fileNames;
    } else {
      run::raiseFault(state, "Missing equals (=) sign in command line", text,
                      state.evaluation.faultColumn, state.reading.keywordLine);
    }
  }
}

// True when the name finds a file: a pattern with "*" or "?" any file it
// matches, other names the file the run reads.
bool keywordFileFound(run::RunState& state, const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) return platform::anyFileMatches(name);
  const std::string found = existingFile(state, name, state.settings.keywordFileOrigin);
  return !found.empty() && !platform::isDirectory(found);
}

void obtainKeywordFile(run::RunState& state) {
  platform::Console& con = state.console;
  std::string name = run::trimmed(state.settings.keywordFileName);
  refuseLongName(state, name);
  if (state.settings.checkOnly) {  // a check asks nothing: the Keyword file must be named and there
    if (name.empty()) run::raiseFileFault(state, "No Keyword file name given");
    con.printLine("Keyword file name: " + name);
    if (!keywordFileFound(state, name)) run::raiseFileFault(state, "File not found: " + name);
    state.settings.keywordFileName = name;
    return;
  }
  if (!name.empty()) {
    con.printLine("Keyword file name: " + name);
    if (!keywordFileFound(state, name)) {
      con.printDiagnosticLine("Keyword file not found, please re-enter:");
      name.clear();
    }
  }
  while (name.empty()) {
    con.printDiagnosticLine("");
    con.printDiagnostic("Keyword file name:");
    con.flush();
    std::string reply;
    bool got = platform::readReplyLine(reply);
    if (platform::breakRequested()) run::reportBreak();
    if (!got) run::raiseFileFault(state, "No Keyword file name given");
    name = unquotedFileName(run::trimmed(reply));
    refuseLongName(state, name);
    state.settings.keywordFileOrigin = {true, name};  // used as typed
    if (!name.empty() && !keywordFileFound(state, name)) {
      con.printDiagnosticLine("Keyword file not found, please re-enter:");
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
    case platform::HeadLock::kOtherOwner:
      run::raiseFileFault(state,
                          "Cannot use the temporary file KORVANT.$$$: it belongs to another user");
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
  std::string path =
      checkFile(state, state.settings.keywordFileName, state.settings.keywordFileOrigin);
  if (platform::sameFile(path, kHeadFileName)) {
    run::raiseFileFault(state, inputIsHeadFile(state.settings.keywordFileName));
  }
  platform::LineReader file;
  file.open(path, false);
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

// Creating an output file empties it: never when it is one of the inputs
// or the head file.
void checkOutputsApartFromInputs(run::RunState& state, const std::string& shown) {
  const run::Settings& settings = state.settings;
  // Input names are found without regard to letter case, so an output is
  // also refused when its name would find an input, or when, once created,
  // it would be found in place of an input that is named like it.
  const struct {
    const std::string& name;
    std::string found;
  } inputs[] = {
      {settings.keywordFileName,
       existingFile(state, settings.keywordFileName, settings.keywordFileOrigin)},
      {settings.inputFileName, settings.inputPath},
      {settings.specInputFileName, settings.specInputPath},
  };
  const struct {
    const std::string& name;
    const std::string& path;  // as created
  } outputs[] = {{settings.outputFileName, settings.outputPath},
                 {settings.specOutputFileName, settings.specOutputPath},
                 {settings.reportFileName, settings.reportPath}};
  for (const auto& output : outputs) {
    if (output.name.empty()) continue;  // no report asked for
    const std::string outputFound = platform::findExistingFile(output.path);
    // The head text is copied into the label file and then deleted: an
    // output of that name would vanish with it. The head file is made
    // only after these checks, so the name is compared by where it leads.
    if (platform::sameFile(output.path, kHeadFileName) ||
        (!outputFound.empty() && platform::sameFile(outputFound, kHeadFileName)) ||
        platform::samePlaceAnyCase(output.path, kHeadFileName)) {
      run::raiseFault(state,
                      std::string("Output file is the temporary file ") + kHeadFileName + ": " +
                          output.name,
                      shown, 0, state.reading.keywordLine);
    }
    for (const auto& input : inputs) {
      if (input.name.empty()) continue;
      bool same = sameNameIgnoringCase(run::trimmed(output.name), run::trimmed(input.name));
      if (!input.found.empty()) {
        same = same || platform::sameFile(output.path, input.found) ||
               (!outputFound.empty() && platform::sameFile(outputFound, input.found));
      }
      if (same) {
        run::raiseFault(state, "Output file is also an input file: " + output.name, shown, 0,
                        state.reading.keywordLine);
      }
    }
  }
  // The report takes its name after the outputs: it must not replace one.
  if (!settings.reportPath.empty()) {
    for (const auto& output : {outputs[0], outputs[1]}) {
      if (sameNameIgnoringCase(run::trimmed(settings.reportFileName), run::trimmed(output.name)) ||
          settings.reportPath == output.path ||
          platform::sameFile(settings.reportPath, output.path)) {
        run::raiseFault(state, "Report file is also an output file: " + settings.reportFileName,
                        shown, 0, state.reading.keywordLine);
      }
    }
  }
  // The head text is this run's own file: it is no input. A name that
  // finds a file is refused when that file is the head file (one left by
  // an earlier run); one that finds none, when it names the head file's
  // place in any letter case, as the head file will be there.
  for (const auto& input : {inputs[1], inputs[2]}) {
    if (input.name.empty()) continue;
    const bool head = input.found.empty()
                          ? platform::samePlaceAnyCase(run::trimmed(input.name), kHeadFileName)
                          : platform::sameFile(input.found, kHeadFileName);
    if (head) {
      run::raiseFault(state, inputIsHeadFile(input.name), shown, 0, state.reading.keywordLine);
    }
  }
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
    state.console.warning("No $RATING= found.  Labels= will be output, but no data");
  }
  run::Settings& settings = state.settings;
  if (settings.specOutputFileName.empty()) {
    settings.specOutputFileName = settings.outputFileName;
    settings.specOutputOrigin = settings.outputOrigin;
  }
  if (settings.outputFileName.empty()) {
    settings.outputFileName = settings.specOutputFileName;
    settings.outputOrigin = settings.specOutputOrigin;
  }
  if (settings.outputFileName.empty()) {
    run::raiseFault(state, "No valid $OUTPUT keyword", shown, state.evaluation.faultColumn,
                    state.reading.keywordLine);
  }
  findRunFiles(state);
  checkOutputsApartFromInputs(state, shown);
  // Two spellings of one file are one output, as when the names are equal.
  state.channels.outputsShared =
      settings.specOutputFileName == settings.outputFileName ||
      platform::sameOutputFile(settings.specOutputPath, settings.outputPath);
}

// Before anything is written: an output name the system refuses as too
// long, or one that leads through another user's link in a shared folder,
// ends the run as its creation would, but before any output exists.
void checkOutputNames(run::RunState& state) {
  const run::Settings& settings = state.settings;
  for (const std::string* path :
       {&settings.specOutputPath, &settings.outputPath, &settings.reportPath}) {
    if (path->empty()) continue;  // no report asked for
    const std::string refusal = platform::outputRefusal(*path);
    if (!refusal.empty()) run::reportPlatformFailure(refusal);
  }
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
  state.channels.specOutput.create(state.settings.specOutputPath);
  // the report's file too, so that a report that cannot be written stops the run here
  if (!state.settings.reportPath.empty()) state.channels.report.create(state.settings.reportPath);
  state.vstack.clear();
  state.reading.specInputLine = 0;
}

// ---------------------------------------------------------------- Phase 3

void prepareInput(run::RunState& state) {
  platform::Console& con = state.console;
  state.place.phase = 3;
  if (!state.settings.specInputFileName.empty()) {
    state.place.file = run::trimmed(state.settings.specInputFileName);
    con.printEmptyLine();
    con.printLineNow("Phase 3: Reading $Spinput file " + quoted(state.settings.specInputFileName));
    std::string path =
        checkFoundFile(state, state.settings.specInputFileName, state.settings.specInputPath);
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
  state.place.file = run::trimmed(state.settings.inputFileName);
  con.printEmptyLine();
  con.printLineNow("Opening the $Input file: " + quoted(state.settings.inputFileName));
  checkFoundFile(state, state.settings.inputFileName, state.settings.inputPath);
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
  // on a terminal: the lines read of the total, and the element counts as
  // they are found
  PassProgress shown;
  if (state.console.terminal && !state.console.quiet) {
    shown.advanced = [&state] {
      state.console.progress(state.pass.linesRead, state.pass.inputTotal, "lines");
    };
  }
  runDataPass(state, shown);
  state.console.endProgress();
  state.pass.firstPassLines = state.pass.linesRead;
  state.settings.warningLevel = 0;
}

// ---------------------------------------------------------------- end

void endOfRun(run::RunState& state) {
  state.channels.input.close();
  fmt::DesignSummary design;
  if (state.design != nullptr) {
    design = fmt::summarizeDesign(*state.design->tally, state.settings);
    state.designSummaryMembers = fmt::designSummaryMembers(design);
  }
  if (!state.settings.reportFileName.empty()) {
    writeDesignReport(state, state.design != nullptr ? &design : nullptr);
  }
  // The outputs are complete: only now, once both are written out, they
  // replace the files of their names, both or neither. (The console goes
  // out first, for an output that is the console itself.) A break or stop
  // that came since the last look ends the run without them.
  state.console.flush();
  state.channels.labelOutput.finish();
  state.channels.specOutput.finish();
  run::pauseAt(state, run::TestPause::kRename);
  run::checkBreak(state);
  run::checkInputUnchanged(state);
  platform::TextWriter::publishTogether(state.channels.labelOutput, state.channels.specOutput);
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
void checkOutputFolder(const std::string& path) {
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
  checkOutputFolder(state.settings.specOutputPath);
  if (!state.settings.specInputFileName.empty()) {
    checkFoundFile(state, state.settings.specInputFileName, state.settings.specInputPath);
  } else if (state.settings.facetCount < 1) {
    run::raiseFault(state, "No valid $Facets=? keyword", state.settings.keywordFileName,
                    state.evaluation.faultColumn, state.reading.keywordLine);
  }
  checkFoundFile(state, state.settings.inputFileName, state.settings.inputPath);
  checkOutputFolder(state.settings.outputPath);
  printCheckSummary(state);
}

void enterPhase(run::RunState& state, int phase, const std::string& file) {
  state.place.phase = phase;
  state.place.file = run::trimmed(file);
}

void runPhases(run::RunState& state, const std::string& tail) {
  startUp(state);
  enterPhase(state, 1, "");
  readCommandLine(state, tail);
  obtainKeywordFile(state);
  enterPhase(state, 2, state.settings.keywordFileName);
  readKeywordFile(state);
  checkKeywords(state);
  checkOutputNames(state);
  if (state.settings.checkOnly) {
    checkWithoutRun(state);
    return;
  }
  // Only now, the inputs and outputs checked, is the head file made (or
  // emptied): a refused run leaves a file of that name as it was.
  openHeadText(state);
  sizeElementArrays(state);
  openLabelFile(state);
  prepareInput(state);
  enterPhase(state, 4, state.settings.inputFileName);
  firstPass(state);
  enterPhase(state, 5, state.settings.specOutputFileName);
  runLabelPhase(state);
  enterPhase(state, 6, state.settings.inputFileName);
  runRatingsPhase(state);
  enterPhase(state, 7, "");
  endOfRun(state);
}

}  // namespace

std::string checkFile(run::RunState& state, const std::string& name,
                      const run::NameOrigin& origin) {
  if (name.find_first_of("*?") != std::string::npos) {
    run::raiseFileFault(state, "File name contains * or ?: " + name);
  }
  return checkFoundFile(state, name, existingFile(state, name, origin));
}

std::string checkFoundFile(run::RunState& state, const std::string& name,
                           const std::string& found) {
  if (name.find_first_of("*?") != std::string::npos) {
    run::raiseFileFault(state, "File name contains * or ?: " + name);
  }
  refuseLongName(state, name);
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
  const auto started = std::chrono::steady_clock::now();
  platform::Console& con = state.console;
  RunOutcome outcome;
  // a failure of the system: one line, after the open line is closed
  auto failed = [&](const std::string& line) {
    if (!con.atLineStart) con.printDiagnosticLine("");
    con.printDiagnosticLine(line);
    outcome.status = RunOutcome::kFault;
    outcome.faultMessage = line;
    outcome.exitStatus = 1;
  };
  auto interrupted = [&] {
    con.printDiagnosticLine("");
    con.printDiagnosticLine("*Break*");
    outcome.status = RunOutcome::kBreak;
    // SIGTERM and SIGHUP end the program by their signal afterwards
    const int signal = platform::stopSignal();
    outcome.exitStatus = signal != 0 ? 128 + signal : 130;
  };
  try {
    runPhases(state, commandTail);
    outcome.labelsWritten = outcome.ratingsWritten = !state.settings.checkOnly;
  } catch (const run::RunStop& stop) {
    switch (stop.kind) {
      case run::RunStop::kFault:
        con.printDiagnostic(run::faultReportText(stop.report));
        outcome.status = RunOutcome::kFault;
        outcome.faultMessage = stop.report.message;
        outcome.faultLine = stop.report.lineNumber;
        outcome.exitStatus = run::exitStatusFor(stop);
        break;
      case run::RunStop::kBreak:
        interrupted();
        break;
      case run::RunStop::kPlatform:
        failed(stop.platformLine);
        break;
    }
  } catch (const platform::Interrupted&) {
    interrupted();
  } catch (const platform::SystemFailure& failure) {
    failed(failure.what());
  } catch (const std::bad_alloc&) {
    failed("Out of memory: the run cannot go on");
  }
  endRun(state);
  con.flush();
  // A console that could not take its text fails the run; the outputs
  // are complete and stay.
  if (con.writeFailed) {
    con.printDiagnosticLine("korvant: " + con.writeFailure);
    con.flush();
    if (outcome.exitStatus == 0) outcome.exitStatus = 1;
  }
  if (!state.settings.summaryFile.empty()) {
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string failure;
    if (summaryIsRunFile(state, state.settings.summaryFile)) {
      con.printDiagnosticLine("korvant: the summary file is a file of the run, not written: " +
                              state.settings.summaryFile);
      con.flush();
      if (outcome.exitStatus == 0) outcome.exitStatus = 1;
    } else if (!writeSummary(state.settings.summaryFile, summaryText(state, outcome), failure)) {
      con.printDiagnosticLine("korvant: " + failure);
      con.flush();
      if (outcome.exitStatus == 0) outcome.exitStatus = 1;
    }
  }
  return outcome.exitStatus;
}

}  // namespace driver
