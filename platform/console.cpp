// The console: buffered writes to standard output and standard error.
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system.h"

namespace platform {

namespace {
// Reaching 65536 bytes triggers a write; below that, text waits for a flush or for output on the
// other stream.
constexpr size_t kFlushAt = 1 << 16;
constexpr auto kProgressEvery = std::chrono::milliseconds(200);
const char kEraseToLineEnd[] = "\x1b[K";

// The fallback of 80 columns also serves when standard output is no terminal or reports a width of
// 0.
int terminalWidth() {
  struct winsize size {};
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Writes all of the text; the errno of a failure, or 0.
int writeAll(int fd, const char* text, size_t size) {
  // A write may take only part of the text, so the loop resumes at `done` until everything is out.
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, text + done, size - done);
    if (n < 0) {
      // A signal that interrupts the write leads to a retry, unless a break was requested.
      if (errno == EINTR && !breakRequested()) continue;
      // Ctrl+C while it waits loses only console text
      return errno == EINTR ? 0 : errno;
    }
    // Without this a write that takes nothing would repeat forever.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}
}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

// `quiet` drops the text even during capture, whereas diagnostics ignore `quiet`.
void Console::transcript(std::string_view text, bool endLine) {
  if (quiet) return;
  if (capture) {
    captured.append(text);
    if (endLine) captured.push_back('\n');
  } else {
    // Pending diagnostics go out before new transcript text is buffered, and `diagnostic` does the
    // reverse, so the two streams keep the order of the calls.
    if (!diagnostics.empty()) writeOut(2, diagnostics);
    buffer.append(text);
    if (endLine) buffer.push_back('\n');
    if (buffer.size() >= kFlushAt) writeOut(1, buffer);
  }
  if (endLine) {
    atLineStart = true;
  } else if (!text.empty()) {
    atLineStart = false;
  }
}

void Console::diagnostic(std::string_view text, bool endLine) {
  if (capture) {
    // Captured diagnostics are kept twice: in sequence with the transcript, and on their own.
    for (std::string* out : {&captured, &capturedDiagnostics}) {
      out->append(text);
      if (endLine) out->push_back('\n');
    }
  } else {
    if (!buffer.empty()) writeOut(1, buffer);
    diagnostics.append(text);
    if (endLine) diagnostics.push_back('\n');
    if (diagnostics.size() >= kFlushAt) writeOut(2, diagnostics);
  }
  if (endLine) {
    atLineStart = true;
  } else if (!text.empty()) {
    atLineStart = false;
  }
}

void Console::print(std::string_view text) {
  if (!text.empty()) transcript(text, false);
}

void Console::printLine(std::string_view text) { transcript(text, true); }

void Console::printDiagnostic(std::string_view text) {
  if (!text.empty()) diagnostic(text, false);
}

void Console::printDiagnosticLine(std::string_view text) { diagnostic(text, true); }

void Console::warning(std::string_view line) {
  // The empty line ends a line left open; at a line start it shows as a blank line.
  diagnostic("", true);
  warningLine(line);
}

void Console::notice(std::string_view line) {
  diagnostic("", true);
  noticeLine(line);
}

void Console::warningLine(std::string_view line) {
  ++warnings;
  diagnostic(line, true);
}

void Console::noticeLine(std::string_view line) {
  ++notices;
  diagnostic(line, true);
}

void Console::writeOut(int fd, std::string& text) {
  if (progressShown_) clearProgress();
  // Each stream has its own flag, so a failure on one leaves the other working.
  bool& dead = fd == 1 ? outputDead_ : errorsDead_;
  if (!text.empty() && !dead) {
    if (terminal) {
      // Text after the last newline sets the column: "ab\ncde" gives 6 - 2 - 1 = 3. Without a
      // newline the size is added to the old column.
      size_t lastLine = text.rfind('\n');
      column_ = lastLine == std::string::npos ? column_ + static_cast<int>(text.size())
                                              : static_cast<int>(text.size() - lastLine - 1);
    }
    int error = writeAll(fd, text.data(), text.size());
    if (error != 0) {
      dead = true;
      // Only the first failure is kept for the report.
      if (!writeFailed) {
        writeFailed = true;
        writeFailure = std::string(fd == 1 ? "cannot write to standard output: "
                                           : "cannot write to standard error: ") +
                       std::strerror(error);
      }
    }
  }
  // Cleared even on a dead stream, so its buffer cannot grow without end.
  text.clear();
}

void Console::clearProgress() {
  progressShown_ = false;
  if (writeAll(1, kEraseToLineEnd, sizeof kEraseToLineEnd - 1) != 0 && !writeFailed) {
    writeFailed = true;
    writeFailure = "cannot write to standard output: " + std::string(std::strerror(errno));
  }
}

void Console::showProgress(int64_t done, int64_t total, const char* unit) {
  const auto now = std::chrono::steady_clock::now();
  // The first call after `endProgress` draws at once; later ones wait out the interval.
  if (progressDrawn_ && now - lastProgress_ < kProgressEvery) return;
  progressDrawn_ = true;
  lastProgress_ = now;
  // Pending text must go out first, since `column_` counts only what was written.
  flush();
  std::string status = " " + std::to_string(done) + " of " + std::to_string(total) + " " + unit;
  // shown only where it fits on the line, so that the cursor can go back
  if (column_ + static_cast<int>(status.size()) >= terminalWidth()) return;
  // One backspace per character returns the cursor: " 5 of 20 lines" is followed by 14.
  status.append(status.size(), '\b');
  if (writeAll(1, status.data(), status.size()) == 0) progressShown_ = true;
}

void Console::endProgress() {
  progressCalls_ = 0;
  progressDrawn_ = false;
  if (progressShown_) {
    flush();
    // The flush clears the status itself when it had text to write, hence the second test.
    if (progressShown_) clearProgress();
  }
}

void Console::flush() {
  // During capture, text buffered earlier stays pending.
  if (capture) return;
  if (!buffer.empty()) writeOut(1, buffer);
  if (!diagnostics.empty()) writeOut(2, diagnostics);
}

// Writes out what never reached the flush threshold.
Console::~Console() { flush(); }

}  // namespace platform
