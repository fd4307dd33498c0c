// Program entry: the command line in, the exit status out.
//
// `--help` (or `-h`) and `--version`, given as the only argument, are
// answered before the run starts; any other command line, including these
// words beside others, is a run's command line as always.
#include <cstdio>
#include <cstring>
#include <csignal>
#include <memory>
#include <string>

#include "driver/run_phases.h"
#include "driver/run_state.h"
#include "platform/system.h"

namespace {

const char kUsage[] =
    "Usage: korvant [KEYWORDFILE [OUTPUTFILE]] [KEYWORD=VALUE | NAME=EXPRESSION]... [;COMMENT]\n"
    "       korvant --help | -h | --version\n"
    "\n"
    "Formats a raw data file into a label specification file and a ratings file,\n"
    "as the Keyword file KEYWORDFILE tells (asked for when not given).\n"
    "OUTPUTFILE receives the ratings, and also the labels when $SPOUTPUT is not set.\n"
    "Words with \"=\" or \",\" are keyword lines, such as '$INPUT=DATA.TXT'; they act\n"
    "before the Keyword file. Words are turned into capitals.\n"
    "\n"
    "Exit status: 0 after a normal end, 1 after a fault, 130 after Ctrl+C.\n"
    "Manual: docs/manual.md in the source folder, and man korvant.\n";

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed console or standard input must not
  // lend its number to an output file (the console text would go into it).
  if (!platform::openMissingStandardStreams()) return 1;
  if (argc == 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("%s\n", driver::bannerText());
      return 0;
    }
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  platform::installBreakHandler();
  // A console piped into a program that stops reading (korvant ... | head)
  // must not end the run half way: the console text is lost, the files are
  // written in full.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails with "File too large" and the run
  // reports it, instead of being killed without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  auto state = std::make_unique<driver::RunState>();
  return driver::runKorvant(*state, tail);
}
