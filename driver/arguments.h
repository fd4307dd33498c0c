// The program's arguments: options, and the command line built from the rest.
#ifndef KORVANT_DRIVER_ARGUMENTS_H_
#define KORVANT_DRIVER_ARGUMENTS_H_

#include <string>
#include <vector>

namespace driver {

/// What the arguments ask for.
struct Invocation {
  enum Kind { kRun, kHelp, kVersion, kRefused } kind = kRun;
  bool checkOnly = false;          ///< --check: read and check, write nothing
  bool quiet = false;              ///< -q, --quiet: no transcript
  std::string summaryFile;         ///< --summary FILE: the JSON summary; "-": standard output
  std::string reportFile;          ///< --report FILE: the design report's page; empty: none
  std::vector<std::string> words;  ///< the arguments of the run, options removed
  std::string refusal;             ///< kRefused: the line for standard error
};

/// Sorts the arguments (argv without the program name). `--help`, `-h`
/// and `--version` count as options only as the one argument; `--check`,
/// `-q` (`--quiet`), `--summary FILE` (`--summary=FILE`) and `--report FILE`
/// (`--report=FILE`) may stand anywhere; `--summary -` writes the summary to
/// standard output and implies `--quiet`. Any other argument that begins with "-" and holds
/// no "=" is refused ("korvant: unknown option: -V (try --help)").
Invocation parseArguments(const std::vector<std::string>& args);

/// Joins the words into one command-line tail, separated by blanks. A word
/// that holds a blank and no double quote is quoted so that the command
/// line reads it as one word: a word with "=" keeps its name and has each
/// of its comma-separated values that holds a blank put in double quotes,
/// trimmed (`$OUTPUT=my out.txt` becomes `$OUTPUT="my out.txt"`); any
/// other word is put in double quotes whole.
std::string joinArguments(const std::vector<std::string>& words);

/// A file-name word without its enclosing double quotes (`"MY KW.TXT"`
/// names MY KW.TXT); any other word as it is.
std::string unquotedFileName(const std::string& word);

}  // namespace driver

#endif  // KORVANT_DRIVER_ARGUMENTS_H_
