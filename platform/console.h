// The console: the transcript on standard output, diagnostics on standard
// error, each buffered.
#ifndef KORVANT_PLATFORM_CONSOLE_H_
#define KORVANT_PLATFORM_CONSOLE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Console lines end with LF. The transcript (banner, phases, counts,
/// progress, summary) goes to standard output; warnings, notices, the
/// fault report and the prompt go to standard error. Each stream is
/// buffered, and a stream's text is written out before the other stream
/// takes any, so a terminal that shows both shows them in the order they
/// were printed. When `capture` is set nothing is written: both streams
/// stay in `captured` in that order, the diagnostics also in
/// `capturedDiagnostics` (used by tests).
struct Console {
  std::string buffer;       ///< transcript not yet written
  std::string diagnostics;  ///< diagnostics not yet written
  /// No text left open on the current line of what a terminal showing both
  /// streams shows (a transcript left out by `quiet` does not count).
  bool atLineStart = true;
  bool capture = false;
  std::string captured;
  std::string capturedDiagnostics;
  bool quiet = false;     ///< the transcript is left out; diagnostics are not
  bool terminal = false;  ///< standard output is a terminal: progress is shown
  int warnings = 0;       ///< warning lines printed
  int notices = 0;        ///< notice lines printed
  /// A write to standard output or standard error failed; that stream is
  /// not written again.
  bool writeFailed = false;
  std::string writeFailure;  ///< the first failure: stream and reason

  /// Prints transcript text without ending the line.
  void print(std::string_view text);
  /// Prints a transcript line.
  void printLine(std::string_view text);
  /// Prints a transcript line and writes the console out at once (phase
  /// lines, so that a long run shows where it is).
  void printLineNow(std::string_view text) {
    printLine(text);
    flush();
  }
  /// One transcript line end (after open text it only closes that line).
  void printEmptyLine() { printLine(""); }

  /// Prints diagnostic text without ending the line (the prompt).
  void printDiagnostic(std::string_view text);
  /// Prints a diagnostic line.
  void printDiagnosticLine(std::string_view text);
  /// A warning or a notice: an empty line and the text, counted.
  void warning(std::string_view line);
  void notice(std::string_view line);
  /// A warning or a notice of one line, counted, without the empty line.
  void warningLine(std::string_view line);
  void noticeLine(std::string_view line);

  /// On a terminal only: at most every 0.2 s, writes out what is buffered
  /// and shows "done of total unit" after it until the next text.
  /// `every`: look at the clock on one call of this many (a power of two).
  void progress(int64_t done, int64_t total, const char* unit, uint32_t every = 64) {
    if (!terminal || quiet || (progressCalls_++ & (every - 1)) != 0) return;
    showProgress(done, total, unit);
  }
  /// Ends the progress display of a pass (it is taken away).
  void endProgress();

  /// Writes out what is buffered.
  void flush();
  ~Console();

 private:
  void transcript(std::string_view text, bool endLine);
  void diagnostic(std::string_view text, bool endLine);
  void writeOut(int fd, std::string& text);
  void clearProgress();
  void showProgress(int64_t done, int64_t total, const char* unit);

  uint32_t progressCalls_ = 0;
  bool progressShown_ = false;
  bool progressDrawn_ = false;
  std::chrono::steady_clock::time_point lastProgress_{};
  bool outputDead_ = false;
  bool errorsDead_ = false;
  int column_ = 0;  ///< terminal column after the text written so far
};

/// True when the descriptor is a terminal.
bool isTerminal(int fd);

}  // namespace platform

#endif  // KORVANT_PLATFORM_CONSOLE_H_
