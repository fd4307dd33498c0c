// Program entry: the command line in, the exit status out.
//
// `--help` (or `-h`) and `--version`, given as the only argument, are
// answered before the run starts; another argument that looks like an
// option is refused with exit status 2.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "driver/arguments.h"
#include "driver/run_phases.h"
#include "platform/files.h"
#include "platform/console.h"
#include "platform/system.h"
#include "run/run_state.h"

namespace {

const char kUsage[] =
    "Usage: korvant [KEYWORDFILE [OUTPUTFILE]] [KEYWORD=VALUE | NAME=EXPRESSION]... [;COMMENT]\n"
    "       korvant --check KEYWORDFILE [OUTPUTFILE] [KEYWORD=VALUE | NAME=EXPRESSION]...\n"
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
    "-q, --quiet     prints no transcript (warnings and faults still go to\n"
    "                standard error); with a run or a check, anywhere.\n"
    "--summary FILE  writes a JSON summary of the run to FILE at its end, also\n"
    "                after a fault; --summary - writes it to standard output\n"
    "                and implies --quiet; anywhere, as -q.\n"
    "Other words beginning with \"-\" are refused: give such a file as ./-NAME.\n"
    "\n"
    "The transcript goes to standard output; warnings, notices, the prompt and\n"
    "the fault report go to standard error.\n"
    "\n"
    "Exit status: 0 after a normal end (--check: the Keyword file would run),\n"
    "1 after a fault or when the console cannot be written, 2 after an unknown\n"
    "option, 130 after Ctrl+C, 143 after SIGTERM, 129 after SIGHUP.\n";

#ifndef KORVANT_INSTALLED_DOCDIR
#define KORVANT_INSTALLED_DOCDIR "/usr/local/share/doc/korvant"
#endif

// Where the manual is: beside an installed program, in the folder of its
// installation; else where an installation would put it.
std::string manualLines() {
  std::string installed = std::string(KORVANT_INSTALLED_DOCDIR) + "/manual.md";
  const std::string folder = platform::programFolder();
  if (!folder.empty()) {
    const std::string beside = folder + "/../share/doc/korvant/manual.md";
    if (::access(beside.c_str(), R_OK) == 0) {
      const size_t slash = folder.rfind('/');
      installed = folder.substr(0, slash == std::string::npos ? 0 : slash) +
                  "/share/doc/korvant/manual.md";
    }
  }
  return "Manual: " + installed + " (installed),\n"
         "docs/manual.md in the source folder, and man korvant.\n";
}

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
      return writeOut(kUsage + manualLines()) ? 0 : 1;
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
  state->settings.summaryFile = invocation.summaryFile;
  state->console.quiet = invocation.quiet;
  state->console.terminal = platform::isTerminal(1);
  const int status = driver::runKorvant(*state, driver::joinArguments(invocation.words));
  // SIGTERM and SIGHUP end the run as Ctrl+C does; then the program ends
  // by that signal, as a program without a handler would.
  if (const int signal = platform::stopSignal()) platform::endBySignal(signal);
  // A run that stopped early ends at once: giving back the memory of a
  // large element table and its buffers piece by piece takes seconds, and
  // the system takes it back whole.
  if (status != 0) (void)state.release();
  return status;
}
