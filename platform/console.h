// The console: one buffered byte stream on standard output.
#ifndef KORVANT_PLATFORM_CONSOLE_H_
#define KORVANT_PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

namespace platform {

/// Console lines end with LF. Output is buffered and written out by
/// flush(); when `capture` is set nothing is written and the text stays
/// in `captured` (used by tests).
struct Console {
  std::string buffer;
  bool atLineStart = true;  ///< no text left open on the current line
  bool capture = false;
  std::string captured;

  /// Prints without ending the line.
  void print(std::string_view text);
  /// Prints the text and a line end.
  void printLine(std::string_view text);
  /// Prints the text and a line end and writes the console out at once
  /// (phase lines, so that a long run shows where it is).
  void printLineNow(std::string_view text) {
    printLine(text);
    flush();
  }
  /// One line end (after open text it only closes that line).
  void printEmptyLine() { printLine(""); }
  /// Writes out what is buffered.
  void flush();
  ~Console();
};

}  // namespace platform

#endif  // KORVANT_PLATFORM_CONSOLE_H_
