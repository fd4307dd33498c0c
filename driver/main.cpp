// Program entry: the command line in, the exit status out.
//
// `--help` (or `-h`) and `--version`, given as the only argument, are
// answered before the run starts; another argument that looks like an
// option is refused with exit status 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "driver/arguments.h"
#include "driver/run_phases.h"
#include "platform/system.h"
#include "run/run_state.h"

namespace {

const char kUsage[] =
    "Usage: korvant [KEYWORDFILE [OUTPUTFILE]] [KEYWORD=VALUE | NAME=EXPRESSION]... [;COMMENT]\n"
    "       korvant --check KEYWORDFILE [OUTPUTFILE] [KEYWORD=VALUE | NAME=EXPRESSION]...\n"
    "       korvant --report FILE.html [KEYWORDFILE [OUTPUTFILE]] ...\n"
    "       korvant --help | -h | --version\n"
    "\n"
    "Formats a raw data file into a label specification file and a ratings file,\n"
    "as the Keyword file KEYWORDFILE tells (asked for when not given).\n"
    "OUTPUTFILE receives the ratings, and also the labels when $SPOUTPUT is not set.\n"
    "Words with \"=\" or \",\" are keyword lines, such as '$INPUT=DATA.TXT'; they act\n"
    "before the Keyword file. Words are turned into capitals. A word with blanks\n"
    "stays one word: its values, or the whole word, are put in double quotes.\n"
    "\n"
    "--check  reads and checks the Keyword file without running it and writes no\n"
    "         file: shows the fault, or the facets, the outputs, the number of\n"
    "         format lines and the variables read before they are assigned.\n"
    "--report FILE  writes a page (HTML) of the design the ratings make: linked\n"
    "         subsets, ratings per element, rating categories.\n"
    "Other words beginning with \"-\" are refused: give such a file as ./-NAME.\n"
    "\n"
    "Exit status: 0 after a normal end (--check: the Keyword file would run),\n"
    "1 after a fault, 2 after an unknown option, 130 after Ctrl+C.\n"
    "Manual: docs/manual.md in the source folder, and man korvant.\n";

// Writes the text to standard output; false when it cannot be written out.
bool writeOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "korvant: cannot write to standard output: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed console or standard input must not
  // lend its number to an output file (the console text would go into it).
  if (!platform::openMissingStandardStreams()) return 1;
  const driver::Invocation invocation =
      driver::parseArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (invocation.kind) {
    case driver::Invocation::kHelp:
      return writeOut(kUsage) ? 0 : 1;
    case driver::Invocation::kVersion:
      return writeOut(std::string(driver::bannerText()) + "\n") ? 0 : 1;
    case driver::Invocation::kRefused:
      std::fprintf(stderr, "%s\n", invocation.refusal.c_str());
      return 2;
    case driver::Invocation::kRun:
      break;
  }
  platform::installBreakHandler();
  // A console piped into a program that stops reading (korvant ... | head)
  // must not end the run half way: the console text is lost, the files are
  // written in full.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails with "File too large" and the run
  // reports it, instead of being killed without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  auto state = std::make_unique<run::RunState>();
  state->settings.checkOnly = invocation.checkOnly;
  state->settings.reportFileName = invocation.reportFile;
  return driver::runKorvant(*state, driver::joinArguments(invocation.words));
}
