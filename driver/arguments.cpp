// Options, and the joining of the arguments into one command line.
#include "driver/arguments.h"

#include "run/run_support.h"

namespace driver {

namespace {

// Adds the quotes and nothing else: a double quote inside the text is not escaped, so callers pass
// text without one. asWord makes sure of that with its first test.
std::string quotedWhole(const std::string& text) { return "\"" + text + "\""; }

// One argument as a word of the command line.
std::string asWord(const std::string& arg) {
  // A word without a blank needs no quotes. One that holds a double quote is taken as quoted by
  // the user, so $OUTPUT="my out.txt" passes unchanged.
  if (arg.find(' ') == std::string::npos || arg.find('"') != std::string::npos) return arg;
  size_t equals = arg.find('=');
  if (equals == std::string::npos) return quotedWhole(arg);
  // Blanks around "=" and "," carry nothing on a keyword line; a value
  // with a blank inside is quoted, so that it stays one value of one word.
  std::string word = run::trimmed(arg.substr(0, equals)) + "=";
  // Takes the values one by one, each trimmed and quoted by itself. A=x, y z becomes A=x,"y z":
  // the comma ends the first value, and only the second holds a blank.
  size_t start = equals + 1;
  for (;;) {
    size_t comma = arg.find(',', start);
    std::string value = run::trimmed(arg.substr(start, comma == std::string::npos
                                                            ? std::string::npos
                                                            : comma - start));
    word += value.find(' ') == std::string::npos ? value : quotedWhole(value);
    if (comma == std::string::npos) break;
    word += ',';
    start = comma + 1;
  }
  return word;
}

}  // namespace

Invocation parseArguments(const std::vector<std::string>& args) {
  Invocation run;
  // Beside other arguments, --help, -h and --version are not recognised here and end in the
  // unknown-option refusal below.
  if (args.size() == 1) {
    if (args[0] == "--help" || args[0] == "-h") {
      run.kind = Invocation::kHelp;
      return run;
    }
    if (args[0] == "--version") {
      run.kind = Invocation::kVersion;
      return run;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--check") {
      run.checkOnly = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      run.quiet = true;
      continue;
    }
    if (arg == "--summary" || arg.rfind("--summary=", 0) == 0) {
      std::string file;
      if (arg == "--summary") {
        // Stepping i takes the next argument as the file name whatever it looks like, so it is not
        // tested as an option.
        if (i + 1 < args.size()) file = args[++i];
      } else {
        file = arg.substr(10);
      }
      if (file.empty()) {
        run.kind = Invocation::kRefused;
        run.refusal = "korvant: --summary needs a file name, or - for standard output (try --help)";
        return run;
      }
      run.summaryFile = file;
      // Standard output then carries the JSON, so the transcript is turned off.
      if (file == "-") run.quiet = true;
      continue;
    }
    if (arg == "--report" || arg.rfind("--report=", 0) == 0) {
      // "--report" is 8 characters long, so a longer argument is the form with "=", whose file
      // name starts at position 9.
      const bool joined = arg.size() > 8;
      if (!joined && i + 1 < args.size()) run.reportFile = args[++i];
      if (joined) run.reportFile = arg.substr(9);
      if (run.reportFile.empty()) {
        run.kind = Invocation::kRefused;
        run.refusal = "korvant: --report needs a file name (try --help)";
        return run;
      }
      continue;
    }
    // Comes after the known options. An argument with "=" passes as a word of the run even if it
    // begins with "-".
    if (!arg.empty() && arg[0] == '-' && arg.find('=') == std::string::npos) {
      run.kind = Invocation::kRefused;
      run.refusal = "korvant: unknown option: " + arg + " (try --help)";
      return run;
    }
    run.words.push_back(arg);
  }
  // A word with "=" or "," is not a Keyword file name, so at least one word must hold neither.
  if (run.checkOnly) {
    bool named = false;
    for (const std::string& word : run.words) {
      named = named || word.find_first_of("=,") == std::string::npos;
    }
    if (!named) {
      run.kind = Invocation::kRefused;
      run.refusal = "korvant: --check needs a Keyword file name (try --help)";
    }
  }
  return run;
}

std::string joinArguments(const std::vector<std::string>& words) {
  std::string tail;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += asWord(words[i]);
  }
  return tail;
}

std::string unquotedFileName(const std::string& word) {
  // The length test keeps a lone double quote, which is both front and back, from being stripped.
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
    return word.substr(1, word.size() - 2);
  }
  return word;
}

}  // namespace driver
